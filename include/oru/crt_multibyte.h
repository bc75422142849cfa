// crt_multibyte.h - the C runtime's multibyte code page, one character at a time.
//
// On this platform the multibyte code page is strict UTF-8 whatever setlocale says, so that
// names in any script convert in every locale: overlong forms, encoded surrogates, code points
// above 0x10FFFF and cut sequences are refused. These two functions stand where the runtime's
// mbtowc and wctomb_s are called. Stateless; any thread may call them.

#pragma once

#include <cstddef>

namespace oru::detail {

// Reads one character of at most n bytes at text into *code_point: the number of bytes used,
// 0 for the 0 byte (*code_point = 0), or -1 when the bytes are no character (n = 0 included).
int MultiByteToCodePoint(char32_t* code_point, const char* text, std::size_t n) noexcept;

// Writes the bytes of one code point into out (room for kMaxMultiByteLength bytes): their
// number (1 for the code point 0, a 0 byte), or -1 when it has no multibyte form.
inline constexpr std::size_t kMaxMultiByteLength = 8;
int CodePointToMultiByte(char* out, char32_t code_point) noexcept;

// The UTF-8 bytes of a code point, surrogates included (the lenient form of the explicitly UTF-8
// converters): their number, or -1 above 0x10FFFF.
int Utf8CodePointBytes(char* out, char32_t code_point) noexcept;

}  // namespace oru::detail
