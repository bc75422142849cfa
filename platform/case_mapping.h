// case_mapping.h - the one case mapping of the system, shared by everything that compares names
// or file names without regard to case.
//
// The mapping is the simple (one unit to one unit) uppercase mapping of Unicode 14 for the Basic
// Multilingual Plane, built into the library: it does not depend on the process's locale, and
// the same two names compare the same way everywhere. Surrogate units and characters outside the
// plane map to themselves, as a 16-bit towupper does. Stateless; any thread may call it.

#pragma once

#include <cstddef>

namespace platform {

// The simple uppercase of one UTF-16 unit; the unit itself when it has none.
char16_t ToUpper(char16_t c) noexcept;

// Compares two ranges unit by unit after ToUpper, the mapped units as unsigned numbers;
// when one range is a prefix of the other the shorter is less. Negative, 0 or positive.
int CompareNoCase(const char16_t* a, std::size_t a_length, const char16_t* b,
                  std::size_t b_length) noexcept;

// True when both units are equal after ToUpper.
inline bool EqualNoCase(char16_t a, char16_t b) noexcept {
  return a == b || ToUpper(a) == ToUpper(b);
}

}  // namespace platform
