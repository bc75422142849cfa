// settings_manager_concurrency_test.cpp - the settings manager under callers on several threads
// while the host's threaded timer flushes, and managers destroyed while a flush may be running.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/thread_timer.h"
#include "tests/settings_manager/source/settings_host.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace oru_test {
namespace {

using Holder = oru::anydescrptr_holder_t<>;

class SettingsManagerConcurrency : public ::testing::Test {
 protected:
  SettingsManagerConcurrency() : backend_(oru_test::MakeMemoryBackend()) {
    EXPECT_EQ(backend_->OpenPrimary("settings", &db_), 0);
    timer_ = stand_in::host::ThreadTimer::Create();
    // Takes the place of the manual timer that the host registered itself, so flushes run without
    // the test advancing any clock.
    host_.SetTimer(timer_.get());
  }

  // Members are destroyed from the last to the first: the database goes before the backend that
  // opened it, and the host goes last.
  SettingsHost host_;
  oru::objptr_t<stand_in::host::ThreadTimer> timer_;
  std::unique_ptr<oru_test::KvsBackend> backend_;
  oru::objptr_t<kvs::KeyValueDatabase> db_;
};

TEST_F(SettingsManagerConcurrency, CallersOnManyThreadsWhileTheTimerFlushes) {
  constexpr int kThreads = 4;
  constexpr uint32_t kRounds = 200;
  // A delay of 1 ms makes flushes fall among the calls of the threads.
  auto manager = host_.CreateManager(db_.get(), 1);
  auto provider = SettingsHost::Factory(manager.get());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes a name of its own, Own0 to Own3, so it must read back exactly what it
      // has just set. The single digit allows for ten threads at most.
      const std::u16string own = u"Own" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (uint32_t round = 1; round <= kRounds; ++round) {
        EXPECT_EQ(manager->SetSettings(own.c_str(), View(MakeSettings(round))), 0);
        // The shared name cycles through levels 0 to 6, so the threads keep replacing each other's
        // value; its final value depends on timing and is not checked.
        EXPECT_EQ(manager->SetSettings(u"Shared", View(MakeSettings(round % 7))), 0);
        Holder holder;
        EXPECT_EQ(manager->GetSettings(own.c_str(), &holder), 0);
        EXPECT_EQ(As(holder).level, round);
        Holder none;
        EXPECT_NE(provider->GetFactorySettings(own.c_str(), &none), 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Both references must go before the records are read: the manager's destruction writes what the
  // timer has not yet flushed.
  provider.reset();
  manager.reset();
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceError), std::vector<std::string>{});

  for (int t = 0; t < kThreads; ++t) {
    std::string data;
    ASSERT_EQ(oru_test::Get(db_.get(), "Own" + std::to_string(t) + "/settings", &data), 0);
    EXPECT_EQ(host_.Parse(data), MakeSettings(kRounds)) << t;
  }
}

TEST_F(SettingsManagerConcurrency, AManagerDestroyedWhileItsFlushMayRunIsNeverReachedAfterwards) {
  for (uint32_t round = 1; round <= 100; ++round) {
    // Delays cycle through 1, 2 and 0, and a manager with delay 0 writes nothing. Round 100 has
    // delay 1, so its settings reach the storage; if the loop ended at 99, the record would still
    // hold round 98.
    auto manager = host_.CreateManager(db_.get(), round % 3);
    ASSERT_EQ(manager->SetSettings(u"Svc", View(MakeSettings(round))), 0);
    if (round % 2 == 0) std::this_thread::yield();
    manager.reset();  // the pending run, or the one in progress, must not reach it
  }
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceError), std::vector<std::string>{});
  std::string data;
  ASSERT_EQ(oru_test::Get(db_.get(), "Svc/settings", &data), 0);
  EXPECT_EQ(host_.Parse(data), MakeSettings(100)) << "the last manager's final flush";
}

}  // namespace
}  // namespace oru_test
