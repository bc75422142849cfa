/*
 * Checks the system folder calls, whose result has two meanings: the length without terminator
 * when the folder fits, and the size with terminator when it does not. "/usr/lib" thus answers 8
 * or 9, and a result above the buffer size means nothing was stored.
 */
#include "platform/system_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32_error.h"

namespace platform {
namespace {

TEST(SystemFolders, TheSystemFolderFitsOrTellsTheSizeItNeeds) {
  char16_t buffer[260];
  const uint32_t length = GetSystemDirectory(buffer, 260);
  EXPECT_EQ(std::u16string(buffer), u"/usr/lib");
  EXPECT_EQ(length, 8u);

  // Exactly the folder's length leaves no room for the terminator.
  char16_t small[8] = {u'x'};
  EXPECT_EQ(GetSystemDirectory(small, 8), 9u);
  EXPECT_EQ(small[0], u'x') << "nothing is written into a buffer that is too small";
  EXPECT_EQ(GetSystemDirectory(nullptr, 0), 9u);
}

TEST(SystemFolders, ThereIsNo32BitFolderAndAMissingSystemFolderFailsWhenSimulated) {
  char16_t buffer[260] = {u'x'};
  SetLastError(0);
  EXPECT_EQ(GetSystemWow64Directory(buffer, 260), 0u);
  EXPECT_EQ(GetLastError(), kErrorCallNotImplemented);
  EXPECT_EQ(buffer[0], u'x');

  SimulateMissingSystemDirectory(true);
  EXPECT_EQ(GetSystemDirectory(buffer, 260), 0u);
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  // The simulation stays on until switched off, so leaving it on would affect later calls in the
  // process.
  SimulateMissingSystemDirectory(false);
  EXPECT_EQ(GetSystemDirectory(buffer, 260), 8u);
}

}  // namespace
}  // namespace platform
