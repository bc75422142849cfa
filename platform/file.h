// file.h - the file calls of the platform layer, shaped like the Windows calls they replace.
//
// Paths are wide Windows-style paths, translated at this boundary (native_path.h). A failing
// call returns its failure value (kInvalidHandleValue, false, 0xFFFFFFFF) and sets the
// thread's last error in Win32 numbers. Every call asks the fault injector first, so tests can
// make an open, read, write, flush, rename, copy or delete fail with a chosen error.
// Differences from Windows that callers see: no share modes (except as the module layer
// enforces them), no creation time (the modification time stands in), no 8.3 names.
// Thread safety: any thread; a handle belongs to one thread at a time.

#pragma once

#include <cstdint>
#include <utility>

#include "platform/system_time.h"

namespace platform {

using Handle = intptr_t;
constexpr Handle kInvalidHandleValue = -1;

// Access, share, disposition and attribute values of CreateFileW.
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kGenericExecute = 0x20000000;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;
constexpr uint32_t kFileAttributeReadonly = 0x1;
constexpr uint32_t kFileAttributeHidden = 0x2;
constexpr uint32_t kFileAttributeSystem = 0x4;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileAttributeReparsePoint = 0x400;
constexpr uint32_t kFileFlagSequentialScan = 0x08000000;  // a hint; accepted and ignored
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;
constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFF;
constexpr uint32_t kMoveFileReplaceExisting = 0x1;

struct FileAttributeData {
  uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;  // the modification time: Linux keeps no creation time
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
};

Handle CreateFileW(const char16_t* path, uint32_t desired_access, uint32_t share_mode,
                   uint32_t creation_disposition, uint32_t flags_and_attributes);
bool ReadFile(Handle file, void* buffer, uint32_t to_read, uint32_t* read);
bool WriteFile(Handle file, const void* buffer, uint32_t to_write, uint32_t* written);
// Moves by the 64-bit distance (*distance_high:low, or low sign-extended when distance_high is
// null); returns the low word of the new position and stores the high word. On success the last
// error is 0, so that a low word of 0xFFFFFFFF can be told from a failure. A position before the
// start of the file fails with 131 (negative seek) and the position stays.
uint32_t SetFilePointer(Handle file, int32_t distance_low, int32_t* distance_high,
                        uint32_t move_method);
// The low word of the size, the high word in *size_high; last error 0 on success.
uint32_t GetFileSize(Handle file, uint32_t* size_high);
bool SetEndOfFile(Handle file);
bool FlushFileBuffers(Handle file);
bool CloseHandle(Handle file);
// Sets the last-access and last-write times (null leaves one as it is); no creation time.
bool SetFileTime(Handle file, const FileTime* creation, const FileTime* last_access,
                 const FileTime* last_write);

uint32_t GetFileAttributesW(const char16_t* path);
bool GetFileAttributesExW(const char16_t* path, FileAttributeData* data);
// Delete, move and copy refuse, with the sharing violation (32), to remove or replace a file
// that this process holds loaded as a module.
bool DeleteFileW(const char16_t* path);
bool MoveFileExW(const char16_t* from, const char16_t* to, uint32_t flags);
// Copies through a temporary file in the target's folder that is then renamed over the target,
// so a failed copy never leaves a half-written target. Keeps the source's last-write time. The
// injector is asked for the copy, then for each of its steps: the two opens, every read and
// write of a chunk, the flush and the rename.
bool CopyFileW(const char16_t* from, const char16_t* to, bool fail_if_exists);
bool CreateDirectoryW(const char16_t* path);
bool RemoveDirectoryW(const char16_t* path);

// Closes a file handle when it goes; an invalid handle is left alone.
class ScopedHandle {
 public:
  explicit ScopedHandle(Handle handle) noexcept : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (handle_ != kInvalidHandleValue) CloseHandle(handle_);
  }

  Handle get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kInvalidHandleValue; }
  // Closes now; false when the close fails (a write that the system had deferred).
  bool Close() noexcept { return CloseHandle(std::exchange(handle_, kInvalidHandleValue)); }

 private:
  Handle handle_;
};

}  // namespace platform
