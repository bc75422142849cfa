#include "platform/case_mapping.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct UpperCase {
  char16_t lower;
  char16_t upper;
};

constexpr UpperCase kUpper[] = {
    {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},   {u'1', u'1'},   {0xe9, 0xc9},
    {0xf7, 0xf7},     {0xff, 0x178},    {0x101, 0x100}, {0x100, 0x100}, {0x13a, 0x139},
    {0x17e, 0x17d},   {0x3b1, 0x391},   {0x3c2, 0x3a3}, {0x430, 0x410}, {0x451, 0x401},
    {0xff41, 0xff21}, {0x4e00, 0x4e00},
};

TEST(CaseMapping, SimpleUpperCase) {
  for (const auto& c : kUpper) EXPECT_EQ(ToUpper(c.lower), c.upper) << int(c.lower);
}

TEST(CaseMapping, CompareNoCaseOrdersByMappedUnitsThenLength) {
  const std::u16string a = u"Module.DLL", b = u"module.dll", c = u"module.dl";
  EXPECT_EQ(CompareNoCase(a.data(), a.size(), b.data(), b.size()), 0);
  EXPECT_GT(CompareNoCase(a.data(), a.size(), c.data(), c.size()), 0);
  EXPECT_LT(CompareNoCase(c.data(), c.size(), a.data(), a.size()), 0);
  const std::u16string cyr1 = u"\u0444\u0430\u0439\u043b", cyr2 = u"\u0424\u0410\u0419\u041b";
  EXPECT_EQ(CompareNoCase(cyr1.data(), cyr1.size(), cyr2.data(), cyr2.size()), 0);
}

}  // namespace
}  // namespace platform
