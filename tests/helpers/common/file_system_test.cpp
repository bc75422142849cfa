#include "helpers/common/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "helpers/common/path.h"
#include "tests/support/temp_folder.h"

namespace tarvik::helpers {
namespace {

using oru::types::wstring_t;

wstring_t W(const std::u16string& text) {
  return wstring_t(text.data(), text.size());
}

class FileSystemQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((folder_.native() + "/dir").c_str(), 0755), 0);
    folder_.WriteFile("file.txt", "x");
    ASSERT_EQ(symlink((folder_.native() + "/dir").c_str(), (folder_.native() + "/link").c_str()),
              0);
  }
  oru_test::TempFolder folder_;
};

struct Case {
  const char* name;  // below the folder; null: the path is given whole
  const char16_t* whole;
  oru::ResultCode is_directory;
  oru::ResultCode exists;
};

constexpr Case kCases[] = {
    {"dir", nullptr, 0, 0},
    {"dir/", nullptr, 0, 0},
    {"file.txt", nullptr, 1, 0},
    {"link", nullptr, 1, 0},  // a link to a folder is a reparse point, as a junction is
    {"missing", nullptr, oru::kResultFileNotFound, 1},
    {"missing/below", nullptr, oru::kResultPathNotFound, 1},  // a missing folder on the way
    {"file.txt/below", nullptr, oru::kResultPathNotFound, 1},
    {nullptr, u"C:\\Windows", oru::kResultPathNotFound, 1},  // no drives here
    {nullptr, u"\\\\server\\share\\x", oru::kResultPathNotFound, 1},
    {nullptr, u"", oru::kResultPathNotFound, 1},
    {nullptr, u"/tmp/\xd800", oru::kResultInvalidPathName, oru::kResultInvalidPathName},
};

TEST_F(FileSystemQueries, IsDirectoryAndPathExists) {
  for (const auto& c : kCases) {
    const wstring_t path = c.name ? W(folder_.Wide(c.name)) : wstring_t(c.whole);
    EXPECT_EQ(Path::IsDirectory(path), c.is_directory) << (c.name ? c.name : "whole path");
    EXPECT_EQ(FileSystem::PathExists(path), c.exists) << (c.name ? c.name : "whole path");
  }
}

TEST_F(FileSystemQueries, ForwardSlashesReachTheSameEntries) {
  std::u16string path = folder_.Wide("dir");
  for (auto& c : path) c = c == u'\\' ? u'/' : c;
  EXPECT_EQ(Path::IsDirectory(W(path)), 0);
  EXPECT_EQ(FileSystem::PathExists(W(path)), 0);
}

}  // namespace
}  // namespace tarvik::helpers
