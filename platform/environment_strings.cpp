// environment_strings.cpp - %name% references expanded from the process environment.

#include "platform/environment_strings.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/native_path.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// The value of the variable, or false when the environment does not define it.
bool LookUp(std::u16string_view name, std::u16string* value) {
  if (name.empty() || name.find(u'=') != std::u16string_view::npos) return false;
  std::string native;
  if (!WideToUtf8(name, &native)) return false;
  const char* found = std::getenv(native.c_str());
  return found && FileNameToWide(found, value);
}

std::u16string Expand(std::u16string_view source) {
  std::u16string result;
  std::u16string value;
  std::size_t at = 0;
  while (at < source.size()) {
    const std::size_t open = source.find(u'%', at);
    if (open == std::u16string_view::npos) {
      result.append(source.substr(at));
      break;
    }
    result.append(source.substr(at, open - at));
    const std::size_t close = source.find(u'%', open + 1);
    if (close != std::u16string_view::npos &&
        LookUp(source.substr(open + 1, close - open - 1), &value)) {
      result.append(value);
      at = close + 1;
    } else {
      // Not a reference: the "%" stays, and the closing one may open the next reference.
      result.push_back(u'%');
      at = open + 1;
    }
  }
  return result;
}

}  // namespace

uint32_t ExpandEnvironmentStrings(const char16_t* source, char16_t* buffer,
                                  uint32_t size) noexcept {
  if (!source) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  try {
    const std::u16string expanded = Expand(source);
    if (expanded.size() >= UINT32_MAX) {
      SetLastError(kErrorNotEnoughMemory);
      return 0;
    }
    const auto needed = static_cast<uint32_t>(expanded.size() + 1);
    if (!buffer || size < needed) return needed;
    std::copy(expanded.begin(), expanded.end(), buffer);
    buffer[expanded.size()] = 0;
    return needed;
  } catch (...) {  // std::bad_alloc of the expansion
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
}

}  // namespace platform
