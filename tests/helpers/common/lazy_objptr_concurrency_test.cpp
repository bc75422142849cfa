#include <gtest/gtest.h>

#include <atomic>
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

// Counts its live instances, and answers A only while it lives: a reader that reached a
// released object would read the cleared marker (and AddressSanitizer would see it).
class Tracked final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  explicit Tracked(std::atomic<int>& live) : live_(live) { ++live_; }
  ~Tracked() override {
    marker_ = 0;
    --live_;
  }
  int A() override { return marker_; }

 private:
  std::atomic<int>& live_;
  std::atomic<int> marker_{7};
};

// Readers keep asking while the owner swaps objects in and finally detaches: every reader's
// object is alive while it holds it, and every object is released exactly once.
TEST(LazyObjptrRace, DetachAndReplaceNeverReleaseAnObjectThatAReaderTakes) {
  std::atomic<int> live{0};
  {
    oru::objptr_t<Tracked> first(new Tracked(live));
    oru_test::CountingLocator locator(IProbeA::kIid, first.get());
    lazy_objptr<IProbeA> lazy(&locator);
    first.reset();  // the locator keeps it until the holder resolves it
    constexpr int kReaders = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> bad_answers{0};
    std::latch start(kReaders + 1);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
      readers.emplace_back([&] {
        start.arrive_and_wait();
        while (!stop.load()) {
          oru::objptr_t<IProbeA> object = lazy.Get();
          if (object && object->A() != 7) ++bad_answers;
        }
      });
    }
    start.arrive_and_wait();
    for (int round = 0; round < 2000; ++round) {
      oru::objptr_t<Tracked> next(new Tracked(live));
      lazy.Replace(next.get());
    }
    oru::objptr_t<IProbeA> last = lazy.Detach();
    EXPECT_TRUE(last);
    last.reset();
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad_answers.load(), 0);
    EXPECT_FALSE(lazy.Get());
  }
  EXPECT_EQ(live.load(), 0);
}

}  // namespace
}  // namespace tarvik::helpers
