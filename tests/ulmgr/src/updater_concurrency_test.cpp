// Update runs while other threads look services up, create them again and collect them: every
// caller gets a working instance of v1 or v2, never a freed one, and every run commits.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/catch_all.h"
#include "tests/ulmgr/src/updater_host.h"
#include "ulmgr/src/service_garbage_collector.h"

namespace oru_test {
namespace {

using namespace update_service;

constexpr int kReaders = 4;
constexpr int kRuns = 40;

TEST(UpdaterConcurrency, LookupsAndCollectionDuringUpdatesSeeV1OrV2) {
  UpdaterHost host;
  const Records records = UpdaterHost::FullAndPlain();
  host.RegisterAndStart(records);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> lookups{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&, t] {
      const oru::service_key_t key = t % 2 == 0 ? kFullKey : kPlainKey;
      while (!stop.load()) {
        oru::objptr_t<IUpdateProbe> probe;
        try {
          if (!host.database->GetService(IUpdateProbe::kIid, key, probe.put_void())) ++bad;
        } catch (...) {
          (void)oru::ManageExceptionSilently();
          ++bad;
        }
        if (!probe) continue;
        const uint32_t version = probe->Version();
        if ((version != 1 && version != 2) || probe->Serial() == 0) ++bad;
        ++lookups;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) ulm::detail::ServiceGarbageCollector::Run(*host.database, false);
  });

  // The runs start once the readers are in, so that they overlap however threads are scheduled.
  while (lookups.load() == 0 && bad.load() == 0) std::this_thread::yield();
  for (int run = 0; run < kRuns; ++run) {
    const RunResult result = host.Update(UpdaterHost::InBuild(records, run % 2 == 0 ? "v2" : "v1"));
    EXPECT_FALSE(result.thrown.thrown) << result.thrown.what;
  }
  stop.store(true);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(host.Pins(kFullKey), 0);
  EXPECT_EQ(host.Pins(kPlainKey), 0);
  // The last run brought v1 back.
  host.Start(kFullKey);
  EXPECT_EQ(host.VersionOf(kFullKey), 1u);
}

}  // namespace
}  // namespace oru_test
