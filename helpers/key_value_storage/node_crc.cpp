// node_crc.cpp - the node checksum through zlib's table-driven CRC-32.

#include "helpers/key_value_storage/node_crc.h"

#include <zlib.h>

namespace tarvik::detail {

namespace {
constexpr uLong kInvert = 0xFFFFFFFFul;
}

uint32_t NodeCrc(const uint8_t* data, size_t size) noexcept {
  // zlib inverts the register before and after; seeding with the inverse and inverting the
  // result cancels both, leaving the plain register that starts at 0.
  if (size == 0) return 0;
  return static_cast<uint32_t>(crc32_z(kInvert, data, size) ^ kInvert);
}

}  // namespace tarvik::detail
