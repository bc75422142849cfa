// datetime_value.h - oru::datetime_t, the framework's 8-byte date-time value.
//
// The value is a file time (100-ns units since 1601-01-01 UTC). Values travel through variants
// and described structures as their raw 8 bytes: they are copied and compared bit for bit.

#pragma once

#include <cstdint>

namespace oru {

struct datetime_t {
  uint64_t value = 0;

  friend constexpr bool operator==(datetime_t a, datetime_t b) noexcept {
    return a.value == b.value;
  }
};

static_assert(sizeof(datetime_t) == 8);

}  // namespace oru
