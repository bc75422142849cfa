#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "helpers/common/lazy_objptr.h"
#include "oru/simple_object_base.h"
#include "tests/support/counting_locator.h"
#include "tests/support/probe_interfaces.h"

namespace tarvik::helpers {
namespace {

using oru_test::IProbeA;

class Probe final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  int A() override { return 7; }
};

// Many threads ask at once for the first time: the locator is asked once, everyone gets the
// same object and may use it (the publication is what ThreadSanitizer checks).
TEST(LazyObjptrRace, TheFirstUseResolvesOnce) {
  for (int round = 0; round < 50; ++round) {
    oru::objptr_t<Probe> probe(new Probe);
    oru_test::CountingLocator locator(IProbeA::kIid, probe.get());
    lazy_objptr<IProbeA> lazy(&locator);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<IProbeA*> seen(kThreads, nullptr);
    std::vector<int> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        oru::objptr_t<IProbeA> object = lazy.Get();
        seen[t] = object.get();
        answers[t] = object ? object->A() : 0;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(locator.Requests(), 1);
    EXPECT_EQ(locator.Holders(), 0u);
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[t], seen[0]);
      EXPECT_EQ(answers[t], 7);
    }
  }
}

}  // namespace
}  // namespace tarvik::helpers
