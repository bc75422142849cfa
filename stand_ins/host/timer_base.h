// timer_base.h - what the two host timers have in common: the ITimer face over a TimerSchedule.
//
// A derived timer supplies its clock (milliseconds) and decides who runs the schedule: a thread
// of its own or the test that advances it. The object is reference counted and deleted with its
// last reference; the schedule is shared so that a timer thread may outlive the object briefly.
// Thread safety: every member may be called from any thread, also from inside a run.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "oru/itimer.h"
#include "stand_ins/host/timer_schedule.h"

namespace stand_in::host {

class TimerBase : public oru::ITimer {
 public:
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;

  uint32_t AddRef() override;
  uint32_t Release() override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override;

  oru::ResultCode Set(oru::IRunnable* runnable, uint32_t delay_ms) override;
  oru::ResultCode UnusedSlot4() override;
  oru::ResultCode SetPeriodic(oru::IRunnable* runnable, uint32_t period_ms) override;
  oru::ResultCode UnusedSlot6() override;
  oru::ResultCode CancelAndWait(oru::IRunnable* runnable) override;

  // Entries waiting to run (a periodic one counts once, also between its runs).
  size_t PendingCount() const { return schedule_->PendingCount(); }

 protected:
  TimerBase();
  virtual ~TimerBase();
  virtual uint64_t Now() const = 0;

  const std::shared_ptr<TimerSchedule> schedule_;

 private:
  oru::ResultCode Add(oru::IRunnable* runnable, uint32_t delay_ms, uint32_t period_ms);

  std::atomic<uint32_t> refs_{1};
};

}  // namespace stand_in::host
