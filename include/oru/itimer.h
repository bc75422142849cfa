// itimer.h - the host's timer: runs an IRunnable later, once or periodically, on its own thread.
//
// The timer keeps its own reference to a runnable from Set or SetPeriodic until the last run has
// ended or the registration is cancelled. A periodic runnable first runs one period after
// SetPeriodic, then one period after each run ends. CancelAndWait ends every registration of the
// runnable and waits for a run of it in progress; called from inside that run it returns at once.
// The second and fourth slots are not used by this system and answer 0x80000043.
// Thread safety: every member may be called from any thread, also from inside a run.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/irunnable.h"

namespace oru {

struct ITimer : IObject {
  static constexpr iid_t kIid = 0xccd50778;

  // Runs the runnable once, when delay_ms have passed. 0x80000046 for a null runnable.
  [[nodiscard]] virtual ResultCode Set(IRunnable* runnable, uint32_t delay_ms) = 0;
  [[nodiscard]] virtual ResultCode UnusedSlot4() = 0;
  // Runs the runnable every period_ms until it is cancelled. 0x80000046 for a null runnable or a
  // period of 0.
  [[nodiscard]] virtual ResultCode SetPeriodic(IRunnable* runnable, uint32_t period_ms) = 0;
  [[nodiscard]] virtual ResultCode UnusedSlot6() = 0;
  // 0 when a registration was ended or a run was in progress; 0x8000004c when the runnable had
  // neither; 0x80000046 for a null runnable.
  [[nodiscard]] virtual ResultCode CancelAndWait(IRunnable* runnable) = 0;

 protected:
  ~ITimer() = default;
};

}  // namespace oru
