// descriptor_registry_concurrency_test.cpp - lookups while other threads register and remove.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/descriptor_registry.h"
#include "tests/support/described_samples.h"

namespace {

// A single writer registers and removes Point's descriptor while three readers look it up, and the
// failures they see are gathered in one atomic flag that is checked after the joins.
TEST(DescriptorRegistryConcurrency, LookupsSeeADescriptorOrItsAbsence) {
  stand_in::host::DescriptorRegistry registry;
  const oru::SerObjDescriptor* point = oru::DescriptorOf<oru_test::Point>();
  ASSERT_EQ(registry.Register(oru::DescriptorOf<oru_test::Box>()), oru::kResultNoError);
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      (void)registry.Register(point);
      (void)registry.Unregister(point->serid);
    }
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const oru::SerObjDescriptor* found = nullptr;
        const oru::ResultCode r = registry.GetDescriptor(point->serid, &found);
        // A lookup may fall on either side of the writer's change, so both results are right:
        // success has to come with exactly `point`, and a failure has to be kResultNotFound.
        if (r == oru::kResultNoError ? found != point : r != oru::kResultNotFound) wrong = true;
        // Box is registered before the threads start and is not removed, so this lookup must
        // succeed on each pass.
        if (registry.GetDescriptor(0x7e5a0002, &found) != oru::kResultNoError) wrong = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
