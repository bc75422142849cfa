// environment_strings.h - the expansion of %name% references to process environment variables,
// as ExpandEnvironmentStringsW does it.
//
// A reference to a variable that the process environment defines is replaced by its value; any
// other "%" is kept as it stands and the scan goes on after it, so "%%" and a "%" without a
// closing one stay, and "%unknown%" stays whole. Linux variable names are case-sensitive and are
// looked up exactly as written; a name or value that is not valid UTF-16 or UTF-8 counts as not
// defined, and so does a name with "=" in it.
// Any thread; the environment must not be changed (setenv) meanwhile, as for getenv.

#pragma once

#include <cstdint>

namespace platform {

// The expanded text with a terminating NUL in buffer, and its size with the NUL. When it does not
// fit, nothing is written and the answer is the size needed, NUL included. 0 and the last error
// on failure (87 for a null source, 8 when there is no memory for the expansion).
[[nodiscard]] uint32_t ExpandEnvironmentStrings(const char16_t* source, char16_t* buffer,
                                                uint32_t size) noexcept;

}  // namespace platform
