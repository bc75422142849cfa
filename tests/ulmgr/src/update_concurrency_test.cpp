// Updates on several threads at once, lookups beside them, and Shutdown while updates still
// come: runs are serialised, every lookup sees a whole version, and an update after Shutdown is
// refused. A watchdog ends the test when a thread hangs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "tests/support/watchdog.h"
#include "tests/ulmgr/src/update_product.h"

namespace oru_test {
namespace {

using update_service::IUpdateProbe;
using update_service::kFullKey;

TEST(UpdateConcurrency, UpdatesLookupsAndShutdownAtOnce) {
  Watchdog watchdog("the update threads", std::chrono::seconds(50));
  UpdateProduct product;
  product.Prepare("v1");
  ASSERT_EQ(product.Start(), 0);
  auto weak = product.WeakProbe(kFullKey);
  ASSERT_TRUE(weak);

  constexpr int kRounds = 8;
  std::atomic<int> failures{0};
  std::atomic<bool> updating{true};
  std::vector<std::thread> updaters;
  for (const char* build : {"v2", "v1"}) {
    updaters.emplace_back([&, build] {
      for (int i = 0; i < kRounds; ++i) {
        product.Install(build);
        if (product.ReportChange({kUpdateModuleFile}) != 0) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (updating.load()) {
      const uint32_t version = product.VersionOf(kFullKey);
      if (version != 1 && version != 2) ++failures;
      oru::objptr_t<IUpdateProbe> locked;
      if (weak->Lock(locked.put_void()) != 0 || !locked) ++failures;
      if (locked && locked->Version() != 1 && locked->Version() != 2) ++failures;
    }
  });
  for (auto& thread : updaters) thread.join();
  updating = false;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  weak.reset();

  // The last update read what the storage holds now.
  product.Install("v2");
  ASSERT_EQ(product.ReportChange({kUpdateModuleFile}), 0);
  EXPECT_EQ(product.VersionOf(kFullKey), 2u);

  // Shutdown while another thread keeps updating: the run in progress ends first, the later
  // ones are refused with 0x8000006a.
  std::atomic<bool> refused{false};
  std::atomic<int> unexpected{0};
  std::thread late([&] {
    while (!refused.load()) {
      const oru::ResultCode code = product.ReportChange({kUpdateModuleFile});
      if (code == oru::kResultInvalidState) {
        refused = true;
      } else if (code != 0) {
        ++unexpected;
        refused = true;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(product.manager()->Shutdown(), 0);
  late.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace oru_test
