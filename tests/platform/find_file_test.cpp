/*
 * Checks folder searches: their order, wildcards, attributes, error codes and behaviour when
 * memory runs out. List drives a whole search from the first entry to the close and returns the
 * names, which the listing tests compare. For the memory test the global new and delete are
 * replaced for the whole program; they share thread-local counters that the test arms just around
 * one FindFirstFileW call and reads afterwards.
 */
#include "platform/find_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/win32_error.h"
#include "tests/support/temp_folder.h"

// Global allocation that a test can make fail: the n-th allocation from when it is armed throws
// std::bad_alloc, and blocks made and freed while it counts are balanced. Per thread, so that
// nothing else in the process is touched; unarmed it is plain malloc and free. Every form of new
// and delete without an alignment is replaced, so that no block goes from one pair to the other.
namespace {
// The counters have constant initial values, so allocations made before main, while other globals
// are being built, already find them valid.
thread_local long failing_countdown = 0;  // 0: never fail
thread_local bool counting_blocks = false;
thread_local long live_blocks = 0;

void* Allocate(std::size_t size) {
  // The countdown fires when it reaches 0, and 0 also means unarmed, so exactly one allocation
  // fails and the following ones work again. Armed with 3, two succeed and the third throws.
  if (failing_countdown > 0 && --failing_countdown == 0) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failure, while operator new must return a
  // usable pointer for size 0.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  if (counting_blocks) ++live_blocks;
  return block;
}

// g++ takes the free of a block from new for a mismatch; here it is the pair's own malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void Free(void* block) noexcept {
  // Deleting null is allowed and has no allocation to match, so it must not move the balance.
  if (block && counting_blocks) --live_blocks;
  std::free(block);
}
#pragma GCC diagnostic pop
}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
// The nothrow form must report failure as null, so the exception from Allocate is caught here;
// being noexcept, letting it out would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, nothrow);
}
void operator delete(void* block) noexcept {
  Free(block);
}
void operator delete[](void* block) noexcept {
  Free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  Free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Free(block);
}

namespace platform {
namespace {

// Returns the names in the order the search gives them. When the search cannot start the result is
// empty, and the reason goes to error if the caller passed one.
std::vector<std::u16string> List(const std::u16string& pattern, uint32_t* error = nullptr) {
  std::vector<std::u16string> names;
  FindData data;
  FindHandle find = FindFirstFileW(pattern.c_str(), &data);
  if (find == kInvalidFindHandle) {
    if (error) *error = GetLastError();
    return names;
  }
  // FindFirstFileW has already filled data with the first entry, so the name is stored before the
  // next one is asked for. Each name is copied because data is reused.
  do names.emplace_back(data.cFileName);
  while (FindNextFileW(find, &data));
  // The loop ends on any false answer; this separates a normal end from a failure partway.
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(FindClose(find));
  return names;
}

// "A.txt" and "a.txt" are equal without case, so their code units decide: 0x41 comes before 0x61.
// "*.*" also finds "folder", which has no dot, and patterns ignore case.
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
  // "!", "#" and "-" are 0x21, 0x23 and 0x2D, all below the dot's 0x2E, so a plain sort would put
  // these names ahead of "." and "..".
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

// The count includes the descriptor that the iterator itself holds on the folder. That one is in
// both counts and cancels out when they are compared.
long OpenDescriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator());
}

TEST(FindFileMemory, RunningOutPartwayFreesTheSearchAndAnswersNotEnoughMemory) {
  oru_test::TempFolder dir;
  for (const char* name : {"one.txt", "two.txt", "three.txt", "a name long enough for the heap"}) {
    dir.WriteFile(name, "");
  }
  const std::u16string pattern = dir.Wide("*");
  int failures = 0;
  // Round n makes the n-th allocation of the search fail. The loop ends at the first n that the
  // search does not reach, and the limit of 1000 keeps it from running on if that never happens.
  for (long n = 1; n < 1000; ++n) {
    SCOPED_TRACE(n);
    const long descriptors = OpenDescriptors();
    FindData data;
    FindHandle find = kInvalidFindHandle;
    live_blocks = 0;
    counting_blocks = true;
    // Armed last, with pattern and trace already built, so that the counted allocations belong to
    // the search.
    failing_countdown = n;
    bool threw = false;
    try {
      find = FindFirstFileW(pattern.c_str(), &data);
    } catch (...) {
      threw = true;
    }
    // Read before the checks, which may allocate or change the last error. The countdown is
    // cleared next because an unused rest would hit an allocation of the test framework.
    const uint32_t error = GetLastError();
    failing_countdown = 0;
    counting_blocks = false;
    EXPECT_FALSE(threw);
    if (find != kInvalidFindHandle) {
      EXPECT_TRUE(FindClose(find));
      break;
    }
    ++failures;
    EXPECT_EQ(error, kErrorNotEnoughMemory);
    EXPECT_EQ(live_blocks, 0) << "the search state leaked";
    EXPECT_EQ(OpenDescriptors(), descriptors) << "the folder stayed open";
  }
  EXPECT_GT(failures, 2);
}

}  // namespace
}  // namespace platform
