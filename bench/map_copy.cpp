// One guarded read of 512 bytes out of a mapped file in the page cache (the size a whole-file
// frame reads per bin end), beside a plain memcpy of the same bytes: the guard's own cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/pf_map.h"

namespace {

constexpr std::size_t kFileBytes = 1 << 20;
constexpr std::size_t kRead = 512;

// A file written once per run of the program and removed at its end.
class MappedFile {
 public:
  MappedFile() : FPath("/tmp/zy_bench_map_" + std::to_string(::getpid())) {
    std::ofstream(FPath, std::ios::binary) << std::string(kFileBytes, 'x');
    FMap.Open(FPath);
  }
  ~MappedFile() { ::unlink(FPath.c_str()); }
  const zy::pf::TFileMap& Map() const { return FMap; }

 private:
  std::string FPath;
  zy::pf::TFileMap FMap;
};

const MappedFile& File() {
  static const MappedFile file;
  return file;
}

// Offsets that walk the file, so that the reads are not all of one cache line.
std::int64_t At(std::size_t i) { return std::int64_t(i * 4096 % (kFileBytes - kRead)); }

void BM_Memcpy512(benchmark::State& state) {
  std::vector<char> src(kFileBytes, 'x'), out(kRead);
  std::size_t i = 0;
  for (auto _ : state) {
    std::memcpy(out.data(), src.data() + At(i++), kRead);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_GuardedCopy512(benchmark::State& state) {
  const zy::pf::TFileMap& map = File().Map();
  std::vector<char> out(kRead);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Copy(At(i++), kRead, out.data()));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_GuardedLook512(benchmark::State& state) {
  const zy::pf::TFileMap& map = File().Map();
  std::vector<char> out(kRead);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        map.Look(At(i++), kRead, nullptr, [&](const unsigned char* p) { std::memcpy(out.data(), p, kRead); }));
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Memcpy512);
BENCHMARK(BM_GuardedCopy512);
BENCHMARK(BM_GuardedLook512);

}  // namespace

BENCHMARK_MAIN();
