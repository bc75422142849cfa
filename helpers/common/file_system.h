// file_system.h - questions about files that the runtime asks of the file system, and the two
// changes it makes to it.
//
// Paths are framework paths (see path.h); the platform layer translates them, and an empty path
// is passed on as null. Result codes come from the platform's last error through
// oru::ResultFromWin32Error. Any thread.

#pragma once

#include "oru/result.h"
#include "oru/types/basic_string.h"

namespace tarvik::helpers::FileSystem {

// 0 when the path names an existing entry, 1 when it is missing (no such file or folder), the
// mapped platform error for anything else (access denied, a name that cannot exist here).
[[nodiscard]] oru::ResultCode PathExists(const oru::types::wstring_t& path);

// 1 for a folder or a symbolic link (a reparse point, wherever it leads), 0 for a file, the
// mapped platform error when the entry cannot be read. The opposite sense of Path::IsDirectory.
[[nodiscard]] oru::ResultCode IsDirectory(const oru::types::wstring_t& path);

// One folder level, no security attributes: 0 or the mapped platform error.
[[nodiscard]] oru::ResultCode CreateDirectory(const oru::types::wstring_t& path);

// 0 or the mapped platform error (a file this process holds loaded gives 0x80010104).
[[nodiscard]] oru::ResultCode DeleteFile(const oru::types::wstring_t& path);

}  // namespace tarvik::helpers::FileSystem
