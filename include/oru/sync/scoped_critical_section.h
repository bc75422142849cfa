// scoped_critical_section.h - a stack lock over a platform critical section that can be released
// early, and LockError, which a second release throws.
//
// The guard enters the critical section when it is made and leaves it when it goes, unless
// Unlock has left it already. It belongs to the thread that made it; the critical section must
// outlive it.

#pragma once

#include <exception>

#include "platform/critical_section.h"
#include "platform/thread_annotations.h"

namespace oru {

// A lock released that was not held. Derives from std::exception alone.
class LockError : public std::exception {
 public:
  const char* what() const noexcept override;
};

class ORU_SCOPED_CAPABILITY ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(platform::CriticalSection& section) noexcept ORU_ACQUIRE(section)
      : section_(&section) {
    section_->Enter();
    locked_ = true;
  }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;
  ~ScopedCriticalSection() ORU_RELEASE() {
    if (locked_) section_->Leave();
  }

  // Leaves the critical section before the guard goes; throws LockError when it has left already.
  void Unlock() ORU_RELEASE() {
    if (!locked_) throw LockError();
    section_->Leave();
    locked_ = false;
  }

 private:
  platform::CriticalSection* section_;
  bool locked_ = false;
};

}  // namespace oru
