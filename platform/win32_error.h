// win32_error.h - the thread-local last error of the platform layer, in Win32 numbers.
//
// The platform layer sets the last error from errno through one table, so that the system's
// Win32-to-result mapping runs unchanged on Linux. Each thread has its own last error.

#pragma once

#include <cstdint>

namespace platform {

// The Win32 error numbers that the platform layer produces.
enum Win32Error : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorNotSameDevice = 17,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorCallNotImplemented = 120,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorModNotFound = 126,
  kErrorProcNotFound = 127,
  kErrorNegativeSeek = 131,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorNoToken = 1008,
  kErrorIoDevice = 1117,
  kErrorCantResolveFilename = 1921,
};

uint32_t GetLastError() noexcept;
void SetLastError(uint32_t error) noexcept;

// The Win32 number for an errno value. EEXIST maps to 183 (ERROR_ALREADY_EXISTS); a file create
// that is refused because the file exists passes existing_file_create to get 80 instead.
uint32_t Win32ErrorFromErrno(int errno_value, bool existing_file_create = false) noexcept;

// Sets the last error from errno (or from the given errno value) and returns it.
uint32_t SetLastErrorFromErrno() noexcept;
uint32_t SetLastErrorFromErrno(int errno_value, bool existing_file_create = false) noexcept;

}  // namespace platform
