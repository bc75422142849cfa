// Module entries used from many threads at once: one entry's library loaded and released under
// its usage lock, entries of one module making one shadow copy, and modules of one file name in
// several folders copying and cleaning up in the shadow folder side by side.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "oru/sync/scoped_critical_section.h"
#include "tests/support/run_together.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "ulmgr/src/module_entry.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {
namespace {

using oru_test::Acquire;
using Slot = std::unique_ptr<ModuleUsage>;

constexpr int kThreads = 8;

TEST(ModuleEntryConcurrency, OneEntryIsLoadedUnderItsUsageLock) {
  oru_test::ShadowHost host;
  const ModuleLoadRequest request = host.Request(host.CopyModule("bare_module", "m.dll"), true);
  std::atomic<int> failures{0};
  oru_test::RunTogether(kThreads, [&](int) {
    for (int round = 0; round < 100; ++round) {
      Slot slot;
      Acquire(request, slot);
      {
        oru::ScopedCriticalSection lock(request.entry->UsageLock());
        if (!request.entry->FactoryEntryUnlocked()) failures.fetch_add(1);
      }
      ModuleEntry::ReleaseUsage(slot);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  oru::ScopedCriticalSection lock(request.entry->UsageLock());
  EXPECT_EQ(request.entry->UsageCountUnlocked(), 0u);
  EXPECT_FALSE(request.entry->IsLoadedUnlocked());
  EXPECT_EQ(host.ShadowFiles().size(), 1u);
}

TEST(ModuleEntryConcurrency, EntriesOfOneModuleMakeOneCopy) {
  oru_test::ShadowHost host;
  const std::u16string source = host.CopyModule("probe_module", "m.dll");
  std::vector<ModuleLoadRequest> requests;
  for (int i = 0; i < kThreads; ++i) requests.push_back(host.Request(source, true));
  std::vector<Slot> slots(kThreads);
  oru_test::RunTogether(kThreads, [&](int i) { Acquire(requests[i], slots[i]); });
  EXPECT_EQ(host.ShadowFiles().size(), 1u) << "one copy, no temporary file left";
  for (Slot& slot : slots) {
    EXPECT_TRUE(slot);
    ModuleEntry::ReleaseUsage(slot);
  }
}

// Each folder's m.dll differs; every new copy deletes the others' copies that are not loaded,
// also one made a moment ago and not yet loaded (whose load then makes it again). Copies and
// clean-ups run one at a time under the database's shadow-copy lock.
TEST(ModuleEntryConcurrency, OneFileNameInManyFoldersSharesTheShadowFolder) {
  oru_test::ShadowHost host;
  const char* modules[] = {"bare_module", "probe_module", "no_factory_module"};
  std::vector<ModuleLoadRequest> requests;
  for (int i = 0; i < kThreads; ++i) {
    const std::string folder = "f" + std::to_string(i);
    std::filesystem::create_directory(host.sources.native() + "/" + folder);
    const std::u16string path = host.CopyModule(modules[i % 3], folder + "/m.dll");
    requests.push_back(host.Request(path, true));
    requests.back().resolve_factory = false;
  }
  oru_test::RunTogether(kThreads, [&](int i) {
    for (int round = 0; round < 20; ++round) {
      Slot slot;
      try {
        Acquire(requests[i], slot);
      } catch (...) {
        // A copy deleted twice between its making and its load; the next round tries again.
      }
      ModuleEntry::ReleaseUsage(slot);
    }
  });
  for (const ModuleLoadRequest& request : requests) {
    Slot slot;
    Acquire(request, slot);
    EXPECT_TRUE(slot);
    ModuleEntry::ReleaseUsage(slot);
  }
  const std::vector<std::string> copies = host.ShadowFiles();
  EXPECT_EQ(copies.size(), 3u) << "one copy of each content, every one loaded";
  for (const std::string& name : copies) {
    EXPECT_TRUE(name.starts_with("m.dll.") && name.size() == 6 + 32) << name;
  }
}

}  // namespace
}  // namespace ulm::detail
