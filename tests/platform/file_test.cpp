/*
 * Runs Win32-style file calls against real files in a temporary folder and checks both their
 * results and the last-error codes. The fixture supplies the folder: its Wide() paths go into the
 * calls, while its own ReadFile and WriteFile prepare and inspect the bytes on disk. Copies,
 * opens, writes and flushes are also driven into failure through the fault injector, whose plans
 * are shared state: a test arms one before the call it should hit and clears it afterwards.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fault_injection.h"
#include "platform/win32_error.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

class PlatformFile : public ::testing::Test {
 protected:
  // Fault plans live outside the fixture, so one left armed by a test that ended early at an
  // ASSERT could otherwise hit the next test.
  void TearDown() override { ClearFaults(); }
  oru_test::TempFolder dir_;
};

TEST_F(PlatformFile, WritesReadsSeeksAndTruncatesThroughBackslashPaths) {
  const auto path = dir_.Wide("data.bin");
  Handle h = CreateFileW(path.c_str(), kGenericRead | kGenericWrite, 0, kCreateNew, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n));
  EXPECT_EQ(n, 11u);
  uint32_t high = 0;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  // Offset 6 skips "hello ", so the read below asks for 16 bytes and gets 5. A short read is a
  // success, and n tells the length.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, kFileBegin), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n));
  EXPECT_EQ(std::string(buffer, n), "world");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n));  // at the end: success with 0
  EXPECT_EQ(n, 0u);
  // SetEndOfFile cuts at the current position, so this seek decides that the first 5 bytes,
  // "hello", remain.
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, kFileBegin), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(dir_.ReadFile("data.bin"), "hello");
}

TEST_F(PlatformFile, SeekWithAHighWordAndPastFourGibibytes) {
  const auto path = dir_.Wide("sparse.bin");
  Handle h = CreateFileW(path.c_str(), kGenericWrite, 0, kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  // The high word is both input and output. With 0x10 as the low word it means 0x100000010, which
  // is 4 GiB plus 16 bytes; the return value carries just the low half.
  int32_t high = 1;
  EXPECT_EQ(SetFilePointer(h, 0x10, &high, kFileBegin), 0x10u);
  EXPECT_EQ(high, 1);
  // A valid low half can equal the failure value, so a caller that passes a high word needs a last
  // error of 0 to recognise success.
  EXPECT_EQ(GetLastError(), 0u);
  // Nothing has been written; setting the end at the new position is what gives the file its size.
  ASSERT_TRUE(SetEndOfFile(h));
  uint32_t size_high = 0;
  EXPECT_EQ(GetFileSize(h, &size_high), 0x10u);
  EXPECT_EQ(size_high, 1u);
  CloseHandle(h);
}

TEST_F(PlatformFile, ASeekBeforeTheStartFailsWithNegativeSeekAndStays) {
  const auto path = dir_.Wide("eleven.bin");
  Handle h = CreateFileW(path.c_str(), kGenericRead | kGenericWrite, 0, kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n));
  struct Case {
    int32_t distance;
    uint32_t method;
  };
  // Each distance would land on -1: 0 - 1 from the start, 2 - 3 from the current position, 11 - 12
  // from the end.
  for (const Case& c : {Case{-1, kFileBegin}, Case{-3, kFileCurrent}, Case{-12, kFileEnd}}) {
    SCOPED_TRACE(c.method);
    ASSERT_EQ(SetFilePointer(h, 2, nullptr, kFileBegin), 2u);
    EXPECT_EQ(SetFilePointer(h, c.distance, nullptr, c.method), kInvalidSetFilePointer);
    EXPECT_EQ(GetLastError(), kErrorNegativeSeek);
    // A move by 0 from the current position changes nothing and reports where it is, which shows
    // that the failed seek left it at 2.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, kFileCurrent), 2u);
  }
  CloseHandle(h);
}

struct OpenCase {
  const char* name;
  bool exists;
  uint32_t disposition;
  uint32_t error;  // 0: the open succeeds
};

// A missing last name gives file-not-found, but a missing parent such as "sub" gives
// path-not-found, even with a disposition that would create the file.
constexpr OpenCase kOpenCases[] = {
    {"missing", false, kOpenExisting, kErrorFileNotFound},
    {"missing", false, kTruncateExisting, kErrorFileNotFound},
    {"present", true, kCreateNew, kErrorFileExists},
    {"present", true, kOpenExisting, 0},
    {"missing", false, kOpenAlways, 0},
    {"present", true, kCreateAlways, 0},
    {"sub\\missing", false, kCreateAlways, kErrorPathNotFound},
    {"sub\\missing", false, kOpenExisting, kErrorPathNotFound},
};

TEST_F(PlatformFile, OpenDispositions) {
  for (const auto& c : kOpenCases) {
    // Every row gets a new folder, because an open that creates leaves its file behind and would
    // turn a later "missing" row into an existing one.
    oru_test::TempFolder dir;
    if (c.exists) dir.WriteFile(c.name, "x");
    const auto path = dir.Wide(c.name);
    Handle h = CreateFileW(path.c_str(), kGenericRead | kGenericWrite, 0, c.disposition, 0);
    if (c.error == 0) {
      EXPECT_NE(h, kInvalidHandleValue) << c.name << " " << c.disposition;
      CloseHandle(h);
    } else {
      EXPECT_EQ(h, kInvalidHandleValue) << c.name << " " << c.disposition;
      EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
    }
  }
}

TEST_F(PlatformFile, RefusesFoldersDrivesAndUncPathsAsFiles) {
  // The folder exists but cannot be opened as a file, so the error is access denied and not a
  // missing name.
  EXPECT_EQ(CreateFileW(dir_.Wide().c_str(), kGenericRead, 0, kOpenExisting, 0),
            kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  for (const char16_t* path : {u"C:\\dir\\file.txt", u"\\\\server\\share\\file.txt", u""}) {
    EXPECT_EQ(CreateFileW(path, kGenericRead, 0, kOpenExisting, 0), kInvalidHandleValue);
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  }
  const char16_t lone_surrogate[] = {u'/', u't', 0xd800, 0};
  EXPECT_EQ(CreateFileW(lone_surrogate, kGenericRead, 0, kOpenExisting, 0), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorInvalidName);
}

TEST_F(PlatformFile, AttributesOfFilesFoldersAndLinks) {
  dir_.WriteFile("file.txt", "abc");
  std::filesystem::create_directory(dir_.native() + "/folder");
  std::filesystem::create_symlink(dir_.native() + "/folder", dir_.native() + "/link");
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesExW(dir_.Wide("file.txt").c_str(), &data));
  EXPECT_EQ(data.dwFileAttributes, kFileAttributeArchive);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.ftCreationTime.Value(), data.ftLastWriteTime.Value());
  EXPECT_EQ(GetFileAttributesW(dir_.Wide("folder").c_str()), kFileAttributeDirectory);
  // A link reports the kind of its target plus the reparse flag, so a caller can tell a linked
  // folder from a plain one.
  EXPECT_EQ(GetFileAttributesW(dir_.Wide("link").c_str()),
            kFileAttributeDirectory | kFileAttributeReparsePoint);
  EXPECT_EQ(GetFileAttributesW(dir_.Wide("nothing").c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(GetFileAttributesW(dir_.Wide("no\\thing").c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST_F(PlatformFile, CopyKeepsTheWriteTimeAndNeverLeavesAHalfTarget) {
  dir_.WriteFile("source", "new bytes");
  dir_.WriteFile("target", "old bytes");
  ASSERT_TRUE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("target").c_str(), false));
  EXPECT_EQ(dir_.ReadFile("target"), "new bytes");
  FileAttributeData source, target;
  ASSERT_TRUE(GetFileAttributesExW(dir_.Wide("source").c_str(), &source));
  ASSERT_TRUE(GetFileAttributesExW(dir_.Wide("target").c_str(), &target));
  // The target carries the source's write time, not the moment of the copy.
  EXPECT_EQ(source.ftLastWriteTime.Value(), target.ftLastWriteTime.Value());

  // With the last argument true an existing target is refused, where the call above replaced it.
  EXPECT_FALSE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("target").c_str(), true));
  EXPECT_EQ(GetLastError(), kErrorFileExists);
  EXPECT_FALSE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("no\\target").c_str(), false));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);

  dir_.WriteFile("target", "old bytes");
  InjectFault(FileOperation::kCopy, 1, kErrorDiskFull);
  EXPECT_FALSE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("target").c_str(), false));
  EXPECT_EQ(GetLastError(), kErrorDiskFull);
  EXPECT_EQ(dir_.ReadFile("target"), "old bytes");
  // Only source and target may be in the folder; a third entry would be a leftover of the failed
  // copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.native()),
                          std::filesystem::directory_iterator()),
            2);
}

// Each step of a copy asks the injector; whichever fails, the target keeps its old bytes and no
// temporary file stays behind.
TEST_F(PlatformFile, EveryStepOfACopyCanFailWithoutHarm) {
  dir_.WriteFile("source", std::string(200 * 1024, 's'));  // several chunks
  // An undisturbed copy is counted first to learn how often it calls each operation. Those counts
  // then bound the loop that makes the calls fail.
  CountCalls(true);
  ASSERT_TRUE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("target").c_str(), false));
  CountCalls(false);
  constexpr FileOperation kSteps[] = {FileOperation::kCopy,  FileOperation::kOpen,
                                      FileOperation::kRead,  FileOperation::kWrite,
                                      FileOperation::kFlush, FileOperation::kRename};
  EXPECT_EQ(CallCount(FileOperation::kCopy), 1u);
  EXPECT_EQ(CallCount(FileOperation::kOpen), 2u);
  EXPECT_EQ(CallCount(FileOperation::kRead), 5u);  // four full chunks and the end
  // One write for each read that brought data: 5 reads less the one that met the end.
  EXPECT_EQ(CallCount(FileOperation::kWrite), 4u);
  EXPECT_EQ(CallCount(FileOperation::kFlush), 1u);
  EXPECT_EQ(CallCount(FileOperation::kRename), 1u);
  for (const FileOperation step : kSteps) {
    // Fails each counted call in turn, counted from 1. With the counts above that makes 1 + 2 + 5
    // + 4 + 1 + 1 = 14 failing copies.
    for (uint64_t n = 1; n <= CallCount(step); ++n) {
      // The counted copy left the source's bytes in the target, so the old ones are put back
      // before the fault is armed; otherwise the check below could not tell an untouched target.
      dir_.WriteFile("target", "old bytes");
      InjectFault(step, n, kErrorDiskFull);
      EXPECT_FALSE(CopyFileW(dir_.Wide("source").c_str(), dir_.Wide("target").c_str(), false));
      EXPECT_EQ(GetLastError(), kErrorDiskFull);
      // Disarmed before the next round, so that a fault the copy did not reach cannot hit a later
      // one.
      ClearFaults();
      EXPECT_EQ(dir_.ReadFile("target"), "old bytes") << static_cast<int>(step) << " " << n;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.native()),
                              std::filesystem::directory_iterator()),
                2);
    }
  }
}

TEST_F(PlatformFile, SetsAWriteTimeBefore1970) {
  const auto path = dir_.Wide("old.txt");
  Handle h = CreateFileW(path.c_str(), kGenericWrite, 0, kCreateNew, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  // 1 January 1960, 00:00:00.25 (a fraction of a second below the Linux epoch).
  SystemTime when{1960, 1, 5, 1, 0, 0, 0, 250};
  FileTime written;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &written));
  // In Linux time this moment is -315619199.75 seconds. A timespec needs a fraction from 0 up to
  // one second, so it has to be stored as -315619200 seconds plus 250000000 nanoseconds; rounding
  // the seconds toward zero would leave a negative fraction.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  ASSERT_TRUE(CloseHandle(h));
  FileAttributeData data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), &data));
  EXPECT_EQ(data.ftLastWriteTime.Value(), written.Value());
}

TEST_F(PlatformFile, MoveDeleteAndFolders) {
  dir_.WriteFile("a", "1");
  dir_.WriteFile("b", "2");
  // Without the replace flag an existing target stops the move, and "a" stays in place for the
  // second attempt. The error differs from the one a refused copy gives, kErrorFileExists.
  EXPECT_FALSE(MoveFileExW(dir_.Wide("a").c_str(), dir_.Wide("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  ASSERT_TRUE(
      MoveFileExW(dir_.Wide("a").c_str(), dir_.Wide("b").c_str(), kMoveFileReplaceExisting));
  EXPECT_EQ(dir_.ReadFile("b"), "1");
  ASSERT_TRUE(CreateDirectoryW(dir_.Wide("sub").c_str()));
  EXPECT_FALSE(CreateDirectoryW(dir_.Wide("sub").c_str()));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  // Deleting a file and removing a folder are separate calls; a folder given to the first is
  // refused and is still there for RemoveDirectoryW.
  EXPECT_FALSE(DeleteFileW(dir_.Wide("sub").c_str()));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(RemoveDirectoryW(dir_.Wide("sub").c_str()));
  EXPECT_TRUE(DeleteFileW(dir_.Wide("b").c_str()));
  EXPECT_FALSE(DeleteFileW(dir_.Wide("b").c_str()));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST_F(PlatformFile, InjectedFaultsHitTheNthCallOnceOrFromThenOn) {
  const auto path = dir_.Wide("f");
  // Counting starts when the fault is armed: open 1 succeeds, open 2 fails, and open 3 succeeds
  // again because a plan that is not sticky fires once.
  InjectFault(FileOperation::kOpen, 2, kErrorAccessDenied);
  Handle first = CreateFileW(path.c_str(), kGenericWrite, 0, kCreateAlways, 0);
  EXPECT_NE(first, kInvalidHandleValue);
  EXPECT_EQ(CreateFileW(path.c_str(), kGenericWrite, 0, kCreateAlways, 0), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  Handle third = CreateFileW(path.c_str(), kGenericWrite, 0, kOpenExisting, 0);
  EXPECT_NE(third, kInvalidHandleValue);

  // Starts at a value the call would not produce, so that the 0 below proves a failed write resets
  // the count.
  uint32_t n = 7;
  InjectFault(FileOperation::kWrite, 1, kErrorDiskFull, /*sticky=*/true);
  EXPECT_FALSE(WriteFile(first, "x", 1, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(WriteFile(first, "x", 1, &n));
  EXPECT_EQ(GetLastError(), kErrorDiskFull);
  // Each operation has its own plan, so the flush fault is armed while the sticky write fault is
  // still in force. ClearFaults then ends both kinds.
  InjectFault(FileOperation::kFlush, 1, kErrorIoDevice);
  EXPECT_FALSE(FlushFileBuffers(first));
  EXPECT_EQ(GetLastError(), kErrorIoDevice);
  ClearFaults();
  EXPECT_TRUE(WriteFile(first, "x", 1, &n));
  CloseHandle(first);
  CloseHandle(third);
}

}  // namespace
}  // namespace platform
