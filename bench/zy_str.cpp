// The formatting engine beside the C library's snprintf on the texts the viewer builds most:
// axis labels, property lines and plain numbers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lib/zy_str.h"

namespace {

// Magnitudes run from 1e-7 to 6.02e23 with one negative value, so every benchmark that reads them
// meets small, large and signed numbers.
constexpr double Values[] = {0.0125, 44100.0, -3.0103, 1234567.891, 99.7, 1e-7, 6.02e23, 0.5};
constexpr int ValueCount = sizeof(Values) / sizeof(Values[0]);

void FltToStr15(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zy::FltToStr(Values[i++ % ValueCount], 15));
}
BENCHMARK(FltToStr15);

void SnprintfG15(benchmark::State& state) {
  int i = 0;
  char buf[64];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.15g", Values[i++ % ValueCount]);
    // The copy into a std::string adds the cost of an owning string, which snprintf into buf alone
    // would not pay.
    benchmark::DoNotOptimize(std::string(buf));
  }
}
BENCHMARK(SnprintfG15);

void FormatLine(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    double v = Values[i++ % ValueCount];
    // The comma flag is not standard printf, so SnprintfLine leaves it out and its last field is a
    // plain %.3f.
    benchmark::DoNotOptimize(zy::Format("%s: %d samples, %.2f dB, %,.3f", {"clip", i, v, v}));
  }
}
BENCHMARK(FormatLine);

void SnprintfLine(benchmark::State& state) {
  int i = 0;
  char buf[128];
  for (auto _ : state) {
    double v = Values[i++ % ValueCount];
    // 6.02e23 takes 24 digits before the point, so the longest line is about 86 characters and
    // fits into buf.
    std::snprintf(buf, sizeof buf, "%s: %d samples, %.2f dB, %.3f", "clip", i, v, v);
    benchmark::DoNotOptimize(std::string(buf));
  }
}
BENCHMARK(SnprintfLine);

void SIToStrLabel(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zy::SIToStr(Values[i++ % ValueCount], 6, " s", false, -4, 4));
}
BENCHMARK(SIToStrLabel);

void IntToStrPlain(benchmark::State& state) {
  zy::si64 i = 0;
  // StdToString runs through the same multiples of 7919, so both convert equal numbers.
  for (auto _ : state) benchmark::DoNotOptimize(zy::IntToStr(i++ * 7919, 10, 0, false));
}
BENCHMARK(IntToStrPlain);

void StdToString(benchmark::State& state) {
  zy::si64 i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::to_string(i++ * 7919));
}
BENCHMARK(StdToString);

}  // namespace

BENCHMARK_MAIN();
