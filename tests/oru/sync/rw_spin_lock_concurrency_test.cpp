#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "oru/sync/rw_spin_lock.h"
#include "platform/thread.h"
#include "tests/support/wait_until.h"

// These tests take and leave the lock in ways that the thread-safety analysis cannot follow:
// through result codes, entered again, released on another thread, or held across a failed
// assertion.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace oru {
namespace {

using oru_test::WaitUntil;

TEST(RwSpinLock, AWriterWaitsForTheReadersInsideAndHoldsNewOnesBack) {
  RwSpinLock lock;
  ASSERT_EQ(lock.LockShared(), 0);
  std::atomic<int> order{0};
  std::atomic<int> writer_entered_as{0};
  std::atomic<int> late_reader_entered_as{0};
  std::atomic<uint32_t> writer_id{0};

  std::thread writer([&] {
    writer_id.store(platform::GetCurrentThreadId());
    lock.LockExclusive();
    writer_entered_as.store(++order);
    lock.UnlockExclusive();
  });
  // The writer has taken the owner word and now waits for this reader.
  WaitUntil([&] { return writer_id.load() != 0 && lock.Owner() == writer_id.load(); });
  EXPECT_EQ(writer_entered_as.load(), 0);

  std::thread late_reader([&] {
    (void)lock.LockShared();
    late_reader_entered_as.store(++order);
    lock.UnlockShared();
  });
  lock.UnlockShared();
  writer.join();
  late_reader.join();
  EXPECT_EQ(writer_entered_as.load(), 1);
  EXPECT_EQ(late_reader_entered_as.load(), 2);
  EXPECT_EQ(lock.Owner(), 0u);
  EXPECT_EQ(lock.Readers(), 0);
}

TEST(RwSpinLock, AReaderBehindAWriterIsNotCounted) {
  RwSpinLock lock;
  lock.LockExclusive();
  EXPECT_EQ(lock.Owner(), platform::GetCurrentThreadId());
  std::atomic<bool> asking{false};
  std::atomic<bool> inside{false};
  std::thread reader([&] {
    asking.store(true);
    (void)lock.LockShared();
    inside.store(true);
    lock.UnlockShared();
  });
  WaitUntil([&] { return asking.load(); });
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(lock.Readers(), 0);
    std::this_thread::yield();
  }
  EXPECT_FALSE(inside.load());
  lock.UnlockExclusive();
  reader.join();
  EXPECT_TRUE(inside.load());
  EXPECT_EQ(lock.Readers(), 0);
}

// Readers and writers race on the owner word, so readers keep counting themselves in and out
// again (the undo); a reader count left behind would make the next writer wait for ever.
TEST(RwSpinLockStress, ReadersAgainstWritersKeepTheInvariant) {
  RwSpinLock lock;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> violations{0};
  constexpr int kReaders = 6;
  constexpr int kWriters = 2;
  constexpr int kRounds = 400;
  std::latch start(kReaders + kWriters);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds * 4; ++round) {
        RwSpinLock::SharedGuard guard(lock);
        readers_inside.fetch_add(1);
        if (writers_inside.load() != 0) ++violations;
        readers_inside.fetch_sub(1);
      }
    });
  }
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        RwSpinLock::ExclusiveGuard guard(lock);
        if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) ++violations;
        if (lock.Owner() != platform::GetCurrentThreadId()) ++violations;
        writers_inside.fetch_sub(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(lock.Owner(), 0u);
  EXPECT_EQ(lock.Readers(), 0);
}

}  // namespace
}  // namespace oru
