// Many threads asking for the same class at first use build its static factory once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "oru/generic_object_factory.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/modules/probe_module/probe_module.h"
#include "tests/support/run_together.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kThreads = 16;

// Gives SlowFactory a class to make; the tests here build the factory but no Plain object.
class Plain : public oru_test::IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru_test::IProbeA>;
  int A() override { return 1; }
};

// Atomic because several constructors would count at the same time if the build were not limited
// to one.
std::atomic<int> g_builds{0};

// Slow to build, so that the other threads arrive while the first one is inside.
class SlowFactory : public oru::GenericObjectFactory<Plain, oru::SimpleObjectFactory> {
 public:
  SlowFactory() {
    g_builds.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST(StaticFactoryConcurrency, FirstUseOnManyThreadsBuildsOnce) {
  std::vector<oru::IObjectFactory*> got(kThreads, nullptr);
  // Starting at -1 keeps a slot that was never written from passing as success.
  std::vector<oru::ResultCode> results(kThreads, -1);
  oru_test::RunTogether(kThreads, [&](int i) {
    // Each thread writes just its own slots, so the vectors need no lock.
    results[i] = oru::GetStaticInstance<oru::AutoObject<SlowFactory>>(&got[i]);
  });
  EXPECT_EQ(g_builds.load(), 1);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(got[i], got[0]) << i;
  }
  // Needed because sixteen null pointers would also be equal to one another.
  ASSERT_NE(got[0], nullptr);
}

TEST(StaticFactoryConcurrency, ModuleHandsOneFactoryToManyThreadsAndCountsTheirObjects) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  stand_in::host::LoadedModule module(oru_test::ProbeModulePath());
  ASSERT_TRUE(module.ok()) << module.error();

  std::vector<oru::IObjectFactory*> got(kThreads, nullptr);
  std::atomic<int> created{0};
  oru_test::RunTogether(kThreads, [&](int i) {
    // Odd and even threads ask for different classes, so two factories are first requested at the
    // same time.
    const oru::clsid_t clsid =
        i % 2 ? oru_test::kTwoInterfacesClsid : oru_test::kSimpleFactoryClsid;
    // A thread that gets no factory stops here and shows up as a total below 16 * 50 = 800.
    if (module.get_factory()(&locator, clsid, &got[i]) != 0) return;
    for (int k = 0; k < 50; ++k) {
      // Released at the end of each pass, so no object is alive when the module is asked about
      // unloading.
      oru::objptr_t<oru_test::IProbeA> object;
      if (got[i]->CreateInstance(&locator, 0, object.put_void()) == 0) created.fetch_add(1);
    }
  });
  // Slots 0 and 1 stand for the two classes; each later slot is compared with the one of its own
  // parity.
  for (int i = 2; i < kThreads; ++i) EXPECT_EQ(got[i], got[i % 2]) << i;
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(created.load(), kThreads * 50);
  EXPECT_EQ(module.can_unload()(), 0);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace
