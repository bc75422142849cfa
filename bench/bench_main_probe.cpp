// bench_main_probe.cpp - the cases with which the build checks bench_main's exit status: one that
// runs cleanly and one that reports an error.

#include <benchmark/benchmark.h>

namespace {

void Passes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(Passes);

void ReportsAnError(benchmark::State& state) {
  for (auto _ : state) state.SkipWithError("wrong answer");
}
BENCHMARK(ReportsAnError);

}  // namespace
