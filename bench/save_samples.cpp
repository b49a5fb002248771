// Saving a range of samples: a 16-bit stereo WAV of N GiB (4 by default; past 4 GiB an RF64 one),
// written under /tmp and held in the page cache, saved whole to WAV (its own coding) and to SigMF
// (ri16_le) beside `cat FILE > /dev/null` timed in the same run. Each figure is the median of 3
// runs, after one untimed save; the saves include putting the new file on the disk (fsync) before
// it takes its name. The peak anonymous memory shows that the save streams. Files are deleted at
// the end. ZY_OUT_WAV puts the WAV elsewhere (such as /dev/shm, to leave the disk out).
// bench_save_samples [GiB]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/big_wav.h"
#include "files/file_wav.h"
#include "files/sample_writer.h"

namespace {

using namespace zy;

constexpr int Runs = 3;
const char* const InPath = "/tmp/zy_bench_save_in.wav";
const char* const OutWav = std::getenv("ZY_OUT_WAV") ? std::getenv("ZY_OUT_WAV") : "/tmp/zy_bench_save_out.wav";
const char* const OutSigmf = "/tmp/zy_bench_save_out.sigmf-meta";

template <class F>
double Median(F f) {
  std::vector<double> t;
  for (int i = 0; i < Runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[Runs / 2];
}

void Save(const char* out) {
  TWavFile f(AnsiToWide(InPath), fmLoad);
  const TSourcePtr src = f.Source();
  WriteSamples(AnsiToWide(out), *src, {0, src->Frames(), {}});
}

// The largest RssAnon while it lives, sampled every millisecond: the mapped file's pages, which
// the page cache holds anyway, do not count.
class TPeakAnon {
 public:
  TPeakAnon() : FThread([this] {
      while (!FDone) {
        FPeak = std::max(FPeak.load(), bench::RssAnonMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  double Stop() {
    FDone = true;
    FThread.join();
    return FPeak;
  }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<double> FPeak{0};
  std::thread FThread;
};

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 4;
  if (!(gib > 0) || !bench::MakeWav(InPath, ui64(gib * (1ull << 30)) / 4 * 4)) {
    std::fprintf(stderr, "cannot write %s\n", InPath);
    return 1;
  }
  // The input on the disk before the clock starts: its write-back would otherwise slow the first
  // save's fsync.
  ::sync();
  const double before = bench::RssAnonMiB();
  TPeakAnon peak;
  const double cat = Median([] { (void)std::system((std::string("cat ") + InPath + " > /dev/null").c_str()); });
  // One save untimed: the first after writing the input waits for the disk to take it.
  Save(OutWav);
  const double wav = Median([] { Save(OutWav); });
  const double sigmf = Median([] { Save(OutSigmf); });
  std::printf("%.3g GiB 16-bit stereo WAV in the page cache\n", gib);
  std::printf("  %-34s %8.3f s\n", "cat FILE > /dev/null", cat);
  std::printf("  %-34s %8.3f s   %.2fx cat   goal <= 2x: %s\n", "save as WAV", wav, wav / cat,
              wav / cat <= 2 ? "met" : "MISSED");
  std::printf("  %-34s %8.3f s   %.2fx cat   goal <= 2x: %s\n", "save as SigMF", sigmf, sigmf / cat,
              sigmf / cat <= 2 ? "met" : "MISSED");
  std::printf("  peak anonymous memory %.0f MiB (%.0f MiB before the saves)\n", peak.Stop(), before);
  for (const char* p : {InPath, OutWav, OutSigmf, "/tmp/zy_bench_save_out.sigmf-data"}) std::filesystem::remove(p);
  return 0;
}
