// system_path.h - turns a framework path (UTF-16, "\" or "/") into the name the system takes.
//
// Every platform call that hands a path to the system goes through ToSystemPath: "\" becomes
// "/", the text becomes UTF-8, and the Windows-only forms that have no Linux meaning (a drive
// "X:" or a "\\server" root) are refused with path-not-found, as a missing drive would be.
// Pure functions; any thread.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// 0 and the system name in *out, or a Win32 error: 3 (path not found) for an empty path or a
// drive or "\\" root, 123 (invalid name) for an embedded NUL or a lone surrogate. *out is
// unspecified after a failure.
[[nodiscard]] uint32_t ToSystemPath(std::u16string_view path, std::string* out);

// The length of a NUL-terminated UTF-16 text.
std::u16string_view WideView(const char16_t* text) noexcept;

}  // namespace platform
