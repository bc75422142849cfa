#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/native_path.h"

namespace platform {
namespace {

struct DecodeCase {
  std::string bytes;
  int length;  // -1: refused
  char32_t code_point;
};

// The edges of every length, and each way a form can fail to be strict.
const DecodeCase kDecodeCases[] = {
    {std::string(1, '\0'), 1, 0},
    {"\x7f", 1, 0x7f},
    {"\xc2\x80", 2, 0x80},
    {"\xdf\xbf", 2, 0x7ff},
    {"\xe0\xa0\x80", 3, 0x800},
    {"\xed\x9f\xbf", 3, 0xd7ff},
    {"\xee\x80\x80", 3, 0xe000},
    {"\xef\xbf\xbf", 3, 0xffff},
    {"\xf0\x90\x80\x80", 4, 0x10000},
    {"\xf4\x8f\xbf\xbf", 4, 0x10ffff},
    {"", -1, 0},
    {"\x80", -1, 0},              // continuation byte first
    {"\xc0\x80", -1, 0},          // overlong 0
    {"\xc1\xbf", -1, 0},          // overlong 0x7f
    {"\xe0\x9f\xbf", -1, 0},      // overlong 0x7ff
    {"\xf0\x8f\xbf\xbf", -1, 0},  // overlong 0xffff
    {"\xed\xa0\x80", -1, 0},      // surrogate 0xd800
    {"\xed\xbf\xbf", -1, 0},      // surrogate 0xdfff
    {"\xf4\x90\x80\x80", -1, 0},  // 0x110000
    {"\xf5\x80\x80\x80", -1, 0},  // lead byte above 0xf4
    {"\xe2\x82", -1, 0},          // cut
    {"\xe2\x28\xa1", -1, 0},      // second byte no continuation
    {"\xf0\x90\x80\x28", -1, 0},  // last byte no continuation
};

TEST(DecodeUtf8, Table) {
  for (const auto& c : kDecodeCases) {
    char32_t code_point = 0xfffd;
    EXPECT_EQ(DecodeUtf8(c.bytes.data(), c.bytes.size(), &code_point), c.length) << c.bytes;
    EXPECT_EQ(static_cast<uint32_t>(code_point), c.length < 0 ? 0xfffdu : c.code_point) << c.bytes;
  }
}

TEST(DecodeUtf8, ReadsOneCodePointOfLongerText) {
  const std::string text = "\xc3\xa9z";
  char32_t code_point = 0;
  EXPECT_EQ(DecodeUtf8(text.data(), text.size(), &code_point), 2);
  EXPECT_EQ(static_cast<uint32_t>(code_point), 0xe9u);
}

TEST(EncodeUtf8, RoundTripsEveryLengthAndWritesSurrogates) {
  for (char32_t code_point :
       {U'\0', char32_t{0x7f}, char32_t{0x80}, char32_t{0x7ff}, char32_t{0x800}, char32_t{0xd800},
        char32_t{0xffff}, char32_t{0x10000}, char32_t{0x10ffff}}) {
    char bytes[kMaxUtf8Length] = {};
    const int length = EncodeUtf8(code_point, bytes);
    ASSERT_GT(length, 0) << static_cast<uint32_t>(code_point);
    if (code_point == 0xd800) continue;  // written, but no strict form to read back
    char32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(bytes, static_cast<std::size_t>(length), &decoded), length);
    EXPECT_EQ(static_cast<uint32_t>(decoded), static_cast<uint32_t>(code_point));
  }
  char bytes[kMaxUtf8Length] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(EncodeUtf8(0x110000, bytes), -1);
  EXPECT_EQ(std::string(bytes, sizeof bytes), "xxxx");
}

TEST(FileNameToWide, PairsCodePointsAboveTheBasicPlaneAndRefusesNonStrictNames) {
  std::u16string wide;
  ASSERT_TRUE(FileNameToWide("a\xf0\x9f\x98\x80", &wide));
  EXPECT_EQ(wide, u"a\U0001F600");
  EXPECT_FALSE(FileNameToWide("a\xc0\x80", &wide));
}

}  // namespace
}  // namespace platform
