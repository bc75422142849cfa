// Service creation from many threads at once: a singleton is made once, under its category's
// lock too, and pins from every thread add up.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "tests/support/run_together.h"
#include "tests/ulmgr/src/creation_support.h"

namespace ulm::detail {
namespace {

using oru_test::IProbeA;
using oru_test::MakeRecord;

constexpr int kThreads = 16;

TEST(CreationConcurrency, SixteenThreadsAskingForOneSingletonMakeItOnce) {
  oru_test::Script script;
  oru_test::CreationHost host;
  const oru::objptr_t<oru_test::ScriptedFactory> factory(new oru_test::ScriptedFactory(&script));
  host.AddFactoryService(0x61, 0x7e5c0e01, factory.get(), u"shared");
  std::vector<IProbeA*> seen(kThreads, nullptr);
  oru_test::RunTogether(kThreads, [&](int t) {
    oru::objptr_t<IProbeA> probe = host.Get<IProbeA>(0x61);
    // The pointer outlives its reference and is kept just for comparing: the database holds the
    // singleton, so every thread should see the same address.
    seen[t] = probe.get();
  });
  EXPECT_EQ(script.made.load(), 1);
  EXPECT_EQ(factory->calls.load(), 1);
  for (IProbeA* probe : seen) EXPECT_EQ(probe, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

TEST(CreationConcurrency, SingletonsOfOneCategoryAreEachMadeOnceUnderItsLock) {
  oru_test::Script script;
  oru_test::CreationHost host;
  host.host.AddNamedLocks();
  const oru::objptr_t<oru_test::ScriptedHandler> handler(
      new oru_test::ScriptedHandler(&script, &host.host.locator));
  // Both services share the category "bases" but have their own keys and classes, 0x7e5c0e71 and
  // 0x7e5c0e72, so it is the category lock that has to keep their creations apart.
  for (oru::service_key_t key : {0x71u, 0x72u}) {
    host.AddRecord(MakeRecord(key, 0x7e5c0e00 + key, u"categorized", u"/nowhere/m.dll",
                              {IProbeA::kIid}, u"bases"));
    host.database.SetHandler(key, handler.get());
  }
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  script.hook = [&](const std::string& event, oru::IServiceLocator*) {
    if (event != "created") return;
    // A count above 1 means two constructions are running at the same moment; the yield before the
    // decrement widens the window in which an overlap would show.
    if (++inside > 1) ++overlaps;
    std::this_thread::yield();
    --inside;
  };
  // Each thread asks for one service and pins the other: odd threads get 0x71 and pin 0x72, even
  // ones the reverse. That gives 8 pins on each, 16 in all, whichever call creates the instance.
  oru_test::RunTogether(kThreads, [&](int t) {
    EXPECT_TRUE(host.Get<IProbeA>(t % 2 ? 0x71 : 0x72));
    host.database.LockService(t % 2 ? 0x72 : 0x71);
  });
  EXPECT_EQ(script.made.load(), 2);
  EXPECT_EQ(overlaps.load(), 0) << "two creations of one category never ran together";
  EXPECT_EQ(host.Pins(0x71) + host.Pins(0x72), kThreads);
  oru_test::RunTogether(kThreads, [&](int t) { host.database.UnlockService(t % 2 ? 0x72 : 0x71); });
  EXPECT_EQ(host.Pins(0x71) + host.Pins(0x72), 0);
}

}  // namespace
}  // namespace ulm::detail
