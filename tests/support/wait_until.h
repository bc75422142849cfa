// wait_until.h - waits for a state that another thread brings about, by polling a probe.
//
// Concurrency tests wait for a state (a thread blocked in a lock, a counter reached), never for a
// time. A state that never comes shows up as the test's timeout.

#pragma once

#include <thread>

namespace oru_test {

template <class Probe>
void WaitUntil(Probe probe) {
  while (!probe()) std::this_thread::yield();
}

}  // namespace oru_test
