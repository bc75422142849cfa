// executable_path.cpp - the executable's path from /proc/self/exe.

#include "platform/executable_path.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/native_path.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// readlink does not say how long the link is: grow until the name fits.
bool ReadExecutableLink(std::string* name) {
  std::size_t size = 256;
  for (;;) {
    name->resize(size);
    const ssize_t n = ::readlink("/proc/self/exe", name->data(), size);
    if (n < 0) {
      SetLastErrorFromErrno();
      return false;
    }
    if (static_cast<std::size_t>(n) < size) {
      name->resize(static_cast<std::size_t>(n));
      return true;
    }
    size *= 2;
  }
}

}  // namespace

uint32_t GetExecutableFileName(char16_t* buffer, uint32_t size) noexcept {
  try {
    std::string native;
    if (!ReadExecutableLink(&native)) return 0;
    std::u16string wide;
    if (!FileNameToWide(native, &wide)) {
      SetLastError(kErrorInvalidName);  // such a name cannot be given as UTF-16
      return 0;
    }
    if (size == 0) {
      SetLastError(kErrorInsufficientBuffer);
      return 0;
    }
    if (wide.size() >= size) {
      std::copy_n(wide.data(), size - 1, buffer);
      buffer[size - 1] = 0;
      SetLastError(kErrorInsufficientBuffer);
      return size;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return static_cast<uint32_t>(wide.size());
  } catch (...) {  // std::bad_alloc of the temporary names
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
}

}  // namespace platform
