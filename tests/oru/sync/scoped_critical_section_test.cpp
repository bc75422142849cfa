#include "oru/sync/scoped_critical_section.h"

#include <gtest/gtest.h>

#include <thread>

// These tests take and leave the lock in ways that the thread-safety analysis cannot follow:
// through result codes, entered again, released on another thread, or held across a failed
// assertion.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace oru {
namespace {

bool HeldByAnotherThread(platform::CriticalSection& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.TryEnter();
    if (entered) section.Leave();
  }).join();
  return !entered;
}

TEST(ScopedCriticalSection, HoldsUntilUnlockOrScopeEnd) {
  platform::CriticalSection section;
  {
    ScopedCriticalSection guard(section);
    EXPECT_TRUE(HeldByAnotherThread(section));
    guard.Unlock();
    EXPECT_FALSE(HeldByAnotherThread(section));
  }
  EXPECT_FALSE(HeldByAnotherThread(section));
  {
    ScopedCriticalSection guard(section);
    EXPECT_TRUE(HeldByAnotherThread(section));
  }
  EXPECT_FALSE(HeldByAnotherThread(section));
}

TEST(ScopedCriticalSection, ASecondUnlockThrowsLockError) {
  platform::CriticalSection section;
  ScopedCriticalSection guard(section);
  guard.Unlock();
  try {
    guard.Unlock();
    FAIL() << "no LockError";
  } catch (const LockError& error) {
    EXPECT_STREQ(error.what(), "LockError");
  }
  EXPECT_FALSE(HeldByAnotherThread(section));
}

TEST(ScopedCriticalSection, NestsOnTheOwningThread) {
  platform::CriticalSection section;
  ScopedCriticalSection outer(section);
  { ScopedCriticalSection inner(section); }
  EXPECT_TRUE(HeldByAnotherThread(section));
}

}  // namespace
}  // namespace oru
