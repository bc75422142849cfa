// native_path.h - translation of a Windows-style wide path into a Linux path at the system
// boundary, and the UTF-16/UTF-8 conversion of file names.
//
// Every "\" becomes "/". Drive-letter ("C:...") and UNC ("\\server\...") forms have no meaning
// here and fail with path-not-found (3); a path that is not valid UTF-16 fails with 123.
// Pure functions; any thread.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The native form of a zero-terminated wide path; 0 or the Win32 error (nothing is set).
uint32_t ToNativePath(const char16_t* path, std::string* native);

// UTF-16 text in UTF-8, appended to *out; false (out then holds a part) for a lone surrogate.
bool WideToUtf8(std::u16string_view text, std::string* out);

// A Linux file name in UTF-16; false when it is not valid UTF-8 (such names cannot be reached).
bool FileNameToWide(const std::string& name, std::u16string* wide);

}  // namespace platform
