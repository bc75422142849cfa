/*
 * Checks how RWLock counts its holders and how it fails, by reading Probe() between calls. A
 * positive state counts read levels, a negative one counts the nested levels of the writing
 * thread, and zero means free; owner is the writer's thread id, or 0 without a writer. The
 * semaphores matter only once a thread has to wait, so tests make their creation fail to reach
 * that path without blocking. The failure setting belongs to the platform layer, not to one lock,
 * and has to be reset after use.
 */
#include "oru/sync/rw_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "oru/result.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "platform/win32_error.h"
#include "tests/oru/sync/lock_without_semaphores.h"

// These tests take and leave the lock in ways that the thread-safety analysis cannot follow:
// through result codes, entered again, released on another thread, or held across a failed
// assertion.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace oru {
namespace {

TEST(RWLock, WriteReadWriteNestToDepthThreeAndTheLastUnlockClearsTheOwner) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  const uint32_t me = platform::GetCurrentThreadId();
  ASSERT_EQ(lock.LockWrite(), kResultNoError);
  // A read by the writing thread adds a write level, so the state goes from -1 to -2 instead of
  // turning positive.
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  ASSERT_EQ(lock.LockWrite(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, -3);
  EXPECT_EQ(lock.Probe().owner, me);

  // Unlock is not told which kind of level it ends; it moves the state one step towards zero, and
  // the owner stays until zero is reached.
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, -2);
  EXPECT_EQ(lock.Probe().owner, me);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, -1);
  EXPECT_EQ(lock.Probe().owner, me);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, 0);
  EXPECT_EQ(lock.Probe().owner, 0u);
}

TEST(RWLock, ReadersAreCountedInTheState) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, 2);
  // Readers leave no owner, and two reads on one thread count as two.
  EXPECT_EQ(lock.Probe().owner, 0u);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, 0);
}

struct InitFailure {
  uint32_t failing_creation;  // 1: the reader semaphore, 2: the writer semaphore
  uint32_t win32_error;
  ResultCode expected;
};

TEST(RWLock, InitReportsAFailedCreationAndClosesWhatItMade) {
  // In the second case the first semaphore already exists when the creation fails, so the open
  // count shows whether Init closed it again.
  for (const InitFailure& c : {InitFailure{1, platform::kErrorNotEnoughMemory, kResultOutOfMemory},
                               InitFailure{2, 1450, kResultInsufficientResources}}) {
    SCOPED_TRACE(c.failing_creation);
    const int64_t open_before = platform::OpenSemaphoreCount();
    platform::FailSemaphoreCreation(c.failing_creation, c.win32_error);
    RWLock lock;
    EXPECT_EQ(lock.Init(), c.expected);
    EXPECT_EQ(platform::OpenSemaphoreCount(), open_before);
    // Turns the failure off, so that later locks get their semaphores.
    platform::FailSemaphoreCreation(0, 0);
  }
}

TEST(RWLock, WithoutSemaphoresItWorksUntilItMustWait) {
  RWLock lock;
  oru_test::InitWithoutSemaphores(lock);

  ASSERT_EQ(lock.LockWrite(), kResultNoError);
  // The writer may enter again without waiting, so no semaphore is needed.
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  // Holding a read level, the write lock must wait; with no semaphore the wait fails.
  EXPECT_EQ(lock.LockWrite(), kResultInvalidHandle);
  // The failed writer has taken back its place in the count of waiters.
  EXPECT_EQ(lock.Probe().waiting_writers, 0);
}

// A waiter that could not wait is not counted, so no leaving holder hands the lock to it.
TEST(RWLockWithoutSemaphores, AFailedWaiterIsNotHandedTheLock) {
  RWLock lock;
  oru_test::InitWithoutSemaphores(lock);

  ASSERT_EQ(lock.LockRead(), kResultNoError);
  // The thread would be waiting for its own read level to end; without semaphores it gets an error
  // instead.
  EXPECT_EQ(lock.LockWrite(), kResultInvalidHandle);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, 0) << "the lock went to a writer that is not waiting";
  ASSERT_EQ(lock.LockWrite(), kResultNoError);

  ResultCode reader = kResultNoError;
  RWLock::Counters seen{};
  // Needs a second thread, since a read on the writing thread would only nest. Joining at once
  // makes reader and seen ready to be checked below.
  std::thread([&] {
    reader = lock.LockRead();
    seen = lock.Probe();
  }).join();
  EXPECT_EQ(reader, kResultInvalidHandle);
  EXPECT_EQ(seen.waiting_readers, 0);
  // Ends the write level taken before the thread ran. A reader still counted as waiting would be
  // given the lock here and leave the state above 0.
  EXPECT_EQ(lock.Unlock(), kResultNoError);
  const RWLock::Counters after = lock.Probe();
  EXPECT_EQ(after.state, 0) << "the lock went to a reader that is not waiting";
  EXPECT_EQ(after.owner, 0u);
  // The lock still works after both failed waits.
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
}

TEST(RWLock, DestroyClosesTheSemaphoresOnce) {
  const int64_t open_before = platform::OpenSemaphoreCount();
  {
    RWLock lock;
    ASSERT_EQ(lock.Init(), kResultNoError);
    EXPECT_EQ(platform::OpenSemaphoreCount(), open_before + 2);
    // The destructor runs at the end of this block as well; closing the semaphores twice would
    // take the count below open_before.
    lock.Destroy();
    EXPECT_EQ(platform::OpenSemaphoreCount(), open_before);
  }
  EXPECT_EQ(platform::OpenSemaphoreCount(), open_before);
}

}  // namespace
}  // namespace oru
