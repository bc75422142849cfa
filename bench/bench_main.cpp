// bench_main.cpp - runs the benchmarks of one program and prints ratios against their baselines.
//
// A case named "<case>/ours..." is paired with "<case>/base..." (the same suffix); after the run
// one line per pair gives ours divided by base, so a figure is always compared within one run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void PrintRatios() const {
    for (const auto& [name, ours] : times_) {
      const auto at = name.find("/ours");
      if (at == std::string::npos) continue;
      std::string base_name = name;
      base_name.replace(at, 5, "/base");
      const auto base = times_.find(base_name);
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("ratio %-60s %6.2f\n", name.c_str(), ours / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
