// The spin lock excludes: threads that add under it never lose an update, also past the point
// where waiters start to sleep.

#include "oru/spin_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(SpinLockConcurrency, GuardsAPlainCounter) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  oru::spin_lock_word_t word{0};
  long counter = 0;  // guarded by word
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        oru::ScopedSpinLock lock(word);
        ++counter;
        // Now and then hold the lock long enough that the others exhaust their spins and sleep.
        if (t == 0 && i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(word.load(), 0u);
}

}  // namespace
