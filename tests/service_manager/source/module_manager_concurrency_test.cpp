// The module manager under loads, releases and collection passes from many threads, over copies
// of counted_module.dll, which aborts the process should it ever be unmapped with an object
// alive.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "oru/iobject_factory.h"
#include "stand_ins/host/loaded_module.h"
#include "tests/modules/counted_module/counted.h"
#include "tests/service_manager/source/module_manager_host.h"

namespace {

using oru_test::ModuleFile;
using oru_test::ModuleManagerHost;
using stand_in::host::LoadedModule;
using namespace tarvik::service_manager::module_manager;

constexpr int kWorkers = 4;
constexpr int kCollectors = 2;
constexpr int kRounds = 200;

IModule* Load(IModuleLoader* loader, const ModuleFile& file) {
  IModule* module = nullptr;
  if (loader->LoadModule(oru::types::wstring_t(file.wide.c_str()), &module) != 0) return nullptr;
  return module;
}

// An object of the module's library, or null.
oru_test::IProbeA* NewCounted(IModule* module, oru::IServiceLocator* locator) {
  void* address = nullptr;
  if (module->GetProcAddress("oruGetObjectFactory", &address) != 0) return nullptr;
  oru::objptr_t<oru::IObjectFactory> factory;
  const auto get_factory = reinterpret_cast<oru::GetObjectFactoryFn>(address);
  if (get_factory(locator, oru_test::kCountedClsid, factory.put()) != 0) return nullptr;
  oru_test::IProbeA* object = nullptr;
  if (factory->CreateInstance(locator, oru_test::IProbeA::kIid,
                              reinterpret_cast<void**>(&object)) != 0) {
    return nullptr;
  }
  return object;
}

// One round of a worker: an object of the module is made and used; every other round the
// module is released while the object lives and loaded again before the object goes.
bool UseOnce(ModuleManagerHost& host, const ModuleFile& file, bool release_early) {
  IModule* module = Load(host.loader.get(), file);
  if (!module) return false;
  oru_test::IProbeA* object = NewCounted(module, &host.locator);
  if (!object) {
    module->Release();
    return false;
  }
  bool ok = object->A() == oru_test::kFirstAnswer;
  if (release_early) {
    module->Release();
    ok = ok && object->A() == oru_test::kFirstAnswer;
    module = Load(host.loader.get(), file);
    if (!module) return false;  // the object is lost with the test
  }
  object->Release();
  module->Release();
  return ok;
}

TEST(ModuleManagerConcurrency, LoadsReleasesAndPassesNeverUnloadAModuleInUse) {
  ModuleManagerHost host;
  ASSERT_TRUE(host.loader);
  ASSERT_EQ(host.collector->SetUnloadDelay(0), 0);
  const std::vector<ModuleFile> files = {host.Copy("counted_module", "a.dll"),
                                         host.Copy("counted_module", "b.dll"),
                                         host.Copy("counted_module", "c.dll")};
  // Each worker also has a file of its own: once it has let go of it, a pass must unload it.
  std::vector<ModuleFile> own;
  for (int t = 0; t < kWorkers; ++t) {
    own.push_back(host.Copy("counted_module", "own_" + std::to_string(t) + ".dll"));
  }
  std::atomic<int> failures{0};
  std::atomic<int> working{kWorkers};
  std::atomic<int> unloads{0};
  const auto collect = [&] {
    const oru::ResultCode result = host.collector->CollectGarbage();
    if (result == 0) ++unloads;
    if (result != 0 && result != oru::kResultFalse) ++failures;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kWorkers; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const ModuleFile& file = files[static_cast<size_t>(t + round) % files.size()];
        if (!UseOnce(host, file, round % 2 == 1)) ++failures;
        if (round % 10 == 0) {
          if (!UseOnce(host, own[static_cast<size_t>(t)], false)) ++failures;
          collect();
        }
      }
      --working;
    });
  }
  for (int c = 0; c < kCollectors; ++c) {
    threads.emplace_back([&] {
      while (working.load() > 0) collect();
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(unloads.load(), 0);
  (void)host.collector->CollectGarbage();
  for (const auto& file : files) EXPECT_FALSE(LoadedModule::IsMapped(file.native)) << file.native;
  for (const auto& file : own) EXPECT_FALSE(LoadedModule::IsMapped(file.native)) << file.native;
}

TEST(ModuleManagerConcurrency, ConcurrentLoadsOfOneFileShareOneModule) {
  ModuleManagerHost host;
  ASSERT_TRUE(host.loader);
  const ModuleFile file = host.Copy("counted_module", "shared.dll");
  constexpr int kThreads = 8;
  std::vector<IModule*> loaded(kThreads, nullptr);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      loaded[static_cast<size_t>(t)] = Load(host.loader.get(), file);
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_NE(loaded[0], nullptr);
  for (IModule* module : loaded) EXPECT_EQ(module, loaded[0]);
  for (IModule* module : loaded) {
    if (module) module->Release();
  }
  EXPECT_EQ(host.CollectAfter(static_cast<uint64_t>(ModuleManager::kDefaultUnloadDelay)), 0);
  EXPECT_FALSE(LoadedModule::IsMapped(file.native)) << "a duplicate load was not given back";
}

}  // namespace
