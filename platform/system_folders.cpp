// system_folders.cpp - the fixed system folder and the absent 32-bit one.

#include "platform/system_folders.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/win32_error.h"

namespace platform {

namespace {

// Answers the system folder queries from a fixed path, without looking at the disk. An atomic
// flag, set by SimulateMissingSystemDirectory, switches GetSystemDirectory to failure, while the
// 32-bit query always fails.
constexpr std::u16string_view kSystemDirectory = u"/usr/lib";

std::atomic<bool> missing_system_directory{false};

}  // namespace

uint32_t GetSystemDirectory(char16_t* buffer, uint32_t size) noexcept {
  if (missing_system_directory.load(std::memory_order_relaxed)) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  const auto length = static_cast<uint32_t>(kSystemDirectory.size());
  // The text has 8 characters, so a size of 8 answers 9 and a size of 9 is enough. A null buffer
  // asks for the size the same way.
  if (!buffer || size <= length) return length + 1;
  std::copy(kSystemDirectory.begin(), kSystemDirectory.end(), buffer);
  buffer[length] = 0;
  return length;
}

uint32_t GetSystemWow64Directory(char16_t* /*buffer*/, uint32_t /*size*/) noexcept {
  SetLastError(kErrorCallNotImplemented);
  return 0;
}

void SimulateMissingSystemDirectory(bool missing) noexcept {
  missing_system_directory.store(missing, std::memory_order_relaxed);
}

}  // namespace platform
