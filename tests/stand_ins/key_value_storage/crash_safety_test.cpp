// A child commits records in a loop and is killed with SIGKILL at random moments; after every
// kill the file must open, hold every record whose commit returned success (byte for byte), and
// pass PRAGMA integrity_check.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/key_value_storage/tools/crash_records.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_seed.h"

namespace {

using namespace std::chrono_literals;
using Child = oru_test::ChildProcess;
using oru_test::Get;

const std::string kChild = oru_test::ModuleDir() + "/kvs_crash_child";

// The highest record of every commit reported by one child, and the highest that updated "last".
struct Round {
  unsigned long first;
  std::optional<unsigned long> committed;
  std::optional<unsigned long> last_transaction;
};

TEST(KeyValueStorageCrashSafety, EveryCommittedRecordSurvivesSigkill) {
  oru_test::TempFolder folder;
  const std::string file = folder.native() + "/crash.kvdb";
  const unsigned seed = oru_test::TestSeed();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  constexpr int kRounds = 8;
  std::vector<Round> rounds;
  for (int r = 0; r < kRounds; ++r) {
    Round round{1000000ul * (r + 1), std::nullopt, std::nullopt};
    {
      Child child(
          {kChild, "write", oru_test::KvsModule::Path(), file, std::to_string(round.first)});
      ASSERT_EQ(child.ReadLine(10s), "ready");
      const bool killed =
          child.KillAfter(std::chrono::milliseconds(random() % 60), [&](const std::string& line) {
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            round.committed = std::stoul(line.substr(10));
          });
      ASSERT_TRUE(killed);
    }
    if (round.committed) {
      for (unsigned long n = round.first; n <= *round.committed;) {
        const auto commit = crash_records::CommitAt(n);
        n += commit.count;
        if (commit.transaction) round.last_transaction = n - 1;
      }
    }
    rounds.push_back(round);

    // The file opens, and holds every record of this and the earlier rounds that was reported.
    {
      oru_test::KvsModule module;
      auto factory = module.CreateFactory(nullptr);
      oru::objptr_t<kvs::KeyValueDatabase> db;
      const std::u16string wide(file.begin(), file.end());
      ASSERT_EQ(factory->OpenPrimary(oru_test::FrameworkPath(wide), db.put()), 0);
      std::set<unsigned long> present;
      for (const auto& name : oru_test::Names(db.get())) {
        std::string data;
        ASSERT_EQ(Get(db.get(), name, &data), 0);
        if (name == crash_records::kLastName) {
          if (round.last_transaction) {
            EXPECT_GE(std::stoul(data), *round.last_transaction);
          }
          EXPECT_EQ(Get(db.get(), crash_records::RecordName(std::stoul(data)), nullptr), 0);
          continue;
        }
        const unsigned long n = std::stoul(name.substr(7));
        EXPECT_EQ(data, crash_records::RecordData(n)) << name;  // whole, whatever its commit
        present.insert(n);
      }
      for (const auto& done : rounds) {
        const auto beyond = present.lower_bound(done.first + 1000000ul);
        const unsigned long highest = beyond == present.begin() ? 0 : *std::prev(beyond);
        for (unsigned long n = done.first; n <= std::max(highest, done.committed.value_or(0));) {
          const auto commit = crash_records::CommitAt(n);
          unsigned long found = 0;
          for (unsigned long i = n; i < n + commit.count; ++i) found += present.count(i);
          if (done.committed && n <= *done.committed) {
            EXPECT_EQ(found, commit.count) << "commit at " << n << " was reported";
          } else {
            EXPECT_TRUE(found == 0 || found == commit.count) << "torn commit at " << n;
          }
          n += commit.count;
        }
      }
    }

    Child check({kChild, "check", file});
    EXPECT_EQ(check.ReadLine(30s), "ok");
    check.Wait();
  }
  unsigned long reported = 0;
  for (const auto& round : rounds) reported += round.committed ? 1 : 0;
  EXPECT_GT(reported, 0u) << "no child committed anything before its kill";
}

}  // namespace
