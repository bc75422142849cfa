/*
 * Checks a counting semaphore with Win32-style results: counts and limits, waking another thread,
 * bad arguments, and planned creation failures. Each test closes what it creates. The last one
 * also relies on a failure plan and an open count that are shared beyond a single semaphore, so it
 * compares with the count at its start and cancels its plan.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32_error.h"

namespace platform {
namespace {

TEST(Semaphore, CountsReleasesAndWaits) {
  Semaphore* semaphore = CreateSemaphore(0, 2);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSemaphore(semaphore, 0), kWaitTimeout);
  int32_t previous = -1;
  // The count goes from 0 to 2, the maximum, and previous receives the 0. One more would make 3
  // and is refused, so exactly two waits succeed below.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  // Above the maximum: refused, count unchanged.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), kErrorTooManyPosts);
  EXPECT_EQ(WaitForSemaphore(semaphore, kInfinite), kWaitObject0);
  EXPECT_EQ(WaitForSemaphore(semaphore, 0), kWaitObject0);
  EXPECT_EQ(WaitForSemaphore(semaphore, 0), kWaitTimeout);
  EXPECT_TRUE(CloseSemaphore(semaphore));
}

TEST(Semaphore, ReleaseWakesAWaiterOnAnotherThread) {
  Semaphore* semaphore = CreateSemaphore(0, 0x7FFFFFFF);
  ASSERT_NE(semaphore, nullptr);
  uint32_t result = kWaitFailed;
  std::thread waiter([&] { result = WaitForSemaphore(semaphore, kInfinite); });
  // The release may come before or after the waiter blocks; the count keeps it, so both orders
  // pass. result is read only after join, which makes the other thread's write visible.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  waiter.join();
  EXPECT_EQ(result, kWaitObject0);
  EXPECT_TRUE(CloseSemaphore(semaphore));
}

TEST(Semaphore, BadArgumentsAndNullHandlesFail) {
  struct Case {
    int32_t initial;
    int32_t maximum;
  };
  // A negative start, a maximum of 0 and a start above the maximum are the three refused
  // combinations.
  for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{2, 1}}) {
    EXPECT_EQ(CreateSemaphore(c.initial, c.maximum), nullptr) << c.initial << " " << c.maximum;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  }
  EXPECT_EQ(WaitForSemaphore(nullptr, kInfinite), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(CloseSemaphore(nullptr));
}

TEST(Semaphore, PlannedCreationFailuresAndOpenCount) {
  const int64_t open_before = OpenSemaphoreCount();
  // The second creation from here fails once: first and third succeed, so the open count rises by
  // 2, not 3.
  FailSemaphoreCreation(2, kErrorNotEnoughMemory);
  Semaphore* first = CreateSemaphore(0, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateSemaphore(0, 1), nullptr);
  EXPECT_EQ(GetLastError(), kErrorNotEnoughMemory);
  Semaphore* third = CreateSemaphore(0, 1);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(OpenSemaphoreCount(), open_before + 2);

  FailSemaphoreCreation(1, 1450, /*sticky=*/true);
  EXPECT_EQ(CreateSemaphore(0, 1), nullptr);
  EXPECT_EQ(CreateSemaphore(0, 1), nullptr);
  EXPECT_EQ(GetLastError(), 1450u);
  // A creation number of 0 cancels the sticky plan, which would otherwise fail the fourth creation
  // too.
  FailSemaphoreCreation(0, 0);
  Semaphore* fourth = CreateSemaphore(0, 1);
  EXPECT_NE(fourth, nullptr);
  for (Semaphore* s : {first, third, fourth}) EXPECT_TRUE(CloseSemaphore(s));
  EXPECT_EQ(OpenSemaphoreCount(), open_before);
}

}  // namespace
}  // namespace platform
