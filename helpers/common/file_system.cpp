// file_system.cpp - existence and kind of a path from its attributes; creating a folder and
// deleting a file.

#include "helpers/common/file_system.h"

#include "platform/file.h"
#include "platform/win32_error.h"

namespace tarvik::helpers::FileSystem {

namespace {

// Answers questions about paths and changes the file system with one platform call per function.
// On failure LastResult turns the thread's last error into a result code; it has to run straight
// after the failed call, because another platform call may overwrite that error.
const char16_t* OrNull(const oru::types::wstring_t& path) {
  return path.empty() ? nullptr : path.c_str();
}

oru::ResultCode LastResult() {
  return oru::ResultFromWin32Error(platform::GetLastError());
}

}  // namespace

oru::ResultCode PathExists(const oru::types::wstring_t& path) {
  if (platform::GetFileAttributesW(OrNull(path)) != platform::kInvalidFileAttributes) {
    return oru::kResultNoError;
  }
  const oru::ResultCode code = LastResult();
  // A missing file or missing parent folder is an answer, not an error, so callers have to tell 0
  // from 1 as well as check for failure.
  if (code == oru::kResultFileNotFound || code == oru::kResultPathNotFound)
    return oru::kResultFalse;
  return code;
}

oru::ResultCode IsDirectory(const oru::types::wstring_t& path) {
  const uint32_t attributes = platform::GetFileAttributesW(OrNull(path));
  if (attributes == platform::kInvalidFileAttributes) return LastResult();
  constexpr uint32_t kNotAFile =
      platform::kFileAttributeDirectory | platform::kFileAttributeReparsePoint;
  // Either bit is enough to answer 1, so a link to a plain file isn't reported as a file.
  return (attributes & kNotAFile) ? oru::kResultFalse : oru::kResultNoError;
}

oru::ResultCode CreateDirectory(const oru::types::wstring_t& path) {
  return platform::CreateDirectoryW(OrNull(path)) ? oru::kResultNoError : LastResult();
}

oru::ResultCode DeleteFile(const oru::types::wstring_t& path) {
  return platform::DeleteFileW(OrNull(path)) ? oru::kResultNoError : LastResult();
}

}  // namespace tarvik::helpers::FileSystem
