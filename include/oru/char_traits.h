// char_traits.h - oru::char_traits<C>, the character operations of the framework's strings.
//
// Narrow characters compare as signed 8-bit values, wide (UTF-16) units as unsigned 16-bit
// values. Stateless; any thread may call them.

#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace oru {

template <class C>
struct char_traits {
  static_assert(std::is_same_v<C, char> || std::is_same_v<C, char16_t>,
                "the framework's strings hold char or char16_t");

  // -1 when a's first differing character is the smaller, 1 when it is the greater, else 0.
  static int compare(const C* a, const C* b, std::size_t n) noexcept {
    using Ordered = std::conditional_t<sizeof(C) == 1, signed char, char16_t>;
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<Ordered>(a[i]);
      const auto y = static_cast<Ordered>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  static std::size_t length(const C* text) noexcept {
    return std::char_traits<C>::length(text);  // folds for literals
  }
// GCC 12 follows the growth branch of an append with a literal's length unknown and warns
// that a longer count would read past the literal; the count is the literal's length there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  static void copy(C* to, const C* from, std::size_t n) noexcept {
    if (n) std::memcpy(to, from, n * sizeof(C));
  }
  // Overlap-safe copy.
  static void move(C* to, const C* from, std::size_t n) noexcept {
    if (n) std::memmove(to, from, n * sizeof(C));
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  static void assign(C* to, std::size_t n, C c) noexcept {
    if constexpr (sizeof(C) == 1) {
      if (n) std::memset(to, static_cast<unsigned char>(c), n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = c;
    }
  }
};

}  // namespace oru
