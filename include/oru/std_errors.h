// std_errors.h - the standard exceptions that the framework throws, with the framework's texts.
//
// Traces show what(), and the framework's texts are "bad allocation" and "bad cast" whatever the
// C++ library would say. Everything that fails for want of memory throws oru::bad_alloc, every
// failed text or value conversion oru::bad_cast; callers catch them as std::bad_alloc and
// std::bad_cast.

#pragma once

#include <new>
#include <typeinfo>

#include "oru/visibility.h"

namespace oru {

class ORU_VISIBLE bad_alloc : public std::bad_alloc {
 public:
  const char* what() const noexcept override;  // "bad allocation"
};

class ORU_VISIBLE bad_cast : public std::bad_cast {
 public:
  const char* what() const noexcept override;  // "bad cast"
};

[[noreturn]] void ThrowBadAlloc();
[[noreturn]] void ThrowBadCast();

}  // namespace oru
