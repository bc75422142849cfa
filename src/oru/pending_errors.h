// pending_errors.h - stand-ins for the exception family until it is part of the runtime.

#pragma once

#include <cstdint>
#include <stdexcept>

#include "oru/result_code.h"

namespace oru::detail {

// Defines exceptions whose what() is a fixed type name, while the details travel in plain fields.
// The file and description pointers are stored without copying the text, so they must outlive the
// exception, as string literals do.
struct PendingRuntimeError : std::runtime_error {
  PendingRuntimeError(const char* file, int32_t line, const char16_t* description)
      : std::runtime_error("RuntimeError"), file(file), line(line), description(description) {}
  const char* file;
  int32_t line;
  const char16_t* description;
};

struct PendingResultCodeError : std::runtime_error {
  PendingResultCodeError(const char16_t* description, ResultCode code)
      : std::runtime_error("ResultCodeException"), description(description), code(code) {}
  const char16_t* description;
  ResultCode code;
};

// Being noreturn, it can end a function that returns a value without a return statement after it.
[[noreturn]] inline void ThrowRuntimeError(const char* file, int32_t line,
                                           const char16_t* description) {
  throw PendingRuntimeError(file, line, description);
}

}  // namespace oru::detail
