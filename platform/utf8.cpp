// utf8.cpp - the strict decoder narrows the range of the second byte where an overlong form, a
// surrogate or a code point above 0x10FFFF would start.

#include "platform/utf8.h"

#include <cstdint>

namespace platform {

// Converts between UTF-8 bytes and single code points. DecodeUtf8 takes the length and first
// payload bits from the lead byte, then shifts in six bits from each following byte; EncodeUtf8
// picks the length from the size of the value and splits it the same way.
int DecodeUtf8(const char* text, std::size_t n, char32_t* code_point) noexcept {
  if (n == 0) return -1;
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  }
  int length;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  char32_t value;
  // 0xC0 and 0xC1 could start only overlong forms, so they are refused along with stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  if (n < static_cast<std::size_t>(length)) return -1;
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return -1;
    // For E2 82 AC the value goes from 0x02 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  *code_point = value;
  return length;
}

int EncodeUtf8(char32_t cp, char* out) noexcept {
  auto put = [&](int i, uint32_t byte) { out[i] = static_cast<char>(static_cast<uint8_t>(byte)); };
  if (cp < 0x80) {
    put(0, cp);
    return 1;
  }
  if (cp < 0x800) {
    put(0, 0xC0 | (cp >> 6));
    put(1, 0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    put(0, 0xE0 | (cp >> 12));
    put(1, 0x80 | ((cp >> 6) & 0x3F));
    put(2, 0x80 | (cp & 0x3F));
    return 3;
  }
  // Tested before the first put, so a refused value leaves out unchanged.
  if (cp > 0x10FFFF) return -1;
  put(0, 0xF0 | (cp >> 18));
  put(1, 0x80 | ((cp >> 12) & 0x3F));
  put(2, 0x80 | ((cp >> 6) & 0x3F));
  put(3, 0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace platform
