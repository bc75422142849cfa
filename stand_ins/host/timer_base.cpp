// timer_base.cpp - the ITimer face shared by the threaded and the manual timer.

#include "stand_ins/host/timer_base.h"

#include <new>

namespace stand_in::host {

namespace {
constexpr oru::ResultCode kNoInterface = oru::Code(0x80000001);
constexpr oru::ResultCode kOutOfMemory = oru::Code(0x80000041);
constexpr oru::ResultCode kNotImplemented = oru::Code(0x80000043);
constexpr oru::ResultCode kInvalidArgument = oru::Code(0x80000046);
constexpr oru::ResultCode kUnexpected = oru::Code(0x80000072);
}  // namespace

TimerBase::TimerBase() : schedule_(std::make_shared<TimerSchedule>()) {}

TimerBase::~TimerBase() = default;

uint32_t TimerBase::AddRef() {
  return ++refs_;
}

uint32_t TimerBase::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

oru::ResultCode TimerBase::QueryInterface(oru::iid_t iid, void** out) {
  if (!out) return kInvalidArgument;
  if (iid == 0 || iid == oru::ITimer::kIid) {
    *out = static_cast<oru::ITimer*>(this);
    AddRef();
    return 0;
  }
  *out = nullptr;
  return kNoInterface;
}

oru::ResultCode TimerBase::Set(oru::IRunnable* runnable, uint32_t delay_ms) {
  return Add(runnable, delay_ms, 0);
}

oru::ResultCode TimerBase::UnusedSlot4() {
  return kNotImplemented;
}

oru::ResultCode TimerBase::SetPeriodic(oru::IRunnable* runnable, uint32_t period_ms) {
  if (period_ms == 0) return kInvalidArgument;
  return Add(runnable, period_ms, period_ms);
}

oru::ResultCode TimerBase::UnusedSlot6() {
  return kNotImplemented;
}

oru::ResultCode TimerBase::CancelAndWait(oru::IRunnable* runnable) {
  if (!runnable) return kInvalidArgument;
  try {
    return schedule_->CancelAndWait(runnable);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnexpected;
  }
}

oru::ResultCode TimerBase::Add(oru::IRunnable* runnable, uint32_t delay_ms, uint32_t period_ms) {
  if (!runnable) return kInvalidArgument;
  try {
    schedule_->Add(runnable, Now() + delay_ms, period_ms);
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnexpected;
  }
}

}  // namespace stand_in::host
