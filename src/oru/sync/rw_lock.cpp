// rw_lock.cpp - readers on an atomic fast path while the lock is idle of writers; the counters
// of everything else under the critical section, waits outside it.

#include "oru/sync/rw_lock.h"

#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "platform/thread.h"
#include "platform/win32_error.h"

namespace oru {

namespace {

constexpr int32_t kMaximumCount = 0x7FFFFFFF;

// The result of an unlimited wait on one of the lock's semaphores.
ResultCode WaitResult(platform::Semaphore* semaphore) noexcept {
  switch (platform::WaitForSemaphore(semaphore, platform::kInfinite)) {
    case platform::kWaitObject0:
      return kResultNoError;
    case platform::kWaitAbandoned:
      return kResultWaitAbandoned;
    default:
      return ResultFromWin32Error(platform::GetLastError());
  }
}

// What a wait on a semaphore that Init could not create answers, without waiting.
ResultCode NoSemaphore() noexcept {
  platform::SetLastError(platform::kErrorInvalidHandle);
  return ResultFromWin32Error(platform::kErrorInvalidHandle);
}

}  // namespace

ResultCode RWLock::Init() noexcept {
  reader_semaphore_ = platform::CreateSemaphore(0, kMaximumCount);
  if (!reader_semaphore_) return ResultFromWin32Error(platform::GetLastError());
  writer_semaphore_ = platform::CreateSemaphore(0, kMaximumCount);
  if (!writer_semaphore_) {
    const ResultCode code = ResultFromWin32Error(platform::GetLastError());
    platform::CloseSemaphore(reader_semaphore_);
    reader_semaphore_ = nullptr;
    return code;
  }
  ScopedCriticalSection lock(cs_);
  waiting_readers_ = 0;
  waiting_writers_ = 0;
  depth_ = 0;
  readers_.store(0, std::memory_order_release);
  return kResultNoError;
}

void RWLock::Destroy() noexcept {
  if (reader_semaphore_) platform::CloseSemaphore(reader_semaphore_);
  if (writer_semaphore_) platform::CloseSemaphore(writer_semaphore_);
  reader_semaphore_ = nullptr;
  writer_semaphore_ = nullptr;
}

ResultCode RWLock::LockRead() noexcept {
  uint32_t readers = readers_.load(std::memory_order_relaxed);
  while (!(readers & kShut)) {
    if (readers_.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return kResultNoError;
    }
  }
  return LockReadSlow();
}

ResultCode RWLock::LockReadSlow() noexcept {
  const uint32_t caller = platform::GetCurrentThreadId();
  {
    ScopedCriticalSection lock(cs_);
    if (depth_ == 0) {
      readers_.fetch_add(1, std::memory_order_acquire);  // waiting writers do not hold it back
      return kResultNoError;
    }
    if (owner_ == caller) {
      ++depth_;  // the writer's read is one more write level
      return kResultNoError;
    }
    if (!reader_semaphore_) return NoSemaphore();
    ++waiting_readers_;
  }
  // The releasing thread counts this reader among the readers inside before it signals.
  return WaitResult(reader_semaphore_);
}

RWLock::Entry RWLock::TryEnterWrite() noexcept {
  const uint32_t caller = platform::GetCurrentThreadId();
  ScopedCriticalSection lock(cs_);
  // Shut first: from now on no reader enters or leaves without cs_, so the count stays put.
  const uint32_t readers = readers_.fetch_or(kShut, std::memory_order_acq_rel) & ~kShut;
  if (depth_ == 0 && readers == 0) {
    depth_ = 1;
    owner_ = caller;
    return Entry::kEntered;
  }
  if (depth_ > 0 && owner_ == caller) {
    ++depth_;
    return Entry::kEntered;
  }
  if (!writer_semaphore_) {
    ReopenWhenIdleUnlocked();
    return Entry::kCannotWait;
  }
  ++waiting_writers_;
  return Entry::kMustWait;
}

ResultCode RWLock::LockWrite() noexcept {
  switch (TryEnterWrite()) {
    case Entry::kEntered:
      return kResultNoError;
    case Entry::kCannotWait:
      return NoSemaphore();
    case Entry::kMustWait:
      break;
  }
  const ResultCode code = WaitResult(writer_semaphore_);
  if (Failed(code)) return code;
  // The releasing thread has already given this writer one write level.
  ScopedCriticalSection lock(cs_);
  owner_ = platform::GetCurrentThreadId();
  return kResultNoError;
}

ResultCode RWLock::Unlock() noexcept {
  // A reader leaves on the fast path while it is open: then nobody waits to be handed the lock.
  uint32_t readers = readers_.load(std::memory_order_relaxed);
  while (!(readers & kShut) && readers != 0) {
    if (readers_.compare_exchange_weak(readers, readers - 1, std::memory_order_release,
                                       std::memory_order_relaxed)) {
      return kResultNoError;
    }
  }
  return UnlockSlow();
}

ResultCode RWLock::UnlockSlow() noexcept {
  platform::Semaphore* to_release = nullptr;
  int32_t release_count = 0;
  {
    ScopedCriticalSection lock(cs_);
    if (depth_ > 0) {
      if (--depth_ == 0) owner_ = 0;
    } else if ((readers_.load(std::memory_order_relaxed) & ~kShut) != 0) {
      readers_.fetch_sub(1, std::memory_order_release);
    }
    // While anyone waits the path is shut, so the count read here is the count.
    if (depth_ == 0 && (readers_.load(std::memory_order_relaxed) & ~kShut) == 0) {
      if (waiting_writers_ > 0) {
        --waiting_writers_;
        depth_ = 1;
        to_release = writer_semaphore_;
        release_count = 1;
      } else if (waiting_readers_ > 0) {
        readers_.fetch_add(static_cast<uint32_t>(waiting_readers_), std::memory_order_relaxed);
        release_count = waiting_readers_;
        waiting_readers_ = 0;
        to_release = reader_semaphore_;
      }
    }
    ReopenWhenIdleUnlocked();
  }
  if (to_release) (void)platform::ReleaseSemaphore(to_release, release_count, nullptr);
  return kResultNoError;
}

void RWLock::ReopenWhenIdleUnlocked() noexcept {
  if (depth_ == 0 && waiting_writers_ == 0 && waiting_readers_ == 0) {
    readers_.fetch_and(~kShut, std::memory_order_release);
  }
}

RWLock::Counters RWLock::Probe() noexcept {
  ScopedCriticalSection lock(cs_);
  const auto readers = static_cast<int32_t>(readers_.load(std::memory_order_acquire) & ~kShut);
  return Counters{owner_, depth_ > 0 ? -depth_ : readers, waiting_readers_, waiting_writers_};
}

}  // namespace oru
