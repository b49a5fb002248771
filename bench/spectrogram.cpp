// The spectrogram of an 8,388,608-sample 16-bit mono WAV (a 48 kHz sweep written by sox), FFT
// 1,024, Hann, hop 512, end to end: the file loaded with TWavFile, the transforms the picture
// needs computed by TStftEngine on its workers, and the levels coloured into a picture 1,000 or
// 8,000 columns wide and 500 high. Beside `sox FILE -n spectrogram -x WIDTH -y 513 -o out.png` on
// the same file, which computes one transform per column; goal at most 0.4x sox at 1,000 columns,
// 0.5x at 8,000.
// Also shown: a frame of 1,000 x 500 once the tiles exist (levels from memory, coloured).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "dsp/zy_colormap.h"
#include "dsp/zy_stft.h"
#include "files/file_wav.h"
#include "lib/zy_pool.h"

extern char** environ;

namespace {

using namespace zy;

constexpr int kFrames = 8388608;
constexpr int kRate = 48000;
constexpr int kHeight = 500;

// Runs a program to its end; false when it cannot be started or fails.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The WAV, written once per run of the program and removed at its end.
class SweepFile {
 public:
  SweepFile() : FPath("/tmp/zy_bench_" + std::to_string(::getpid()) + "_sweep.wav") {
    if (!Run({"sox", "-n", "-r", std::to_string(kRate), "-b", "16", "-c", "1", FPath, "synth",
              std::to_string(kFrames) + "s", "sine", "100-20000", "vol", "0.5"}))
      throw std::runtime_error("sox cannot write " + FPath);
  }
  ~SweepFile() { std::remove(FPath.c_str()); }
  SweepFile(const SweepFile&) = delete;
  SweepFile& operator=(const SweepFile&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

const SweepFile& Sweep() {
  static SweepFile f;
  return f;
}

// Wakes the waiting caller whenever a tile completes.
struct TileSignal {
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;
  void Notify() {
    {
      std::lock_guard l(m);
      ++ready;
    }
    cv.notify_one();
  }
  void Wait(int& seen) {
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::milliseconds(50), [&] { return ready != seen; });
    seen = ready;
  }
};

TStftInput InputOf(RSig samples) {
  TStftInput in;
  in.src = InMemory(samples);
  in.rate = kRate;
  return in;
}

// The levels of the whole file into width x kHeight cells. Asked again only once the workers are
// idle, as a page that repaints when they are.
void WholeView(TStftEngine& engine, TileSignal& signal, int width, std::vector<fl32>& levels) {
  const Real seconds = Real(kFrames) / kRate;
  int seen = 0;
  while (!engine.View(0, seconds, 0, kRate / 2.0, width, kHeight, levels))
    while (engine.Busy()) signal.Wait(seen);
}

RSig LoadSweep() { return TWavFile(AnsiToWide(Sweep().Path()), fmLoad).LoadR(kFrames); }

void Scopelet(benchmark::State& state, int width) {
  std::vector<ui32> picture(std::size_t(width) * kHeight);
  for (auto _ : state) {
    TileSignal signal;
    TStftEngine engine([&] { signal.Notify(); });
    engine.SetSettings(TStftSet{1024, 512, wHann, 0});
    engine.SetInput(InputOf(LoadSweep()));
    std::vector<fl32> levels;
    WholeView(engine, signal, width, levels);
    Colorize(levels.data(), si64(levels.size()), -120, 0, cmViridis, picture.data());
    benchmark::DoNotOptimize(picture.data());
  }
}

// A frame once the tiles exist (another dB range, say): the view's levels from memory, coloured.
void Recolour(benchmark::State& state, int width) {
  TileSignal signal;
  TStftEngine engine([&] { signal.Notify(); });
  engine.SetInput(InputOf(LoadSweep()));
  std::vector<fl32> levels;
  WholeView(engine, signal, width, levels);
  std::vector<ui32> picture(std::size_t(width) * kHeight);
  for (auto _ : state) {
    engine.View(0, Real(kFrames) / kRate, 0, kRate / 2.0, width, kHeight, levels);
    Colorize(levels.data(), si64(levels.size()), -100, 0, cmHot, picture.data());
    benchmark::DoNotOptimize(picture.data());
  }
}

void Sox(benchmark::State& state, int width) {
  const std::string out = "/tmp/zy_bench_" + std::to_string(::getpid()) + "_sox.png";
  for (auto _ : state)
    if (!Run({"sox", Sweep().Path(), "-n", "spectrogram", "-x", std::to_string(width), "-y", "513",
              "-o", out}))
      state.SkipWithError("sox failed");
  std::remove(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Sweep();  // written before the clocks run
  std::printf("threads: %d (the shared pool's, which makes the tiles)\n", TWorkPool::Shared().Threads());
  std::vector<bench::Ratio> ratios;
  for (int width : {1000, 8000}) {
    const std::string ours = "BM_Scopelet_" + std::to_string(width), sox = "BM_Sox_" + std::to_string(width);
    benchmark::RegisterBenchmark(ours.c_str(), Scopelet, width)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(sox.c_str(), Sox, width)->Unit(benchmark::kMillisecond)->UseRealTime();
    ratios.push_back({ours, sox, width == 1000 ? 0.4 : 0.5});
  }
  benchmark::RegisterBenchmark("BM_Recolour_1000", Recolour, 1000)->Unit(benchmark::kMillisecond)->UseRealTime();
  return bench::RunWithRatios(argc, argv, ratios);
}
