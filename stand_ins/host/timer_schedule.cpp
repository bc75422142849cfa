// timer_schedule.cpp - pending runs, runs in progress and their cancellation.

#include "stand_ins/host/timer_schedule.h"

#include <algorithm>
#include <chrono>

#include "oru/result.h"
#include "platform/thread.h"

namespace stand_in::host {

// Keeps timed runs in a map sorted by due time and moves each one through three stages: waiting in
// entries_, listed in running_ while its runnable executes unlocked, then put back or dropped.
// Serve and RunOne share the same take-then-run pair, so a timer thread and a caller with its own
// clock behave alike. CancelAndWait works on both containers, and changed_ is the one signal for
// new entries, ended runs and stopping.
TimerSchedule::~TimerSchedule() {
  Clear();
}

void TimerSchedule::Add(oru::IRunnable* runnable, uint64_t due, uint32_t period) {
  oru::objptr_t<oru::IRunnable> held(runnable);
  platform::MutexLock lock(mutex_);
  entries_.emplace(Key{due, next_sequence_++}, Entry{std::move(held), period});
  // Serve and CancelAndWait wait on the same condition for different reasons, so waking a single
  // waiter could pick the wrong one.
  changed_.notify_all();
}

oru::ResultCode TimerSchedule::CancelAndWait(oru::IRunnable* runnable) {
  // Declared outside the locked block so that the references are dropped unlocked; a runnable
  // destroyed here may call back into the schedule.
  std::vector<Entry> removed;
  bool was_running = false;
  {
    platform::MutexLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.runnable.get() == runnable) {
        removed.push_back(std::move(it->second));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& run : running_) {
      if (run.runnable != runnable) continue;
      // The run itself can't be interrupted; the flag keeps RunTakenUnlocked from queueing a
      // periodic entry again.
      run.cancelled = true;
      was_running = true;
    }
    // A run on this very thread is the caller itself: waiting for it would never end.
    const uint32_t self = platform::GetCurrentThreadId();
    while (IsRunningElsewhereUnlocked(runnable, self)) lock.Wait(changed_);
  }
  const bool found = was_running || !removed.empty();
  removed.clear();
  return found ? 0 : oru::kResultNotFound;
}

std::optional<uint64_t> TimerSchedule::NextDue() const {
  platform::MutexLock lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->first.due;
}

size_t TimerSchedule::PendingCount() const {
  platform::MutexLock lock(mutex_);
  // An entry being run has left entries_ and isn't counted until it is queued again.
  return entries_.size();
}

bool TimerSchedule::RunOne(uint64_t now, const Clock& clock) {
  platform::MutexLock lock(mutex_);
  auto taken = TakeDueUnlocked(now);
  if (!taken) return false;
  RunTakenUnlocked(taken->first, std::move(taken->second), clock);
  return true;
}

void TimerSchedule::Serve(const Clock& clock) {
  platform::MutexLock lock(mutex_);
  while (!stopping_) {
    if (entries_.empty()) {
      lock.Wait(changed_);
      continue;
    }
    const uint64_t now = clock();
    const uint64_t due = entries_.begin()->first.due;
    if (due > now) {
      (void)lock.WaitFor(changed_, std::chrono::milliseconds(due - now));  // the loop looks again
      continue;
    }
    auto taken = TakeDueUnlocked(now);
    // taken always has a value here: the lock has been held since the due time was compared with
    // the same now.
    RunTakenUnlocked(taken->first, std::move(taken->second), clock);
  }
}

void TimerSchedule::Stop() {
  platform::MutexLock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void TimerSchedule::Clear() {
  std::map<Key, Entry> dropped;
  {
    platform::MutexLock lock(mutex_);
    dropped.swap(entries_);
  }
}

std::optional<std::pair<uint64_t, TimerSchedule::Entry>> TimerSchedule::TakeDueUnlocked(
    uint64_t now) {
  if (entries_.empty() || entries_.begin()->first.due > now) return std::nullopt;
  auto node = entries_.extract(entries_.begin());
  // Run ids come from the sequence counter, so two runs of one runnable stay distinguishable.
  const uint64_t id = next_sequence_++;
  running_.push_back(
      Running{id, node.mapped().runnable.get(), platform::GetCurrentThreadId(), false});
  return std::make_pair(id, std::move(node.mapped()));
}

void TimerSchedule::RunTakenUnlocked(uint64_t id, Entry entry, const Clock& clock) {
  uint64_t ended = 0;
  {
    const platform::MutexUnlock unlocked(mutex_);
    (void)entry.runnable->Run();  // the timer has no use for the result
    ended = clock();
  }
  // Looked up by id because other threads may have changed running_ while the lock was released.
  const auto is_this_run = [id](const Running& run) { return run.id == id; };
  const auto run = std::find_if(running_.begin(), running_.end(), is_this_run);
  if (entry.period != 0 && !run->cancelled) {
    // Counted from the end of the run: due at 100, period 50, ended at 130 gives 180, not 150.
    entries_.emplace(Key{ended + entry.period, next_sequence_++}, std::move(entry));
    running_.erase(run);
    changed_.notify_all();
    return;
  }
  // The reference goes before the run counts as ended, so that CancelAndWait returns only when
  // the timer holds nothing of the runnable any more.
  {
    const platform::MutexUnlock unlocked(mutex_);
    entry.runnable.reset();
  }
  running_.erase(std::find_if(running_.begin(), running_.end(), is_this_run));
  changed_.notify_all();
}

bool TimerSchedule::IsRunningElsewhereUnlocked(oru::IRunnable* runnable, uint32_t thread) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Running& run) {
    return run.runnable == runnable && run.thread != thread;
  });
}

}  // namespace stand_in::host
