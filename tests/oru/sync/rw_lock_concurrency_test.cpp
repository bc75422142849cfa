#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "oru/sync/rw_lock.h"
#include "platform/semaphore.h"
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

// A thread that takes the lock, reports that it is inside, and leaves when released.
class Holder {
 public:
  enum Kind { kReader, kWriter };

  Holder(RWLock& lock, Kind kind)
      : thread_([this, &lock, kind] {
          id_ = platform::GetCurrentThreadId();
          started_.store(true);
          result_ = kind == kReader ? lock.LockRead() : lock.LockWrite();
          inside_.store(true);
          leave_.wait();
          if (result_ == kResultNoError) (void)lock.Unlock();
        }) {
    WaitUntil([this] { return started_.load(); });
  }
  ~Holder() { Join(); }

  bool Inside() const { return inside_.load(); }
  void WaitInside() const {
    WaitUntil([this] { return Inside(); });
  }
  ResultCode Result() const { return result_; }
  uint32_t Id() const { return id_; }
  void Leave() { leave_.count_down(); }
  void Join() {
    if (thread_.joinable()) {
      if (leave_.try_wait() == false) leave_.count_down();
      thread_.join();
    }
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> inside_{false};
  std::latch leave_{1};
  uint32_t id_ = 0;
  ResultCode result_ = kResultUnexpected;
  std::thread thread_;
};

TEST(RWLockHandover, AWaitingWriterGoesFirstThenAllWaitingReadersAtOnce) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  ASSERT_EQ(lock.LockWrite(), kResultNoError);

  Holder reader1(lock, Holder::kReader);
  Holder reader2(lock, Holder::kReader);
  WaitUntil([&] { return lock.Probe().waiting_readers == 2; });
  Holder writer(lock, Holder::kWriter);
  WaitUntil([&] { return lock.Probe().waiting_writers == 1; });

  ASSERT_EQ(lock.Unlock(), kResultNoError);
  writer.WaitInside();
  EXPECT_EQ(writer.Result(), kResultNoError);
  RWLock::Counters counters = lock.Probe();
  EXPECT_EQ(counters.state, -1);
  EXPECT_EQ(counters.owner, writer.Id());
  EXPECT_EQ(counters.waiting_writers, 0);
  EXPECT_EQ(counters.waiting_readers, 2);
  EXPECT_FALSE(reader1.Inside());
  EXPECT_FALSE(reader2.Inside());

  writer.Leave();
  reader1.WaitInside();
  reader2.WaitInside();
  counters = lock.Probe();
  EXPECT_EQ(counters.state, 2);
  EXPECT_EQ(counters.owner, 0u);
  EXPECT_EQ(counters.waiting_readers, 0);

  reader1.Leave();
  reader2.Leave();
  reader1.Join();
  reader2.Join();
  EXPECT_EQ(lock.Probe().state, 0);
}

TEST(RWLockHandover, ANewReaderEntersWhileAWriterWaitsForTheReadersInside) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  Holder reader(lock, Holder::kReader);
  reader.WaitInside();
  Holder writer(lock, Holder::kWriter);
  WaitUntil([&] { return lock.Probe().waiting_writers == 1; });

  ASSERT_EQ(lock.LockRead(), kResultNoError);  // does not wait behind the writer
  EXPECT_EQ(lock.Probe().state, 2);
  ASSERT_EQ(lock.Unlock(), kResultNoError);
  EXPECT_FALSE(writer.Inside());

  reader.Leave();
  writer.WaitInside();
  EXPECT_EQ(lock.Probe().owner, writer.Id());
  writer.Leave();
  writer.Join();
  EXPECT_EQ(lock.Probe().state, 0);
}

TEST(RWLockHandover, AReaderWaitFailsWithoutSemaphores) {
  platform::FailSemaphoreCreation(1, 8);
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultOutOfMemory);
  platform::FailSemaphoreCreation(0, 0);
  ASSERT_EQ(lock.LockWrite(), kResultNoError);
  Holder reader(lock, Holder::kReader);
  reader.WaitInside();
  EXPECT_EQ(reader.Result(), kResultInvalidHandle);
  reader.Join();
  EXPECT_EQ(lock.Unlock(), kResultNoError);
}

// Many threads read, write and nest; the counters of who is inside must always agree with
// what the lock allows.
TEST(RWLockStress, NeverAReaderInsideWithAWriter) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> violations{0};
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t) + 1);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        if (random() % 4 == 0) {
          if (lock.LockWrite() != kResultNoError) ++violations;
          if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) ++violations;
          // The writer nests: a read level and a write level inside.
          if (lock.LockRead() != kResultNoError || lock.LockWrite() != kResultNoError) {
            ++violations;
          }
          if (lock.Probe().state != -3) ++violations;
          (void)lock.Unlock();
          (void)lock.Unlock();
          writers_inside.fetch_sub(1);
          (void)lock.Unlock();
        } else {
          if (lock.LockRead() != kResultNoError) ++violations;
          readers_inside.fetch_add(1);
          if (writers_inside.load() != 0) ++violations;
          readers_inside.fetch_sub(1);
          (void)lock.Unlock();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  const RWLock::Counters counters = lock.Probe();
  EXPECT_EQ(counters.state, 0);
  EXPECT_EQ(counters.owner, 0u);
  EXPECT_EQ(counters.waiting_readers, 0);
  EXPECT_EQ(counters.waiting_writers, 0);
}

// Mostly readers, which take the fast path while no writer comes; the data are plain, so a
// missing order between a writer and the readers before or after it shows up under TSan, and a
// reader that got in beside a writer sees a half-written pair.
TEST(RWLockFastPath, PlainDataStayConsistentBetweenReadersAndWriters) {
  RWLock lock;
  ASSERT_EQ(lock.Init(), kResultNoError);
  uint64_t first = 0;   // guarded by lock
  uint64_t second = 0;  // guarded by lock; always equal to first outside a writer
  std::atomic<int> torn{0};
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<unsigned>(t) + 11);
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        if (random() % 64 == 0) {
          if (lock.LockWrite() != kResultNoError) ++torn;
          ++first;
          ++second;
          (void)lock.Unlock();
        } else {
          if (lock.LockRead() != kResultNoError) ++torn;
          if (first != second) ++torn;
          (void)lock.Unlock();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(lock.Probe().state, 0);
  // Idle again: a reader goes in and out without waiting.
  ASSERT_EQ(lock.LockRead(), kResultNoError);
  EXPECT_EQ(lock.Probe().state, 1);
  EXPECT_EQ(lock.Unlock(), kResultNoError);
}

}  // namespace
}  // namespace oru
