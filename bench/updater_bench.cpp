// updater_bench.cpp - an update run over 1, 10 and 100 running services of update_service.dll,
// each run bringing the other build (v1, v2) of the module; against a baseline that makes the
// same instances straight from the module's factory and swaps them into a map under one mutex
// (the least work an update of running services needs). And the latency of a lookup of a
// running service while update runs go on beside it, against the same lookup beside an idle
// thread.
//
// Services never time out, so only the collection of the swapped-out content (after each run,
// outside the timing) frees instances.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "service_manager/source/module_manager.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tarvik/service_manager/ipersonal_service_locator_factory.h"
#include "tests/modules/update_v1/update_service.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/service_garbage_collector.h"
#include "ulmgr/src/updater.h"

namespace {

namespace module_manager = tarvik::service_manager::module_manager;
using oru_test::update_service::IUpdateProbe;
using oru_test::update_service::kFullClsid;
using Records = oru::types::vector_t<ulm::detail::ComponentRecord>;

constexpr oru::service_key_t kFirstKey = 0x1000;
constexpr char16_t kCategory[] = u"update_test";

std::string ModulePath(const char* build) {
  return std::string(ORU_TEST_MODULE_DIR) + "/update/" + build + "/update_service.dll";
}

oru::types::wstring_t Wide(const std::string& text) {
  return oru::types::wstring_t(std::u16string(text.begin(), text.end()).c_str());
}

// Every service is given the host's locator as its own.
class HostLocatorFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy,
                                   tarvik::service_manager::IPersonalServiceLocatorFactory> {
 public:
  explicit HostLocatorFactory(oru::IServiceLocator* host) : host_(host) {}
  oru::ResultCode CreatePersonalLocator(
      const tarvik::service_manager::ServiceId&, const oru::types::string_t&,
      const oru::types::vector_t<tarvik::service_manager::DependencyEntry>&,
      const oru::types::vector_t<uint32_t>&, oru::IServiceLocator** out) override {
    host_->AddRef();
    *out = host_;
    return oru::kResultNoError;
  }

 private:
  oru::IServiceLocator* host_;
};

// A database with n running services of Full, and the run that moves them to the other build.
struct UpdateFixture {
  explicit UpdateFixture(int n) {
    oru::Object<module_manager::ModuleManager, oru::LocatorObjectFactory>* made = nullptr;
    if (oru::Succeeded(oru::LocatorObjectFactory::CreateObject(&made, &locator)) && made) {
      (void)made->QueryInterface(module_manager::IModuleLoader::kIid, manager.put_void());
      made->Release();
    }
    database.SetModuleManager(manager.get());
    database.SetPersonalLocatorFactory(factory.get());
    database.SetCategoryLockSwitch(false);  // the host has no named locks
    for (int i = 0; i < n; ++i) {
      ulm::detail::ComponentRecord record;
      record.service_key = kFirstKey + static_cast<uint32_t>(i);
      record.clsid = kFullClsid;
      record.name = Wide("service_" + std::to_string(i));
      record.category = oru::types::wstring_t(kCategory);
      record.timeout = -1;
      record.dependencies_enabled = true;
      tarvik::config::InterfaceInfo info;
      info.iid = IUpdateProbe::kIid;
      record.interfaces.push_back(info);
      records.push_back(record);
    }
    database.RegisterComponents(InBuild("v1"), nullptr);
    for (int i = 0; i < n; ++i) {
      void* out = nullptr;
      if (database.GetService(IUpdateProbe::kIid, kFirstKey + static_cast<uint32_t>(i), &out)) {
        static_cast<oru::IObject*>(out)->Release();
        ++running;
      }
    }
    ulm::UpdateCategory category;
    category.name = oru::types::wstring_t(kCategory);
    ulm::UpdateFileEntry file;
    file.file_name = oru::types::wstring_t(u"update_service.dll");
    category.files.push_back(file);
    categories.push_back(category);
    builds[0] = InBuild("v1");
    builds[1] = InBuild("v2");
  }
  ~UpdateFixture() { database.Finalize(); }

