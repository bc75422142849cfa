// spin_lock.h - the spin lock over a 32-bit word that guards the first build of a static factory.
//
// The word is 0 when free and 1 when held; it has static storage and needs no construction.
// Acquire spins 4000 exchanges, then sleeps 1 ms before each further try, with no time-out.
// The lock is not re-entrant. Any thread may acquire and release it.

#pragma once

#include <atomic>
#include <cstdint>

namespace oru {

using spin_lock_word_t = std::atomic<uint32_t>;

class SpinLock {
 public:
  static constexpr uint32_t kSpinsBeforeSleep = 4000;

  static void Acquire(spin_lock_word_t& word) noexcept;
  static void Release(spin_lock_word_t& word) noexcept;
};

// Holds a spin lock for a scope.
class ScopedSpinLock {
 public:
  explicit ScopedSpinLock(spin_lock_word_t& word) noexcept : word_(word) {
    SpinLock::Acquire(word_);
  }
  ~ScopedSpinLock() { SpinLock::Release(word_); }
  ScopedSpinLock(const ScopedSpinLock&) = delete;
  ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

 private:
  spin_lock_word_t& word_;
};

}  // namespace oru
