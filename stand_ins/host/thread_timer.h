// thread_timer.h - the demo host's timer: one thread of its own runs what falls due.
//
// Runs happen one at a time on the timer thread, in due order, on a monotonic millisecond clock.
// A periodic runnable comes back one period after each run ends (fixed delay, no catching up).
// The last Release stops the thread after the run in progress and drops what is still pending
// without running it; when that Release happens inside a run, the thread ends on its own.
// Thread safety: every member may be called from any thread, also from inside a run.

#pragma once

#include <thread>

#include "oru/objptr.h"
#include "stand_ins/host/timer_base.h"

namespace stand_in::host {

class ThreadTimer final : public TimerBase {
 public:
  static oru::objptr_t<ThreadTimer> Create();

 protected:
  uint64_t Now() const override;

 private:
  ThreadTimer();
  ~ThreadTimer() override;

  std::thread thread_;
};

}  // namespace stand_in::host
