// Replacing the effective settings provider while other threads read it: no reader ever holds
// or calls a provider that was released, and every provider goes once the last reader lets go.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "tarvik/service_manager/ieffective_settings_provider.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {
namespace {

using tarvik::service_manager::IEffectiveSettingsProvider;

// A provider that knows whether it is still alive when it is called.
class MarkedProvider final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, IEffectiveSettingsProvider> {
 public:
  explicit MarkedProvider(std::atomic<int>* live) : live_(live) { live_->fetch_add(1); }
  ~MarkedProvider() override {
    marker_.store(0);
    live_->fetch_sub(1);
  }
  oru::ResultCode GetEffectiveSettings(const oru::types::wstring_t&,
                                       oru::anydescrptr_holder_t<>&) override {
    return marker_.load() == kAlive ? oru::kResultNoError : oru::kResultUnexpected;
  }

 private:
  static constexpr uint32_t kAlive = 0x4c495645;
  std::atomic<uint32_t> marker_{kAlive};
  std::atomic<int>* live_;
};

TEST(EffectiveSettingsProviderRace, ReadersNeverSeeAReleasedProvider) {
  oru_test::UlmHost host;
  ULMgr_Impl::Self* manager = nullptr;
  ASSERT_EQ(oru::LocatorObjectFactory::CreateObject<ULMgr_Impl>(&manager, &host.locator), 0);
  std::atomic<int> live{0};
  constexpr int kReaders = 8;
  constexpr int kReplacements = 2000;
  std::atomic<bool> stop{false};
  std::atomic<int> stale{0};
  std::atomic<int> seen{0};
  std::latch start(kReaders + 1);
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      oru::types::wstring_t name(u"svc");
      start.arrive_and_wait();
      while (!stop.load()) {
        oru::objptr_t<IEffectiveSettingsProvider> provider;
        EXPECT_EQ(manager->GetEffectiveSettingsProvider(provider.put()), 0);
        if (!provider) continue;
        oru::anydescrptr_holder_t<> settings;
        if (provider->GetEffectiveSettings(name, settings) != oru::kResultNoError) ++stale;
        ++seen;
      }
    });
  }
  start.arrive_and_wait();
  for (int i = 0; i < kReplacements; ++i) {
    oru::objptr_t<IEffectiveSettingsProvider> next(new MarkedProvider(&live));
    // Every few rounds the holder is emptied instead.
    const bool empties = i % 7 == 6;
    EXPECT_EQ(manager->SetEffectiveSettingsProvider(empties ? nullptr : next.get()), 0);
    // Now and then the writer waits for a reader to get through, so that reads and
    // replacements overlap however the threads are scheduled.
    if (i % 100 == 99 && !empties) {
      const int before = seen.load();
      while (seen.load() == before) std::this_thread::yield();
    }
  }
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_EQ(manager->SetEffectiveSettingsProvider(nullptr), 0);
  EXPECT_EQ(live.load(), 0);
  manager->Release();
}

}  // namespace
}  // namespace ulm::detail
