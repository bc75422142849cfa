// service_manager_init_bench.cpp - the service manager's initialisation and its lookup of a
// running singleton.
//
// Init2Linearity: Init2 over one configuration file of 1,000 services ("ours") against ten
// Init2 runs over 100 services each ("base"): a ratio near 1 means the work grows linearly with
// the number of configured services. Init2/100 and Init2/1000 give the times themselves. Each
// run has a fresh manager; making and shutting it down is not timed.
// ManagerLookup: a running singleton among 1,000 configured services handed out through the
// initialised manager's GetInterface ("ours") against the database's own lookup of the same
// service ("base"), by service key and by interface id.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/lookup_instance.h"
#include "bench/wide_text.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "tests/support/probe_interfaces.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace {

using oru_test::IProbeA;
using ulm::detail::ULMgr_Impl;

constexpr oru::service_key_t kFirstKey = 0x10000;
constexpr oru::service_key_t kLookedUp = kFirstKey + 500;
using bench::kOwnIid;
using Instance = bench::LookupInstance;

using bench::Wide;

// A folder with one configuration file per size, made once.
class Configurations {
 public:
  Configurations() {
    for (const int count : {100, 1000}) Write(count);
  }
  oru::types::wstring_t File(int count) const { return Wide(Path(count)); }

 private:
  std::string Path(int count) const {
    return folder_.File(("services_" + std::to_string(count) + ".ulm").c_str());
  }
  void Write(int count) const {
    std::ofstream out(Path(count));
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ulm>\n";
    char line[512];
    for (int i = 0; i < count; ++i) {
      const uint32_t key = kFirstKey + static_cast<uint32_t>(i);
      std::snprintf(line, sizeof line,
                    "  <component service_key=\"0x%08x\" clsid=\"0x%08x\" name=\"Service_%d\" "
                    "module=\"module_%d\">\n    <interface iid=\"0x%08x\" name=\"I%d\"/>\n",
                    key, 0x20000u + static_cast<uint32_t>(i), i, i / 10,
                    0x30000u + static_cast<uint32_t>(i), i);
      out << line;
      if (i % 10 == 0) out << "    <interface iid=\"0x7e570001\" name=\"IProbeA\"/>\n";
      if (key == kLookedUp) out << "    <interface iid=\"0x7e5c0f01\" name=\"IOwn\"/>\n";
      out << "  </component>\n";
    }
    out << "</ulm>\n";
  }

  bench::Folder folder_;
};

// The host: its services and the XML storages of the service module.
struct Host {
  Host() {
    oru::Object<stand_in::service_module::XmlStorageFactory, oru::SimpleObjectFactory>* made =
        nullptr;
    if (oru::SimpleObjectFactory::CreateObject(&made, nullptr) != 0) std::abort();
    xml = oru::objptr_t<oru::IXmlStorageFactory>::attach(made);
  }

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};  // the parsing traces (700, 800) not taken
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<oru::IXmlStorageFactory> xml;
  Configurations configurations;
};

Host& SharedHost() {
  static Host host;
  return host;
}

ULMgr_Impl::Self* NewManager() {
  ULMgr_Impl::Self* manager = nullptr;
  if (oru::LocatorObjectFactory::CreateObject<ULMgr_Impl>(&manager, &SharedHost().locator) != 0) {
    std::abort();
  }
  return manager;
}

bool Initialise(ULMgr_Impl& manager, int count) {
  oru::types::vector_t<oru::types::wstring_t> files;
  files.push_back(SharedHost().configurations.File(count));
  return manager.Init2(Wide("/opt/product/zt_service.dll"), files, oru::types::wstring_t(),
                       Wide("/tmp/init-bench-cache"), nullptr, SharedHost().xml.get(),
                       nullptr) == 0;
}

void Release(ULMgr_Impl::Self* manager) {
  (void)manager->Shutdown();
  manager->Release();
}

// `runs` Init2 calls over `count` services each, per iteration.
void InitRuns(benchmark::State& state, int count, int runs) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ULMgr_Impl::Self*> managers;
    for (int r = 0; r < runs; ++r) managers.push_back(NewManager());
    state.ResumeTiming();
    bool ok = true;
    for (ULMgr_Impl::Self* manager : managers) ok = Initialise(*manager, count) && ok;
    state.PauseTiming();
    for (ULMgr_Impl::Self* manager : managers) Release(manager);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("Init2 failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count * runs);
}

void Init2Of(benchmark::State& state) {
  InitRuns(state, static_cast<int>(state.range(0)), 1);
}
void LinearityOurs(benchmark::State& state) {
  InitRuns(state, 1000, 1);
}
void LinearityBase(benchmark::State& state) {
  InitRuns(state, 100, 10);
}

// One initialised manager for every lookup, the looked-up service running.
struct Running {
  Running() : manager(NewManager()) {
    if (!Initialise(*manager, 1000)) std::abort();
    bench::MakeRunning(manager->GetDatabase(), kLookedUp, instance.get());
  }
  ~Running() { Release(manager); }

  oru::objptr_t<Instance> instance{new Instance};
  ULMgr_Impl::Self* manager;
};

Running& SharedRunning() {
  static Running running;
  return running;
}

void LookUp(benchmark::State& state, oru::iid_t iid, oru::service_key_t key, bool through_manager) {
  ULMgr_Impl& manager = *SharedRunning().manager;
  ulm::detail::Database& database = manager.GetDatabase();
  for (auto _ : state) {
    void* out = nullptr;
    const bool found = through_manager ? manager.GetInterface(iid, key, &out) == 0
                                       : database.GetService(iid, key, &out);
    if (!found || !out) {
      state.SkipWithError("not found");
      break;
    }
    static_cast<oru::IObject*>(out)->Release();
  }
}

void ByKeyOurs(benchmark::State& state) {
  LookUp(state, IProbeA::kIid, kLookedUp, true);
}
void ByKeyBase(benchmark::State& state) {
  LookUp(state, IProbeA::kIid, kLookedUp, false);
}
void ByInterfaceOurs(benchmark::State& state) {
  LookUp(state, kOwnIid, 0, true);
}
void ByInterfaceBase(benchmark::State& state) {
  LookUp(state, kOwnIid, 0, false);
}

BENCHMARK(Init2Of)->Name("Init2")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(LinearityOurs)->Name("Init2Linearity/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LinearityBase)->Name("Init2Linearity/base")->Unit(benchmark::kMillisecond);
BENCHMARK(ByKeyOurs)->Name("ManagerLookupByKey/ours")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(ByKeyBase)->Name("ManagerLookupByKey/base")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(ByInterfaceOurs)
    ->Name("ManagerLookupByInterface/ours")
    ->ThreadRange(1, 16)
    ->UseRealTime();
BENCHMARK(ByInterfaceBase)
    ->Name("ManagerLookupByInterface/base")
    ->ThreadRange(1, 16)
    ->UseRealTime();

}  // namespace
