// text_positions_test.cpp - rows and columns, near and far from the start of a line.

#include "stand_ins/service_module/xml/text_positions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stand_in::service_module::TextPosition;
using stand_in::service_module::TextPositions;

std::string At(TextPositions& positions, std::size_t offset) {
  const TextPosition p = positions.Locate(offset);
  return std::to_string(p.row) + ":" + std::to_string(p.column);
}

TEST(TextPositions, LineEndsAndByteOrderMark) {
  const std::string text =
      "\xEF\xBB\xBF"
      "ab\r\ncd\ref\n\xC3\xA4g";
  TextPositions positions;
  positions.Index(text.data(), text.size());
  EXPECT_EQ(At(positions, 0), "1:1");
  EXPECT_EQ(At(positions, 3), "1:1");  // after the mark
  EXPECT_EQ(At(positions, 5), "1:3");  // the "\r" of "\r\n"
  EXPECT_EQ(At(positions, 7), "2:1");
  EXPECT_EQ(At(positions, 10), "3:1");   // after a lone "\r"
  EXPECT_EQ(At(positions, 15), "4:2");   // after a two-byte character
  EXPECT_EQ(At(positions, 999), "4:3");  // past the end: the end
}

TEST(TextPositions, FarAlongOneLongLineCountsCharactersExactly) {
  // Two-byte characters, then ASCII, then a mark: columns far beyond a few blocks.
  std::string text = "x\n";
  for (int i = 0; i < 5000; ++i) text += "\xC3\xA9";
  text += std::string(7000, 'a');
  const std::size_t mark = text.size();
  text += "<e/>";
  TextPositions positions;
  positions.Index(text.data(), text.size());
  EXPECT_EQ(At(positions, 2 + 2 * 5000), "2:5001");
  EXPECT_EQ(At(positions, mark), "2:12001");
  EXPECT_EQ(At(positions, 2 + 2 * 2500), "2:2501");  // after the far ones: the table is kept
  EXPECT_EQ(At(positions, 3), "2:2");                // a continuation byte: its character
  // A terminator written over ASCII after indexing changes no answer (the parser does that).
  text[mark - 1] = '\0';
  text[1] = '\0';
  EXPECT_EQ(At(positions, mark), "2:12001");
}

}  // namespace
