// Loading audio into one real array per channel, each reader beside libsndfile on the same file:
// - 8,388,608 frames of a 16-bit stereo WAV: TWavFile beside sf_readf_double and de-interleaving;
// - 60 s of 24-bit stereo 48 kHz WAV: TWavFile beside sf_readf_float (goal: at most 0.5x), and
//   beside libsndfile giving what the viewer needs (sf_readf_double, de-interleaved);
// - the same audio as 24-bit FLAC: TSndFile beside sf_readf_float.
// All read from the page cache; each run gets fresh arrays, as a viewer loading a file does.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "files/file_snd.h"
#include "files/file_wav.h"

namespace {

using namespace zy;

constexpr int kFrames = 8388608;
constexpr int kRate = 48000;
constexpr int kFrames24 = 60 * kRate;

// Fills an interleaved stereo block of 32-bit samples starting at frame first.
using Fill = void (*)(std::vector<int>& block, int first);

// Noise-like samples over the whole 16-bit range.
void FillNoise16(std::vector<int>& block, int) {
  static ui32 x = 12345;
  for (int& s : block) s = static_cast<int>((x = x * 1664525u + 1013904223u) & 0xFFFF0000u);
}

// Music-like content for the codec: a tone per channel at half scale over faint noise.
void FillTones(std::vector<int>& block, int first) {
  static ui32 x = 54321;
  const double step[2] = {2 * M_PI * 1000 / kRate, 2 * M_PI * 441 / kRate};
  for (std::size_t i = 0; i < block.size(); ++i) {
    const double tone = 0.5 * std::sin(step[i % 2] * (first + static_cast<int>(i / 2)));
    const int noise = static_cast<int>((x = x * 1664525u + 1013904223u)) >> 12;
    block[i] = static_cast<int>(tone * 2147483647.0) + noise;
  }
}

// A stereo 48 kHz file written once per run of the program and removed at its end.
class AudioFile {
 public:
  AudioFile(const char* stem, int format, int frames, Fill fill)
      : FPath("/tmp/zy_bench_" + std::to_string(::getpid()) + "_" + stem), FFrames(frames) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(FPath.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + FPath + ": " + sf_strerror(nullptr));
    std::vector<int> block(2 * 65536);
    for (int done = 0; done < frames; done += 65536) {
      const int n = std::min(65536, frames - done);
      fill(block, done);
      sf_writef_int(f, block.data(), n);
    }
    sf_close(f);
  }
  ~AudioFile() { std::remove(FPath.c_str()); }
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  const std::string& Path() const { return FPath; }
  std::u16string Name() const { return AnsiToWide(FPath); }
  int Frames() const { return FFrames; }
  // The bytes of PCM that a load delivers: two channels of the file's sample size.
  si64 PcmBytes(int sampleBytes) const { return si64(FFrames) * 2 * sampleBytes; }

 private:
  std::string FPath;
  int FFrames;
};

