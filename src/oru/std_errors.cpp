// std_errors.cpp - the framework's standard exceptions and their texts.

#include "oru/std_errors.h"

namespace oru {

const char* bad_alloc::what() const noexcept {
  return "bad allocation";
}

const char* bad_cast::what() const noexcept {
  return "bad cast";
}

void ThrowBadAlloc() {
  throw bad_alloc();
}

void ThrowBadCast() {
  throw bad_cast();
}

}  // namespace oru
