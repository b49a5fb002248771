// Loading 8,388,608 frames of a 16-bit stereo WAV into one real array per channel: TWavFile
// beside libsndfile (sf_readf_double, then de-interleaving into two arrays) on the same file.
// Both read from the page cache; each run gets fresh arrays, as a viewer loading a file does.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_wav.h"

namespace {

using namespace zy;

constexpr int kFrames = 8388608;

// A 16-bit stereo file of noise-like samples, written once per run of the program.
class WavFixture {
 public:
  WavFixture() : FPath("/tmp/zy_bench_wav_" + std::to_string(::getpid()) + ".wav") {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(FPath.c_str(), SFM_WRITE, &info);
    std::vector<short> buf(2 * 65536);
    ui32 x = 12345;
    for (int done = 0; done < kFrames; done += 65536) {
      for (short& s : buf) s = static_cast<short>((x = x * 1664525u + 1013904223u) >> 16);
      sf_writef_short(f, buf.data(), 65536);
    }
    sf_close(f);
  }
  ~WavFixture() { std::remove(FPath.c_str()); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

const WavFixture& Fixture() {
  static WavFixture f;
  return f;
}

void BM_TWavFile(benchmark::State& state) {
  std::u16string name = AnsiToWide(Fixture().Path());
  for (auto _ : state) {
    TWavFile w(name, fmLoad);
    RSet s = w.Load(kFrames);
    benchmark::DoNotOptimize(s[1][kFrames - 1]);
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

// sf_readf_double into an interleaved buffer, then de-interleaving into two arrays.
void SndfileLoad(const std::string& path, std::vector<double>& inter, std::vector<double>& left,
                 std::vector<double>& right, benchmark::State& state) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f || sf_readf_double(f, inter.data(), kFrames) != kFrames) state.SkipWithError("libsndfile read failed");
  sf_close(f);
  for (int i = 0; i < kFrames; ++i) {
    left[i] = inter[2 * i];
    right[i] = inter[2 * i + 1];
  }
  benchmark::DoNotOptimize(right[kFrames - 1]);
}

// Fresh arrays per load, as the viewer needs them.
void BM_libsndfile(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> inter(2 * std::size_t(kFrames)), left(kFrames), right(kFrames);
    SndfileLoad(Fixture().Path(), inter, left, right, state);
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

// The same with arrays made once and reused: the conversion alone, for reference.
void BM_libsndfile_ReusedArrays(benchmark::State& state) {
  std::vector<double> inter(2 * std::size_t(kFrames)), left(kFrames), right(kFrames);
  for (auto _ : state) SndfileLoad(Fixture().Path(), inter, left, right, state);
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

BENCHMARK(BM_TWavFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libsndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libsndfile_ReusedArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