const AudioFile& Wav16() {
  static AudioFile f("wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kFrames, FillNoise16);
  return f;
}
const AudioFile& Wav24() {
  static AudioFile f("wav24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kFrames24, FillTones);
  return f;
}
const AudioFile& Flac24() {
  static AudioFile f("flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kFrames24, FillTones);
  return f;
}

// The whole file into one fresh array per channel.
template <class Reader>
void OurLoad(const AudioFile& file, int sampleBytes, benchmark::State& state) {
  const std::u16string name = file.Name();
  for (auto _ : state) {
    Reader r(name);
    RSet s = r.Load(file.Frames());
    if (s[1].Length() != file.Frames()) state.SkipWithError("frames lost");
    benchmark::DoNotOptimize(s[1][file.Frames() - 1]);
  }
  state.SetBytesProcessed(state.iterations() * file.PcmBytes(sampleBytes));
}

// TWavFile opened for loading, in the shape of TSndFile's constructor.
struct WavReader : TWavFile {
  explicit WavReader(const std::u16string& name) : TWavFile(name, fmLoad) {}
};

void BM_TWavFile(benchmark::State& state) { OurLoad<WavReader>(Wav16(), 2, state); }

// sf_readf_double into an interleaved buffer, then de-interleaving into two arrays.
void SndfileLoad(const AudioFile& file, std::vector<double>& inter, std::vector<double>& left,
                 std::vector<double>& right, benchmark::State& state) {
  const int frames = file.Frames();
  SF_INFO info{};
  SNDFILE* f = sf_open(file.Path().c_str(), SFM_READ, &info);
  if (!f || sf_readf_double(f, inter.data(), frames) != frames) state.SkipWithError("libsndfile read failed");
  sf_close(f);
  for (int i = 0; i < frames; ++i) {
    left[i] = inter[2 * i];
    right[i] = inter[2 * i + 1];
  }
  benchmark::DoNotOptimize(right[frames - 1]);
}

// Fresh arrays per load, as the viewer needs them.
void SndfileFreshLoad(const AudioFile& file, int sampleBytes, benchmark::State& state) {
  const std::size_t frames = file.Frames();
  for (auto _ : state) {
    std::vector<double> inter(2 * frames), left(frames), right(frames);
    SndfileLoad(file, inter, left, right, state);
  }
  state.SetBytesProcessed(state.iterations() * file.PcmBytes(sampleBytes));
}

void BM_libsndfile(benchmark::State& state) { SndfileFreshLoad(Wav16(), 2, state); }

// The same with arrays made once and reused: the conversion alone, for reference.
void BM_libsndfile_ReusedArrays(benchmark::State& state) {
  std::vector<double> inter(2 * std::size_t(kFrames)), left(kFrames), right(kFrames);
  for (auto _ : state) SndfileLoad(Wav16(), inter, left, right, state);
  state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

// Plain libsndfile: the whole file into a fresh interleaved float buffer.
void SfReadFloat(const AudioFile& file, int sampleBytes, benchmark::State& state) {
  for (auto _ : state) {
    std::vector<float> inter(2 * std::size_t(file.Frames()));
    SF_INFO info{};
    SNDFILE* f = sf_open(file.Path().c_str(), SFM_READ, &info);
    if (!f || sf_readf_float(f, inter.data(), file.Frames()) != file.Frames())
      state.SkipWithError("libsndfile read failed");
    sf_close(f);
    benchmark::DoNotOptimize(inter.back());
  }
  state.SetBytesProcessed(state.iterations() * file.PcmBytes(sampleBytes));
}

void BM_Wav24_TWavFile(benchmark::State& state) { OurLoad<WavReader>(Wav24(), 3, state); }
void BM_Wav24_sf_readf_float(benchmark::State& state) { SfReadFloat(Wav24(), 3, state); }
// What the viewer needs, through libsndfile: doubles, one fresh array per channel.
void BM_Wav24_libsndfile_double_arrays(benchmark::State& state) { SndfileFreshLoad(Wav24(), 3, state); }
void BM_Flac24_TSndFile(benchmark::State& state) { OurLoad<TSndFile>(Flac24(), 3, state); }
void BM_Flac24_sf_readf_float(benchmark::State& state) { SfReadFloat(Flac24(), 3, state); }

BENCHMARK(BM_TWavFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libsndfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libsndfile_ReusedArrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wav24_TWavFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wav24_sf_readf_float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wav24_libsndfile_double_arrays)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac24_TSndFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flac24_sf_readf_float)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Written before any timing: a file made inside a benchmark's first run would count in it.
  Wav16();
  Wav24();
  Flac24();
  return bench::RunWithRatios(argc, argv,
                              {{"BM_TWavFile", "BM_libsndfile"},
                               {"BM_Wav24_TWavFile", "BM_Wav24_sf_readf_float", 0.5},
                               {"BM_Wav24_TWavFile", "BM_Wav24_libsndfile_double_arrays"},
                               {"BM_Flac24_TSndFile", "BM_Flac24_sf_readf_float"}});
}
