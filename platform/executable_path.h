// executable_path.h - the file name of the process's executable, as GetModuleFileNameW gives it
// for the process (no module handle).
//
// The name is the kernel's (/proc/self/exe), in UTF-16 with "/" separators as Linux writes them.
// Any thread.

#pragma once

#include <cstdint>

namespace platform {

// Copies the executable's path with a terminating NUL into buffer and returns its length. When
// the buffer is too small the text is cut to size - 1 characters plus NUL, the result is size
// and the last error 122 (insufficient buffer). 0 and the last error on failure (123 for a name
// that is not valid UTF-8).
uint32_t GetExecutableFileName(char16_t* buffer, uint32_t size) noexcept;

}  // namespace platform
