// critical_section.h - the platform's critical section: a re-entrant lock of one process.
//
// The owning thread may enter again; it must leave as often as it entered. Any thread may use
// it; it is neither copied nor moved, so a pointer to it stays valid while its owner lives.
// The thread-safety analysis knows it as a lock, but not that it may be entered again.

#pragma once

#include <mutex>

#include "platform/thread_annotations.h"

namespace platform {

class ORU_CAPABILITY("critical section") CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() noexcept ORU_ACQUIRE() { mutex_.lock(); }
  void Leave() noexcept ORU_RELEASE() { mutex_.unlock(); }
  // Enters without waiting; false when another thread holds it.
  [[nodiscard]] bool TryEnter() noexcept ORU_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace platform
