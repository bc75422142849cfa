// file_stat.h - the Windows view (attributes, times, size, the error of a missing entry) of a
// native path, shared by the file calls, the folder enumeration and the module loader.

#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// lstat for the entry itself: a symbolic link is a reparse point, and a folder as well when its
// target is one. False with errno set when the entry cannot be read.
bool StatNative(const std::string& native, FileAttributeData* data);

// The Win32 error of a path that ENOENT refused: Windows tells a missing entry in an existing
// folder (2) from a missing folder on the way (3); Linux answers ENOENT for both.
[[nodiscard]] uint32_t MissingPathError(const std::string& native);

}  // namespace platform
