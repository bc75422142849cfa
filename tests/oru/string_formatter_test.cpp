/*
 * Checks how StringFormatter appends numbers and text to a narrow or wide string, using the width,
 * fill, alignment and precision in its spec. The tests read the target string directly, and
 * several writes in one test pile up in it. Return values are compared with the number of units
 * appended, padding included. Text that does not convert is cut short, while a failed allocation
 * or an oversized text throws and must leave the target as it was.
 */
#include "oru/string_formatter.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

#include "stand_ins/host/counting_allocator.h"

namespace oru {
namespace {

using types::string_t;
using types::wstring_t;

// One input with its expected text. The text is plain ASCII in char, so one table can serve both
// character types.
struct UnsignedCase {
  uint32_t value;
  uint32_t base;
  uint32_t width;
  uint32_t fill;
  // 1 puts the fill before the prefix, 0 between prefix and digits, -1 after the digits.
  int32_t alignment;
  bool showbase;
  const char* text;
};

// The width is a minimum: 12345 in width 3 is not cut. For 255 in width 8 with a prefix, 8 - 2 - 2
// leaves four fill characters. In base 36, 255 is 7 * 36 + 3, hence "73". The largest value in
// base 2 needs 32 digits, the longest a number can get.
const UnsignedCase kUnsigned[] = {
    {0, 16, 0, 0x20, 1, true, "0x0"},
    {0, 10, 0, 0x20, 1, false, "0"},
    {255, 16, 8, 0x30, 1, false, "000000ff"},
    {255, 16, 8, 0x30, 0, true, "0x0000ff"},  // the prefix counts towards the width
    {255, 16, 8, 0x30, 1, true, "00000xff"},
    {255, 16, 6, 0x20, -1, true, "0xff  "},
    {255, 8, 0, 0x20, 1, true, "0377"},
    {255, 2, 0, 0x20, 1, true, "11111111"},  // no prefix in other bases
    {255, 40, 0, 0x20, 1, false, "73"},      // a base above 36 is 36
    {0xFFFFFFFF, 10, 0, 0x20, 1, false, "4294967295"},
    {0xFFFFFFFF, 2, 0, 0x20, 1, false, "11111111111111111111111111111111"},
    {0x6ef3329b, 16, 8, 0x30, 1, false, "6ef3329b"},
    {7, 10, 3, 0x20, 1, false, "  7"},
    {12345, 10, 3, 0x20, 1, false, "12345"},
};

template <class C>
void ExpectUnsignedTable() {
  for (const auto& c : kUnsigned) {
    // A new target and formatter for each row, so that no text or setting carries over.
    types::basic_string_t<C> target;
    StringFormatter<C> formatter(target);
    formatter.spec().width = c.width;
    formatter.spec().fill = c.fill;
    formatter.spec().alignment = c.alignment;
    formatter.spec().showbase = c.showbase;
    const uint32_t written = formatter.WriteUnsigned(c.value, c.base);
    const std::string text(c.text);
    // Widens the expected text one character at a time, which is correct only because it is ASCII.
    EXPECT_EQ(std::basic_string<C>(target.view()), std::basic_string<C>(text.begin(), text.end()))
        << c.text;
    EXPECT_EQ(written, text.size()) << c.text;
  }
}

TEST(StringFormatter, WriteUnsignedNarrow) {
  ExpectUnsignedTable<char>();
}
TEST(StringFormatter, WriteUnsignedWide) {
  ExpectUnsignedTable<char16_t>();
}

// The result-code form: eight digits whatever the caller's spec, which stays as it was.
TEST(StringFormatter, WriteHex32IgnoresAndKeepsTheSpec) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  constexpr Case kHex[] = {
      {5, "0x00000005"}, {0x8000004c, "0x8000004c"}, {0xffffffff, "0xffffffff"}};
  for (const auto& c : kHex) {
    string_t narrow;
    wstring_t wide;
    StringFormatter<char> n(narrow);
    StringFormatter<char16_t> w(wide);
    // Both formatters share one spec type. Each value set here would change the output if
    // WriteHex32 used it: octal, padded to 20, left aligned, without prefix.
    for (FormatSpec* spec : {&n.spec(), &w.spec()}) {
      *spec = FormatSpec{.width = 20, .base = 8, .alignment = -1, .fill = '*', .showbase = false};
    }
    // Two characters of prefix and eight digits.
    EXPECT_EQ(n.WriteHex32(c.value), 10u);
    EXPECT_EQ(w.WriteHex32(c.value), 10u);
    EXPECT_EQ(narrow.view(), c.text);
    EXPECT_EQ(std::string(wide.begin(), wide.end()), c.text);
    EXPECT_EQ(n.spec().width, 20u);
    EXPECT_EQ(w.spec().base, 8u);
    EXPECT_EQ(w.spec().fill, uint32_t{'*'});
  }
}

TEST(StringFormatter, WriteHex32IntoAFailingTargetKeepsTheSpec) {
  // Declared outside the block, so that the string has freed its storage by the time the live
  // blocks are counted.
  stand_in::host::CountingAllocator host;
  {
    string_t narrow("0123456789abc", Allocator<char>(&host));
    StringFormatter<char> n(narrow);
    n.spec().width = 3;
    // Set after the string is built, so the allocation that fails is the one that would make room
    // for the ten new characters.
    host.FailAllocation(1);
    EXPECT_THROW(n.WriteHex32(1), std::bad_alloc);
    EXPECT_EQ(narrow.view(), "0123456789abc");
    EXPECT_EQ(n.spec().width, 3u);
  }
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

TEST(StringFormatter, DefaultsAreWidthZeroBaseTenRightBlank) {
  const FormatSpec spec;
  EXPECT_EQ(spec.width, 0u);
  EXPECT_EQ(spec.base, 10u);
  EXPECT_EQ(spec.precision, -1);
  EXPECT_EQ(spec.alignment, 1);
  EXPECT_EQ(spec.fill, 0x20u);
  EXPECT_FALSE(spec.showbase);
}

TEST(StringFormatter, FillsThatAreNoSingleCharacterWriteNoPadding) {
  wstring_t wide;
  StringFormatter<char16_t> w(wide);
  w.spec().width = 8;
  // Needs two UTF-16 units, so it cannot be used as a one-unit fill, and only the two digits are
  // written.
  w.spec().fill = 0x1F600;
  EXPECT_EQ(w.WriteUnsigned(255, 16), 2u);
  EXPECT_EQ(wide.view(), u"ff");
  // One unit in UTF-16, so padding works again: width 8 less one character gives seven fills.
  w.spec().fill = 0xE9;
  w.WriteCString("x");
  EXPECT_EQ(wide.view(), u"ff\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9x");

  string_t narrow;
  StringFormatter<char> n(narrow);
  n.spec().width = 4;
  n.spec().fill = 0xE9;  // two bytes in the multibyte code page
  EXPECT_EQ(n.WriteUnsigned(1, 10), 1u);
  // Zero is a valid fill and writes real NUL characters: three of them and the digit make the 4
  // returned below.
  n.spec().fill = 0;
  EXPECT_EQ(n.WriteUnsigned(2, 10), 4u);
  // The length is given because the text contains NULs. The literal is split because "\0" followed
  // directly by 2 would be read as a single octal escape.
  EXPECT_EQ(narrow.view(), std::string_view("1\0\0\0"
                                            "2",
                                            5));
}

TEST(StringFormatter, WriteCStringHonoursPrecisionAndConvertsForWideTargets) {
  string_t narrow;
  StringFormatter<char> n(narrow);
  // Precision is an upper limit on the characters taken: 3 cuts "abcdef" to "abc", 10 leaves "xy"
  // whole, and -1 sets no limit.
  n.spec().precision = 3;
  EXPECT_EQ(n.WriteCString("abcdef"), 3u);
  n.spec().precision = 10;
  EXPECT_EQ(n.WriteCString("xy"), 2u);
  n.spec().precision = -1;
  EXPECT_EQ(n.WriteCString(nullptr), 0u);
  EXPECT_EQ(narrow.view(), "abcxy");

  wstring_t wide;
  StringFormatter<char16_t> w(wide);
  w.spec().width = 6;
  w.spec().alignment = -1;
  // The width counts the text's own length: five bytes, converted to four characters.
  EXPECT_EQ(w.WriteCString("caf\xC3\xA9"), 5u);
  // One blank, from width 6 less five bytes. The 5 returned is the four converted characters and
  // that blank.
  EXPECT_EQ(wide.view(), u"caf\u00E9 ");
}

TEST(StringFormatter, NarrowTextIntoAWideTargetStopsAtTheFirstCharacterThatDoesNotConvert) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  // A NUL does not end the text, since the length is passed in. A byte that is never valid stops
  // the conversion and "cd" is dropped; so does a lead byte at the end without its continuation.
  // The split literal keeps "cd" out of the hex escape.
  const Case cases[] = {
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"Dienst_\xC3\xA4", u"Dienst_\u00E4"},
      {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!"},
      {"ab\xFF"
       "cd",
       u"ab"},
      {"ab\xC3", u"ab"},
  };
  for (const Case& c : cases) {
    // The text already there shows that writing appends and that the count returned leaves it out.
    wstring_t wide(u"<");
    StringFormatter<char16_t> w(wide);
    EXPECT_EQ(w.WriteNarrowText(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              c.units.size());
    EXPECT_EQ(std::u16string(wide.view()), u"<" + c.units);
  }
}

TEST(StringFormatter, WideTextIntoANarrowTargetStopsAtTheFirstCodePointThatDoesNotConvert) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  // A surrogate pair becomes one four-byte sequence. A high surrogate followed by z has no
  // partner, so the output ends before it.
  const Case cases[] = {
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"Dienst_\u00E4", "Dienst_\xC3\xA4"},
      {u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
      {u"ab\xD800z", "ab"},
  };
  for (const Case& c : cases) {
    string_t narrow("<");
    StringFormatter<char> n(narrow);
    EXPECT_EQ(n.WriteWideText(c.units.data(), static_cast<uint32_t>(c.units.size())),
              c.bytes.size());
    EXPECT_EQ(std::string(narrow.view()), "<" + c.bytes);
  }
}

// A read-only run of units, one small chunk of memory mapped again and again, so that a text of
// billions of units costs address space but little memory. Empty when the mapping fails.
class RepeatedUnits {
 public:
  // 8388608 units, or 16 MiB at two bytes each. The byte size must be a multiple of the page size,
  // because the chunks are mapped at fixed addresses one after another.
  static constexpr std::size_t kChunkUnits = std::size_t{8} << 20;

