// growth.h - the growth rule that the framework's strings and vectors share.
//
// A container grows to the larger of twice its base (a string's capacity, a vector's size) and
// what it needs, but never past its largest count: the count times the element size must stay
// a 32-bit byte count, or the allocator would be asked for a wrapped, far too small block.

#pragma once

#include <algorithm>
#include <cstddef>

namespace oru::types::detail {

// The new capacity for size + extra elements; the caller has checked size + extra <= largest.
constexpr std::size_t GrownCapacity(std::size_t base, std::size_t size, std::size_t extra,
                                    std::size_t largest) noexcept {
  return std::min(std::max(2 * base, size + extra), largest);
}

}  // namespace oru::types::detail
