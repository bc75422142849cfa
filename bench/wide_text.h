// wide_text.h - ASCII paths and names as the framework's UTF-16 strings, for the benchmarks.

#pragma once

#include <string>

#include "oru/types/basic_string.h"

namespace bench {

inline oru::types::wstring_t Wide(const std::string& ascii) {
  return oru::types::wstring_t(std::u16string(ascii.begin(), ascii.end()).c_str());
}

}  // namespace bench
