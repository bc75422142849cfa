// text_positions.h - rows and columns of byte offsets in a UTF-8 text.
//
// The text is kept as it was read; the table of line starts is built on the first question.
// A line ends at "\n", "\r\n" or a lone "\r". Rows and columns count from 1; a column counts
// characters (UTF-8 lead bytes), and a byte-order mark at the start of the text takes no column.
// An offset past the end is answered at the end of the text.
//
// Thread safety: one thread at a time (the table is filled lazily).

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace stand_in::service_module {

struct TextPosition {
  uint32_t row = 0;
  uint32_t column = 0;
};

class TextPositions {
 public:
  TextPositions() = default;
  // Takes the text: size bytes at text.
  TextPositions(std::unique_ptr<char[]> text, std::size_t size) noexcept
      : text_(std::move(text)), size_(size) {}

  std::string_view text() const noexcept { return {text_.get(), size_}; }
  TextPosition Locate(std::size_t offset);

 private:
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::vector<uint32_t> line_starts_;  // empty until the first Locate
};

}  // namespace stand_in::service_module
