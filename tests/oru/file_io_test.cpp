/*
 * Runs the file stream and the directory finder on real files in temporary folders. The fixture
 * creates a stream, opens a file into its handle and hands out an owning pointer; the tests then
 * work through the stream interface and compare results with the file on disk. A table of injected
 * platform errors checks which result code reaches the caller. Injected faults are shared state
 * outside the stream, so they are cleared between rows and after each test.
 */
#include "oru/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "oru/result.h"
#include "platform/fault_injection.h"
#include "platform/win32_error.h"
#include "tests/support/temp_folder.h"

namespace oru {
namespace {

types::wstring_t Wide(const std::u16string& s) {
  return types::wstring_t(s.c_str());
}

class FileStream : public ::testing::Test {
 protected:
  // A fault that was armed but not used up would otherwise hit the next test.
  void TearDown() override { platform::ClearFaults(); }

  // The stream object has to exist before Open, which fills the handle inside it. The returned
  // pointer takes over the reference from Create without adding one.
  objptr_t<IIO> OpenForWriting(const std::string& name) {
    detail::FileIO::Self* stream = nullptr;
    EXPECT_EQ(detail::FileIO::Create(&stream), 0);
    EXPECT_EQ(detail::FileIO::Open(0, kFileRead | kFileWrite, stream->handle(),
                                   Wide(dir_.Wide(name)), kFileCreateAlways),
              0);
    return objptr_t<IIO>::attach(stream);
  }

