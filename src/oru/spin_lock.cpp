// spin_lock.cpp - exchange loop with a 1 ms sleep after the first 4000 failed tries.

#include "oru/spin_lock.h"

#include "platform/thread.h"

namespace oru {

// The word is the lock: its own operations are not checked against it.
void SpinLock::Acquire(spin_lock_word_t& word) noexcept ORU_NO_THREAD_SAFETY_ANALYSIS {
  uint32_t tries = 0;
  while (word.exchange(1, std::memory_order_acquire) == 1) {
    if (++tries >= kSpinsBeforeSleep) platform::Sleep(1);
  }
}

void SpinLock::Release(spin_lock_word_t& word) noexcept ORU_NO_THREAD_SAFETY_ANALYSIS {
  word.store(0, std::memory_order_release);
}

}  // namespace oru
