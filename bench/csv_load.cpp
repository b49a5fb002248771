// Parsing a 100 MB oscilloscope table (time and two channels, 3 million rows) with TCsvFile,
// beside `wc -l` counting the lines of the same file: the goal is the speed of reading the disk.
// Both read from the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_report.h"
#include "files/file_csv.h"

namespace {

using namespace zy;

constexpr si64 kBytes = 100 << 20;

// Written once per run of the program, in the format of a typical oscilloscope export.
class CsvFixture {
 public:
  CsvFixture() : FPath("/tmp/zy_bench_csv_" + std::to_string(::getpid()) + ".csv") {
    std::FILE* f = std::fopen(FPath.c_str(), "wb");
    std::fputs("Time (s),CH1 [V],CH2 [V]\n", f);
    ui32 x = 12345;
    char line[96];
    si64 written = 0;
    for (FRows = 0; written < kBytes; ++FRows) {
      x = x * 1664525u + 1013904223u;
      const int n = std::snprintf(line, sizeof line, "%.9e,%.6f,%.6f\n", FRows * 1e-9, (x >> 8) * 1e-7 - 0.8,
                                  (x & 0xFFFF) * -1e-5);
      std::fwrite(line, 1, n, f);
      written += n;
    }
    std::fclose(f);
  }
  ~CsvFixture() { std::remove(FPath.c_str()); }
  const std::string& Path() const { return FPath; }
  si64 Rows() const { return FRows; }

 private:
  std::string FPath;
  si64 FRows = 0;
};

const CsvFixture& Fixture() {
  static CsvFixture f;
  return f;
}

void BM_TCsvFile(benchmark::State& state) {
  const std::u16string name = AnsiToWide(Fixture().Path());
  for (auto _ : state) {
    TCsvFile f(name, 8388608);
    if (f.Rows() != Fixture().Rows()) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(f.Chn(1).data[f.Rows() - 1]);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_wc_l(benchmark::State& state) {
  const std::string cmd = "wc -l " + Fixture().Path() + " >/dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("wc failed");
  state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_TCsvFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wc_l)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Written before any timing: a file made inside a benchmark's first run would count in it.
  Fixture();
  return bench::RunWithRatios(argc, argv, {{"BM_TCsvFile", "BM_wc_l", 5}});
}
