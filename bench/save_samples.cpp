// Saving a range of samples: a 16-bit stereo WAV of N GiB (4 by default; past 4 GiB an RF64 one),
// written under /tmp and held in the page cache, saved whole to WAV (its own coding) and to SigMF
// (ri16_le) beside `cat FILE > /dev/null` timed in the same run. Each figure is the median of 3
// runs; the saves include putting the new file on the disk (fsync) before it takes its name. The
// peak anonymous memory shows that the save streams. Files are deleted at the end. ZY_OUT_WAV
// puts the WAV elsewhere (such as /dev/shm, to leave the disk out).
// bench_save_samples [GiB]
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

#include "files/file_wav.h"
#include "files/sample_writer.h"

namespace {

using namespace zy;

constexpr int Runs = 3;
const char* const InPath = "/tmp/zy_bench_save_in.wav";
const char* const OutWav = std::getenv("ZY_OUT_WAV") ? std::getenv("ZY_OUT_WAV") : "/tmp/zy_bench_save_out.wav";
const char* const OutSigmf = "/tmp/zy_bench_save_out.sigmf-meta";

// A two-tone stereo WAV with `bytes` bytes of samples; RF64 past what RIFF's sizes hold.
bool MakeWav(ui64 bytes) {
  std::ofstream out(InPath, std::ios::binary | std::ios::trunc);
  const std::string fmt("fmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0", 24);
  std::string hdr;
  if (bytes <= 0xFFFFFFFFull - 36) {
    hdr = std::string("RIFF\0\0\0\0WAVE", 12) + fmt + std::string("data\0\0\0\0", 8);
    const ui32 riff = ui32(36 + bytes), data = ui32(bytes);
    std::memcpy(&hdr[4], &riff, 4);
    std::memcpy(&hdr[40], &data, 4);
  } else {
    hdr = std::string("RF64\xff\xff\xff\xffWAVEds64\x1c\0\0\0", 20) + std::string(28, '\0') + fmt +
          std::string("data\xff\xff\xff\xff", 8);
    const ui64 riff = hdr.size() - 8 + bytes, frames = bytes / 4;
    std::memcpy(&hdr[20], &riff, 8);
    std::memcpy(&hdr[28], &bytes, 8);
    std::memcpy(&hdr[36], &frames, 8);
  }
  out.write(hdr.data(), std::streamsize(hdr.size()));
  constexpr ui64 Frames = 1 << 20;
  std::vector<si16> block(2 * Frames);
  for (ui64 done = 0, frame = 0; done < bytes; done += 4 * Frames) {
    for (ui64 i = 0; i < Frames; ++i, ++frame) {
      block[2 * i] = si16(12000 * std::sin(frame * 0.13));
      block[2 * i + 1] = si16(9000 * std::sin(frame * 0.0071));
    }
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(std::min<ui64>(4 * Frames, bytes - done)));
  }
  return bool(out.flush());
}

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

// RssAnon of /proc/self/status in MiB: the mapped file's pages, which the page cache holds
// anyway, do not count.
double AnonMiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::atof(line.c_str() + 8) / 1024;
  return 0;
}

// The largest RssAnon while it lives, sampled every millisecond.
class TPeakAnon {
 public:
  TPeakAnon() : FThread([this] {
      while (!FDone) {
        FPeak = std::max(FPeak.load(), AnonMiB());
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
  if (!(gib > 0) || !MakeWav(ui64(gib * (1ull << 30)) / 4 * 4)) {
    std::fprintf(stderr, "cannot write %s\n", InPath);
    return 1;
  }
  const double before = AnonMiB();
  TPeakAnon peak;
  const double cat = Median([] { (void)std::system((std::string("cat ") + InPath + " > /dev/null").c_str()); });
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
