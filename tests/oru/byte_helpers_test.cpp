/*
 * Compares the byte comparison and the in-place rotation with plain reference results, over short
 * lengths where whole-word steps and leftover bytes meet.
 */
#include "oru/byte_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace oru {
namespace {

TEST(EqualBytes, ComparesEveryLengthAroundTheWordSize) {
  std::vector<uint8_t> a(13);
  std::iota(a.begin(), a.end(), uint8_t{1});
  // Thirteen bytes are one 8-byte word and 5 more, so the lengths 0 to 13 end before, on and after
  // a word boundary.
  for (std::size_t length = 0; length <= a.size(); ++length) {
    std::vector<uint8_t> b(a.begin(), a.begin() + length);
    EXPECT_TRUE(EqualBytes(a.data(), a.data() + length, b.data())) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::vector<uint8_t> c = b;
      // Changes a single bit at each position in turn, so a byte that the comparison skips is
      // found and named by the message.
      c[at] ^= 0x80;
      EXPECT_FALSE(EqualBytes(a.data(), a.data() + length, c.data())) << length << " " << at;
    }
  }
}

TEST(Rotate, MatchesTheStandardRotationForEveryShift) {
  for (std::size_t count : {0u, 1u, 2u, 5u, 6u, 12u}) {
    // Includes a shift of 0 and one equal to the count, both of which leave the elements as they
    // were.
    for (std::size_t shift = 0; shift <= count; ++shift) {
      std::vector<uint16_t> ours(count);
      std::iota(ours.begin(), ours.end(), uint16_t{100});
      std::vector<uint16_t> expected = ours;
      std::rotate(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(shift),
                  expected.end());
      Rotate(ours.data(), count, shift);
      EXPECT_EQ(ours, expected) << count << " " << shift;
    }
  }
  uint8_t bytes[] = {1, 2, 3, 9, 9};
  // A shift of 3 brings the element at index 3 to the front, so the first three move behind the
  // two nines.
  Rotate(bytes, 5, 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{9, 9, 1, 2, 3}));
}

}  // namespace
}  // namespace oru
