/*
 * Compares the name that the platform layer gives for the running program with the target of
 * /proc/self/exe: in full, cut by one character, and with no room at all.
 */
#include "platform/executable_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/win32_error.h"

namespace platform {
namespace {

std::u16string Expected() {
  char native[4096];
  // readlink adds no terminator, so just n bytes are taken; a failure gives -1 and leaves the name
  // empty. Each byte becomes one UTF-16 unit, which equals a true conversion only for an ASCII
  // path.
  const ssize_t n = readlink("/proc/self/exe", native, sizeof native);
  std::u16string wide;
  for (ssize_t i = 0; i < n; ++i) wide.push_back(static_cast<unsigned char>(native[i]));
  return wide;
}

TEST(GetExecutableFileName, WholeNameOrCutWithInsufficientBuffer) {
  const std::u16string expected = Expected();
  ASSERT_GT(expected.size(), 4u);

  char16_t buffer[4096];
  const uint32_t length = GetExecutableFileName(buffer, 4096);
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);

  // One character short: the name is cut, with its terminator, and the size comes back.
  SetLastError(0);
  const auto size = static_cast<uint32_t>(expected.size());
  EXPECT_EQ(GetExecutableFileName(buffer, size), size);
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, size - 1));

  EXPECT_EQ(GetExecutableFileName(buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
}

}  // namespace
}  // namespace platform
