// timer_base.cpp - the ITimer face shared by the threaded and the manual timer.

#include "stand_ins/host/timer_base.h"

#include <new>

#include "oru/result.h"

namespace stand_in::host {

// Turns timer calls into entries of a schedule. Set and SetPeriodic both end in Add, which reads
// the derived class's clock through Now and stores an absolute due time; making the runs is left
// to the derived timers. The schedule is held by shared pointer so that a timer thread can keep it
// beyond this object's life.
TimerBase::TimerBase() : schedule_(std::make_shared<TimerSchedule>()) {}

TimerBase::~TimerBase() = default;

uint32_t TimerBase::AddRef() {
  return ++refs_;
}

uint32_t TimerBase::Release() {
  // The count is kept in a local because the object may be gone by the return.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

oru::ResultCode TimerBase::QueryInterface(oru::iid_t iid, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  if (iid == 0 || iid == oru::ITimer::kIid) {
    *out = static_cast<oru::ITimer*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

oru::ResultCode TimerBase::Set(oru::IRunnable* runnable, uint32_t delay_ms) {
  return Add(runnable, delay_ms, 0);
}

oru::ResultCode TimerBase::UnusedSlot4() {
  return oru::kResultNotImplemented;
}

oru::ResultCode TimerBase::SetPeriodic(oru::IRunnable* runnable, uint32_t period_ms) {
  // A period of 0 is how Set marks a single run, so it is refused here.
  if (period_ms == 0) return oru::kResultInvalidArgument;
  return Add(runnable, period_ms, period_ms);
}

oru::ResultCode TimerBase::UnusedSlot6() {
  return oru::kResultNotImplemented;
}

oru::ResultCode TimerBase::CancelAndWait(oru::IRunnable* runnable) {
  if (!runnable) return oru::kResultInvalidArgument;
  try {
    return schedule_->CancelAndWait(runnable);
  } catch (const std::bad_alloc&) {
    return oru::kResultOutOfMemory;
  } catch (...) {
    return oru::kResultUnknownException;
  }
}

oru::ResultCode TimerBase::Add(oru::IRunnable* runnable, uint32_t delay_ms, uint32_t period_ms) {
  if (!runnable) return oru::kResultInvalidArgument;
  try {
    // The sum is 64 bits wide: at time 5000 a delay of 200 is stored as due at 5200.
    schedule_->Add(runnable, Now() + delay_ms, period_ms);
    return 0;
  } catch (const std::bad_alloc&) {
    return oru::kResultOutOfMemory;
  } catch (...) {
    return oru::kResultUnknownException;
  }
}

}  // namespace stand_in::host
