// spin_lock.h - the spin lock over a 32-bit word that guards the first build of a static factory.
//
// The word is 0 when free and 1 when held; it has static storage and needs no construction.
// Acquire spins 4000 exchanges, then sleeps 1 ms before each further try, with no time-out.
// The lock is not re-entrant. Any thread may acquire and release it.

#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread_annotations.h"

namespace oru {

// The word itself, known to the thread-safety analysis as a lock.
struct ORU_CAPABILITY("spin lock") spin_lock_word_t : std::atomic<uint32_t> {
  using std::atomic<uint32_t>::atomic;
};
static_assert(sizeof(spin_lock_word_t) == sizeof(uint32_t));

class SpinLock {
 public:
  static constexpr uint32_t kSpinsBeforeSleep = 4000;

  static void Acquire(spin_lock_word_t& word) noexcept ORU_ACQUIRE(word);
  static void Release(spin_lock_word_t& word) noexcept ORU_RELEASE(word);
};

// Holds a spin lock for a scope.
class ORU_SCOPED_CAPABILITY ScopedSpinLock {
 public:
  explicit ScopedSpinLock(spin_lock_word_t& word) noexcept ORU_ACQUIRE(word) : word_(word) {
    SpinLock::Acquire(word_);
  }
  ~ScopedSpinLock() ORU_RELEASE() { SpinLock::Release(word_); }
  ScopedSpinLock(const ScopedSpinLock&) = delete;
  ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

 private:
  spin_lock_word_t& word_;
};

}  // namespace oru
