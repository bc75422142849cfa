// mutex.h - platform::Mutex, a plain lock of one process that clang's thread-safety analysis
// checks; MutexLock, which holds it for a scope and can wait on a condition variable; and
// MutexUnlock, which leaves a held mutex for a scope.
//
// The mutex is not re-entrant. Its default constructor is constant, so a mutex with static
// storage is ready before any code runs. A MutexLock belongs to the thread that made it; it may
// leave the mutex early (Unlock) and take it again (Lock), and it leaves it when it goes if it
// holds it then. A MutexUnlock leaves a mutex that its thread holds and takes it again when it
// goes, also when an exception passes. Any thread may use a mutex; it is neither copied nor
// moved.

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace platform {

class ORU_CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() noexcept ORU_ACQUIRE() { mutex_.lock(); }
  void Unlock() noexcept ORU_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

class ORU_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) noexcept ORU_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  ~MutexLock() ORU_RELEASE() = default;

  void Unlock() noexcept ORU_RELEASE() { lock_.unlock(); }
  void Lock() noexcept ORU_ACQUIRE() { lock_.lock(); }

  // Leaves the mutex while it waits for a notification (or a spurious wake-up) and holds it again
  // on return; the caller checks its condition in a loop.
  void Wait(std::condition_variable& condition) { condition.wait(lock_); }
  // The same with a time limit: false when the time ran out.
  bool WaitFor(std::condition_variable& condition, std::chrono::milliseconds timeout) {
    return condition.wait_for(lock_, timeout) == std::cv_status::no_timeout;
  }
  bool WaitUntil(std::condition_variable& condition,
                 std::chrono::steady_clock::time_point deadline) {
    return condition.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

class ORU_SCOPED_CAPABILITY MutexUnlock {
 public:
  explicit MutexUnlock(Mutex& mutex) noexcept ORU_RELEASE(mutex) : mutex_(mutex) {
    mutex_.Unlock();
  }
  MutexUnlock(const MutexUnlock&) = delete;
  MutexUnlock& operator=(const MutexUnlock&) = delete;
  // To the analysis the destructor of a scoped capability releases it: here that ends the
  // unlocked scope, and the mutex is held again.
  ~MutexUnlock() ORU_RELEASE() { mutex_.Lock(); }

 private:
  Mutex& mutex_;
};

}  // namespace platform