  Records InBuild(const char* build) const {
    Records moved = records;
    for (auto& record : moved) record.module = Wide(ModulePath(build));
    return moved;
  }

  // One run to the other build; false when it failed.
  bool Run() {
    next = 1 - next;
    ulm::detail::UpdateRequest request;
    request.database = &database;
    request.old_records = &builds[1 - next];
    request.new_records = &builds[next];
    request.categories = &categories;
    try {
      ulm::detail::Updater::DoUpdate(request);
      return true;
    } catch (...) {
      return false;
    }
  }
  void Collect() { ulm::detail::ServiceGarbageCollector::Run(database, false); }

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};  // the run's 700 records are not taken
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<module_manager::IModuleLoader> manager;
  oru::objptr_t<HostLocatorFactory> factory{new HostLocatorFactory(&locator)};
  ulm::detail::Database database{&locator};
  Records records;
  Records builds[2];
  oru::types::vector_t<ulm::UpdateCategory> categories;
  int next = 0;
  int running = 0;
};

void UpdateRunOurs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  UpdateFixture fixture(n);
  if (fixture.running != n) state.SkipWithError("services not running");
  for (auto _ : state) {
    if (!fixture.Run()) {
      state.SkipWithError("update failed");
      break;
    }
    state.PauseTiming();
    fixture.Collect();
    state.ResumeTiming();
  }
}

void UpdateRunBase(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  const stand_in::host::LoadedModule modules[2] = {stand_in::host::LoadedModule(ModulePath("v1")),
                                                   stand_in::host::LoadedModule(ModulePath("v2"))};
  std::mutex mutex;
  std::map<oru::service_key_t, oru::objptr_t<IUpdateProbe>> running;
  std::vector<oru::objptr_t<IUpdateProbe>> replaced;
  int next = 0;
  for (auto _ : state) {
    next = 1 - next;
    for (int i = 0; i < n; ++i) {
      oru::objptr_t<IUpdateProbe> instance;
      if (oru::Failed(modules[next].CreateInstance(&locator, kFullClsid, IUpdateProbe::kIid,
                                                   instance.put_void()))) {
        state.SkipWithError("no instance");
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      running[kFirstKey + static_cast<uint32_t>(i)].swap(instance);
      replaced.push_back(std::move(instance));
    }
    // The old instances go outside the timing, as with the collection.
    state.PauseTiming();
    replaced.clear();
    state.ResumeTiming();
  }
}

// Lookups of one running service while a second thread runs updates over ten services
// (the looked-up one among them), or while it only waits.
void Lookups(benchmark::State& state, bool updating) {
  UpdateFixture fixture(10);
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::thread beside([&] {
    while (!stop.load()) {
      if (!updating) {
        std::this_thread::yield();
        continue;
      }
      if (!fixture.Run()) failed.store(true);
      fixture.Collect();
    }
  });
  for (auto _ : state) {
    void* out = nullptr;
    if (!fixture.database.GetService(IUpdateProbe::kIid, kFirstKey + 5, &out)) {
      state.SkipWithError("not found");
      break;
    }
    static_cast<IUpdateProbe*>(out)->Release();
  }
  stop.store(true);
  beside.join();
  if (failed.load()) state.SkipWithError("update failed");
}

void LookupOurs(benchmark::State& state) {
  Lookups(state, true);
}
void LookupBase(benchmark::State& state) {
  Lookups(state, false);
}

BENCHMARK(UpdateRunOurs)
    ->Name("update_run/ours")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateRunBase)
    ->Name("update_run/base")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupOurs)->Name("lookup_during_updates/ours")->UseRealTime();
BENCHMARK(LookupBase)->Name("lookup_during_updates/base")->UseRealTime();

}  // namespace
