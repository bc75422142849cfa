// file_system.h - questions about files that the runtime asks of the file system.
//
// Paths are framework paths (see path.h); the platform layer translates them. Result codes
// come from the platform's last error through oru::ResultFromWin32Error. Any thread.

#pragma once

#include "oru/result.h"
#include "oru/types/basic_string.h"

namespace tarvik::helpers::FileSystem {

// 0 when the path names an existing entry, 1 when it is missing (no such file or folder), the
// mapped platform error for anything else (access denied, a name that cannot exist here).
[[nodiscard]] oru::ResultCode PathExists(const oru::types::wstring_t& path);

}  // namespace tarvik::helpers::FileSystem
