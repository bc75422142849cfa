// Collection running beside lookups, weak pointers and the service manager's shutdown: nothing
// deadlocks (a watchdog ends a hung run), every instance made goes exactly once, and an
// instance handed out is never freed under its holder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "tests/support/test_seed.h"
#include "tests/support/watchdog.h"
#include "tests/ulmgr/src/collection_support.h"

namespace ulm::detail {
namespace {

using oru_test::CollectingManager;
using oru_test::IProbeA;

constexpr oru::service_key_t kFirst = 0x61;
constexpr int kServices = 8;

// Services with timeout 0; every other one holds the next.
void AddServices(CollectingManager& host) {
  static const char* const kNames[kServices] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"};
  for (int i = 0; i < kServices; ++i) {
    const oru::service_key_t key = kFirst + static_cast<oru::service_key_t>(i);
    const oru::service_key_t hold = (i % 2 == 0 && i + 1 < kServices) ? key + 1 : 0;
    host.Add({key, kNames[i], 0, hold});
  }
}

using WeakSet = std::vector<oru::objptr_t<oru::IWeakServicePtr>>;

// A thread's own weak pointers, one per service.
WeakSet MakeWeakSet(CollectingManager& host) {
  WeakSet weak;
  for (int i = 0; i < kServices; ++i) {
    weak.push_back(host.Weak(kFirst + static_cast<oru::service_key_t>(i)));
  }
  return weak;
}

int MadeCount(const CollectingManager& host) {
  int made = 0;
  for (const auto& factory : host.factories) made += factory->made.load();
  return made;
}

TEST(ServiceCollectionConcurrency, BesideLookupsAndWeakPointers) {
  const unsigned seed = oru_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  CollectingManager host;
  AddServices(host);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  {
    oru_test::Watchdog watchdog("the run", std::chrono::seconds(45));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(seed + static_cast<unsigned>(t));
        const WeakSet weak = MakeWeakSet(host);
        for (int round = 0; round < 3000; ++round) {
          const int which = static_cast<int>(random() % kServices);
          oru::ResultCode code = 0;
          const oru::objptr_t<IProbeA> held =
              round % 2 ? CollectingManager::Lock(weak[which].get(), &code)
                        : host.Get(kFirst + static_cast<oru::service_key_t>(which));
          // The instance handed out is alive while it is held, whatever the collector does.
          if (!held || held->A() <= 0) ++wrong;
          if (random() % 4 == 0) std::this_thread::yield();
        }
      });
    }
    threads.emplace_back([&] {
      while (!stop.load()) {
        if (host.manager->FreeUnusedServices() != 0) ++wrong;
      }
    });
    threads.emplace_back([&] {
      while (!stop.load()) (void)host.manager->FreeUnusedServicesAggressive();
    });
    for (int t = 0; t < 3; ++t) threads[static_cast<size_t>(t)].join();
    stop.store(true);
    for (size_t t = 3; t < threads.size(); ++t) threads[t].join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(host.manager->FreeUnusedServicesAggressive(), 0);
  const int made = MadeCount(host);
  EXPECT_EQ(static_cast<int>(host.log.Names().size()), made) << "each one freed, once";
  host.Destroy();
  EXPECT_EQ(static_cast<int>(host.log.Names().size()), made);
}

TEST(ServiceCollectionConcurrency, BesideTheShutdown) {
  const unsigned seed = oru_test::TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  CollectingManager host;
  AddServices(host);
  std::atomic<int> unlinked{0};
  std::atomic<int> closed{0};
  std::atomic<int> started{0};  // threads through their first call
  {
    oru_test::Watchdog watchdog("the run", std::chrono::seconds(45));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 random(seed + static_cast<unsigned>(t));
        const WeakSet weak = MakeWeakSet(host);
        // Until the manager is gone for this pointer: from then on every Lock says so.
        for (bool first = true;; first = false) {
          oru::ResultCode code = 0;
          const auto held = CollectingManager::Lock(weak[random() % kServices].get(), &code);
          if (first) ++started;
          if (code == oru::kResultInvalidState) {
            ++unlinked;
            return;
          }
        }
      });
    }
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&] {
        for (bool first = true;; first = false) {
          const oru::ResultCode code = host.manager->FreeUnusedServices();
          if (first) ++started;
          if (code != 0) break;
        }
        ++closed;
      });
    }
    // The shutdown comes once every thread is in, so that they overlap however threads are
    // scheduled.
    while (started.load() < static_cast<int>(threads.size())) std::this_thread::yield();
    EXPECT_EQ(host.manager->Shutdown(), 0);
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(unlinked.load(), 3);
  EXPECT_EQ(closed.load(), 2);
  const int made = MadeCount(host);
  host.Destroy();
  EXPECT_EQ(static_cast<int>(host.log.Names().size()), made) << "each one freed, once";
}

}  // namespace
}  // namespace ulm::detail
