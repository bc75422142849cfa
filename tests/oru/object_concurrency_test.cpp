/*
 * Checks reference counting and the lazily filled service cache while several threads use them at
 * once. One test shares an object among all threads, which pair each reference they take with a
 * release, and then drops the creator's reference to see one destruction per object. The other
 * lets the threads race for the first request to a new cache. Counts are read only after the
 * threads are joined, when no thread can still change them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/object.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"

namespace oru {
namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

// Atomic because, if a count went wrong, any of the threads could be the one that runs a
// destructor.
std::atomic<int> g_destroyed{0};

class Shared : public IProbeA, public IProbeB, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, IProbeB>;
  explicit Shared(IServiceLocator* locator) : ObjectRootEx<StoreServiceStrategy>(locator) {}
  ~Shared() { ++g_destroyed; }
  int A() override { return 1; }
  int B() override { return 2; }
};

class SharedSimple : public SimpleObjectBase<NoServiceStrategy, IProbeA, IProbeB> {
 public:
  ~SharedSimple() override { ++g_destroyed; }
  int A() override { return 1; }
  int B() override { return 2; }
};

// Every thread takes and drops references through both interfaces; the object must survive
// all of it and go exactly once, at the last release.
void Hammer(IProbeA* a) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([a] {
      for (int i = 0; i < kRounds; ++i) {
        // Each round takes two references and drops two, one through each interface. With eight
        // threads and the creator's reference the count can reach 1 + 8 * 2 = 17, and it must be
        // back at 1 when all have finished.
        void* b = nullptr;
        ASSERT_EQ(a->QueryInterface(IProbeB::kIid, &b), 0);
        a->AddRef();
        static_cast<IProbeB*>(b)->Release();
        a->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(ObjectConcurrency, ReferencesFromManyThreadsDestroyTheObjectOnce) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  const int32_t live_before = LiveObjectCounter::Value();
  g_destroyed = 0;

  IProbeA* object = nullptr;
  ASSERT_EQ(LocatorObjectFactory::CreateInstance<Shared>(&locator, &object), 0);
  Hammer(object);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);

  auto* simple = new SharedSimple;
  // A directly built object needs this first reference from its creator; without it the count
  // could fall to 0 in the middle of the hammering and destroy the object.
  simple->AddRef();
  Hammer(simple);
  EXPECT_EQ(simple->Release(), 0u);

  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(ObjectConcurrency, CacheStrategyKeepsOneReferenceWhenThreadsRaceForIt) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  for (int round = 0; round < 50; ++round) {
    // A new cache for each round, because the race exists only until the services have been
    // stored.
    CacheServiceStrategy cache(&locator);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        EXPECT_EQ(cache.GetAllocator(), &allocator);
        EXPECT_EQ(cache.GetTracer(), &tracer);
      });
    }
    // Releases all waiting threads together, which makes it likelier that several find the cache
    // empty.
    go = true;
    for (auto& thread : threads) thread.join();
    // Three references: the service's own, the locator's and one for the cache. Threads that lost
    // the race must have given their extra reference back, or the count would be higher.
    EXPECT_EQ(allocator.RefCount(), 3u);
    EXPECT_EQ(tracer.RefCount(), 3u);
  }
  // The cache of the last round is gone by now and has returned its reference, which leaves two.
  EXPECT_EQ(allocator.RefCount(), 2u);
}

}  // namespace
}  // namespace oru
