// The collection of unused services: the timeout rules with a clock that moves only when told,
// held, pinned and busy entries, chains freed in one pass, retired entries, idle times across
// the wrap of a 32-bit millisecond counter, and the leak report of the final pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "platform/virtual_memory.h"
#include "tests/ulmgr/src/collection_support.h"
#include "ulmgr/src/service_garbage_collector.h"

namespace ulm::detail {
namespace {

using oru_test::CollectionHost;
using oru_test::IProbeA;
using oru_test::ServiceSpec;
using Names = std::vector<std::string>;

constexpr oru::service_key_t kKey = 0x61;

// A service made and let go at the clock's current time.
void MakeIdle(CollectionHost& host, oru::service_key_t key) {
  ASSERT_TRUE(host.Get(key)) << key;
}

struct TimeoutCase {
  int32_t timeout;
  uint64_t idle_seconds;
  bool aggressive;
  bool freed;
};

constexpr TimeoutCase kTimeouts[] = {
    {0, 0, false, true},         // 0: the next pass
    {-1, 0, false, false},       // -1: never in a normal pass
    {-1, 100000, false, false},  //
    {-1, 0, true, true},         // ... but an aggressive one
    {5, 4, false, false},        // n: not before n seconds
    {5, 5, false, true},         //
    {5, 6, false, true},         //
    {5, 0, true, true},          // aggressive: whatever the idle time
    {3600, 3599, false, false},  //
    {-2, 0, false, true},        // below -1: no idle time is shorter
};

TEST(ServiceCollection, TimeoutTable) {
  for (const TimeoutCase& c : kTimeouts) {
    CollectionHost host;
    host.Add({kKey, "timed", c.timeout});
    MakeIdle(host, kKey);
    host.Advance(c.idle_seconds);
    host.Run(c.aggressive);
    EXPECT_EQ(!host.base.HasLive(kKey), c.freed)
        << "timeout " << c.timeout << " idle " << c.idle_seconds << " aggressive " << c.aggressive;
    EXPECT_EQ(host.log.Names().size(), c.freed ? 1u : 0u);
  }
}

TEST(ServiceCollection, ALookupRefreshesTheIdleTime) {
  CollectionHost host;
  host.Add({kKey, "timed", 10});
  MakeIdle(host, kKey);
  host.Advance(8);
  MakeIdle(host, kKey);  // found running: its last access is now
  host.Advance(8);
  host.Run();
  EXPECT_TRUE(host.base.HasLive(kKey));
  host.Advance(2);
  host.Run();
  EXPECT_FALSE(host.base.HasLive(kKey));
  EXPECT_EQ(host.base.Texts(oru::kTraceParameter).back(),
            "Deleting unused service {service 'timed', {servicekey:0x00000061}}");
}

// The original counter is GetTickCount, milliseconds in 32 bits: it wraps after 4,294,967 s.
TEST(ServiceCollection, IdleTimesHoldAcrossThe32BitMillisecondWrap) {
  CollectionHost host;
  host.Add({kKey, "timed", 5});
  constexpr uint64_t kWrapTicks = (uint64_t{1} << 32) * 10'000;  // 2^32 ms in 100-ns units
  host.ticks.Advance(kWrapTicks - oru_test::ManualTicks::kStart -
                     3 * oru_test::ManualTicks::kPerSecond);
  MakeIdle(host, kKey);  // 3 s before the wrap
  host.Advance(4);       // 1 s after it: idle 4 s
  host.Run();
  EXPECT_TRUE(host.base.HasLive(kKey));
  host.Advance(1);
  host.Run();
  EXPECT_FALSE(host.base.HasLive(kKey));
}

TEST(ServiceCollection, HeldAndPinnedInstancesStay) {
  CollectionHost host;
  host.Add({0x61, "held"});
  host.Add({0x62, "pinned"});
  const oru::objptr_t<IProbeA> held = host.Get(0x61);
  host.base.database.LockService(0x62);
  host.Run();
  host.Run(true);
  EXPECT_TRUE(host.base.HasLive(0x61));
  EXPECT_TRUE(host.base.HasLive(0x62));
  host.base.database.UnlockService(0x62);
  host.Run();
  EXPECT_FALSE(host.base.HasLive(0x62));
  EXPECT_TRUE(host.base.HasLive(0x61));
}

// A scan frees one instance; the scans go on until one frees nothing, so a chain goes in one
// pass whichever way it points.
TEST(ServiceCollection, AChainGoesInOnePass) {
  struct Chain {
    std::vector<ServiceSpec> specs;
    std::vector<oru::service_key_t> asked;
    Names order;
  };
  const Chain chains[] = {
      // The first holds the second: the second is free once the first has gone.
      {{{0x61, "first", 0, 0x62}, {0x62, "second"}}, {0x61}, {"first", "second"}},
      // The second holds the first: the first is passed by, then freed by the next scan.
      {{{0x61, "first"}, {0x62, "second", 0, 0x61}}, {0x62}, {"second", "first"}},
      // Three in a row, held from the back, with an unused one before them.
      {{{0x60, "unused"}, {0x61, "a"}, {0x62, "b", 0, 0x61}, {0x63, "c", 0, 0x62}},
       {0x60, 0x63},
       {"unused", "c", "b", "a"}},
  };
  for (const Chain& chain : chains) {
    CollectionHost host;
    for (const ServiceSpec& spec : chain.specs) host.Add(spec);
    for (const oru::service_key_t key : chain.asked) MakeIdle(host, key);
    host.Run();
    EXPECT_EQ(host.log.Names(), chain.order);
    for (const ServiceSpec& spec : chain.specs) EXPECT_FALSE(host.base.HasLive(spec.key));
  }
}

// A service that asks, as it goes, for one that the scan had passed by for having no
// instance: the next scan starts afresh and frees the new instance in the same pass.
TEST(ServiceCollection, AnInstanceMadeDuringThePassIsFreedByIt) {
  CollectionHost host;
  host.Add({0x61, "asked"});
  host.Add({0x62, "asking", 0, 0, 0, 0x61});
  MakeIdle(host, 0x62);
  host.Run();
  EXPECT_EQ(host.log.Names(), (Names{"asking", "asked"}));
  EXPECT_FALSE(host.base.HasLive(0x61));
}

TEST(ServiceCollection, AServiceWithTimeoutMinusOneKeepsWhatItHolds) {
  CollectionHost host;
  host.Add({0x61, "kept", -1, 0x62});
  host.Add({0x62, "dependency"});
  MakeIdle(host, 0x61);
  host.Run();
  EXPECT_TRUE(host.base.HasLive(0x61));
  EXPECT_TRUE(host.base.HasLive(0x62));
  host.Run(true);
  EXPECT_EQ(host.log.Names(), (Names{"kept", "dependency"}));
}

TEST(ServiceCollection, ABusyEntryIsSkippedAndTriedByTheNextPass) {
  CollectionHost host;
  host.Add({0x61, "busy"});
  host.Add({0x62, "free"});
  MakeIdle(host, 0x61);
  MakeIdle(host, 0x62);
  const EntryRef busy = host.base.database.Services().FindByKey(0x61);
  std::promise<void> entered;
  std::promise<void> leave;
  std::thread holder([&] {
    busy->CollectionLock().Enter();  // as an update's commit does
    entered.set_value();
    leave.get_future().wait();
    busy->CollectionLock().Leave();
  });
  entered.get_future().wait();
  host.Run();
  EXPECT_TRUE(host.base.HasLive(0x61));
  EXPECT_FALSE(host.base.HasLive(0x62));
  leave.set_value();
  holder.join();
  host.Run();
  EXPECT_FALSE(host.base.HasLive(0x61));
}

TEST(ServiceCollection, RetiredEntriesGoWhateverTheirTimeoutAndLeaveTheGarbageList) {
  oru_test::ShutdownProbe::Log log;  // outlives the host, whose end shuts the instances down
  CollectionHost host;
  ServiceEntry::Description description;
  description.name = u"retired";
  description.timeout = -1;
  const EntryRef retired(new ServiceEntry(0x70, std::move(description), nullptr));
  oru::objptr_t<oru_test::ShutdownProbe> instance(new oru_test::ShutdownProbe(1, &log));
  oru_test::MakeLive(*retired.get(), instance->AsShutdown());
  (void)host.base.database.RetireEntry(*retired.get());
  const EntryRef held(new ServiceEntry(0x71, {}, nullptr));
  const oru::objptr_t<oru_test::ShutdownProbe> kept(new oru_test::ShutdownProbe(2, &log));
  oru_test::MakeLive(*held.get(), kept->AsShutdown());
  (void)host.base.database.RetireEntry(*held.get());

  host.Run();  // the test's reference holds the first one still
  EXPECT_EQ(host.base.database.CopyGarbage().size(), 2u);
  instance.reset();
  host.Run();
  {
    oru::lock_traits::ReadGuard guard(retired->Lock());
    EXPECT_EQ(retired->LiveUnlocked(), nullptr);
  }
  const EntryRefs garbage = host.base.database.CopyGarbage();
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(garbage.front().get(), held.get());
}

// The final pass of the database's finalization: every entry still held is traced, and its
// records stay in memory with their labels.
TEST(ServiceCollection, TheFinalPassReportsWhatIsStillHeld) {
  oru_test::Script script;  // outlives the host: the database's end destroys what stays held
  CollectionHost host;
  const oru::objptr_t<oru_test::ScriptedHandler> handler(
      new oru_test::ScriptedHandler(&script, &host.base.host.locator));
  host.base.AddRecord(oru_test::MakeRecord(0x61, 0x7e5c2061, u"configured",
                                           u"/nowhere/lib/absent.dll", {IProbeA::kIid}));
  host.base.database.SetHandler(0x61, handler.get());
  host.Add({0x62, "free", -1});
  host.Add({0x63, "pinned", -1});
  const oru::objptr_t<IProbeA> held = host.Get(0x61);
  const oru::objptr_t<IProbeA> second = host.Get(0x61);
  MakeIdle(host, 0x62);
  host.base.database.LockService(0x63);

  host.base.database.Finalize();
  EXPECT_EQ(host.log.Names(), (Names{"free"}));
  const std::vector<std::string> warnings = host.base.Texts(oru::kTraceWarning);
  const auto has = [&](const std::string& text) {
    return std::find(warnings.begin(), warnings.end(), text) != warnings.end();
  };
  EXPECT_TRUE(has("Service {service 'configured', {servicekey:0x00000061}} leaking (garbage)"));
  EXPECT_TRUE(has("Service {service 'pinned', {servicekey:0x00000063}} leaking (garbage)"));
  size_t leaking_at = 0;
  for (const std::string& text : warnings) {
    if (text.starts_with("Service (service_garbage) {service 'configured', "
                         "{servicekey:0x00000061}} leaking at 0x")) {
      EXPECT_TRUE(text.ends_with(", 2 references left")) << text;
      ++leaking_at;
    }
    if (text.starts_with("Service (service_garbage) {service 'pinned'")) {
      EXPECT_TRUE(text.ends_with(", 0 references left")) << text;
      ++leaking_at;
    }
  }
  EXPECT_EQ(leaking_at, 2u);
  EXPECT_FALSE(has("Service {service 'free', {servicekey:0x00000062}} leaking (garbage)"));

  // The report again, for its copy: the entries are still in the garbage list.
  const std::span<const LeakRecord> records =
      ServiceGarbageCollector::FinalPass(host.base.database);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, LeakRecord::kInstance);
  EXPECT_STREQ(records[0].module, "absent.dll");
  EXPECT_STREQ(records[0].service_name, "configured");
  EXPECT_EQ(records[0].references_left, 2u);
  EXPECT_NE(records[0].instance, nullptr);
  EXPECT_EQ(records[1].kind, LeakRecord::kEntry);
  EXPECT_STREQ(records[1].module, "absent.dll");
  EXPECT_EQ(records[1].instance, nullptr);
  EXPECT_EQ(records[1].references_left, 0u);
  EXPECT_EQ(records[2].kind, LeakRecord::kInstance);
  EXPECT_STREQ(records[2].module, "");
  EXPECT_STREQ(records[2].service_name, "pinned");
  EXPECT_EQ(records[3].kind, LeakRecord::kEntry);
  for (const LeakRecord& record : records) {
    const uint32_t* label = record.label.LabelWords();
    EXPECT_EQ(label[0], 0x4c45414bu);
    EXPECT_EQ(label[1], 0x554c4d5fu);
  }

  platform::FailVirtualAlloc(true);
  EXPECT_TRUE(ServiceGarbageCollector::FinalPass(host.base.database).empty());
  platform::FailVirtualAlloc(false);
}

// The final pass lets every personal locator drop the persistent storage it caches, so that a
// service still held at the end does not keep its storage and locator in a cycle.
TEST(ServiceCollection, TheFinalPassDropsTheCachedPersistentStorage) {
  CollectionHost host;
  {
    oru_test::PersistentFixture persistent(host.base.host, false);
    host.base.locator.SetPersistentManager(persistent.manager.get());
    host.Add({0x61, "stored", 0, 0, 0, 0, true});
    oru::objptr_t<IProbeA> held = host.Get(0x61);
    ASSERT_TRUE(held);
    oru::objptr_t<oru_test::IProbeB> probe;
    ASSERT_EQ(held->QueryInterface(oru_test::IProbeB::kIid, probe.put_void()), 0);
    const int before = probe->B();  // the service's and the locator's cache
    host.base.database.Finalize();
    EXPECT_EQ(probe->B(), before - 1);
    probe.reset();
    held.reset();
    (void)ServiceGarbageCollector::FinalPass(host.base.database);  // now it goes
    EXPECT_EQ(host.log.Names(), Names{"stored"});
    host.base.locator.SetPersistentManager(nullptr);
  }
}

TEST(LeakRecords, LayoutAndTexts) {
  static_assert(offsetof(LeakRecord, kind) == 8);
  static_assert(offsetof(LeakRecord, module) == 12);
  static_assert(offsetof(LeakRecord, service_name) == 76);
  static_assert(offsetof(LeakRecord, instance) % alignof(const void*) == 0);
  const std::u16string long_name(100, u'n');
  const LeakRecord record(LeakRecord::kEntry, oru::types::wstring_t(u"\u00e9t\u00e9.dll"),
                          oru::types::wstring_t(long_name.c_str()));
  EXPECT_STREQ(record.module, "\xc3\xa9t\xc3\xa9.dll");
  EXPECT_EQ(std::strlen(record.service_name), 63u);
  EXPECT_EQ(record.reserved, 0u);
}

}  // namespace
}  // namespace ulm::detail
