// text_positions.h - rows and columns of byte offsets in a UTF-8 text.
//
// Index takes the lines of the text while it is as it was read; the text itself stays with its
// owner (the parsed document), which may afterwards overwrite single ASCII bytes with NUL (the
// parser's terminators) but nothing else, so that every byte still tells whether it begins a
// character. A line ends at "\n", "\r\n" or a lone "\r". Rows and columns count from 1; a column
// counts characters (UTF-8 lead bytes), and a byte-order mark at the start of the text takes no
// column. An offset past the end is answered at the end of the text.
//
// Cost: Index is one pass over the text; Locate finds the row by binary search and counts the
// column directly on a short line, or from a table of characters per block (built on the first
// question about a long line), so no question costs more than a few blocks of the text.
//
// Thread safety: one thread at a time (the block table is filled lazily).

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stand_in::service_module {

struct TextPosition {
  uint32_t row = 0;
  uint32_t column = 0;
};

class TextPositions {
 public:
  // The text must outlive this object and stay below 4 GiB. May throw std::bad_alloc.
  void Index(const char* text, std::size_t size);
  TextPosition Locate(std::size_t offset);

 private:
  // Characters (lead bytes) in [0, offset).
  std::size_t CharactersBefore(std::size_t offset);

  const char* text_ = nullptr;
  std::size_t size_ = 0;
  std::vector<uint32_t> line_starts_;
  // Characters before each block of kBlockSize bytes; empty until a long line is asked about.
  std::vector<uint32_t> block_characters_;
};

}  // namespace stand_in::service_module
