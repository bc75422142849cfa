#include "platform/case_mapping.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <clocale>
#include <cwctype>
#include <string>

namespace platform {
namespace {

struct UpperCase {
  char16_t unit;
  char16_t upper;
};

constexpr UpperCase kUpper[] = {
    {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'@', u'@'},     {u'[', u'['},
    {u'`', u'`'},     {u'{', u'{'},     {u'\\', u'\\'},   {0x00e0, 0x00c0}, {0x00f7, 0x00f7},
    {0x00fe, 0x00de}, {0x00ff, 0x0178}, {0x00df, 0x00df}, {0x00b5, 0x039c}, {0x0101, 0x0100},
    {0x0100, 0x0100}, {0x012f, 0x012e}, {0x0130, 0x0130}, {0x0131, 0x0049}, {0x017f, 0x0053},
    {0x01c5, 0x01c4}, {0x01c6, 0x01c4}, {0x03c3, 0x03a3}, {0x03c2, 0x03a3}, {0x0430, 0x0410},
    {0x0450, 0x0400}, {0x10d0, 0x1c90}, {0x1f80, 0x1f88}, {0x212a, 0x212a}, {0x24d0, 0x24b6},
    {0xab70, 0x13a0}, {0xfb00, 0xfb00}, {0xff41, 0xff21}, {0xff5a, 0xff3a}, {0xff5b, 0xff5b},
    {0xd801, 0xd801}, {0xdc28, 0xdc28}, {0xffff, 0xffff}, {0x0000, 0x0000},
};

TEST(ToUpper, Samples) {
  for (const auto& c : kUpper) {
    EXPECT_EQ(int{ToUpper(c.unit)}, int{c.upper}) << std::hex << int{c.unit};
  }
}

// Every mapping of the built-in table must be the C library's simple uppercase in its UTF-8
// locale. Newer C libraries may know more characters, so only our mappings are checked.
TEST(ToUpper, AgreesWithTheCLibrary) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale";
  int mapped = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xd800 && c < 0xe000) continue;
    const char16_t ours = ToUpper(static_cast<char16_t>(c));
    if (ours == c) continue;
    ++mapped;
    EXPECT_EQ(uint32_t{ours}, static_cast<uint32_t>(towupper_l(c, utf8))) << std::hex << c;
  }
  freelocale(utf8);
  EXPECT_GT(mapped, 1000);
}

int Compare(const std::u16string& a, const std::u16string& b) {
  return CompareNoCase(a.data(), a.size(), b.data(), b.size());
}

TEST(CompareNoCase, OrdersByMappedUnitsThenLength) {
  EXPECT_EQ(Compare(u"ABC", u"abc"), 0);
  EXPECT_EQ(Compare(u"", u""), 0);
  EXPECT_EQ(Compare(u"Stra\u00dfe", u"STRASSE"), 1);  // no full mapping: sharp s stays
  EXPECT_EQ(Compare(u"\u017f", u"s"), 0);             // long s maps to S
  EXPECT_EQ(Compare(u"abc", u"abcd"), -1);
  EXPECT_EQ(Compare(u"abcd", u"ABC"), 1);
  EXPECT_EQ(Compare(u"a", u"B"), -1);
  EXPECT_EQ(Compare(u"_", u"a"), 1);  // '_' (0x5f) above 'A' (0x41) once mapped
  EXPECT_EQ(Compare(u"\u00e9", u"\u00c9"), 0);
  EXPECT_EQ(Compare(u"\U00010428", u"\U00010400"), 1);  // outside the plane: not mapped
  EXPECT_EQ(Compare(std::u16string(u"a\0b", 3), std::u16string(u"A\0B", 3)), 0);
  EXPECT_EQ(Compare(u"Module.DLL", u"module.dll"), 0);
  EXPECT_GT(Compare(u"Module.DLL", u"module.dl"), 0);
  EXPECT_EQ(Compare(u"\u0444\u0430\u0439\u043b", u"\u0424\u0410\u0419\u041b"), 0);
  EXPECT_TRUE(EqualNoCase(u'q', u'Q'));
  EXPECT_FALSE(EqualNoCase(u'/', u'\\'));
}

}  // namespace
}  // namespace platform
