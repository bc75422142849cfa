// node_crc.h - the checksum by which a key-value storage node sees that its bytes changed.
//
// The reflected CRC-32 of polynomial 0xEDB88320, started at 0 and without the final XOR that
// the common CRC-32 applies: "abc" gives 0xCA6598D0, no bytes give 0. It is the value stored
// with each open node, so it must not change.
// Stateless; any thread.

#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik::detail {

[[nodiscard]] uint32_t NodeCrc(const uint8_t* data, size_t size) noexcept;

}  // namespace tarvik::detail
