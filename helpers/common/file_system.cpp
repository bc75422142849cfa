// file_system.cpp - existence of a path from its attributes.

#include "helpers/common/file_system.h"

#include "platform/file.h"
#include "platform/win32_error.h"

namespace tarvik::helpers::FileSystem {

oru::ResultCode PathExists(const oru::types::wstring_t& path) {
  if (platform::GetFileAttributesW(path.empty() ? nullptr : path.c_str()) !=
      platform::kInvalidFileAttributes) {
    return oru::kResultNoError;
  }
  const oru::ResultCode code = oru::ResultFromWin32Error(platform::GetLastError());
  if (code == oru::kResultFileNotFound || code == oru::kResultPathNotFound)
    return oru::kResultFalse;
  return code;
}

}  // namespace tarvik::helpers::FileSystem
