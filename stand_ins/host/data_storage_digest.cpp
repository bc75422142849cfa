// data_storage_digest.cpp - the stream digest face of the data storages: the first 16 bytes of
// the SHA-256 of the content.

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "oru/result.h"
#include "stand_ins/host/data_storage.h"

namespace stand_in::host {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Gives a context ready for SHA-256, or an empty pointer when either the allocation or the
// initialisation failed, so callers have one check to make.
Context NewContext() {
  Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
  return context;
}

bool Finish(EVP_MD_CTX* context, uint8_t (&digest)[storage::kDigestSize]) {
  uint8_t full[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 yields 32 bytes, of which the first kDigestSize are kept; the length check guards the
  // copy below against reading past what was written. The context is finished afterwards and takes
  // no more data.
  if (EVP_DigestFinal_ex(context, full, &length) != 1 || length < storage::kDigestSize) {
    return false;
  }
  std::copy(full, full + storage::kDigestSize, digest);
  return true;
}

}  // namespace

DataStorageBase::Digest DataStorageBase::StreamDigestOf(const std::string& bytes) {
  // Stays all zero if any step fails, as this function has no result code to report it with.
  Digest digest = {};
  uint8_t raw[storage::kDigestSize] = {};
  const Context context = NewContext();
  if (context && EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1 &&
      Finish(context.get(), raw)) {
    std::copy(raw, raw + storage::kDigestSize, digest.begin());
  }
  return digest;
}

oru::ResultCode DataStorageBase::DigestStream(oru::IIO* stream,
                                              uint8_t (&digest)[storage::kDigestSize]) {
  {
    // Held only to read the planned failure, so a long stream does not block the storage's other
    // members while it is hashed.
    platform::MutexLock lock(mutex_);
    if (oru::Failed(digest_failure_)) return digest_failure_;
  }
  if (!stream) return oru::kResultInvalidArgument;
  const Context context = NewContext();
  if (!context) return oru::kResultOutOfMemory;
  // Rewinds first, so the digest covers the whole content wherever the caller had left the stream.
  oru::ResultCode code = stream->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(code)) return code;
  uint8_t buffer[4096];
  for (;;) {
    uint32_t read = 0;
    code = stream->Read(buffer, sizeof buffer, &read);
    if (oru::Failed(code)) return code;
    // A successful read of 0 bytes marks the end; a short read does not, and the loop simply asks
    // again.
    if (read == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer, read) != 1) return oru::kResultUnexpected;
  }
  return Finish(context.get(), digest) ? 0 : oru::kResultUnexpected;
}

}  // namespace stand_in::host