  RepeatedUnits(char16_t unit, std::size_t units) {
    const std::size_t chunk_bytes = kChunkUnits * sizeof(char16_t);
    // Rounds up: 0x55555556 units are about 170.7 chunks, so 171 are mapped.
    const std::size_t chunks = (units + kChunkUnits - 1) / kChunkUnits;
    const int fd = memfd_create("units", 0);
    if (fd < 0) return;
    // The file needs its full size first, as touching a mapped page past its end would raise
    // SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(chunk_bytes)) == 0) {
      // Shared, so what is written here reaches the file and shows in every later mapping of it.
      void* fill = mmap(nullptr, chunk_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (fill != MAP_FAILED) {
        std::fill_n(static_cast<char16_t*>(fill), kChunkUnits, unit);
        munmap(fill, chunk_bytes);
        Map(fd, chunks, chunk_bytes);
      }
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
    // The size stays 0 unless the whole range was mapped, which is how the caller detects failure.
    if (base_) units_ = units;
  }
  ~RepeatedUnits() {
    if (base_) munmap(base_, length_);
  }
  const char16_t* data() const { return static_cast<const char16_t*>(base_); }
  std::size_t size() const { return units_; }

 private:
  void Map(int fd, std::size_t chunks, std::size_t chunk_bytes) {
    const std::size_t length = chunks * chunk_bytes;
    // Reserves one unbroken address range first, so that MAP_FIXED below replaces only pages that
    // belong to this object.
    void* base =
        mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    for (std::size_t i = 0; i < chunks; ++i) {
      if (mmap(static_cast<char*>(base) + i * chunk_bytes, chunk_bytes, PROT_READ,
               MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
        // Drops the chunks mapped so far together with the rest of the reservation. base_ is still
        // null, so the destructor does not unmap it again.
        munmap(base, length);
        return;
      }
    }
    base_ = base;
    length_ = length;
  }

  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::size_t units_ = 0;
};

TEST(StringFormatter, WideTextWhoseBytesPassFourGigabytesIsRefusedNotWrapped) {
  // Three bytes per unit: 0x55555556 units need 0x100000002 bytes, 2 when counted in 32 bits.
  const RepeatedUnits units(u'\u0800', 0x55555556);
  if (units.size() == 0) GTEST_SKIP() << "no room to map the text";
  string_t narrow("<");
  StringFormatter<char> n(narrow);
  // Caught by hand, because the message is checked as well as the type.
  try {
    n.WriteWideText(units.data(), static_cast<uint32_t>(units.size()));
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "oru::basic_string_t::reserve_extra()");
  }
  EXPECT_EQ(std::string(narrow.view()), "<");
}

TEST(StringFormatter, WriteTextPlacesPrefixPaddingAndText) {
  wstring_t wide;
  StringFormatter<char16_t> w(wide);
  w.spec().width = 7;
  w.spec().fill = u'.';
  // Width 7 less two units of prefix and two of text leaves three dots, which move with the
  // alignment. The bar appended after each round separates the results.
  for (int32_t alignment : {1, 0, -1}) {
    w.spec().alignment = alignment;
    EXPECT_EQ(w.WriteText(u"<<", 2, u"ab", 2), 7u);
    wide.append(u"|");
  }
  EXPECT_EQ(wide.view(), u"...<<ab|<<...ab|<<ab...|");
}

TEST(StringFormatter, AFailingTargetAppendsNothing) {
  stand_in::host::CountingAllocator host;
  {
    string_t narrow("0123456789abc", Allocator<char>(&host));
    StringFormatter<char> n(narrow);
    n.spec().width = 10;
    host.FailAllocation(1);
    EXPECT_THROW(n.WriteUnsigned(42, 10), std::bad_alloc);
    EXPECT_EQ(narrow.view(), "0123456789abc");
    // Only one allocation was set to fail, so the same call now succeeds with eight blanks and two
    // digits: the formatter stays usable after the exception.
    EXPECT_EQ(n.WriteUnsigned(42, 10), 10u);
  }
  EXPECT_EQ(host.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace oru
