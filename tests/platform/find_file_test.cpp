#include "platform/find_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32_error.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

std::vector<std::u16string> List(const std::u16string& pattern, uint32_t* error = nullptr) {
  std::vector<std::u16string> names;
  FindData data;
  FindHandle find = FindFirstFileW(pattern.c_str(), &data);
  if (find == kInvalidFindHandle) {
    if (error) *error = GetLastError();
    return names;
  }
  do names.emplace_back(data.cFileName);
  while (FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(FindClose(find));
  return names;
}

TEST(FindFile, ListsSortedWithoutCaseThenOrdinally) {
  oru_test::TempFolder dir;
  for (const char* name : {"b.txt", "A.txt", "a.txt", "c.ulm", "B.ULM"}) dir.WriteFile(name, "");
  std::filesystem::create_directory(dir.native() + "/folder");
  const std::vector<std::u16string> all = {u".",     u"..",    u"A.txt", u"a.txt",
                                           u"b.txt", u"B.ULM", u"c.ulm", u"folder"};
  EXPECT_EQ(List(dir.Wide("*")), all);
  EXPECT_EQ(List(dir.Wide("*.*")), all);
  EXPECT_EQ(List(dir.Wide("*.ulm")), (std::vector<std::u16string>{u"B.ULM", u"c.ulm"}));
  EXPECT_EQ(List(dir.Wide("?.TXT")), (std::vector<std::u16string>{u"A.txt", u"a.txt", u"b.txt"}));
}

TEST(FindFile, ListsDotEntriesBeforeNamesThatSortBelowTheDot) {
  oru_test::TempFolder dir;
  for (const char* name : {"-b", "#a", "!c"}) dir.WriteFile(name, "");
  EXPECT_EQ(List(dir.Wide("*")), (std::vector<std::u16string>{u".", u"..", u"!c", u"#a", u"-b"}));
}

TEST(FindFile, ReportsFoldersAndLinks) {
  oru_test::TempFolder dir;
  dir.WriteFile("file", "12345");
  std::filesystem::create_directory(dir.native() + "/folder");
  std::filesystem::create_symlink(dir.native() + "/file", dir.native() + "/link");
  FindData data;
  FindHandle find = FindFirstFileW(dir.Wide("f*").c_str(), &data);
  ASSERT_NE(find, kInvalidFindHandle);
  EXPECT_EQ(std::u16string(data.cFileName), u"file");
  EXPECT_EQ(data.dwFileAttributes, kFileAttributeArchive);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  ASSERT_TRUE(FindNextFileW(find, &data));
  EXPECT_EQ(data.dwFileAttributes, kFileAttributeDirectory);
  FindClose(find);
  find = FindFirstFileW(dir.Wide("link").c_str(), &data);
  ASSERT_NE(find, kInvalidFindHandle);
  EXPECT_EQ(data.dwFileAttributes, kFileAttributeArchive | kFileAttributeReparsePoint);
  FindClose(find);
}

TEST(FindFile, NothingMatchingAndMissingFolders) {
  oru_test::TempFolder dir;
  uint32_t error = 0;
  EXPECT_TRUE(List(dir.Wide("*.none"), &error).empty());
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_TRUE(List(dir.Wide("missing\\*"), &error).empty());
  EXPECT_EQ(error, kErrorPathNotFound);
  EXPECT_TRUE(List(u"C:\\dir\\*", &error).empty());
  EXPECT_EQ(error, kErrorPathNotFound);
}

}  // namespace
}  // namespace platform
