// timer_schedule.h - the queue of pending runs that both host timers share.
//
// Entries are ordered by due time (milliseconds on the owner's clock), then by the order in which
// they were added. RunOne takes the earliest due entry, runs it on the calling thread with no
// lock held, and then ends the run: a periodic entry comes back one period after the run ended,
// unless it was cancelled meanwhile. Serve is the loop of a timer thread over a steady clock.
//
// Thread safety: every member may be called from any thread, also from inside a run.
// Ownership: the schedule holds one reference to the runnable of every entry and of every run
// in progress; references are always released with no lock held.
// mutex_ guards entries_, running_, next_sequence_ and stopping_.

#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "oru/irunnable.h"
#include "oru/objptr.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::host {

class TimerSchedule {
 public:
  using Clock = std::function<uint64_t()>;

  TimerSchedule() = default;
  TimerSchedule(const TimerSchedule&) = delete;
  TimerSchedule& operator=(const TimerSchedule&) = delete;
  ~TimerSchedule();

  // Adds a run at `due`; period 0 means once.
  void Add(oru::IRunnable* runnable, uint64_t due, uint32_t period);
  // Ends every entry of the runnable and waits for its runs in progress on other threads.
  // 0, or 0x8000004c when there was nothing to end or wait for.
  [[nodiscard]] oru::ResultCode CancelAndWait(oru::IRunnable* runnable);

  // The due time of the earliest entry, if any.
  std::optional<uint64_t> NextDue() const;
  // Runs the earliest entry due at or before `now`; false when none is due.
  bool RunOne(uint64_t now, const Clock& clock);
  size_t PendingCount() const;

  // Runs entries as they fall due until Stop; the body of a timer thread.
  void Serve(const Clock& clock);
  // Makes Serve return after the run in progress; pending entries stay until Clear.
  void Stop();
  // Drops every pending entry without running it.
  void Clear();

 private:
  struct Key {
    uint64_t due;
    uint64_t sequence;
    friend bool operator<(const Key& a, const Key& b) {
      return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    }
  };
  struct Entry {
    oru::objptr_t<oru::IRunnable> runnable;
    uint32_t period;
  };
  struct Running {
    uint64_t id;
    oru::IRunnable* runnable;
    uint32_t thread;
    bool cancelled;
  };

  // Takes the earliest entry due at `now` into running_; mutex_ must be held.
  std::optional<std::pair<uint64_t, Entry>> TakeDueUnlocked(uint64_t now) ORU_REQUIRES(mutex_);
  // Runs a taken entry; mutex_ must be held on entry and is held again on return, but is
  // released while the entry runs and while its runnable is released.
  void RunTakenUnlocked(uint64_t id, Entry entry, const Clock& clock) ORU_REQUIRES(mutex_);
  bool IsRunningElsewhereUnlocked(oru::IRunnable* runnable, uint32_t thread) const
      ORU_REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, Entry> entries_ ORU_GUARDED_BY(mutex_);
  std::vector<Running> running_ ORU_GUARDED_BY(mutex_);
  uint64_t next_sequence_ ORU_GUARDED_BY(mutex_) = 0;
  bool stopping_ ORU_GUARDED_BY(mutex_) = false;
};

}  // namespace stand_in::host
