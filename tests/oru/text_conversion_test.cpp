/*
 * Checks the conversions between byte text and UTF-16 by running tables of inputs, expected result
 * codes and expected outputs through them. Targets start with old content, so a conversion that
 * appends, or returns without clearing, shows up as a mismatch. Where a table row expects failure,
 * the code is compared and the target's content is left open. A counting allocator then makes
 * chosen allocations fail and shows whether blocks stay behind. The last test turns to the helpers
 * that return a string directly and report bad input by throwing.
 */
#include "oru/text_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <typeinfo>

#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"

namespace oru {
namespace {

using stand_in::host::CountingAllocator;
using types::string_t;
using types::wstring_t;

constexpr ResultCode kOk = kResultNoError;
constexpr ResultCode kInvalid = kResultInvalidArgument;
constexpr ResultCode kNoMemory = kResultOutOfMemory;

// Goes through the view, which carries a length, so text after an embedded zero takes part in the
// comparison.
std::u16string Wide(const wstring_t& s) {
  return std::u16string(s.view());
}
std::string Narrow(const string_t& s) {
  return std::string(s.view());
}

// The units count only in rows whose code is kOk. A row with a zero byte has to give its length
// explicitly, because a plain literal would end at the zero.
struct DecodeCase {
  std::string bytes;
  ResultCode code;
  std::u16string units;
};

// The multibyte code page is strict UTF-8.
const DecodeCase kMultiByteDecodes[] = {
    {"", kOk, u""},
    {std::string("a\0b", 3), kOk, std::u16string(u"a\0b", 3)},
    {"\xC3\xA9", kOk, u"\u00E9"},
    {"\xE2\x82\xAC", kOk, u"\u20AC"},
    {"\xF0\x9F\x98\x80", kOk, u"\xD83D\xDE00"},
    {"\xC3", kInvalid, u""},              // cut by the end
    {"ab\xE2\x82", kInvalid, u""},        // cut by the end
    {"\x80", kInvalid, u""},              // continuation byte in lead position
    {"\xF8\x80\x80\x80", kInvalid, u""},  // no lead byte
    {"\xC3\x29", kInvalid, u""},          // continuation byte checked
    {"\xC0\x80", kInvalid, u""},          // overlong
    {"\xED\xA0\x80", kInvalid, u""},      // encoded surrogate
    {"\xF4\x90\x80\x80", kInvalid, u""},  // above 0x10FFFF
};

// The explicitly UTF-8 decoder is lenient.
const DecodeCase kUtf8Decodes[] = {
    {"", kOk, u""},
    {std::string("a\0b", 3), kOk, std::u16string(u"a\0b", 3)},
    {"\xC3\xA9", kOk, u"\u00E9"},
    {"\xF0\x9F\x98\x80", kOk, u"\xD83D\xDE00"},
    {"\xC3\x29", kOk, u"\u00E9"},             // the second byte's top bits are not checked
    {"\xC0\x80", kOk, std::u16string(1, 0)},  // overlong accepted
    {"\xED\xA0\x80", kOk, u"\xD800"},         // encoded surrogate accepted
    {"\xC3", kInvalid, u""},
    {"\xE2\x82", kInvalid, u""},
    {"\xF0\x9F\x98", kInvalid, u""},
    {"\x80", kInvalid, u""},
    {"\xF8", kInvalid, u""},
    {"\xFF", kInvalid, u""},
    {"\xF4\x90\x80\x80", kInvalid, u""},  // above 0x10FFFF
};

// Strictness includes the decoded value, not just the byte pattern: F4 90 80 80 has well-formed
// continuation bytes but gives 0x100000 + 0x10000 = 0x110000, one past the highest code point.
TEST(TextConversion, DecodeMultiByteIsStrictUtf8) {
  for (const auto& c : kMultiByteDecodes) {
    // For the empty row this old text is what gives the check its force: success must leave an
    // empty string, not an untouched one.
    wstring_t target(u"previous content");
    EXPECT_EQ(DecodeMultiByte(c.bytes.data(), c.bytes.data() + c.bytes.size(), target), c.code)
        << ::testing::PrintToString(c.bytes);
    if (c.code == kOk) {
      EXPECT_EQ(Wide(target), c.units) << ::testing::PrintToString(c.bytes);
    }
  }
}

// Leniency means the payload bits are combined without further checks. C3 29 gives (0x03 << 6) |
// 0x29 = 0xE9, and ED A0 80 gives 0xD000 + 0x800 = 0xD800. Truncated sequences, impossible lead
// bytes and values above 0x10FFFF are still refused.
TEST(TextConversion, DecodeUtf8IsLenient) {
  for (const auto& c : kUtf8Decodes) {
    wstring_t target(u"previous content");
    EXPECT_EQ(DecodeUtf8(c.bytes.data(), c.bytes.data() + c.bytes.size(), target), c.code)
        << ::testing::PrintToString(c.bytes);
    if (c.code == kOk) {
      EXPECT_EQ(Wide(target), c.units) << ::testing::PrintToString(c.bytes);
    }
  }
}

TEST(TextConversion, MultiByteDoesNotDependOnTheLocale) {
  // Copied into a string because the pointer from setlocale may be overwritten by the next call to
  // it.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  const wstring_t name = ToWideString("Dienst_\xC3\xA4");
  EXPECT_EQ(Wide(name), u"Dienst_\u00E4");
  EXPECT_EQ(Narrow(ToNarrowString(name)), "Dienst_\xC3\xA4");
  // The checks above are EXPECTs, which do not leave the test, so a mismatch there still gets the
  // locale restored for later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

// One row drives both encoders. There is no code for UTF-8 because that encoder must succeed on
// all of these inputs, lone surrogates included.
struct EncodeCase {
  std::u16string units;
  ResultCode multibyte_code;
  std::string multibyte;
  std::string utf8;
};

// The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes;
// encoding the two halves separately would give six.
const EncodeCase kEncodes[] = {
    {u"", kOk, "", ""},
    {std::u16string(u"a\0b", 3), kOk, std::string("a\0b", 3), std::string("a\0b", 3)},
    {u"\u00E9", kOk, "\xC3\xA9", "\xC3\xA9"},
    {u"\u20AC", kOk, "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {u"\xD83D\xDE00", kOk, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    // A lone surrogate has no multibyte form, but UTF-8 encodes its value.
    {u"a\xD800", kInvalid, "", "a\xED\xA0\x80"},
    {u"\xDE00z", kInvalid, "", "\xED\xB8\x80z"},
    {u"\xD800\xD800", kInvalid, "", "\xED\xA0\x80\xED\xA0\x80"},
};

TEST(TextConversion, EncodeMultiByteAndUtf8) {
  for (const auto& c : kEncodes) {
    const char16_t* first = c.units.data();
    const char16_t* last = first + c.units.size();
    string_t multibyte("previous content");
    EXPECT_EQ(EncodeMultiByte(first, last, multibyte), c.multibyte_code)
        << ::testing::PrintToString(c.units);
    if (c.multibyte_code == kOk) {
      EXPECT_EQ(Narrow(multibyte), c.multibyte);
    }
    string_t utf8("previous content");
    EXPECT_EQ(EncodeUtf8(first, last, utf8), kOk);
    EXPECT_EQ(Narrow(utf8), c.utf8) << ::testing::PrintToString(c.units);
  }
}

// The first text needs 1 + 2 + 4 = 7 bytes. In the second, "ab" is counted before the lone
// surrogate stops the walk, so 2 remains.
TEST(TextConversion, CountMultiByteLengthKeepsTheCountSoFar) {
  const std::u16string ok = u"a\u00E9\xD83D\xDE00";
  // Starts at a nonzero value to show that the function sets the count instead of adding to it.
  uint32_t count = 99;
  EXPECT_EQ(CountMultiByteLength(ok.data(), ok.data() + ok.size(), count), kOk);
  EXPECT_EQ(count, 7u);
  const std::u16string bad = u"ab\xD800z";
  EXPECT_EQ(CountMultiByteLength(bad.data(), bad.data() + bad.size(), count), kInvalid);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(CountMultiByteLength(ok.data(), ok.data(), count), kOk);
  EXPECT_EQ(count, 0u);
}

TEST(TextConversion, EncodeMultiByteToBufferStopsWhenFull) {
  struct Case {
    std::u16string units;
    uint32_t room;
    ResultCode code;
    std::string written;
  };
  const Case cases[] = {
      {u"abc", 2, kNoMemory, "ab"},
      {u"abc", 3, kOk, "abc"},
      {u"a\u00E9", 2, kNoMemory, "a"},  // a character's bytes are never split
      {u"ab\xD800", 8, kInvalid, "ab"},
      {u"", 0, kOk, ""},
      {std::u16string(u"\0", 1), 1, kOk, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    uint32_t size = c.room;
    EXPECT_EQ(EncodeMultiByteToBuffer(c.units.data(), static_cast<uint32_t>(c.units.size()), buffer,
                                      size),
              c.code)
        << ::testing::PrintToString(c.units);
    EXPECT_EQ(std::string(buffer, size), c.written);
    // The index must stay below 8. The longest output in the table is 3 bytes; a row that filled
    // the whole buffer would read past its end here.
    EXPECT_EQ(buffer[size], '#');  // no terminator
  }
}

// The final 0xDBFF is a high surrogate with nothing after it and must still come through. The old
// content is longer than the six new units, so a leftover tail would be noticed.
TEST(TextConversion, DecodeUtf16CopiesEveryUnitLoneSurrogatesToo) {
  const std::u16string units = u"a\xD800\xDE00\xD83D\xDE00\xDBFF";
  wstring_t target(u"previous content, longer than the text");
  EXPECT_EQ(DecodeUtf16(units.data(), units.data() + units.size(), target), kOk);
  EXPECT_EQ(Wide(target), units);
}

TEST(TextConversion, WideTextBufferHoldsTheUnitsAndATerminator) {
  CountingAllocator host;
  {
    WideTextBuffer buffer{Allocator<char16_t>(&host)};
    const std::string bytes = "x\xC3\xA9";
    ASSERT_EQ(DecodeMultiByte(bytes.data(), bytes.data() + bytes.size(), buffer), kOk);
    EXPECT_EQ(buffer.length(), 2u);
    EXPECT_EQ(std::u16string(buffer.data(), 3), std::u16string(u"x\u00E9\0", 3));
    // Two units and the terminator at two bytes each make 6, so the buffer allocates exactly what
    // it holds.
    EXPECT_EQ(host.LiveBytes(), 6u);
    const char* none = "";
    ASSERT_EQ(DecodeMultiByte(none, none, buffer), kOk);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.data()[0], 0);
    // Even an empty result needs a block for its terminator, and the earlier block must be gone by
    // now.
    EXPECT_EQ(host.LiveBlocks(), 1u);
    const std::string bad = "\xFF";
    EXPECT_EQ(DecodeMultiByte(bad.data(), bad.data() + 1, buffer), kInvalid);
  }
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

TEST(TextConversion, AllocationFailureGivesOutOfMemory) {
  CountingAllocator host;
  // Long enough that the strings cannot keep it inline; otherwise no allocation would happen and
  // the armed failure would never be met.
  const std::string bytes = "a text longer than seven units";
  {
    wstring_t target{Allocator<char16_t>(&host)};
    // One arming covers one failure, so it is repeated before each call that is meant to fail.
    host.FailAllocation(1);
    EXPECT_EQ(DecodeMultiByte(bytes.data(), bytes.data() + bytes.size(), target), kNoMemory);
    host.FailAllocation(1);
    EXPECT_EQ(DecodeUtf8(bytes.data(), bytes.data() + bytes.size(), target), kNoMemory);
    const std::u16string units(40, u'x');
    host.FailAllocation(1);
    EXPECT_EQ(DecodeUtf16(units.data(), units.data() + units.size(), target), kNoMemory);
    string_t narrow{Allocator<char>(&host)};
    host.FailAllocation(1);
    EXPECT_EQ(EncodeMultiByte(units.data(), units.data() + units.size(), narrow), kNoMemory);
    host.FailAllocation(1);
    EXPECT_EQ(EncodeUtf8(units.data(), units.data() + units.size(), narrow), kNoMemory);
    WideTextBuffer buffer{Allocator<char16_t>(&host)};
    // This decode has to succeed, to give the buffer content that the failing one after it must
    // preserve.
    ASSERT_EQ(DecodeMultiByte(bytes.data(), bytes.data() + 3, buffer), kOk);
    host.FailAllocation(1);
    EXPECT_EQ(DecodeMultiByte(bytes.data(), bytes.data() + bytes.size(), buffer), kNoMemory);
    EXPECT_EQ(std::u16string(buffer.data(), buffer.length()), u"a t");  // the old content stays
  }
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

// Returns the exception's text, or a marker that matches no expected text, so a call that fails to
// throw shows up in the comparison. Other exception types pass through to the test framework.
template <class F>
std::string BadCastText(F f) {
  try {
    f();
  } catch (const std::bad_cast& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(TextConversion, CastHelpers) {
  EXPECT_TRUE(ToWideString(static_cast<const char*>(nullptr)).empty());
  EXPECT_TRUE(ToWideString(static_cast<const char16_t*>(nullptr)).empty());
  EXPECT_EQ(Wide(ToWideString("")), u"");
  EXPECT_EQ(Wide(ToWideString(".dll")), u".dll");
  EXPECT_EQ(Wide(ToWideString(std::string("caf\xC3\xA9"))), u"caf\u00E9");
  EXPECT_EQ(Wide(ToWideString(string_t("abc"))), u"abc");
  EXPECT_EQ(Wide(ToWideString(u"a\xD800")), u"a\xD800");
  EXPECT_EQ(Narrow(ToNarrowString(wstring_t(u"\u00E9"))), "\xC3\xA9");
  EXPECT_EQ(Narrow(ToUtf8String(wstring_t(u"\xD800"))), "\xED\xA0\x80");
  // A helper called without an allocator returns a string whose allocator is null.
  EXPECT_EQ(ToWideString("abc").get_allocator().get(), nullptr);
  EXPECT_EQ(BadCastText([] { (void)ToWideString("\xC3"); }), "bad cast");
  EXPECT_EQ(BadCastText([] { (void)ToNarrowString(wstring_t(u"\xD800")); }), "bad cast");
}

}  // namespace
}  // namespace oru
