// A product killed with SIGKILL in the middle of an update starts again cleanly on what its
// update category's storage holds, and loads a whole shadow copy of that module, never a part.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "oru/result.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_seed.h"
#include "tests/ulmgr/src/update_product.h"

namespace oru_test {
namespace {

// Runs eight rounds, each in a new folder prepared with version 1: a child process works on the
// folder and is killed after a random delay, then a new product starts on the same folder. The
// category's file is read after that start to learn which build the storage holds, and the
// service's version and the single loaded shadow copy are compared with it.
TEST(UpdateCrash, AKilledUpdateStartsAgainOnWhatTheStorageHolds) {
  const std::string child = ModuleDir() + "/update_crash_child";
  const std::string v1 = FileBytes(UpdateServicePath("v1"));
  const std::string v2 = FileBytes(UpdateServicePath("v2"));
  ASSERT_FALSE(v1.empty());
  ASSERT_NE(v1, v2);
  std::mt19937 random(TestSeed());
  std::uniform_int_distribution<int> delay_ms(5, 250);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    {
      // The inner block ends this product before the child opens the same folder.
      UpdateProduct prepare(folder.native(), false);
      prepare.Prepare("v1");
    }
    int updates = 0;
    std::string error;
    {
      ChildProcess process({child, folder.native()});
      // The delay starts only once the child has said it is ready, so its start-up time does not
      // use it up.
      const auto ready = process.ReadLine(std::chrono::seconds(20));
      ASSERT_TRUE(ready.has_value());
      ASSERT_EQ(*ready, "ready");
      const bool killed = process.KillAfter(std::chrono::milliseconds(delay_ms(random)),
                                            [&](const std::string& line) {
                                              if (line.rfind("updated ", 0) == 0) ++updates;
                                              if (line.rfind("error", 0) == 0) error = line;
                                            });
      EXPECT_TRUE(killed);
    }
    EXPECT_TRUE(error.empty()) << error;

    UpdateProduct restart(folder.native());
    ASSERT_EQ(restart.Start(), 0);
    const std::string held = FileBytes(restart.CategoryFile("update_service.dll"));
    ASSERT_TRUE(held == v1 || held == v2) << "the installer always leaves a whole file";
    // Both builds are valid outcomes, since the kill may come before or after the file was
    // replaced; the version served must match the one found.
    const uint32_t expected = held == v1 ? 1 : 2;
    EXPECT_EQ(restart.VersionOf(update_service::kFullKey), expected) << updates << " updates";
    const auto loaded = restart.LoadedShadowFiles();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(FileBytes(restart.Native("cache/" + loaded.front())) == held)
        << loaded.front() << " is a whole copy of the storage's module";
  }
}

}  // namespace
}  // namespace oru_test
