// thread_timer.cpp - the timer thread over a monotonic clock.

#include "stand_ins/host/thread_timer.h"

#include <chrono>

namespace stand_in::host {

namespace {
uint64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

oru::objptr_t<ThreadTimer> ThreadTimer::Create() {
  return oru::objptr_t<ThreadTimer>::attach(new ThreadTimer());
}

ThreadTimer::ThreadTimer() {
  // The thread owns a share of the schedule: it may still be finishing a run when the timer
  // object is gone.
  thread_ = std::thread([schedule = schedule_] { schedule->Serve(SteadyMilliseconds); });
}

ThreadTimer::~ThreadTimer() {
  schedule_->Stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  schedule_->Clear();
}

uint64_t ThreadTimer::Now() const {
  return SteadyMilliseconds();
}

}  // namespace stand_in::host
