// file_stat.h - the Windows view (attributes, times, size) of a native path, shared by the
// file calls and the folder enumeration.

#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// lstat for the entry itself: a symbolic link is a reparse point, and a folder as well when its
// target is one. False with errno set when the entry cannot be read.
bool StatNative(const std::string& native, FileAttributeData* data);

}  // namespace platform
