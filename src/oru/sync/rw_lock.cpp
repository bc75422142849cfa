// rw_lock.cpp - the counters of RWLock under its critical section, waits outside it.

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
  state_ = 0;
  return kResultNoError;
}

void RWLock::Destroy() noexcept {
  if (reader_semaphore_) platform::CloseSemaphore(reader_semaphore_);
  if (writer_semaphore_) platform::CloseSemaphore(writer_semaphore_);
  reader_semaphore_ = nullptr;
  writer_semaphore_ = nullptr;
}

ResultCode RWLock::LockRead() noexcept {
  const uint32_t caller = platform::GetCurrentThreadId();
  {
    ScopedCriticalSection lock(cs_);
    if (state_ >= 0) {
      ++state_;  // waiting writers do not hold a new reader back
      return kResultNoError;
    }
    if (owner_ == caller) {
      --state_;  // the writer's read is one more write level
      return kResultNoError;
    }
    ++waiting_readers_;
  }
  // The releasing thread counts this reader in the state before it signals.
  return WaitResult(reader_semaphore_);
}

bool RWLock::TryEnterWrite() noexcept {
  const uint32_t caller = platform::GetCurrentThreadId();
  ScopedCriticalSection lock(cs_);
  if (state_ == 0) {
    state_ = -1;
    owner_ = caller;
    return false;
  }
  if (state_ < 0 && owner_ == caller) {
    --state_;
    return false;
  }
  ++waiting_writers_;
  return true;
}

ResultCode RWLock::LockWrite() noexcept {
  if (!TryEnterWrite()) return kResultNoError;
  const ResultCode code = WaitResult(writer_semaphore_);
  if (Failed(code)) return code;
  // The releasing thread has already set the state to one write level for this writer.
  ScopedCriticalSection lock(cs_);
  owner_ = platform::GetCurrentThreadId();
  return kResultNoError;
}

ResultCode RWLock::Unlock() noexcept {
  platform::Semaphore* to_release = nullptr;
  int32_t release_count = 0;
  {
    ScopedCriticalSection lock(cs_);
    if (state_ > 0) {
      --state_;
    } else if (++state_ == 0) {
      owner_ = 0;
    }
    if (state_ == 0) {
      if (waiting_writers_ > 0) {
        --waiting_writers_;
        state_ = -1;
        to_release = writer_semaphore_;
        release_count = 1;
      } else if (waiting_readers_ > 0) {
        state_ = waiting_readers_;
        release_count = waiting_readers_;
        waiting_readers_ = 0;
        to_release = reader_semaphore_;
      }
    }
  }
  if (to_release) (void)platform::ReleaseSemaphore(to_release, release_count, nullptr);
  return kResultNoError;
}

RWLock::Counters RWLock::Probe() noexcept {
  ScopedCriticalSection lock(cs_);
  return Counters{owner_, state_, waiting_readers_, waiting_writers_};
}

}  // namespace oru
