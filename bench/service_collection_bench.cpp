// service_collection_bench.cpp - one collection pass that frees N idle singletons, for N from
// 100 to 10,000; against a baseline that applies the rule literally (every scan afresh from the
// start of the list, one instance per scan), which grows with N squared.
//
// Every service has timeout 0 and a running instance that only its record holds, so the pass
// frees all of them, one per scan, in key order. The records are made again, untimed, before
// each pass. The library fits each curve (the "BigO" lines) and prints the ratio per N.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/service_record.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/service_garbage_collector.h"

namespace {

using oru_test::IProbeA;
using ulm::detail::EntryRef;
using ulm::detail::LiveService;

class Instance final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  int A() override { return 1; }
};

struct Fixture {
  explicit Fixture(int services) {
    oru::types::vector_t<ulm::detail::ComponentRecord> records;
    for (int i = 0; i < services; ++i) {
      records.push_back(bench::ServiceRecord(i, 0x10000 + static_cast<uint32_t>(i)));
    }
    database.RegisterComponents(records, nullptr);
  }
  ~Fixture() { database.Finalize(); }

  // Every service running again, its instance held by its record alone.
  void MakeLive() {
    const auto snapshot = database.Services().GetSnapshot();
    for (const EntryRef& entry : snapshot->Entries()) {
      const oru::objptr_t<Instance> instance(new Instance);
      oru::lock_traits::WriteGuard guard(entry->Lock());
      entry->SetLiveUnlocked(std::make_unique<LiveService>(instance.get(), nullptr));
    }
  }
  bool AllFreed() {
    const auto snapshot = database.Services().GetSnapshot();
    for (const EntryRef& entry : snapshot->Entries()) {
      oru::lock_traits::ReadGuard guard(entry->Lock());
      if (entry->LiveUnlocked()) return false;
    }
    return true;
  }

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};  // "Deleting unused service" is 600: not taken
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  ulm::detail::Database database{&locator};
};

uint32_t Probe(oru::IObject* instance) {
  instance->AddRef();
  return instance->Release();
}

// The rule as written: each scan takes a fresh snapshot and starts at its first entry; the
// first entry that may go is freed and the scan ends. (Busy entries, pins and timeouts play no
// part here: every instance is free at timeout 0.)
bool LiteralScan(ulm::detail::Database& database) {
  const auto snapshot = database.Services().GetSnapshot();
  for (const EntryRef& entry : snapshot->Entries()) {
    {
      oru::lock_traits::ReadGuard guard(entry->Lock());
      if (!entry->LiveUnlocked()) continue;
    }
    if (!entry->CollectionLock().TryEnter()) continue;
    std::unique_ptr<LiveService> released;
    {
      oru::lock_traits::WriteGuard guard(entry->Lock());
      LiveService* live = entry->LiveUnlocked();
      if (live && Probe(live->Instance()) == 1 && entry->PinCount().load() == 0) {
        oru::ScopedCriticalSection lock(live->Link()->Lock());
        live->Link()->ClearBackUnlocked();
        released = entry->TakeLiveUnlocked();
      }
    }
    entry->CollectionLock().Leave();
    if (released) return true;
  }
  return false;
}

void Collect(benchmark::State& state, bool literal) {
  Fixture fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    fixture.MakeLive();
    state.ResumeTiming();
    if (literal) {
      while (LiteralScan(fixture.database)) {
      }
    } else {
      ulm::detail::ServiceGarbageCollector::Run(fixture.database, false);
    }
    state.PauseTiming();
    const bool freed = fixture.AllFreed();
    state.ResumeTiming();
    if (!freed) {
      state.SkipWithError("a service was not freed");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
}

void CollectOurs(benchmark::State& state) {
  Collect(state, false);
}
void CollectBase(benchmark::State& state) {
  Collect(state, true);
}

// The curve: N from 100 to 10,000, each fitted by the library.
void Sizes(benchmark::internal::Benchmark* bench) {
  for (const int services : {100, 300, 1000, 3000, 10000}) bench->Arg(services);
  bench->Unit(benchmark::kMicrosecond)->Complexity();
}

BENCHMARK(CollectOurs)->Name("CollectIdle/ours")->Apply(Sizes);
BENCHMARK(CollectBase)->Name("CollectIdle/base")->Apply(Sizes);

}  // namespace
