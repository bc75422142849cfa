// case_mapping.h - the one simple case mapping used for every comparison without case.
//
// Windows compares names and file names with a locale-independent simple upper-case mapping of
// UTF-16 code units. This is ours: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic, one
// code unit to one code unit, the same in every locale. Every comparison without case in the
// system goes through ToUpper, so that two components never disagree on what "equal" means.
// Pure functions; any thread.

#pragma once

#include <cstddef>

namespace platform {

// The simple upper-case form of one UTF-16 code unit (unchanged when it has none).
char16_t ToUpper(char16_t c) noexcept;

// Compares two UTF-16 ranges after ToUpper: negative, 0 or positive, ordinal on the mapped units.
int CompareNoCase(const char16_t* a, std::size_t a_size, const char16_t* b,
                  std::size_t b_size) noexcept;

}  // namespace platform
