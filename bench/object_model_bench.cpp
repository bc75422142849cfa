// object_model_bench.cpp - reference counting and interface casts of the object templates,
// against a bare atomic increment and decrement of one word.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "oru/object.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"

namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;

// Defines no AddRef, Release or QueryInterface itself, and NewProbe makes it through
// oru::LocatorObjectFactory, which is given a locator. SimpleProbe answers the same interfaces
// without one.
class Probe : public IProbeA, public IProbeB, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, IProbeB>;
  explicit Probe(oru::IServiceLocator* locator)
      : oru::ObjectRootEx<oru::StoreServiceStrategy>(locator) {}
  int A() override { return 1; }
  // Differs from A()'s 1, so that CastsToTheSecondInterface can tell the two apart.
  int B() override { return 2; }
};

// A plain new leaves its count at 0, so the cases call AddRef first to reach the count of 1 that
// both checks expect.
class SimpleProbe : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA, IProbeB> {
 public:
  int A() override { return 1; }
  int B() override { return 2; }
};

struct Host {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  // Holds the addresses of the two members above, so it stays last: members are built in this
  // order and destroyed in reverse.
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
};

// The answers that each case's work must give, checked once before it is timed, so that a
// faster wrong answer cannot pass.
bool CountsOneUpAndDown(IProbeA* probe) {
  // Needs a probe with exactly one reference: 1 goes to 2 and back to 1, which leaves the probe as
  // it was found.
  return probe->AddRef() == 2 && probe->Release() == 1;
}
bool CastsToTheSecondInterface(IProbeA* probe) {
  void* out = nullptr;
  if (probe->QueryInterface(IProbeB::kIid, &out) != 0 || !out) return false;
  // Valid because the pointer was asked for by IProbeB::kIid. The IProbeB part of the object has
  // its own address, so out must not be read as an IProbeA.
  auto* b = static_cast<IProbeB*>(out);
  return b->B() == 2 && b->Release() == 1;
}

IProbeA* NewProbe(Host& host) {
  // The caller owns the one reference returned and releases it before host is destroyed.
  IProbeA* probe = nullptr;
  if (oru::LocatorObjectFactory::CreateInstance<Probe>(&host.locator, &probe) != 0) std::abort();
  return probe;
}

void AddRefReleaseOurs(benchmark::State& state) {
  Host host;
  IProbeA* probe = NewProbe(host);
  // After SkipWithError the loop below runs no iterations, but the final Release still happens.
  if (!CountsOneUpAndDown(probe)) state.SkipWithError("wrong counts");
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe);
    probe->AddRef();
    benchmark::DoNotOptimize(probe->Release());
  }
  probe->Release();
}

void AddRefReleaseBase(benchmark::State& state) {
  std::atomic<uint32_t> count{1};
  // Both calls return the value before the change, hence the corrections: 1 + 1 = 2, then 2 - 1 =
  // 1.
  if (count.fetch_add(1) + 1 != 2 || count.fetch_sub(1) - 1 != 1) state.SkipWithError("counts");
  for (auto _ : state) {
    benchmark::DoNotOptimize(&count);
    count.fetch_add(1, std::memory_order_relaxed);
    // Taking a further reference needs no ordering, but a drop may be the last before an object is
    // freed, hence acq_rel here.
    benchmark::DoNotOptimize(count.fetch_sub(1, std::memory_order_acq_rel) - 1);
  }
}

void SimpleAddRefReleaseOurs(benchmark::State& state) {
  IProbeA* probe = new SimpleProbe;
  probe->AddRef();
  if (!CountsOneUpAndDown(probe)) state.SkipWithError("wrong counts");
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe);
    probe->AddRef();
    benchmark::DoNotOptimize(probe->Release());
  }
  probe->Release();
}

// A cast to the second interface and the release of the reference it gave.
void QueryInterfaceOurs(benchmark::State& state) {
  Host host;
  IProbeA* probe = NewProbe(host);
  if (!CastsToTheSecondInterface(probe)) state.SkipWithError("wrong cast");
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe);
    void* out = nullptr;
    benchmark::DoNotOptimize(probe->QueryInterface(IProbeB::kIid, &out));
    // Gives back the cast's reference; otherwise the count would climb by one per iteration and
    // the last Release would not reach 0.
    static_cast<IProbeB*>(out)->Release();
  }
  probe->Release();
}

void QueryInterfaceBase(benchmark::State& state) {
  std::atomic<uint32_t> count{1};
  oru::iid_t wanted = IProbeB::kIid;
  for (auto _ : state) {
    // Hides the constant from the optimiser, so that the comparison below is made at run time.
    benchmark::DoNotOptimize(wanted);
    benchmark::DoNotOptimize(&count);
    if (wanted == IProbeB::kIid) count.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(count.fetch_sub(1, std::memory_order_acq_rel) - 1);
  }
}

void SimpleQueryInterfaceOurs(benchmark::State& state) {
  IProbeA* probe = new SimpleProbe;
  probe->AddRef();
  if (!CastsToTheSecondInterface(probe)) state.SkipWithError("wrong cast");
  for (auto _ : state) {
    benchmark::DoNotOptimize(probe);
    void* out = nullptr;
    benchmark::DoNotOptimize(probe->QueryInterface(IProbeB::kIid, &out));
    static_cast<IProbeB*>(out)->Release();
  }
  probe->Release();
}

BENCHMARK(AddRefReleaseOurs)->Name("AddRefRelease/ours");
BENCHMARK(AddRefReleaseBase)->Name("AddRefRelease/base");
BENCHMARK(SimpleAddRefReleaseOurs)->Name("SimpleAddRefRelease/ours");
// The same baseline under a second name, so that this "/ours" case has a "/base" partner.
BENCHMARK(AddRefReleaseBase)->Name("SimpleAddRefRelease/base");
BENCHMARK(QueryInterfaceOurs)->Name("QueryInterface/ours");
BENCHMARK(QueryInterfaceBase)->Name("QueryInterface/base");
BENCHMARK(SimpleQueryInterfaceOurs)->Name("SimpleQueryInterface/ours");
BENCHMARK(QueryInterfaceBase)->Name("SimpleQueryInterface/base");

}  // namespace
