/*
 * Asks a real temporary folder what kind of entry a path names, and creates and deletes entries in
 * it. The fixture makes a folder, a file and a link with system calls, so the queries do not
 * depend on the code under test for their setup. The answers have three forms: 0, 1 or an error
 * code, and the two functions named IsDirectory use 0 and 1 in opposite ways.
 */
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
  // A failed assertion here also skips the test's body, so no query runs on a half-made folder.
  void SetUp() override {
    ASSERT_EQ(mkdir((folder_.native() + "/dir").c_str(), 0755), 0);
    folder_.WriteFile("file.txt", "x");
    ASSERT_EQ(symlink((folder_.native() + "/dir").c_str(), (folder_.native() + "/link").c_str()),
              0);
  }
  oru_test::TempFolder folder_;
};

// One of name and whole is set in each row. For Path::IsDirectory 0 means a folder, for PathExists
// 0 means that the entry is there, and in the last column 0 means a file.
struct Case {
  const char* name;  // below the folder; null: the path is given whole
  const char16_t* whole;
  oru::ResultCode is_directory;  // Path::IsDirectory
  oru::ResultCode exists;
  oru::ResultCode not_a_file;  // FileSystem::IsDirectory, the opposite sense
};

constexpr auto kNoFile = oru::kResultFileNotFound;
constexpr auto kNoPath = oru::kResultPathNotFound;
constexpr auto kBadName = oru::kResultInvalidPathName;

// A missing entry is an error for the two IsDirectory calls but a plain 1 for PathExists. The
// error tells whether the last part is missing or something before it. The last row has half of a
// surrogate pair, which has no valid UTF-8 form, so all three calls report a bad name.
constexpr Case kCases[] = {
    {"dir", nullptr, 0, 0, 1},
    {"dir/", nullptr, 0, 0, 1},
    {"file.txt", nullptr, 1, 0, 0},
    {"link", nullptr, 1, 0, 1},  // a link to a folder is a reparse point, as a junction is
    {"missing", nullptr, kNoFile, 1, kNoFile},
    {"missing/below", nullptr, kNoPath, 1, kNoPath},  // a missing folder on the way
    {"file.txt/below", nullptr, kNoPath, 1, kNoPath},
    {nullptr, u"C:\\Windows", kNoPath, 1, kNoPath},  // no drives here
    {nullptr, u"\\\\server\\share\\x", kNoPath, 1, kNoPath},
    {nullptr, u"", kNoPath, 1, kNoPath},
    {nullptr, u"/tmp/\xd800", kBadName, kBadName, kBadName},
};

TEST_F(FileSystemQueries, IsDirectoryAndPathExists) {
  for (const auto& c : kCases) {
    const wstring_t path = c.name ? W(folder_.Wide(c.name)) : wstring_t(c.whole);
    const char* what = c.name ? c.name : "whole path";
    EXPECT_EQ(Path::IsDirectory(path), c.is_directory) << what;
    EXPECT_EQ(FileSystem::PathExists(path), c.exists) << what;
    EXPECT_EQ(FileSystem::IsDirectory(path), c.not_a_file) << what;
  }
}

// The link itself is judged and not its target, so a link to a file gives 1, just as a folder
// does.
TEST_F(FileSystemQueries, LinksToFilesAreNoFiles) {
  ASSERT_EQ(
      symlink((folder_.native() + "/file.txt").c_str(), (folder_.native() + "/file_link").c_str()),
      0);
  EXPECT_EQ(FileSystem::IsDirectory(W(folder_.Wide("file_link"))), 1);
}

// The steps build on each other: the second creation meets the folder made by the first, and the
// second deletion finds the file already gone.
TEST_F(FileSystemQueries, CreatesOneFolderLevelAndDeletesFiles) {
  EXPECT_EQ(FileSystem::CreateDirectory(W(folder_.Wide("new"))), 0);
  EXPECT_EQ(FileSystem::IsDirectory(W(folder_.Wide("new"))), 1);
  EXPECT_EQ(FileSystem::CreateDirectory(W(folder_.Wide("new"))), oru::kResultAlreadyExists);
  // The parent "a" does not exist and is not created on the way, so the path is not found.
  EXPECT_EQ(FileSystem::CreateDirectory(W(folder_.Wide("a\\b"))), kNoPath);
  EXPECT_EQ(FileSystem::CreateDirectory(wstring_t()), kNoPath);

  EXPECT_EQ(FileSystem::DeleteFile(W(folder_.Wide("file.txt"))), 0);
  EXPECT_EQ(FileSystem::PathExists(W(folder_.Wide("file.txt"))), 1);
  EXPECT_EQ(FileSystem::DeleteFile(W(folder_.Wide("file.txt"))), kNoFile);
  // A folder is refused, not removed, by the call for files.
  EXPECT_EQ(FileSystem::DeleteFile(W(folder_.Wide("dir"))), oru::kResultAccessDenied);
  EXPECT_EQ(FileSystem::DeleteFile(wstring_t()), kNoPath);
}

TEST_F(FileSystemQueries, ForwardSlashesReachTheSameEntries) {
  std::u16string path = folder_.Wide("dir");
  // Turns each backslash into a slash and leaves other characters alone, so the path names the
  // same entry in the other notation.
  for (auto& c : path) c = c == u'\\' ? u'/' : c;
  EXPECT_EQ(Path::IsDirectory(W(path)), 0);
  EXPECT_EQ(FileSystem::PathExists(W(path)), 0);
}

}  // namespace
}  // namespace tarvik::helpers
