// critical_section.h - the platform's critical section: a re-entrant lock of one process.
//
// The owning thread may enter again; it must leave as often as it entered. Any thread may use
// it; it is neither copied nor moved, so a pointer to it stays valid while its owner lives.

#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() noexcept { mutex_.lock(); }
  void Leave() noexcept { mutex_.unlock(); }
  // Enters without waiting; false when another thread holds it.
  [[nodiscard]] bool TryEnter() noexcept { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace platform
