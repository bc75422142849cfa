// run_together.h - runs a body on a number of threads that all start at once, so that a
// concurrency test's threads meet inside the code under test instead of running one by one.
//
// body(i) runs on thread i; RunTogether returns once every thread has ended. One thread calls it.

#pragma once

#include <latch>
#include <thread>
#include <vector>

namespace oru_test {

template <class Body>
void RunTogether(int threads, Body body) {
  std::latch start(threads);
  std::vector<std::thread> running;
  running.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&start, &body, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (auto& thread : running) thread.join();
}

}  // namespace oru_test
