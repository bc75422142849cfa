// utf16.h - reading and writing UTF-16 by code points.
//
// A unit from 0xD800 to 0xDBFF followed by one from 0xDC00 to 0xDFFF is one code point; every
// other unit, a lone surrogate included, is a code point of its own value. Stateless.

#pragma once

namespace oru::detail {

// Reads one code point at p (p != end) and moves p past it.
inline char32_t NextCodePoint(const char16_t*& p, const char16_t* end) noexcept {
  const char16_t unit = *p++;
  if (unit >= 0xD800 && unit <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
    const char16_t low = *p++;
    return (char32_t{unit} - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
  }
  return unit;
}

// The number of units of a code point of at most 0x10FFFF.
constexpr unsigned Utf16Length(char32_t cp) noexcept {
  return cp > 0xFFFF ? 2 : 1;
}

// Hands the units of a code point of at most 0x10FFFF to put.
template <class Put>
void PutUtf16(char32_t cp, Put put) {
  if (cp < 0x10000) {
    put(static_cast<char16_t>(cp));
  } else {
    put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace oru::detail