  oru_test::TempFolder dir_;
};

TEST_F(FileStream, ReadWriteSeekSizeTruncateFlush) {
  auto io = OpenForWriting("f.bin");
  uint32_t n = 0;
  ASSERT_EQ(io->Write("0123456789", 10, &n), 0);
  EXPECT_EQ(n, 10u);
  uint64_t value = 0;
  EXPECT_EQ(io->GetSize(&value), 0);
  EXPECT_EQ(value, 10u);
  // Three before the end of ten bytes is position 7, so the read of eight bytes below gets just
  // the last three.
  EXPECT_EQ(io->Seek(kSeekEnd, -3, &value), 0);
  EXPECT_EQ(value, 7u);
  char buffer[8] = {};
  ASSERT_EQ(io->Read(buffer, sizeof buffer, &n), 0);
  EXPECT_EQ(std::string(buffer, n), "789");
  EXPECT_EQ(io->SetSize(4), 0);
  EXPECT_EQ(io->Tell(&value), 0);
  EXPECT_EQ(value, 4u);  // the position is left at the new end
  EXPECT_EQ(io->Flush(), 0);
  // Lets go of the stream before the file is read back from disk.
  io = nullptr;
  EXPECT_EQ(dir_.ReadFile("f.bin"), "0123");
}

TEST_F(FileStream, UnknownOriginIsRefusedAndNothingMoves) {
  auto io = OpenForWriting("f.bin");
  uint32_t n = 0;
  ASSERT_EQ(io->Write("abc", 3, &n), 0);
  uint64_t at = 99;
  // 3 is no known origin. The file stream refuses it and leaves both the output and the position
  // alone, whereas the memory stream counts such an origin from the beginning.
  EXPECT_EQ(io->Seek(3, 0, &at), kResultInvalidArgument);
  EXPECT_EQ(at, 99u);
  EXPECT_EQ(io->Tell(&at), 0);
  EXPECT_EQ(at, 3u);
}

TEST_F(FileStream, OpenFileIOReadsExistingFilesOnly) {
  dir_.WriteFile("present.txt", "content");
  // A non-null marker, not a usable address; it shows whether a failed open writes to the output.
  IIO* io = reinterpret_cast<IIO*>(0x1);
  EXPECT_EQ(OpenFileIO(Wide(dir_.Wide("missing.txt")), &io), kResultFileNotFound);
  EXPECT_EQ(io, reinterpret_cast<IIO*>(0x1));  // left unset
  ASSERT_EQ(OpenFileIO(Wide(dir_.Wide("present.txt")), &io), 0);
  char buffer[16];
  uint32_t n = 0;
  EXPECT_EQ(io->Read(buffer, sizeof buffer, &n), 0);
  EXPECT_EQ(std::string(buffer, n), "content");
  EXPECT_EQ(io->Write("x", 1, &n), kResultAccessDenied);  // opened for reading only
  io->Release();
}

struct InjectedCase {
  platform::FileOperation op;
  uint32_t error;
  ResultCode expected;
};

constexpr InjectedCase kInjected[] = {
    {platform::FileOperation::kOpen, platform::kErrorAccessDenied, kResultAccessDenied},
    {platform::FileOperation::kOpen, platform::kErrorSharingViolation, kResultSharingViolation},
    {platform::FileOperation::kRead, platform::kErrorIoDevice, kResultUnspecifiedPlatformError},
    {platform::FileOperation::kWrite, platform::kErrorDiskFull, kResultOutOfSpace},
    {platform::FileOperation::kFlush, platform::kErrorAccessDenied, kResultAccessDenied},
};

TEST_F(FileStream, InjectedPlatformErrorsReachTheCallerAsTheirCodes) {
  dir_.WriteFile("f.bin", "data");
  for (const auto& c : kInjected) {
    platform::ClearFaults();
    detail::FileIO::Self* stream = nullptr;
    ASSERT_EQ(detail::FileIO::Create(&stream), 0);
    // Attached before the open, so the stream is also released when the row ends early.
    objptr_t<IIO> io = objptr_t<IIO>::attach(stream);
    // An open fault must be armed before Open. The others are armed after it has succeeded, so
    // that they meet the operation under test.
    if (c.op == platform::FileOperation::kOpen) platform::InjectFault(c.op, 1, c.error);
    const ResultCode opened = detail::FileIO::Open(0, kFileRead | kFileWrite, stream->handle(),
                                                   Wide(dir_.Wide("f.bin")), kFileOpenExisting);
    if (c.op == platform::FileOperation::kOpen) {
      EXPECT_EQ(opened, c.expected);
      continue;
    }
    ASSERT_EQ(opened, 0);
    platform::InjectFault(c.op, 1, c.error);
    char buffer[4];
    uint32_t n = 0;
    // An operation without a branch below leaves 0 here and fails against the row's error code.
    ResultCode code = 0;
    if (c.op == platform::FileOperation::kRead) code = io->Read(buffer, 4, &n);
    if (c.op == platform::FileOperation::kWrite) code = io->Write("z", 1, &n);
    if (c.op == platform::FileOperation::kFlush) code = io->Flush();
    EXPECT_EQ(code, c.expected) << static_cast<int>(c.op);
  }
}

struct PatternCase {
  const char16_t* folder;
  const char16_t* pattern;
};

// A backslash is added unless the folder already ends in one. A forward slash doesn't count as an
// ending, so it is kept and a backslash follows it.
constexpr PatternCase kPatterns[] = {
    {u"C:\\dir\\", u"C:\\dir\\*"},
    {u"C:\\dir", u"C:\\dir\\*"},
    {u"C:\\dir/", u"C:\\dir/\\*"},
    {u"", u"\\*"},
};

TEST(FileFinder, SearchPatterns) {
  for (const auto& c : kPatterns) {
    EXPECT_TRUE(FileFinder::SearchPattern(types::wstring_t(c.folder)) == c.pattern);
  }
}

TEST(FileFinder, ListsFilesOnlySortedAndEndsWithFalse) {
  oru_test::TempFolder dir;
  // The capital C shows that the order ignores case: by character code, C.ulm would come before
  // a.ulm.
  for (const char* name : {"b.ulm", "a.ulm", "C.ulm"}) dir.WriteFile(name, "");
  // Neither the folder nor the link may show up in the list, although the link's target does.
  std::filesystem::create_directory(dir.native() + "/sub");
  std::filesystem::create_symlink(dir.native() + "/a.ulm", dir.native() + "/link.ulm");
  FileFinder finder;
  ASSERT_EQ(finder.FindFirst(Wide(dir.Wide())), 0);
  std::vector<std::u16string> files;
  ResultCode code = 0;
  // FindFirst already stands on an entry, so the body runs before the first Next. An error from
  // Next also ends the loop, which is why the final code is checked.
  do {
    if (finder.IsFile()) files.emplace_back(finder.GetFileName().c_str());
  } while ((code = finder.Next()) == 0);
  EXPECT_EQ(code, kResultFalse);
  finder.Close();
  EXPECT_EQ(files, (std::vector<std::u16string>{u"a.ulm", u"b.ulm", u"C.ulm"}));
  // The finder is used again after Close. A missing folder gives the path code, not the file code
  // that OpenFileIO gives for a missing file.
  EXPECT_EQ(finder.FindFirst(Wide(dir.Wide("missing"))), kResultPathNotFound);
}

}  // namespace
}  // namespace oru
