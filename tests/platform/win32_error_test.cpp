/*
 * Checks the mapping from errno values to Win32 error codes and that each thread keeps a last
 * error of its own.
 */
#include "platform/win32_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

struct ErrnoCase {
  int errno_value;
  // Tells whether the failing call was to create something: EEXIST then maps to 80 and otherwise
  // to 183.
  bool create;
  uint32_t win32;
};

constexpr ErrnoCase kErrnoCases[] = {
    {ENOENT, false, 2},   {ENOTDIR, false, 3},  {EACCES, false, 5},         {EPERM, false, 5},
    {EBADF, false, 6},    {ENOMEM, false, 8},   {EEXIST, false, 183},       {EEXIST, true, 80},
    {EINVAL, false, 87},  {ENOSPC, false, 112}, {ENAMETOOLONG, false, 123}, {EBUSY, false, 32},
    {ETXTBSY, false, 32},
};

TEST(Win32ErrorFromErrno, Table) {
  for (const auto& c : kErrnoCases) {
    EXPECT_EQ(Win32ErrorFromErrno(c.errno_value, c.create), c.win32) << c.errno_value;
  }
}

TEST(LastError, IsPerThread) {
  // ENOENT leaves 2 on this thread, which has to survive the 87 set on the other one.
  SetLastErrorFromErrno(ENOENT);
  uint32_t other = 0;
  std::thread([&] {
    SetLastError(87);
    other = GetLastError();
  }).join();
  EXPECT_EQ(other, 87u);
  EXPECT_EQ(GetLastError(), 2u);
}

}  // namespace
}  // namespace platform
