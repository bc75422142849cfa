// described_samples.h - small described structures shared by the holder, variant and walker
// tests: a point with a string (so that copies allocate), and a box that embeds one.

#pragma once

#include <cstdint>

#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"

namespace oru_test {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  oru::types::wstring_t label;
};
ORU_SER_DESCRIBE(Point, 0x7e5a0001, "Point", ORU_SER_FIELD(x, "x"), ORU_SER_FIELD(y, "y"),
                 ORU_SER_FIELD(label, "label"));

struct Box {
  Point corner;
  uint32_t width = 0;
};
ORU_SER_DESCRIBE(Box, 0x7e5a0002, "Box", ORU_SER_FIELD(corner, "corner"),
                 ORU_SER_FIELD(width, "width"));

// A label long enough to leave the inline buffer, so that copying it allocates.
inline const char16_t kLongLabel[] = u"a label of more than seven characters";

}  // namespace oru_test
