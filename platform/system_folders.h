// system_folders.h - the system folders, as GetSystemDirectoryW and GetSystemWow64DirectoryW give
// them.
//
// The system folder is the folder of the system's own libraries, "/usr/lib". A 64-bit Linux
// process has no 32-bit system folder beside it: GetSystemWow64Directory always fails with 120
// (the call is not implemented), as the call does on a system without one.
// SimulateMissingSystemDirectory makes GetSystemDirectory fail with 3 (path not found), for tests
// of callers that must do without the folder.
// Any thread may call every function.

#pragma once

#include <cstdint>

namespace platform {

// The folder with a terminating NUL in buffer and its length without the NUL. When the buffer is
// too small, nothing is written and the answer is the size needed, NUL included. 0 and the last
// error on failure.
[[nodiscard]] uint32_t GetSystemDirectory(char16_t* buffer, uint32_t size) noexcept;

// 0 and the last error 120; nothing is written.
[[nodiscard]] uint32_t GetSystemWow64Directory(char16_t* buffer, uint32_t size) noexcept;

void SimulateMissingSystemDirectory(bool missing) noexcept;

}  // namespace platform
