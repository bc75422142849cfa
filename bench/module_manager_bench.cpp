// module_manager_bench.cpp - the module manager: a load of a module that it holds already,
// against a bare dlopen of a loaded path, and one collection pass over 100 idle modules, against
// asking their 100 oruCanUnloadModule exports directly.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/wide_text.h"
#include "oru/iobject_factory.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "service_manager/source/module_manager.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"

namespace {

namespace mm = tarvik::service_manager::module_manager;

// Sets the module manager against direct calls of the dynamic loader, on private copies of one
// small module. In the load pair a reference taken before the loop keeps the module loaded, so the
// timed calls find it present. In the collection pair 100 copies are loaded up front and the loop
// only asks them whether they can go. Host supplies the locator that the manager is created with
// and keeps the manager's two interfaces.
constexpr int kIdleModules = 100;

// Copies of bare_module.dll in a folder of their own, removed at the end.
class ModuleCopies {
 public:
  // The loader recognises a file that it has already loaded and returns the same module, so 100
  // distinct modules need 100 files.
  explicit ModuleCopies(int count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "oru-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    for (int i = 0; i < count; ++i) {
      paths_.push_back(folder_ + "/bare_" + std::to_string(i) + ".dll");
      std::filesystem::copy_file(ORU_TEST_MODULE_DIR "/bare_module.dll", paths_.back());
    }
  }
  ~ModuleCopies() { std::filesystem::remove_all(folder_); }

  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

struct Host {
  // The raw pointer is needed only to ask for the two interfaces. After the Release, loader and
  // collector are what keeps the manager alive.
  Host() {
    oru::Object<mm::ModuleManager, oru::LocatorObjectFactory>* manager = nullptr;
    if (oru::LocatorObjectFactory::CreateObject(&manager, &locator) != 0) std::abort();
    if (manager->QueryInterface(mm::IModuleLoader::kIid, loader.put_void()) != 0) std::abort();
    if (manager->QueryInterface(mm::IGarbageCollector::kIid, collector.put_void()) != 0) {
      std::abort();
    }
    manager->Release();
  }

  // The caller owns the returned reference; dropping it leaves the module loaded but idle.
  oru::objptr_t<mm::IModule> Load(const std::string& path) {
    oru::objptr_t<mm::IModule> module;
    if (loader->LoadModule(bench::Wide(path), module.put()) != 0) std::abort();
    return module;
  }

  // The locator takes the addresses of allocator and tracer, so they are declared before it. The
  // two interfaces come last and are thus released first, while the locator still exists.
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<mm::IModuleLoader> loader;
  oru::objptr_t<mm::IGarbageCollector> collector;
};

void LoadLoadedModuleOurs(benchmark::State& state) {
  // Declared before the host, so the files are deleted after the manager has gone.
  ModuleCopies copies(1);
  Host host;
  const auto held = host.Load(copies.paths()[0]);
  // Converted before the loop, so that the path's conversion is not timed.
  const oru::types::wstring_t path = bench::Wide(copies.paths()[0]);
  for (auto _ : state) {
    mm::IModule* module = nullptr;
    if (host.loader->LoadModule(path, &module) != 0) std::abort();
    benchmark::DoNotOptimize(module);
    // Load and release are timed together, as dlopen and dlclose are in the baseline.
    module->Release();
  }
}

void LoadLoadedModuleBase(benchmark::State& state) {
  ModuleCopies copies(1);
  const std::string& path = copies.paths()[0];
  // With this handle open, the dlclose in the loop only lowers a count and does not unmap the
  // module.
  void* held = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!held) std::abort();
  for (auto _ : state) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(handle);
    dlclose(handle);
  }
  dlclose(held);
}

// Every module idle and willing, but the delay (the default 179 s) not yet passed: the pass
// visits and asks all of them and unloads none.
void CollectionPassOverIdleModulesOurs(benchmark::State& state) {
  ModuleCopies copies(kIdleModules);
  Host host;
  // The returned reference is a temporary and is dropped at once, which makes the module idle.
  for (const auto& path : copies.paths()) host.Load(path);
  for (auto _ : state) {
    // Any other result stops the program, so the loop relies on finishing before the delay has
    // passed.
    if (host.collector->CollectGarbage() != oru::kResultFalse) std::abort();
  }
}

void CollectionPassOverIdleModulesBase(benchmark::State& state) {
  ModuleCopies copies(kIdleModules);
  std::vector<void*> handles;
  std::vector<oru::CanUnloadModuleFn> exports;
  for (const auto& path : copies.paths()) {
    handles.push_back(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    // All copies export the same name; looking it up through a copy's own handle finds that copy's
    // function. The lookups are done here so that the loop times the calls alone.
    exports.push_back(
        reinterpret_cast<oru::CanUnloadModuleFn>(dlsym(handles.back(), "oruCanUnloadModule")));
  }
  for (auto _ : state) {
    for (auto can_unload : exports) benchmark::DoNotOptimize(can_unload());
  }
  for (void* handle : handles) dlclose(handle);
}

BENCHMARK(LoadLoadedModuleOurs)->Name("LoadLoadedModule/ours");
BENCHMARK(LoadLoadedModuleBase)->Name("LoadLoadedModule/base");
BENCHMARK(CollectionPassOverIdleModulesOurs)->Name("CollectionPass100Idle/ours");
BENCHMARK(CollectionPassOverIdleModulesBase)->Name("CollectionPass100Idle/base");

}  // namespace
