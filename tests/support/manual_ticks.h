// manual_ticks.h - a tick source whose time moves only when the test says so.
//
// Starts at a fixed stamp well above 0 and moves forward by Advance, in 100-ns units.
// Thread safety: Now and Advance may be called from any thread.

#pragma once

#include <atomic>
#include <cstdint>

#include "helpers/common/tick_source.h"

namespace oru_test {

class ManualTicks final : public tarvik::helpers::TickSource {
 public:
  static constexpr uint64_t kStart = 1'000'000'000'000;
  static constexpr uint64_t kPerSecond = 10'000'000;

  uint64_t Now() const noexcept override { return now_.load(); }
  void Advance(uint64_t ticks) noexcept { now_ += ticks; }

 private:
  std::atomic<uint64_t> now_{kStart};
};

}  // namespace oru_test
