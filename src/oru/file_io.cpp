// file_io.cpp - file streams, folder enumeration and raw handles over the platform file layer.

#include "oru/file_io.h"

#include "oru/result.h"
#include "platform/win32_error.h"

namespace oru {

namespace {

// Wraps Windows-style file calls so that their failures come back as a ResultCode, with 0 for
// success. OpenFileIO creates a stream and opens the file straight into the stream's handle;
// reads, writes and seeks then work on that handle and share its one file pointer. FileFinder
// keeps a search handle together with the data of the current entry, which the next step
// overwrites. The last error has to be read right after the failing call, before another platform
// call can replace it.
ResultCode LastError() {
  return ResultFromWin32Error(platform::GetLastError());
}

// Bits without a line here are dropped, so the result holds only platform flags.
uint32_t MapAttributes(uint32_t attributes) {
  uint32_t mapped = 0;
  if (attributes & kFileReadonly) mapped |= platform::kFileAttributeReadonly;
  if (attributes & kFileArchive) mapped |= platform::kFileAttributeArchive;
  if (attributes & kFileHidden) mapped |= platform::kFileAttributeHidden;
  if (attributes & kFileSystem) mapped |= platform::kFileAttributeSystem;
  // The buffering hints have no effect on Linux and are not passed on.
  return mapped;
}

// Access and share flags arrive in one word; this picks out the access bits and MapShare the share
// bits, each ignoring the other's.
uint32_t MapAccess(uint32_t access_share) {
  uint32_t mapped = 0;
  if (access_share & kFileRead) mapped |= platform::kGenericRead;
  if (access_share & kFileWrite) mapped |= platform::kGenericWrite;
  if (access_share & kFileExecute) mapped |= platform::kGenericExecute;
  return mapped;
}

uint32_t MapShare(uint32_t access_share) {
  uint32_t mapped = 0;
  if (access_share & kFileShareRead) mapped |= platform::kFileShareRead;
  if (access_share & kFileShareWrite) mapped |= platform::kFileShareWrite;
  if (access_share & kFileShareDelete) mapped |= platform::kFileShareDelete;
  return mapped;
}

uint32_t MapDisposition(uint32_t disposition) {
  switch (disposition) {
    case kFileCreateAlways:
      return platform::kCreateAlways;
    case kFileCreateNew:
      return platform::kCreateNew;
    case kFileOpenAlways:
      return platform::kOpenAlways;
    case kFileTruncateExisting:
      return platform::kTruncateExisting;
    // kFileOpenExisting and unknown values land here, so an unrecognised disposition neither
    // creates nor truncates a file.
    default:
      return platform::kOpenExisting;
  }
}

// SetFilePointer's answer of 0xFFFFFFFF is a failure only when the last error says so.
ResultCode MovePointer(platform::Handle handle, int64_t offset, uint32_t method,
                       uint64_t* position) {
  // The offset travels as two halves: 0x100000010 gives high 1 and low 0x10, and -1 gives all ones
  // in both. The call then replaces high with the upper half of the new position.
  int32_t high = static_cast<int32_t>(static_cast<uint64_t>(offset) >> 32);
  const uint32_t low =
      platform::SetFilePointer(handle, static_cast<int32_t>(offset), &high, method);
  // A position such as 0x1FFFFFFFF has this low half legitimately; the last error is then 0, which
  // maps to no error, and the code goes on.
  if (low == platform::kInvalidSetFilePointer) {
    const ResultCode code = LastError();
    if (code != 0) return code;
  }
  // SetSize passes null because it does not need the resulting position.
  if (position) {
    *position = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  }
  return 0;
}

}  // namespace

namespace detail {

// Close skips kInvalidHandleValue, so a stream whose Open failed can be destroyed without closing
// anything.
FileIO::~FileIO() {
  FileHandle::Close(handle_);
}

ResultCode FileIO::Create(Self** out) noexcept {
  return SimpleObjectFactory::CreateObject<FileIO>(out);
}

// The handle is stored before it is tested, so after a failure *handle holds kInvalidHandleValue.
ResultCode FileIO::Open(uint32_t attributes, uint32_t access_share, platform::Handle* handle,
                        const types::wstring_t& path, uint32_t disposition) noexcept {
  *handle = platform::CreateFileW(path.c_str(), MapAccess(access_share), MapShare(access_share),
                                  MapDisposition(disposition), MapAttributes(attributes));
  if (*handle == platform::kInvalidHandleValue) return LastError();
  return 0;
}

// Fewer bytes than asked for still count as success, so a caller that must fill the buffer has to
// look at *read. On failure *read is left untouched.
ResultCode FileIO::Read(void* buffer, uint32_t size, uint32_t* read) {
  uint32_t done = 0;
  if (!platform::ReadFile(handle_, buffer, size, &done)) return LastError();
  if (read) *read = done;
  return 0;
}

// As in Read, the count may be null and is set only on success.
ResultCode FileIO::Write(const void* buffer, uint32_t size, uint32_t* written) {
  uint32_t done = 0;
  if (!platform::WriteFile(handle_, buffer, size, &done)) return LastError();
  if (written) *written = done;
  return 0;
}

ResultCode FileIO::Seek(uint32_t origin, int64_t offset, uint64_t* position) {
  // The origin indexes kMethods directly, so this check keeps it in range, and the seek constants
  // must keep the order begin, current, end.
  if (origin > kSeekEnd) return kResultInvalidArgument;
  static constexpr uint32_t kMethods[] = {platform::kFileBegin, platform::kFileCurrent,
                                          platform::kFileEnd};
  return MovePointer(handle_, offset, kMethods[origin], position);
}

// Moving by 0 from the current position reports the position without changing it.
ResultCode FileIO::Tell(uint64_t* position) {
  return MovePointer(handle_, 0, platform::kFileCurrent, position);
}

// Unlike the position in Seek, size must not be null. It is written only on success.
ResultCode FileIO::GetSize(uint64_t* size) {
  uint32_t high = 0;
  const uint32_t low = platform::GetFileSize(handle_, &high);
  // 0xFFFFFFFF may also be the true low half of a large size, so the last error decides, as in
  // MovePointer.
  if (low == platform::kInvalidSetFilePointer) {
    const ResultCode code = LastError();
    if (code != 0) return code;
  }
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return 0;
}

// The file is cut or extended at the file pointer, so the pointer moves first. It stays at the new
// end afterwards, and the next read or write starts there.
ResultCode FileIO::SetSize(uint64_t size) {
  const ResultCode moved =
      MovePointer(handle_, static_cast<int64_t>(size), platform::kFileBegin, nullptr);
  if (Failed(moved)) return moved;
  if (!platform::SetEndOfFile(handle_)) return LastError();
  return 0;
}

ResultCode FileIO::Flush() {
  if (!platform::FlushFileBuffers(handle_)) return LastError();
  return 0;
}

}  // namespace detail

// Opens an existing file for reading and lets others read it meanwhile. On success the caller owns
// the stream's reference; on failure *out is not touched.
ResultCode OpenFileIO(const types::wstring_t& path, IIO** out) noexcept {
  detail::FileIO::Self* stream = nullptr;
  const ResultCode created = detail::FileIO::Create(&stream);
  if (Failed(created)) return created;
  const ResultCode opened = detail::FileIO::Open(0, kFileRead | kFileShareRead, stream->handle(),
                                                 path, kFileOpenExisting);
  if (Failed(opened)) {
    // Dropping the only reference here keeps the stream from leaking when the file cannot be
    // opened.
    stream->Release();
    return opened;
  }
  *out = stream;
  return 0;
}

// A success already fills data_ with the first entry, so use that entry before calling Next. An
// earlier search is closed first, so one object can be used for several folders.
ResultCode FileFinder::FindFirst(const types::wstring_t& folder) noexcept {
  Close();
  try {
    handle_ = platform::FindFirstFileW(SearchPattern(folder).c_str(), &data_);
  } catch (...) {
    // Building the pattern allocates and may throw, which must not leave a noexcept method.
    return kResultOutOfMemory;
  }
  if (handle_ == platform::kInvalidFindHandle) return LastError();
  return 0;
}

types::wstring_t FileFinder::SearchPattern(const types::wstring_t& folder) {
  types::wstring_t pattern(folder);
  // Both "a\b" and "a\b\" become "a\b\*". The empty test comes first because an empty folder has
  // no last character to read.
  pattern.append(!folder.empty() && folder[folder.size() - 1] == u'\\' ? u"*" : u"\\*");
  return pattern;
}

ResultCode FileFinder::Next() noexcept {
  if (platform::FindNextFileW(handle_, &data_)) return 0;
  const uint32_t error = platform::GetLastError();
  // The end of the listing is an expected outcome, so it gets kResultFalse; the general mapping
  // has no case for it and would report an unspecified platform error.
  if (error == platform::kErrorNoMoreFiles) return kResultFalse;
  return ResultFromWin32Error(error);
}

// A reparse point, such as a symbolic link, does not count as a file even when it leads to one.
bool FileFinder::IsFile() const noexcept {
  return (data_.dwFileAttributes &
          (platform::kFileAttributeDirectory | platform::kFileAttributeReparsePoint)) == 0;
}

types::wstring_t FileFinder::GetFileName() const {
  return types::wstring_t(data_.cFileName);
}

// Resetting the handle makes a second Close harmless, which FindFirst relies on when no search is
// open.
void FileFinder::Close() noexcept {
  if (handle_ != platform::kInvalidFindHandle) platform::FindClose(handle_);
  handle_ = platform::kInvalidFindHandle;
}

void FileHandle::Close(platform::Handle handle) noexcept {
  if (handle != platform::kInvalidHandleValue) platform::CloseHandle(handle);
}

}  // namespace oru
