// bench_main.cpp - runs the benchmarks of one program and prints ratios against their baselines.
//
// A case named "<case>/ours..." is paired with "<case>/base..." (the same suffix); after the run
// one line per pair gives ours divided by base, so a figure is always compared within one run.
// With --benchmark_repetitions each side is the median of its repetitions (the library's median
// aggregate when only aggregates are reported), so one disturbed repetition on a loaded machine
// does not decide the figure. A case that reports an error (a wrong answer, a failed setup) is
// named again at the end, and the program then exits with 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const std::string name = run.run_name.str();
      if (run.error_occurred) {
        errors_.push_back(name + ": " + run.error_message);
        continue;
      }
      if (run.run_type == Run::RT_Iteration) {
        repetitions_[name].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintRatios() const {
    const std::map<std::string, double> times = Times();
    for (const auto& [name, ours] : times) {
      const auto at = name.find("/ours");
      if (at == std::string::npos) continue;
      std::string base_name = name;
      base_name.replace(at, 5, "/base");
      const auto base = times.find(base_name);
      if (base == times.end() || base->second <= 0) continue;
      std::printf("ratio %-60s %6.2f\n", name.c_str(), ours / base->second);
    }
  }

  // Names each case that reported an error; true when there was none.
  bool PrintErrors() const {
    for (const std::string& error : errors_) std::fprintf(stderr, "error %s\n", error.c_str());
    return errors_.empty();
  }

 private:
  // Each case's median: the reported aggregate, else the median of its repetitions.
  std::map<std::string, double> Times() const {
    std::map<std::string, double> times = medians_;
    for (const auto& [name, values] : repetitions_) {
      if (!times.count(name) && !values.empty()) times[name] = Median(values);
    }
    return times;
  }

  std::map<std::string, std::vector<double>> repetitions_;
  std::map<std::string, double> medians_;
  std::vector<std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  const bool clean = reporter.PrintErrors();
  benchmark::Shutdown();
  return clean ? 0 : 1;
}
