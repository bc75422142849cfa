// path_chars.h - the character rules shared by the path helpers and the wildcard matcher.
//
// Internal to helpers/common/path*.cpp. Pure functions; any thread.

#pragma once

#include "platform/case_mapping.h"

namespace tarvik::helpers::path_chars {

inline bool IsSeparator(char16_t c) noexcept {
  return c == u'\\' || c == u'/';
}

// Equal without case, or both separators: "\" and "/" name the same thing in a path.
inline bool SameChar(char16_t a, char16_t b) noexcept {
  return platform::EqualNoCase(a, b) || (IsSeparator(a) && IsSeparator(b));
}

// Just after the last separator of [first, last); first when there is none.
inline const char16_t* FindFileName(const char16_t* first, const char16_t* last) noexcept {
  while (last != first && !IsSeparator(last[-1])) --last;
  return last;
}

}  // namespace tarvik::helpers::path_chars
