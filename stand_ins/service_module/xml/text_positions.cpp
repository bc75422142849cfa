// text_positions.cpp - the line table and the column count of TextPositions.

#include "stand_ins/service_module/xml/text_positions.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace stand_in::service_module {
namespace {

// Turns byte offsets of a UTF-8 text into rows and columns. Index stores where the lines start and
// drops the tables of an earlier text; it has to run before Locate, which reads the first entry
// without a test. Locate picks the line by binary search, then counts characters from its start,
// or subtracts two sums from CharactersBefore when the line is long. Only the pointer to the text
// is kept, so the bytes must still be there when Locate runs.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kBlockShift = 8;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
// A column this far from its line's start or nearer is counted byte by byte.
constexpr std::size_t kDirectCount = 4 * kBlockSize;

std::size_t CountCharacters(const char* first, const char* last) noexcept {
  std::size_t count = 0;
  for (; first != last; ++first) count += (static_cast<unsigned char>(*first) & 0xC0) != 0x80;
  return count;
}

}  // namespace

void TextPositions::Index(const char* text, std::size_t size) {
  text_ = text;
  size_ = size;
  line_starts_.clear();
  block_characters_.clear();
  const std::size_t bom = std::string_view(text, size).substr(0, 3) == kByteOrderMark ? 3 : 0;
  line_starts_.push_back(static_cast<uint32_t>(bom));
  if (size == 0) return;
  const char* const end = text + size;
  const char* p = text + bom;
  if (!std::memchr(p, '\r', static_cast<std::size_t>(end - p))) {
    // The usual case: "\n" alone ends lines, and the search runs at the library's speed.
    while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      p = static_cast<const char*>(found) + 1;
      line_starts_.push_back(static_cast<uint32_t>(p - text));
    }
    return;
  }
  for (std::size_t i = bom; i < size; ++i) {
    // Steps onto the "\n" of a "\r\n" pair, so that the pair ends one line: "a\r\nb" gives the
    // starts 0 and 3, not 0, 2 and 3.
    if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') line_starts_.push_back(static_cast<uint32_t>(i + 1));
  }
}

std::size_t TextPositions::CharactersBefore(std::size_t offset) {
  if (block_characters_.empty()) {
    block_characters_.reserve((size_ >> kBlockShift) + 1);
    std::size_t count = 0;
    // The bound is inclusive because an offset may equal size_: for 512 bytes, offset 512 asks for
    // entry 2, which this last round adds.
    for (std::size_t block = 0; block <= size_; block += kBlockSize) {
      block_characters_.push_back(static_cast<uint32_t>(count));
      count += CountCharacters(text_ + block, text_ + std::min(block + kBlockSize, size_));
    }
  }
  const std::size_t block = offset >> kBlockShift;
  // With blocks of 256 bytes, offset 600 takes entry 2 and counts the 88 bytes from 512 on.
  return block_characters_[block] + CountCharacters(text_ + (block << kBlockShift), text_ + offset);
}

TextPosition TextPositions::Locate(std::size_t offset) {
  offset = std::min(offset, size_);
  // The last line that starts at or before the offset.
  const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  // An offset inside the byte-order mark lies before the first start, 3, and is answered as row 1,
  // column 1. In "ab\ncd" the starts are 0 and 3, so offset 4 gives row 2, column 2.
  const auto line = next == line_starts_.begin() ? next : next - 1;
  const std::size_t start = std::min<std::size_t>(*line, offset);
  const std::size_t characters = offset - start <= kDirectCount
                                     ? CountCharacters(text_ + start, text_ + offset)
                                     : CharactersBefore(offset) - CharactersBefore(start);
  return {static_cast<uint32_t>(line - line_starts_.begin() + 1),
          static_cast<uint32_t>(characters + 1)};
}

}  // namespace stand_in::service_module
