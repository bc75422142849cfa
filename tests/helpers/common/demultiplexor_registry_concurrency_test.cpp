// The demultiplexor registry under many threads: additions, removals and passes at once, and
// subscribers that change the registry from inside their calls.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "helpers/common/demultiplexor_registry.h"
#include "stand_ins/host/counting_allocator.h"
#include "tests/helpers/common/registry_subscriber.h"

namespace oru_test {
namespace {

using Registry = tarvik::helpers::DemultiplexorRegistry<ISubscriber>;

constexpr int kThreads = 8;
constexpr int kRounds = 400;
const char16_t* const kKeys[] = {u"alpha", u"beta", u"gamma"};

oru::ResultCode Call(ISubscriber* subscriber) {
  return subscriber->Notify();
}

TEST(DemultiplexorRegistryConcurrency, AdditionsRemovalsAndPassesKeepTheCountsAndReferences) {
  stand_in::host::CountingAllocator allocator;
  std::deque<Subscriber> subscribers(kThreads);
  {
    Registry registry(&allocator);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        Subscriber& own = subscribers[t];
        for (int round = 0; round < kRounds; ++round) {
          const char16_t* key = kKeys[(t + round) % std::size(kKeys)];
          EXPECT_TRUE(registry.Add(&own));
          EXPECT_TRUE(registry.AddForKey(key, &own));
          EXPECT_FALSE(registry.AddForKey(key, &own));
          EXPECT_EQ(registry.VetoChain(oru::types::wstring_t(key), Call), 0);
          registry.Broadcast(oru::types::wstring_t(kKeys[round % std::size(kKeys)]), Call);
          EXPECT_EQ(registry.Remove(&own), 2u);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(registry.Count(), 0u);
  }
  for (const Subscriber& subscriber : subscribers) {
    EXPECT_EQ(subscriber.refs(), 0u);
    EXPECT_GE(subscriber.calls(), static_cast<uint32_t>(2 * kRounds)) << "its own passes at least";
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(DemultiplexorRegistryConcurrency,
     SubscribersThatRegisterAndUnregisterFromTheirCallsKeepItConsistent) {
  stand_in::host::CountingAllocator allocator;
  std::deque<Subscriber> hoppers(kThreads);
  std::deque<Subscriber> partners(kThreads);
  Registry registry(&allocator);
  // Each hopper moves its partner in and out of the registry while it is being called, on every
  // thread at once, while the other threads' passes hold copies that keep removed partners alive.
  for (int t = 0; t < kThreads; ++t) {
    Subscriber& partner = partners[t];
    hoppers[t].on_call = [&registry, &partner] {
      // Two threads may run the same hopper at once: either may find the partner gone.
      if (registry.Remove(&partner) == 0) (void)registry.AddForKey(u"alpha", &partner);
    };
    ASSERT_TRUE(registry.AddForKey(u"alpha", &hoppers[t]));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(registry.VetoChain(oru::types::wstring_t(u"alpha"), Call), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(registry.Remove(&hoppers[t]), 1u);
    (void)registry.Remove(&partners[t]);
    EXPECT_EQ(hoppers[t].refs(), 0u);
    EXPECT_EQ(partners[t].refs(), 0u);
  }
  EXPECT_EQ(registry.Count(), 0u);
}

}  // namespace
}  // namespace oru_test
