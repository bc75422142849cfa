#include "oru/sync/lock_traits.h"

#include <gtest/gtest.h>

#include "oru/exceptions.h"
#include "oru/result.h"
#include "platform/semaphore.h"
#include "platform/win32_error.h"

// These tests take and leave the lock in ways that the thread-safety analysis cannot follow:
// through result codes, entered again, released on another thread, or held across a failed
// assertion.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace oru {
namespace {

TEST(LockTraits, GuardsTakeAndReleaseOneLevelEach) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  {
    lock_traits::WriteGuard write(lock);
    lock_traits::ReadGuard read(lock);  // the writer's read is one more write level
    lock_traits::WriteGuard again(lock);
    EXPECT_EQ(lock.Probe().state, -3);
  }
  EXPECT_EQ(lock.Probe().state, 0);
  {
    lock_traits::ReadGuard first(lock);
    lock_traits::ReadGuard second(lock);
    EXPECT_EQ(lock.Probe().state, 2);
  }
  EXPECT_EQ(lock.Probe().state, 0);
}

TEST(LockTraits, AFailedLockThrowsCheckResultFailedWithItsCode) {
  platform::FailSemaphoreCreation(1, platform::kErrorNotEnoughMemory);
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultOutOfMemory);
  platform::FailSemaphoreCreation(0, 0);
  lock_traits::ReadGuard read(lock);
  try {
    lock_traits::WriteLock(lock);  // must wait for the reader; there is no semaphore to wait on
    FAIL() << "no exception";
  } catch (const CheckResultFailedException& error) {
    EXPECT_EQ(error.GetResultCode(), kResultInvalidHandle);
    EXPECT_TRUE(error.description().empty());
    EXPECT_NE(error.GetFile(), nullptr);
    EXPECT_GT(error.GetLine(), 0);
  }
}

}  // namespace
}  // namespace oru
