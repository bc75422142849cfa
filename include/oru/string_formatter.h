// string_formatter.h - StringFormatter, which appends texts and numbers to a framework string
// with a width, a fill, an alignment and a base (FormatSpec).
//
// The formatter writes into a narrow or a wide oru::types::basic_string_t that the caller owns
// and keeps alive. Narrow text written into a wide target, and wide text into a narrow one, is
// converted by the C runtime's multibyte code page character by character; the conversion stops
// at the first character that does not convert. Each Write appends everything or, when the
// target cannot grow (oru::bad_alloc, std::length_error), nothing, and returns the number of
// characters appended, padding included. Callers set the FormatSpec fields before each item.
// Thread safety: one thread at a time, like its target.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"

namespace oru {

struct FormatSpec {
  uint32_t width = 0;
  uint32_t base = 10;
  int32_t precision = -1;  // negative: none
  int32_t alignment = 1;   // negative left, 0 internal (after the prefix), positive right
  uint32_t fill = 0x20;    // a code point
  bool showbase = false;
};

template <class C>
class StringFormatter {
 public:
  using string_type = types::basic_string_t<C>;

  explicit StringFormatter(string_type& target) noexcept : target_(&target) {}

  FormatSpec& spec() noexcept { return spec_; }
  const FormatSpec& spec() const noexcept { return spec_; }
  string_type& target() noexcept { return *target_; }

  // A NUL-terminated narrow text (null counts as empty), at most precision characters when
  // precision is not negative, padded to the width.
  uint32_t WriteCString(const char* text);
  // Narrow text, converted for a wide target; no padding. A 0 byte gives a 0 character.
  uint32_t WriteNarrowText(const char* text, uint32_t length);
  // UTF-16 text, converted for a narrow target; no padding. A 0 unit gives a 0 byte.
  uint32_t WriteWideText(const char16_t* text, uint32_t length);
  // Prefix and text padded to the width with the fill as the alignment says; the prefix counts
  // towards the width.
  uint32_t WriteText(const char* prefix, uint32_t prefix_length, const char* text, uint32_t length);
  uint32_t WriteText(const char16_t* prefix, uint32_t prefix_length, const char16_t* text,
                     uint32_t length);
  // The value in the base (2 to 36; larger is 36) with digits 0-9a-z through WriteText. With
  // showbase, base 16 takes the prefix "0x" and base 8 the prefix "0".
  uint32_t WriteUnsigned(uint32_t value, uint32_t base);
  // "0x" and exactly eight lower-case hexadecimal digits (5 gives 0x00000005), whatever the
  // spec; the spec is the same afterwards.
  uint32_t WriteHex32(uint32_t value);

 private:
  template <class S>
  uint32_t WritePadded(const S* prefix, uint32_t prefix_length, const S* text, uint32_t length);
  template <class S>
  uint32_t WriteConverted(const S* text, uint32_t length);

  string_type* target_;
  FormatSpec spec_;
};

extern template class StringFormatter<char>;
extern template class StringFormatter<char16_t>;

}  // namespace oru
