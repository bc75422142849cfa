// text_positions.cpp - the line table and the column count of TextPositions.

#include "stand_ins/service_module/xml/text_positions.h"

#include <algorithm>

namespace stand_in::service_module {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsContinuationByte(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

TextPosition TextPositions::Locate(std::size_t offset) {
  if (line_starts_.empty()) {
    const std::string_view all = text();
    const std::size_t bom = all.substr(0, 3) == kByteOrderMark ? 3 : 0;
    line_starts_.push_back(static_cast<uint32_t>(bom));
    for (std::size_t i = bom; i < all.size(); ++i) {
      if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
      if (all[i] == '\n' || all[i] == '\r') line_starts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  offset = std::min(offset, size_);
  // The last line that starts at or before the offset.
  const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = next == line_starts_.begin() ? next : next - 1;
  const std::size_t start = std::min<std::size_t>(*line, offset);
  uint32_t column = 1;
  for (std::size_t i = start; i < offset; ++i) {
    if (!IsContinuationByte(text_[i])) ++column;
  }
  return {static_cast<uint32_t>(line - line_starts_.begin() + 1), column};
}

}  // namespace stand_in::service_module
