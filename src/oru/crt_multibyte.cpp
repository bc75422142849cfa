// crt_multibyte.cpp - strict UTF-8 as the multibyte code page.

#include "oru/crt_multibyte.h"

#include "platform/utf8.h"

namespace oru::detail {

// Converts one code point at a time between UTF-8 and char32_t, returning byte counts in the
// manner of mbtowc and wctomb.
int MultiByteToCodePoint(char32_t* code_point, const char* text, std::size_t n) noexcept {
  const int length = platform::DecodeUtf8(text, n, code_point);
  // A NUL character reports 0, not 1. The length is tested first, so *code_point is read only
  // after a one-byte decode.
  return length == 1 && *code_point == 0 ? 0 : length;
}

int CodePointToMultiByte(char* out, char32_t code_point) noexcept {
  // Surrogates are not characters on their own; Utf8CodePointBytes does not make this check.
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return -1;
  return Utf8CodePointBytes(out, code_point);
}

int Utf8CodePointBytes(char* out, char32_t code_point) noexcept {
  return platform::EncodeUtf8(code_point, out);
}

}  // namespace oru::detail
