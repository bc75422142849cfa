// clock.h - "now" in whole seconds, the one time base of the service manager core: the last
// access of a live service, the idle times of a collection pass.
//
// Read from a TickSource (100-ns stamps of the monotonic 64-bit counter), so that it does not
// wrap and a test can move it without sleeping; the database keeps the source it reads.
// Stateless: any thread.

#pragma once

#include <cstdint>

#include "helpers/common/tick_source.h"

namespace ulm::detail {

inline constexpr uint64_t kTicksPerSecond = 10'000'000;

[[nodiscard]] inline uint64_t NowSeconds(const tarvik::helpers::TickSource& source) noexcept {
  return source.Now() / kTicksPerSecond;
}

}  // namespace ulm::detail
