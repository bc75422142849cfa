// manual_timer.h - the tests' timer: time moves only when the test calls Advance.
//
// Advance(ms) runs, on the calling thread and in due order, every run that falls due within the
// next ms milliseconds; while a run is made, Now() is its due time, so that a runnable which sets
// a timer from inside its run is scheduled from that moment. A periodic runnable comes back one
// period after each run. Time starts at 0.
// Thread safety: every member may be called from any thread; Advance from one thread at a time.

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/objptr.h"
#include "stand_ins/host/timer_base.h"

namespace stand_in::host {

class ManualTimer final : public TimerBase {
 public:
  static oru::objptr_t<ManualTimer> Create();

  // Moves time forward by ms, running what falls due; returns the number of runs made.
  size_t Advance(uint64_t ms);
  uint64_t Now() const override { return now_.load(); }

 private:
  ManualTimer() = default;
  ~ManualTimer() override = default;

  std::atomic<uint64_t> now_{0};
};

}  // namespace stand_in::host
