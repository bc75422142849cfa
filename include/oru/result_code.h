// result_code.h - the framework's result code: a signed 32-bit value.
//
// Bit 31 set means failure, bits 16 to 30 are the facility, bits 0 to 15 the number. 0 is
// success ("No error"), 1 the success code "False". The codes and their message tables are
// declared in result.h.

#pragma once

#include <cstdint>

namespace oru {

using ResultCode = int32_t;

constexpr bool Failed(ResultCode code) noexcept {
  return code < 0;
}
constexpr bool Succeeded(ResultCode code) noexcept {
  return code >= 0;
}

// Writes a code given in hexadecimal without the narrowing warning of a literal above INT32_MAX.
constexpr ResultCode Code(uint32_t bits) noexcept {
  return static_cast<ResultCode>(bits);
}

}  // namespace oru
