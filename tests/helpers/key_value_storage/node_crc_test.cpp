// node_crc_test.cpp - the node checksum: its documented values, and agreement with the plain
// bitwise definition (start 0, no final XOR) over data of every length up to a few blocks.

#include "helpers/key_value_storage/node_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t BitwiseCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return crc;
}

uint32_t Crc(const std::string& text) {
  return tarvik::detail::NodeCrc(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(NodeCrc, DocumentedValues) {
  EXPECT_EQ(Crc("abc"), 0xCA6598D0u);
  EXPECT_EQ(Crc(""), 0u);
  EXPECT_EQ(tarvik::detail::NodeCrc(nullptr, 0), 0u);
  EXPECT_NE(Crc("<root></root>"), Crc("<root/>"));
}

TEST(NodeCrc, AgreesWithTheBitwiseDefinition) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(300);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  for (size_t size = 0; size <= data.size(); ++size) {
    EXPECT_EQ(tarvik::detail::NodeCrc(data.data(), size), BitwiseCrc(data.data(), size)) << size;
  }
}

}  // namespace
