// manual_timer.cpp - virtual time for tests.

#include "stand_ins/host/manual_timer.h"

namespace stand_in::host {

// Steps a stored clock through a shared schedule: Advance asks for the next due run, sets the
// clock to it, makes it, and asks again.
oru::objptr_t<ManualTimer> ManualTimer::Create() {
  return oru::objptr_t<ManualTimer>::attach(new ManualTimer());
}

size_t ManualTimer::Advance(uint64_t ms) {
  const uint64_t target = now_.load() + ms;
  const TimerSchedule::Clock clock = [this] { return now_.load(); };
  size_t runs = 0;
  for (;;) {
    const auto due = schedule_->NextDue();
    if (!due || *due > target) break;
    // An overdue run leaves the clock where it is.
    if (*due > now_.load()) now_.store(*due);
    if (schedule_->RunOne(now_.load(), clock)) ++runs;
  }
  now_.store(target);
  return runs;
}

}  // namespace stand_in::host
