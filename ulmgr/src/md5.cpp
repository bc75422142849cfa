// md5.cpp - MD5 over OpenSSL's EVP interface, and the hashing of module files and streams in
// chunks.

#include "ulmgr/src/md5.h"

#include <openssl/evp.h>

#include <new>

#include "helpers/common/exception.h"
#include "oru/allocator.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/std_errors.h"
#include "platform/file.h"
#include "platform/win32_error.h"
#include "ulmgr/src/module_loader.h"
#include "ulmgr/src/module_loader_errors.h"

namespace ulm::detail {

namespace {

namespace errors = module_loader_errors;
using oru::types::wstring_t;

// Turns a module file or stream into the hexadecimal text of its MD5. Both entry points check that
// the size is below 4 GiB, let it choose the size of a ChunkBuffer, feed each chunk to an Md5
// until a read returns no bytes, and pass the finished digest to DigestToHex. Failures leave as
// exceptions: those of the file calls carry the path, the others only a result code.
constexpr uint32_t kLargestChunk = 2 * 1024 * 1024;
constexpr uint32_t kSmallChunk = 16 * 1024;
constexpr uint64_t kLargestSize = uint64_t{1} << 32;  // 4 GiB: sizes are 32-bit here

// The buffer that a file or stream is read through: as large as the content up to 2 MiB, else
// 16 KiB when memory is short; from the allocator, or the process heap without one.
class ChunkBuffer {
 public:
  ChunkBuffer(oru::IAllocator* allocator, uint64_t content_size, int32_t out_of_memory_line)
      : allocator_(allocator) {
    // A size of 0 also takes the large buffer, since a read into a zero-length one would look like
    // the end of the content. Content of 5,000,000 bytes gets 2,097,152 and, with full reads,
    // arrives as two whole chunks and one of 805,696.
    const uint32_t wanted = content_size != 0 && content_size < kLargestChunk
                                ? static_cast<uint32_t>(content_size)
                                : kLargestChunk;
    if (!Allocate(wanted) && !Allocate(kSmallChunk)) {
      throw oru::CheckResultFailedException(errors::kSource, out_of_memory_line, {},
                                            oru::kResultOutOfMemory);
    }
  }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  ~ChunkBuffer() { allocator_.deallocate(data_); }

  uint8_t* data() const noexcept { return data_; }
  uint32_t size() const noexcept { return size_; }

 private:
  // Turns the allocator's exception into false so that the constructor can try again with the
  // smaller size; size_ changes only on success and so always matches data_.
  bool Allocate(uint32_t size) noexcept {
    try {
      data_ = allocator_.allocate(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    size_ = size;
    return true;
  }

  oru::Allocator<uint8_t> allocator_;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// Must run straight after the call that failed, before another platform call can replace the
// thread's last error.
oru::ResultCode LastResult() noexcept {
  return oru::ResultFromWin32Error(platform::GetLastError());
}

[[noreturn]] void ThrowNamed(const char16_t* message, const wstring_t& path, oru::ResultCode code,
                             int32_t line) {
  oru::detail::ThrowAt(tarvik::helpers::NamedObjectError(message, path, code), errors::kSource,
                       line);
}

[[noreturn]] void ThrowCode(oru::ResultCode code, int32_t line) {
  throw oru::CheckResultFailedException(errors::kSource, line, {}, code);
}

// OpenSSL refuses MD5 only when its provider is missing, which this build never is; it is still
// reported rather than ignored.
[[noreturn]] void ThrowDigestFailure() {
  ORU_THROW(oru::CheckResultFailedException({}, oru::kResultUnexpected));
}

}  // namespace

Md5::Md5() : context_(EVP_MD_CTX_new()) {
  if (!context_) oru::ThrowBadAlloc();
  if (EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    EVP_MD_CTX_free(context_);
    ThrowDigestFailure();
  }
}

Md5::~Md5() {
  EVP_MD_CTX_free(context_);
}

void Md5::Update(const void* data, std::size_t size) {
  // An empty chunk is skipped, so data may be null when size is 0.
  if (size != 0 && EVP_DigestUpdate(context_, data, size) != 1) ThrowDigestFailure();
}

void Md5::Finish(Digest& digest) {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != sizeof(Digest)) {
    ThrowDigestFailure();
  }
}

DigestText ModuleLoader::ComputeFileMd5(const wstring_t& path, oru::IAllocator* allocator) {
  const platform::ScopedHandle file(
      platform::CreateFileW(path.c_str(), platform::kGenericRead, platform::kFileShareRead,
                            platform::kOpenExisting, platform::kFileFlagSequentialScan));
  if (!file.valid()) {
    ThrowNamed(u"Can't create file", path, LastResult(), errors::kCantCreateFile);
  }
  uint32_t high = 0;
  const uint32_t low = platform::GetFileSize(file.get(), &high);
  // 0xFFFFFFFF is both the failure value and the valid low half of some sizes, such as
  // 4,294,967,295 bytes, so the last error has to tell them apart.
  if (low == platform::kInvalidSetFilePointer && oru::Failed(LastResult())) {
    ThrowNamed(u"Can't get file size", path, LastResult(), errors::kCantGetFileSize);
  }
  // A non-zero high half means 4 GiB or more: 4,294,967,296 bytes gives high 1 and low 0.
  if (high != 0) ThrowCode(oru::kResultInvalidSize, errors::kFileTooLarge);
  const ChunkBuffer buffer(allocator, low, errors::kNoFileBuffer);
  Md5 md5;
  for (;;) {
    uint32_t read = 0;
    if (!platform::ReadFile(file.get(), buffer.data(), buffer.size(), &read)) {
      ThrowNamed(u"Can't read from file", path, LastResult(), errors::kCantReadFile);
    }
    // Only an empty read ends the loop; the size found earlier is not used to count, so short
    // reads do no harm.
    if (read == 0) break;
    md5.Update(buffer.data(), read);
  }
  Digest digest;
  md5.Finish(digest);
  return DigestToHex(digest);
}

DigestText ModuleLoader::ComputeStreamMd5(oru::IIO* stream, oru::IAllocator* allocator) {
  uint64_t size = 0;
  oru::ResultCode code = stream->GetSize(&size);
  if (oru::Failed(code)) ThrowCode(code, errors::kStreamSize);
  if (size >= kLargestSize) ThrowCode(oru::kResultInvalidSize, errors::kStreamTooLarge);
  // Rewinds first, so the digest covers the whole stream wherever the caller had left it; the
  // position is not put back afterwards.
  code = stream->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(code)) ThrowCode(code, errors::kStreamSeek);
  const ChunkBuffer buffer(allocator, size, errors::kNoStreamBuffer);
  Md5 md5;
  for (;;) {
    uint32_t read = 0;
    code = stream->Read(buffer.data(), buffer.size(), &read);
    if (oru::Failed(code)) ThrowCode(code, errors::kStreamRead);
    if (read == 0) break;
    md5.Update(buffer.data(), read);
  }
  Digest digest;
  md5.Finish(digest);
  return DigestToHex(digest);
}

DigestText ModuleLoader::DigestToHex(const Digest& digest) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  DigestText text = {};
  for (std::size_t i = 0; i < sizeof(Digest); ++i) {
    // The high half of each byte comes first: 0x3f at index 0 gives '3' at 0 and 'f' at 1. The
    // last character is never written and stays the NUL of the initializer.
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  return text;
}

}  // namespace ulm::detail
