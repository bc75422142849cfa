// service_database_bench.cpp - registering configured components in the service database, at
// 100, 1,000 and 10,000 components, with the time per component; against a baseline that only
// files the same records in two standard maps (by key and by module path).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "bench/service_record.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/database.h"

namespace {

using Records = oru::types::vector_t<ulm::detail::ComponentRecord>;

// Records as configuration files give them: one service per class id, ten components per module
// file, two interfaces each (one shared by all), in no particular key order.
Records MakeRecords(int count) {
  Records records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ulm::detail::ComponentRecord record =
        bench::ServiceRecord(i, 0x10000 + static_cast<uint32_t>(i));
    record.dependencies_enabled = true;
    for (uint32_t iid : {0x30000u + static_cast<uint32_t>(i), 0x7e570001u}) {
      tarvik::config::InterfaceInfo info;
      info.iid = iid;
      record.interfaces.push_back(info);
    }
    records.push_back(record);
  }
  std::shuffle(records.begin(), records.end(), std::mt19937(42));
  return records;
}

struct Host {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
};

void PerComponent(benchmark::State& state, int count) {
  state.counters["per_component"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void RegisterComponentsOurs(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Records records = MakeRecords(count);
  Host host;
  for (auto _ : state) {
    state.PauseTiming();
    auto database = std::make_unique<ulm::detail::Database>(&host.locator);
    state.ResumeTiming();
    database->RegisterComponents(records, nullptr);
    state.PauseTiming();
    if (!database->Services().FindByKey(0x10000)) std::abort();
    database.reset();
    state.ResumeTiming();
  }
  PerComponent(state, count);
}

void RegisterComponentsBase(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Records records = MakeRecords(count);
  for (auto _ : state) {
    state.PauseTiming();
    auto by_key = std::make_unique<std::map<uint32_t, std::u16string>>();
    auto by_module = std::make_unique<std::map<std::u16string, int>>();
    state.ResumeTiming();
    for (const auto& record : records) {
      by_key->emplace(record.service_key, std::u16string(record.name.view()));
      ++(*by_module)[std::u16string(record.module.view())];
    }
    state.PauseTiming();
    if (by_key->size() != static_cast<size_t>(count)) std::abort();
    by_key.reset();
    by_module.reset();
    state.ResumeTiming();
  }
  PerComponent(state, count);
}

BENCHMARK(RegisterComponentsOurs)->Name("RegisterComponents/ours")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(RegisterComponentsBase)->Name("RegisterComponents/base")->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
