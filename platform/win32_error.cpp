// win32_error.cpp - the errno table and the thread-local last error.

#include "platform/win32_error.h"

#include <cerrno>

namespace platform {

namespace {

// Holds a last-error value for each thread and translates errno values into Win32 codes.
// Win32ErrorFromErrno only looks a code up, while the SetLastErrorFromErrno overloads also store
// it for GetLastError on the same thread and return it.
thread_local uint32_t t_last_error = kErrorSuccess;

struct ErrnoEntry {
  int errno_value;
  uint32_t win32;
};

// Searched from the top. Several errno values share one code, so the mapping cannot be reversed.
constexpr ErrnoEntry kErrnoTable[] = {
    {0, kErrorSuccess},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EEXIST, kErrorAlreadyExists},
    {EINVAL, kErrorInvalidParameter},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENAMETOOLONG, kErrorInvalidName},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EROFS, kErrorWriteProtect},
    {EXDEV, kErrorNotSameDevice},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {ELOOP, kErrorCantResolveFilename},
    {EAGAIN, kErrorLockViolation},
    {EPIPE, kErrorBrokenPipe},
    {EIO, kErrorIoDevice},
    {ENOSYS, kErrorNotSupported},
    {EOPNOTSUPP, kErrorNotSupported},
};

}  // namespace

uint32_t GetLastError() noexcept {
  return t_last_error;
}

void SetLastError(uint32_t error) noexcept {
  t_last_error = error;
}

uint32_t Win32ErrorFromErrno(int errno_value, bool existing_file_create) noexcept {
  // The table maps EEXIST to kErrorAlreadyExists; this flag selects the separate code for creating
  // a file that exists, and so must be tested first.
  if (errno_value == EEXIST && existing_file_create) return kErrorFileExists;
  for (const auto& entry : kErrnoTable) {
    if (entry.errno_value == errno_value) return entry.win32;
  }
  // An errno value without an entry still gives an error, never success.
  return kErrorGenFailure;
}

uint32_t SetLastErrorFromErrno() noexcept {
  // Reads errno at this moment, so call it before anything else that may overwrite errno.
  return SetLastErrorFromErrno(errno);
}

uint32_t SetLastErrorFromErrno(int errno_value, bool existing_file_create) noexcept {
  const uint32_t error = Win32ErrorFromErrno(errno_value, existing_file_create);
  t_last_error = error;
  return error;
}

}  // namespace platform
