// semaphore.cpp - semaphores over a mutex and a condition variable.

#include "platform/semaphore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>

#include "platform/mutex.h"
#include "platform/win32_error.h"

namespace platform {

// Counting semaphores whose count is guarded by a mutex, with a condition variable to wake
// waiters. WaitForSemaphore sleeps until the count is above 0 and takes one; ReleaseSemaphore
// raises it and notifies. CreateSemaphore first consults a process-wide failure plan set by
// FailSemaphoreCreation, and a separate atomic tallies creations against closes.
struct Semaphore {
  Mutex mutex;
  std::condition_variable available;
  int32_t count ORU_GUARDED_BY(mutex);
  int32_t maximum;
};

namespace {

// A plain tally that orders no other memory, so relaxed access is enough.
std::atomic<int64_t> g_open{0};

struct CreationFault {
  Mutex mutex;
  // 0 plans no failure, 1 fails the next creation, and a larger number is counted down first.
  uint32_t remaining ORU_GUARDED_BY(mutex) = 0;
  uint32_t error ORU_GUARDED_BY(mutex) = 0;
  bool sticky ORU_GUARDED_BY(mutex) = false;
};

CreationFault& Fault() {
  static CreationFault fault;
  return fault;
}

// True (and the last error set) when this creation is the one planned to fail.
bool CreationFails() {
  CreationFault& fault = Fault();
  MutexLock hold(fault.mutex);
  if (fault.remaining == 0) return false;
  if (fault.remaining > 1) {
    --fault.remaining;
    return false;
  }
  // A sticky plan stays at 1, so later creations fail too. With n = 3, two creations pass and
  // bring it to 1; the third fails.
  if (!fault.sticky) fault.remaining = 0;
  SetLastError(fault.error);
  return true;
}

}  // namespace

Semaphore* CreateSemaphore(int32_t initial, int32_t maximum) noexcept {
  if (initial < 0 || maximum <= 0 || initial > maximum) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // Checked after the arguments, so a call with invalid ones does not use up the countdown.
  if (CreationFails()) return nullptr;
  auto* semaphore = new (std::nothrow) Semaphore{{}, {}, initial, maximum};
  if (!semaphore) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  g_open.fetch_add(1, std::memory_order_relaxed);
  return semaphore;
}

bool ReleaseSemaphore(Semaphore* semaphore, int32_t count, int32_t* previous) noexcept {
  if (!semaphore) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  if (count <= 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  {
    MutexLock hold(semaphore->mutex);
    // Subtracting cannot overflow, since the count stays between 0 and the maximum; adding could.
    // With maximum 5 and count 3, a release of 3 exceeds the 2 left and changes nothing.
    if (count > semaphore->maximum - semaphore->count) {
      SetLastError(kErrorTooManyPosts);
      return false;
    }
    if (previous) *previous = semaphore->count;
    semaphore->count += count;
  }
  // Notified after the lock is left, so a woken waiter need not block on it at once. Several units
  // may serve several waiters; those that find the count at 0 wait again.
  if (count == 1) {
    semaphore->available.notify_one();
  } else {
    semaphore->available.notify_all();
  }
  return true;
}

uint32_t WaitForSemaphore(Semaphore* semaphore, uint32_t milliseconds) noexcept {
  if (!semaphore) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  MutexLock hold(semaphore->mutex);
  if (milliseconds == kInfinite) {
    while (semaphore->count <= 0) hold.Wait(semaphore->available);
  } else {
    // One fixed deadline for the whole loop, so spurious wake-ups do not lengthen the wait. With 0
    // milliseconds the call just polls.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (semaphore->count <= 0) {
      // A count that came with the time-out still counts.
      if (!hold.WaitUntil(semaphore->available, deadline) && semaphore->count <= 0) {
        return kWaitTimeout;
      }
    }
  }
  // The mutex has been held since the count was last seen above 0, so no other thread can have
  // taken this unit.
  --semaphore->count;
  return kWaitObject0;
}

bool CloseSemaphore(Semaphore* semaphore) noexcept {
  if (!semaphore) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  delete semaphore;
  g_open.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void FailSemaphoreCreation(uint32_t n, uint32_t win32_error, bool sticky) noexcept {
  CreationFault& fault = Fault();
  MutexLock hold(fault.mutex);
  fault.remaining = n;
  fault.error = win32_error;
  fault.sticky = sticky;
}

int64_t OpenSemaphoreCount() noexcept {
  return g_open.load(std::memory_order_relaxed);
}

}  // namespace platform
