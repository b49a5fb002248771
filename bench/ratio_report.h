// The usual console table, followed by the wall-clock ratios of chosen pairs of rows (ours over
// the peer's), each beside its goal. With --benchmark_repetitions the ratio is one of medians.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Ratio {
  std::string ours;  // benchmark function names, as registered
  std::string peer;
  double goal = 0;  // ours / peer at most this; 0 when the pair is only shown
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), FRatios(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (r.run_type == Run::RT_Iteration)
        FTimes[r.run_name.function_name].push_back(seconds);
      else if (r.aggregate_name == "median")
        FMedians[r.run_name.function_name] = seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fflush(out);
    std::fprintf(out, "\nRatios of wall-clock times (ours / peer; medians of the repetitions):\n");
    for (const Ratio& r : FRatios) {
      const double ours = Median(r.ours), peer = Median(r.peer);
      std::fprintf(out, "  %-24s / %-34s ", r.ours.c_str(), r.peer.c_str());
      if (ours <= 0 || peer <= 0) {
        std::fprintf(out, "  n/a (not run)\n");
        continue;
      }
      std::fprintf(out, "%7.3fx", ours / peer);
      if (r.goal > 0) std::fprintf(out, "   goal <= %.2fx: %s", r.goal, ours / peer <= r.goal ? "met" : "MISSED");
      std::fprintf(out, "\n");
    }
  }

 private:
  // The median the library reported, else the median of the runs seen; 0 when none ran.
  double Median(const std::string& name) {
    if (auto m = FMedians.find(name); m != FMedians.end()) return m->second;
    std::vector<double>& t = FTimes[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }

  std::vector<Ratio> FRatios;
  std::map<std::string, std::vector<double>> FTimes;
  std::map<std::string, double> FMedians;
};

// Runs the benchmarks that the command line selects, then prints the ratios.
inline int RunWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
