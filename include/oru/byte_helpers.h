// byte_helpers.h - comparing and rotating ranges of bytes (or 16-bit units) in place.
//
// Stateless; any thread may call them on memory it owns.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>

namespace oru {

// True when the bytes [first, last) equal as many bytes at other.
inline bool EqualBytes(const void* first, const void* last, const void* other) noexcept {
  const auto length = static_cast<std::size_t>(static_cast<const uint8_t*>(last) -
                                               static_cast<const uint8_t*>(first));
  return length == 0 || std::memcmp(first, other, length) == 0;
}

// Rotates count elements at first in place so that the element at first + shift becomes the
// first, following cycles (each element is moved once).
template <class U>
void Rotate(U* first, std::size_t count, std::size_t shift) noexcept {
  static_assert(std::is_trivially_copyable_v<U> && sizeof(U) <= 2, "bytes or 16-bit units");
  if (count == 0) return;
  shift %= count;
  if (shift == 0) return;
  const std::size_t cycles = std::gcd(count, shift);
  for (std::size_t start = 0; start < cycles; ++start) {
    const U first_value = first[start];
    std::size_t to = start;
    for (;;) {
      std::size_t from = to + shift;
      if (from >= count) from -= count;
      if (from == start) break;
      first[to] = first[from];
      to = from;
    }
    first[to] = first_value;
  }
}

}  // namespace oru
