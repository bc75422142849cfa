// utf8.h - strict UTF-8, one code point at a time: the one decoder and encoder of the tree.
//
// The decoder refuses overlong forms, encoded surrogates, code points above 0x10FFFF and cut
// sequences; the encoder writes any code point up to 0x10FFFF, surrogates included (callers that
// must refuse them check first). Stateless; any thread.

#pragma once

#include <cstddef>

namespace platform {

inline constexpr std::size_t kMaxUtf8Length = 4;

// Reads one code point of at most n bytes at text into *code_point: the number of bytes used
// (1 for the 0 byte), or -1 with *code_point untouched when the bytes are no strict UTF-8 form
// (n = 0 included).
int DecodeUtf8(const char* text, std::size_t n, char32_t* code_point) noexcept;

// Writes the bytes of one code point into out (room for kMaxUtf8Length bytes): their number, or
// -1 with nothing written above 0x10FFFF.
int EncodeUtf8(char32_t code_point, char* out) noexcept;

}  // namespace platform
