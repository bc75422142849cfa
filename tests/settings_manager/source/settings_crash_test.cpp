// settings_crash_test.cpp - a child host flushes the settings of many services, one whole
// generation per transaction, and is killed with SIGKILL at random moments. After every kill the
// file opens and every service holds the settings of one and the same flush: the last one the
// child reported, or the one it committed and had no time to report; never a mix, never a torn
// record. ORU_SETTINGS_CRASH_ROUNDS sets the number of kills (200 by default).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "tests/settings_manager/crash_child/crash_settings.h"
#include "tests/settings_manager/source/settings_host.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_seed.h"

namespace oru_test {
namespace {

using namespace std::chrono_literals;
using crash_settings::CrashSettings;

constexpr uint32_t kServices = 40;
constexpr int kMaxKillDelayMs = 40;

int Rounds() {
  const char* rounds = std::getenv("ORU_SETTINGS_CRASH_ROUNDS");
  return rounds ? std::atoi(rounds) : 200;
}

// The generation that every service holds in the file, or 0 when no flush was ever committed;
// fails the test when the services disagree or a record is not whole.
uint32_t GenerationInFile(SettingsHost& host, kvs::IKeyValueStorageFactory* storage,
                          const std::string& file) {
  oru::objptr_t<kvs::KeyValueDatabase> db;
  const std::u16string wide(file.begin(), file.end());
  EXPECT_EQ(storage->OpenPrimary(oru_test::FrameworkPath(wide), db.put()), 0) << "opens";
  if (!db) return 0;
  auto manager = host.CreateManager(db.get(), 0);
  std::optional<uint32_t> found;
  uint32_t absent = 0;
  for (uint32_t service = 0; service < kServices; ++service) {
    const std::u16string name = crash_settings::ServiceName(service);
    oru::anydescrptr_holder_t<> holder;
    const oru::ResultCode got =
        manager->GetSettings(oru::types::wstring_t(name.data(), name.size()), &holder);
    if (got == tarvik::helpers::SettingsManagerSettingsNotFound) {
      ++absent;
      continue;
    }
    EXPECT_EQ(got, 0) << "service " << service;
    if (got != 0) return 0;
    EXPECT_EQ(holder.descriptor(), oru::DescriptorOf<CrashSettings>());
    const auto generation =
        crash_settings::GenerationOf(*static_cast<CrashSettings*>(holder.object()), service);
    EXPECT_TRUE(generation) << "service " << service << " holds torn settings";
    if (!generation) return 0;
    if (found) {
      EXPECT_EQ(*generation, *found) << "service " << service << " is of another flush";
    }
    found = generation;
  }
  EXPECT_TRUE(absent == 0 || absent == kServices) << absent << " services have no settings";
  return found.value_or(0);
}

TEST(SettingsCrashSafety, EveryServiceHoldsOneWholeFlushAfterSigkill) {
  const std::string child = oru_test::ModuleDir() + "/settings_crash_child";
  const std::string integrity = oru_test::ModuleDir() + "/kvs_crash_child";
  const std::string zt_service = oru_test::ModuleDir() + "/zt_service.dll";
  oru_test::TempFolder folder;
  const std::string file = folder.native() + "/settings.kvdb";
  const unsigned seed = oru_test::TestSeed();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  SettingsHost host;
  host.AddDescriptor(oru::DescriptorOf<CrashSettings>());
  oru_test::KvsModule module;
  auto storage = module.CreateFactory(nullptr);

  uint32_t in_file = 0;
  int kills = 0, mid_run = 0;
  const int rounds = Rounds();
  for (int round = 0; round < rounds && !::testing::Test::HasFailure(); ++round) {
    std::optional<uint32_t> reported;
    {
      oru_test::ChildProcess process({child, zt_service, oru_test::KvsModule::Path(),
                                      oru_test::ServiceLayerModulePath(), file,
                                      std::to_string(kServices), std::to_string(in_file + 1)});
      ASSERT_EQ(process.ReadLine(10s), "ready");
      const bool killed = process.KillAfter(
          std::chrono::milliseconds(random() % kMaxKillDelayMs), [&](const std::string& line) {
            ASSERT_EQ(line.rfind("flushed ", 0), 0u) << line;
            reported = static_cast<uint32_t>(std::stoul(line.substr(8)));
          });
      ASSERT_TRUE(killed);
      ++kills;
    }
    const uint32_t last = reported.value_or(in_file);
    const uint32_t now = GenerationInFile(host, storage.get(), file);
    EXPECT_TRUE(now == last || now == last + 1)
        << "round " << round << ": the file holds flush " << now << " after flush " << last;
    mid_run += now == last + 1;
    in_file = now;
    if (round % 10 == 9) {
      oru_test::ChildProcess check({integrity, "check", file});
      EXPECT_EQ(check.ReadLine(30s), "ok");
      check.Wait();
    }
  }
  EXPECT_EQ(kills, rounds);
  EXPECT_GT(in_file, 0u) << "no child committed a flush before its kill";
  std::printf("settings crash test: %d kills, %d between a commit and its report, flush %u last\n",
              kills, mid_run, in_file);
}

}  // namespace
}  // namespace oru_test
