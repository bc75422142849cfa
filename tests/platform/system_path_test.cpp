/*
 * Runs ToSystemPath over a table of UTF-16 paths and compares the error code and, for paths that
 * convert, the UTF-8 text it writes. Backslashes become slashes; a drive letter or a start of two
 * backslashes gives one error, an embedded NUL or a lone surrogate another.
 */
#include "platform/system_path.h"

#include <gtest/gtest.h>

#include "platform/win32_error.h"

namespace platform {
namespace {

struct PathCase {
  std::u16string_view path;
  uint32_t error;
  // Null marks a refused path, whose output is then not compared.
  const char* system;
};

const PathCase kPaths[] = {
    {u"/opt/app/mod.dll", 0, "/opt/app/mod.dll"},
    {u"\\opt\\app/mod.dll", 0, "/opt/app/mod.dll"},
    {u"rel\\sub\\x", 0, "rel/sub/x"},
    {u"//server/share", 0, "//server/share"},  // not a UNC root under the framework's rules
    {u"/d\u00e9j\u00e0/\u6587", 0, "/d\xc3\xa9j\xc3\xa0/\xe6\x96\x87"},
    {u"/\U0001F600", 0, "/\xf0\x9f\x98\x80"},
    {u"", kErrorPathNotFound, nullptr},
    {u"C:\\app\\x.dll", kErrorPathNotFound, nullptr},
    {u"c:", kErrorPathNotFound, nullptr},
    {u"\\\\server\\share\\x", kErrorPathNotFound, nullptr},
    {u"\\\\?\\C:\\x", kErrorPathNotFound, nullptr},
    {std::u16string_view(u"/a\0b", 4), kErrorInvalidName, nullptr},
    {u"/a\xd800", kErrorInvalidName, nullptr},
    {u"/a\xdc00z", kErrorInvalidName, nullptr},
};

TEST(ToSystemPath, Table) {
  for (const auto& c : kPaths) {
    std::string out;
    EXPECT_EQ(ToSystemPath(c.path, &out), c.error) << c.system;
    if (c.system) {
      EXPECT_EQ(out, c.system);
    }
  }
}

}  // namespace
}  // namespace platform
