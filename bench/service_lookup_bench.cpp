// service_lookup_bench.cpp - handing out a running singleton of the service database, by service
// key and by interface id, on 1 to 16 threads at once; against a baseline that keeps the same
// instances in standard maps behind one std::shared_mutex.
//
// The database holds 1,000 configured services, every tenth one offering a shared interface, and
// the looked-up one running. Each lookup hands out a referenced interface, which the caller
// releases, in both variants.

#include <benchmark/benchmark.h>

#include <map>
#include <shared_mutex>
#include <vector>

#include "bench/lookup_instance.h"
#include "bench/service_record.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"
#include "ulmgr/src/database.h"

namespace {

using oru_test::IProbeA;

constexpr int kServices = 1000;
constexpr oru::service_key_t kFirstKey = 0x10000;
constexpr oru::service_key_t kLookedUp = kFirstKey + 500;
using bench::kOwnIid;
using Instance = bench::LookupInstance;

// One database for every run and thread: built once, the looked-up service running.
struct Fixture {
  Fixture() {
    oru::types::vector_t<ulm::detail::ComponentRecord> records;
    for (int i = 0; i < kServices; ++i) {
      ulm::detail::ComponentRecord record =
          bench::ServiceRecord(i, kFirstKey + static_cast<uint32_t>(i));
      record.dependencies_enabled = true;
      std::vector<oru::iid_t> iids{0x30000u + static_cast<uint32_t>(i)};
      if (i % 10 == 0) iids.push_back(IProbeA::kIid);
      if (record.service_key == kLookedUp) iids.push_back(kOwnIid);
      for (const oru::iid_t iid : iids) {
        tarvik::config::InterfaceInfo info;
        info.iid = iid;
        record.interfaces.push_back(info);
      }
      records.push_back(record);
    }
    database.RegisterComponents(records, nullptr);
    bench::MakeRunning(database, kLookedUp, instance.get());
  }
  ~Fixture() { database.Finalize(); }

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};  // lookups trace at 800: not taken
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<Instance> instance{new Instance};
  ulm::detail::Database database{&locator};
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The baseline: the same instances by key and the first provider by interface id.
struct Maps {
  Maps() {
    for (int i = 0; i < kServices; ++i) {
      const oru::service_key_t key = kFirstKey + static_cast<uint32_t>(i);
      by_key[key] = key == kLookedUp ? Shared().instance.get() : nullptr;
      by_interface.emplace(0x30000u + static_cast<uint32_t>(i), key);
    }
    by_interface.emplace(kOwnIid, kLookedUp);
  }

  mutable std::shared_mutex mutex;
  std::map<oru::service_key_t, oru::IObject*> by_key;
  std::map<oru::iid_t, oru::service_key_t> by_interface;
};

Maps& SharedMaps() {
  static Maps maps;
  return maps;
}

void Hand(benchmark::State& state, oru::IObject* object, oru::iid_t iid) {
  void* out = nullptr;
  if (!object || oru::Failed(object->QueryInterface(iid, &out)) || !out) {
    state.SkipWithError("no instance");
    return;
  }
  static_cast<oru::IObject*>(out)->Release();
}

void LookUpOurs(benchmark::State& state, oru::iid_t iid, oru::service_key_t key) {
  ulm::detail::Database& database = Shared().database;
  for (auto _ : state) {
    void* out = nullptr;
    if (!database.GetService(iid, key, &out)) {
      state.SkipWithError("not found");
      break;
    }
    static_cast<oru::IObject*>(out)->Release();
  }
}

void LookUpBase(benchmark::State& state, oru::iid_t iid, oru::service_key_t key) {
  const Maps& maps = SharedMaps();
  for (auto _ : state) {
    oru::IObject* object = nullptr;
    {
      std::shared_lock<std::shared_mutex> lock(maps.mutex);
      oru::service_key_t wanted = key;
      if (wanted == 0) {
        const auto provider = maps.by_interface.find(iid);
        if (provider != maps.by_interface.end()) wanted = provider->second;
      }
      const auto found = maps.by_key.find(wanted);
      if (found != maps.by_key.end()) object = found->second;
      if (object) object->AddRef();  // handed out under the lock, as the database does
    }
    Hand(state, object, iid);
    if (object) object->Release();
  }
}

void ByKeyOurs(benchmark::State& state) {
  LookUpOurs(state, IProbeA::kIid, kLookedUp);
}
void ByKeyBase(benchmark::State& state) {
  LookUpBase(state, IProbeA::kIid, kLookedUp);
}
void ByInterfaceOurs(benchmark::State& state) {
  LookUpOurs(state, kOwnIid, 0);
}
void ByInterfaceBase(benchmark::State& state) {
  LookUpBase(state, kOwnIid, 0);
}

BENCHMARK(ByKeyOurs)->Name("GetServiceByKey/ours")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(ByKeyBase)->Name("GetServiceByKey/base")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(ByInterfaceOurs)->Name("GetServiceByInterface/ours")->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(ByInterfaceBase)->Name("GetServiceByInterface/base")->ThreadRange(1, 16)->UseRealTime();

}  // namespace
