// Creation from a module on many threads at once: a category module's singleton is made once
// from one load of its shadow copy while other threads fetch the factory of its class.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "tests/modules/creation_probe/creation_probe.h"
#include "tests/support/run_together.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/module_loader_support.h"

namespace ulm::detail {
namespace {

namespace probe = oru_test::creation_probe;
using oru_test::IProbeA;

// With t % 4 == 3 choosing the factory, 4 of the 16 threads fetch it and 12 ask for the service.
constexpr int kThreads = 16;
constexpr oru::service_key_t kKey = 0x61;

TEST(ModuleCreationConcurrency, OneLoadOneInstanceWhileOthersFetchTheFactory) {
  oru_test::CreationHost host;
  host.host.AddNamedLocks();
  oru_test::TempFolder shadow;
  oru_test::TempFolder sources;
  const auto manager = oru_test::MakeModuleManager(&host.host.locator);
  host.database.SetModuleManager(manager.get());
  host.database.SetShadowFolder(oru::types::wstring_t(shadow.Wide("cache").c_str()));
  std::filesystem::copy_file(oru_test::TestModulePath("creation_probe"),
                             sources.native() + "/probe.dll");
  host.AddRecord(oru_test::MakeRecord(kKey, probe::kProbeClsid, u"shared",
                                      sources.Wide("probe.dll"), {IProbeA::kIid}, u"bases"));

  // Sized up front, so each thread writes an element of its own and no lock is needed.
  std::vector<IProbeA*> seen(kThreads, nullptr);
  std::vector<int> factories(kThreads, 0);  // not vector<bool>: its bits share words
  oru_test::RunTogether(kThreads, [&](int t) {
    if (t % 4 == 3) {
      oru::objptr_t<oru::IObjectFactory> factory;
      host.database.GetClassFactory(probe::kProbeClsid, factory.put());
      factories[t] = factory ? 1 : 0;
    } else {
      // The reference ends with the statement and only the address is kept. It is compared later
      // and never followed.
      seen[t] = host.Get<IProbeA>(kKey).get();
    }
  });

  for (int t = 0; t < kThreads; ++t) {
    if (t % 4 == 3) {
      EXPECT_EQ(factories[t], 1) << t;
    } else {
      EXPECT_NE(seen[t], nullptr) << t;
      // Thread 0 asks for the service, since 0 % 4 is 0, so its pointer can serve as the reference
      // for the others.
      EXPECT_EQ(seen[t], seen[0]) << t;
    }
  }
  // Equal pointers alone would not reveal an extra instance that was made and then discarded, so
  // the creation traces are counted as well.
  size_t created = 0;
  for (const std::string& text : host.Texts(oru::kTraceProgress)) {
    created += text.find("created (singleton)") != std::string::npos;
  }
  EXPECT_EQ(created, 1u);
  ModuleEntry& module = *host.database.Components().Find(probe::kProbeClsid)->Module();
  // The two accessors below take no lock themselves and need this one held.
  oru::ScopedCriticalSection lock(module.UsageLock());
  EXPECT_EQ(module.UsageCountUnlocked(), 1u) << "the singleton's usage alone is left";
  EXPECT_TRUE(module.IsLoadedUnlocked());
}

}  // namespace
}  // namespace ulm::detail
