// case_mapping.cpp - the simple upper-case mapping of UTF-16 code units.

#include "platform/case_mapping.h"

namespace platform {

char16_t ToUpper(char16_t c) noexcept {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // Latin-1: a grave .. thorn except the division sign; y diaeresis goes to Latin Extended-A.
  if (c >= 0xe0 && c <= 0xfe && c != 0xf7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xff) return 0x178;
  if (c == 0xb5) return 0x39c;  // micro sign
  // Latin Extended-A: mostly upper/lower pairs at even/odd code points.
  if (c >= 0x100 && c <= 0x17f) {
    if (c == 0x131) return u'I';  // dotless i
    if (c == 0x17f) return u'S';  // long s
    const bool odd_lower = (c <= 0x137) || (c >= 0x14a && c <= 0x177);
    const bool even_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    if (odd_lower && (c & 1)) return static_cast<char16_t>(c - 1);
    if (even_lower && !(c & 1)) return static_cast<char16_t>(c - 1);
    return c;
  }
  // Greek.
  if (c >= 0x3b1 && c <= 0x3c9 && c != 0x3c2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3c2) return 0x3a3;  // final sigma
  if (c == 0x3ac) return 0x386;
  if (c >= 0x3ad && c <= 0x3af) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3cc) return 0x38c;
  if (c == 0x3cd || c == 0x3ce) return static_cast<char16_t>(c - 0x3f);
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44f) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45f) return static_cast<char16_t>(c - 0x50);
  // Fullwidth Latin letters.
  if (c >= 0xff41 && c <= 0xff5a) return static_cast<char16_t>(c - 0x20);
  return c;
}

int CompareNoCase(const char16_t* a, std::size_t a_size, const char16_t* b,
                  std::size_t b_size) noexcept {
  const std::size_t n = a_size < b_size ? a_size : b_size;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = ToUpper(a[i]);
    const char16_t y = ToUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a_size == b_size) return 0;
  return a_size < b_size ? -1 : 1;
}

}  // namespace platform
