// The viewer in the whole-file mode on a 2 GiB 16-bit stereo WAV written on the fly under /tmp and
// held in the page cache: time from the program's start to the first picture (from a partial
// summary) and to the painted full view of the exact envelope, and the peak anonymous resident
// memory (RssAnon) above that of the same program on a 4 MiB file (the constant of the toolkit,
// fonts and drawing), beside `cat FILE > /dev/null` (one pass over the bytes) and `sox FILE -n stat`
// timed in the same run. Each figure is the median of 3 fresh processes; the ratios are printed
// beside their goals and the file is deleted at the end. Run on the offscreen platform:
// bench_whole_file [GiB]; past 4 GiB the file is an RF64 one.
//
// Then one frame of the whole view (the envelope measured again after a change of view) of the
// same 4 Mi frames of two tones as a WAV, a FLAC and a CSV file: the types whose reads decode
// beside the mapped one, each the median of 5 frames in one process.
//
// Then, or alone with `bench_whole_file scope`, a 100M-point Tektronix ISF and LeCroy TRC capture
// of 16-bit codes written on the fly: their painted full view in the whole-file mode beside cat.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "lib/zy_pool.h"
#include "app/zy_app.h"
#include "bench/big_wav.h"
#include "chart/ch_curve.h"
#include "draw/d2d_fact.h"

#include <sndfile.h>

namespace {

using namespace zy;
using bench::MakeWav;
using bench::Tone;
using bench::RssAnonMiB;

constexpr int Runs = 3;
const char* const OnceFlag = "--once";
const char* const FrameFlag = "--frame";
constexpr si64 FrameFrames = si64(4) << 20;
const char* const FilePath = "/tmp/zy_bench_whole_file.wav";
const char* const SmallPath = "/tmp/zy_bench_whole_small.wav";
constexpr ui64 SmallBytes = 4 << 20;

// The same tones as a 16-bit stereo FLAC, through libsndfile.
bool MakeFlac(const char* path, si64 frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (!f) return false;
  std::vector<si16> block(2 * 65536);
  bool ok = true;
  for (si64 done = 0; ok && done < frames; done += 65536) {
    const si64 n = std::min<si64>(65536, frames - done);
    for (si64 i = 0; i < n; ++i)
      for (int c = 0; c < 2; ++c) block[std::size_t(2 * i + c)] = Tone(ui64(done + i), c);
    ok = sf_writef_short(f, block.data(), n) == n;
  }
  return sf_close(f) == 0 && ok;
}

// The same tones as an oscilloscope's CSV export: a time column and two channels in volts.
bool MakeCsv(const char* path, si64 frames) {
  std::ofstream out(path, std::ios::trunc);
  out << "Time (s),CH1 [V],CH2 [V]\n";
  char line[96];
  for (si64 i = 0; i < frames; ++i) {
    std::snprintf(line, sizeof line, "%.7f,%.5f,%.5f\n", double(i) / 48000, Tone(ui64(i), 0) / 32768.0,
                  Tone(ui64(i), 1) / 32768.0);
    out << line;
  }
  return bool(out.flush());
}

double Run(const QString& shell) {
  QElapsedTimer t;
  t.start();
  QProcess::execute("sh", {"-c", shell});
  return t.nsecsElapsed() / 1e6;
}

bool SummariesDone(TForm1& form) {
  for (int i = 0; i < form.chTime->Count(); ++i)
    if (!static_cast<TRealCurve*>(form.chTime->GetCurve(i))->SummaryDone()) return false;
  return form.chTime->Count() > 0;
}

// One opening in this process: prints "first-picture-ms full-view-ms peak-RssAnon-MiB".
int OpenOnce(int argc, char** argv, const QString& path) {
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> polling{true};
  std::atomic<double> peak{0};
  std::thread poll([&] {
    while (polling) {
      peak = std::max(peak.load(), RssAnonMiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  qputenv("QT_QPA_PLATFORM", "offscreen");
  double first = 0, full = 0;
  {
    TZyApplication app(argc, argv);
    {
      TForm1 form({path.toStdU16String()});
      form.SetWholeMode(true, false);
      form.chTime->SetOnDraw([&](TObject*, TCanvas*) {
        if (form.chTime->Count() == 0 || full > 0) return;
        const double now = clock.nsecsElapsed() / 1e6;
        if (first == 0) first = now;
        // This paint drew what was ready when it began; the next one after the end is complete.
        if (SummariesDone(form)) full = now;
      });
      // The spectrum worker's buffers are part of the constant: the run ends with its spectrum
      // too, so that both files are measured with them.
      QTimer done;
      QObject::connect(&done, &QTimer::timeout, [&] {
        if (full > 0 && !form.chFreq->Busy() && form.FWnd->Data().Length() > 0) QCoreApplication::quit();
      });
      done.start(10);
      form.show();
      TZyApplication::exec();
    }
    TFactory::Shutdown();
  }
  polling = false;
  poll.join();
  std::printf("%.3f %.3f %.3f\n", first, full, peak.load());
  return first > 0 && full > 0 ? 0 : 1;
}

// Frames of the whole view in this process, once the summaries are done: prints the median ms.
int FramesOnce(int argc, char** argv, const QString& path) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::vector<double> ms;
  {
    TZyApplication app(argc, argv);
    {
      TForm1 form({path.toStdU16String()});
      form.SetWholeMode(true, false);
      form.show();
      QElapsedTimer wait;
      wait.start();
      while (!SummariesDone(form) && wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
      QCoreApplication::processEvents();
      for (int i = 0; i < 6; ++i) {
        // A view a little narrower, then the whole again: every bin is measured anew.
        form.chTime->SetViewX(i % 2 ? Span{0, 1} : Span{0.0001, 0.9999});
        QElapsedTimer t;
        t.start();
        form.chTime->repaint();
        if (i > 0) ms.push_back(t.nsecsElapsed() / 1e6);
      }
    }
    TFactory::Shutdown();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f\n", ms[ms.size() / 2]);
  return 0;
}

struct TOnce {
  double first = 0, full = 0, peak = 0;
};

// One child process opening path; false when it failed.
bool OpenInChild(const QString& path, TOnce& r) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {OnceFlag, path});
  child.waitForFinished(-1);
  return child.exitCode() == 0 &&
         std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf", &r.first, &r.full, &r.peak) == 3;
}

struct Figure {
  std::vector<double> v;
  double Median() {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  void Print(const char* name, const char* unit) {
    const double m = Median();
    std::printf("%-22s %9.1f %s  (%.1f ... %.1f)\n", name, m, unit, v.front(), v.back());
  }
};

double FrameInChild(const QString& path) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {FrameFlag, path});
  child.waitForFinished(-1);
  double ms = -1;
  if (child.exitCode() != 0 || std::sscanf(child.readAllStandardOutput().constData(), "%lf", &ms) != 1) return -1;
  return ms;
}

void PrintRatio(const char* what, double ratio, double goal) {
  std::printf("  %-36s %7.3fx   goal <= %.2fx: %s\n", what, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

// One frame of the whole view per type, of the same frames.
bool FrameRows() {
  const char* const wav = "/tmp/zy_bench_frame.wav";
  const char* const flac = "/tmp/zy_bench_frame.flac";
  const char* const csv = "/tmp/zy_bench_frame.csv";
  struct TRemove {
    const char* const* paths;
    ~TRemove() {
      for (int i = 0; i < 3; ++i) QFile::remove(paths[i]);
    }
  };
  const char* const paths[] = {wav, flac, csv};
  TRemove remove{paths};
  if (!MakeWav(wav, ui64(FrameFrames) * 4) || !MakeFlac(flac, FrameFrames) || !MakeCsv(csv, FrameFrames)) {
    std::fprintf(stderr, "bench_whole_file: cannot write the frame files\n");
    return false;
  }
  std::printf("\nFrame of the whole view, %lld frames of 16-bit stereo, median of 5:\n",
              static_cast<long long>(FrameFrames));
  double ms[3];
  for (int i = 0; i < 3; ++i) {
    ms[i] = FrameInChild(paths[i]);
    if (ms[i] < 0) {
      std::fprintf(stderr, "bench_whole_file: the frame run on %s failed\n", paths[i]);
      return false;
    }
  }
  std::printf("  %-6s %9.2f ms\n", "WAV", ms[0]);
  std::printf("  %-6s %9.2f ms\n", "FLAC", ms[1]);
  std::printf("  %-6s %9.2f ms\n", "CSV", ms[2]);
  PrintRatio("FLAC frame / WAV frame", ms[1] / ms[0], 2);
  PrintRatio("CSV frame / WAV frame", ms[2] / ms[0], 2);
  return true;
}

constexpr si64 ScopePoints = 100000000;

// Writes n 16-bit codes of the first tone after head, most significant byte first when big.
bool WriteCodes(const char* path, const std::string& head, si64 n, bool big, const std::string& tail = {}) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::vector<char> block(2 * 65536);
  for (si64 done = 0; out && done < n; done += 65536) {
    const si64 m = std::min<si64>(65536, n - done);
    for (si64 i = 0; i < m; ++i) {
      const ui16 v = ui16(Tone(ui64(done + i), 0));
      block[std::size_t(2 * i + (big ? 0 : 1))] = char(v >> 8);
      block[std::size_t(2 * i + (big ? 1 : 0))] = char(v & 0xFF);
    }
    out.write(block.data(), std::streamsize(2 * m));
  }
  out << tail;
  return bool(out.flush());
}

bool MakeIsf(const char* path, si64 n) {
  const std::string len = std::to_string(2 * n);
  const std::string head = ":WFMPRE:BYT_NR 2;BIT_NR 16;ENCDG BIN;BN_FMT RI;BYT_OR MSB;NR_PT " + std::to_string(n) +
                           ";WFID \"Ch1\";PT_FMT Y;XINCR 1.0E-9;PT_OFF 0;XZERO 0;XUNIT \"s\";YMULT 1.0E-4;YZERO 0;"
                           "YOFF 0;YUNIT \"V\";:CURVE #" + std::to_string(len.size()) + len;
  return WriteCodes(path, head, n, true, "\n");
}

// A LECROY_2_3 descriptor of 16-bit little-endian codes, without user text or time arrays.
bool MakeTrc(const char* path, si64 n) {
  std::string d(346, '\0');
  const auto put = [&](std::size_t off, const void* v, std::size_t size) { std::memcpy(&d[off], v, size); };
  const si16 words = 1, order = 1, bits = 16;
  const si32 descLen = 346, one = 1, bytes = si32(2 * n), count = si32(n);
  const fl32 gain = 1e-4f, offset = 0, interval = 1e-9f;
  const double horizOffset = 0;
  put(0, "WAVEDESC", 8);
  put(16, "LECROY_2_3", 10);
  put(32, &words, 2);
  put(34, &order, 2);
  put(36, &descLen, 4);
  put(60, &bytes, 4);
  put(116, &count, 4);
  put(144, &one, 4);
  put(156, &gain, 4);
  put(160, &offset, 4);
  put(172, &bits, 2);
  put(176, &interval, 4);
  put(180, &horizOffset, 8);
  put(196, "V", 1);
  put(244, "S", 1);
  return WriteCodes(path, d, n, false);
}

// The painted full view of each capture in the whole-file mode beside one pass of cat.
bool ScopeRows() {
  const struct {
    const char* path;
    bool (*make)(const char*, si64);
  } files[] = {{"/tmp/zy_bench_scope.isf", MakeIsf}, {"/tmp/zy_bench_scope.trc", MakeTrc}};
  std::printf("\nScope captures of %lld 16-bit points in the whole-file mode, median (range) of %d processes:\n",
              static_cast<long long>(ScopePoints), Runs);
  bool ok = true;
  for (const auto& f : files) {
    struct TRemove {
      const char* path;
      ~TRemove() { QFile::remove(path); }
    } remove{f.path};
    if (!f.make(f.path, ScopePoints)) {
      std::fprintf(stderr, "bench_whole_file: cannot write %s\n", f.path);
      return false;
    }
    const QString quoted = QString("'") + f.path + "'";
    Run("cat " + quoted + " > /dev/null");
    Figure full, cat;
    for (int i = 0; i < Runs; ++i) {
      cat.v.push_back(Run("cat " + quoted + " > /dev/null"));
      TOnce r;
      if (!OpenInChild(f.path, r)) {
        std::fprintf(stderr, "bench_whole_file: %s run %d failed\n", f.path, i + 1);
        return false;
      }
      full.v.push_back(r.full);
    }
    std::printf("%s\n", f.path);
    full.Print("full exact view", "ms ");
    cat.Print("cat FILE > /dev/null", "ms ");
    const double ratio = full.Median() / cat.Median();
    PrintRatio("full view / cat", ratio, 2);
    ok = ok && ratio > 0;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], OnceFlag) == 0) return OpenOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
  if (argc > 2 && std::strcmp(argv[1], FrameFlag) == 0) return FramesOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "scope") == 0) return ScopeRows() ? 0 : 1;
  const double gib = argc > 1 ? std::atof(argv[1]) : 2;
  const ui64 bytes = ui64(gib * 1073741824.0) / 4 * 4;
  if (bytes == 0) {
    std::fprintf(stderr, "bench_whole_file: the size must be more than 0 GiB\n");
    return 2;
  }
  const QString path = FilePath;
  struct TRemove {
    ~TRemove() {
      QFile::remove(FilePath);
      QFile::remove(SmallPath);
    }
  } remove;
  if (!MakeWav(FilePath, bytes) || !MakeWav(SmallPath, SmallBytes)) {
    std::fprintf(stderr, "bench_whole_file: cannot write %s\n", FilePath);
    return 1;
  }
  TOnce small;
  if (!OpenInChild(SmallPath, small)) {
    std::fprintf(stderr, "bench_whole_file: the run on the small file failed\n");
    return 1;
  }
  const QString quoted = "'" + path + "'";
  Run("cat " + quoted + " > /dev/null");  // into the page cache
  Figure first, full, peak, cat, sox;
  for (int i = 0; i < Runs; ++i) {
    cat.v.push_back(Run("cat " + quoted + " > /dev/null"));
    TOnce r;
    if (!OpenInChild(path, r)) {
      std::fprintf(stderr, "bench_whole_file: run %d failed\n", i + 1);
      return 1;
    }
    first.v.push_back(r.first);
    full.v.push_back(r.full);
    peak.v.push_back(r.peak - small.peak);
    sox.v.push_back(Run("sox " + quoted + " -n stat 2>/dev/null"));
  }
  const double mib = bytes / 1048576.0;
  std::printf("file                   %s (%.0f MiB, %llu frames, 16-bit stereo), median (range) of %d processes\n",
              FilePath, mib, static_cast<unsigned long long>(bytes / 4), Runs);
  first.Print("first picture", "ms ");
  full.Print("full exact view", "ms ");
  cat.Print("cat FILE > /dev/null", "ms ");
  sox.Print("sox FILE -n stat", "ms ");
  peak.Print("peak RssAnon above", "MiB");
  std::printf("  (the constant: %.1f MiB on a 4 MiB file)\n", small.peak);
  // The program's own start bounds the first picture from below: the 4 MiB file's.
  std::printf("%-22s %8.1f ms  (the program's start)\n", "first picture, 4 MiB", small.first);
  // The export on the command line, less the same export of the small file: the program's start.
  const auto exportOf = [](const QString& file) {
    return Run(QString(ZY_SCOPELET) + " --whole --export time --out /tmp/bench_whole_file.png '" + file + "'");
  };
  Figure exported, exportedSmall;
  for (int i = 0; i < Runs; ++i) {
    exportedSmall.v.push_back(exportOf(SmallPath));
    exported.v.push_back(exportOf(path));
  }
  QFile::remove("/tmp/bench_whole_file.png");
  exported.Print("export --whole", "ms ");
  exportedSmall.Print("export, 4 MiB", "ms ");
  std::printf("threads                %9d      (the shared pool's)\n", TWorkPool::Shared().Threads());
  std::printf("\nRatios:\n");
  PrintRatio("full view / cat", full.Median() / cat.Median(), 2);
  PrintRatio("export beyond its start / cat", (exported.Median() - exportedSmall.Median()) / cat.Median(), 1.5);
  PrintRatio("full view / sox", full.Median() / sox.Median(), 0.2);
  PrintRatio("first picture / full view", first.Median() / full.Median(), 0.1);
  std::printf("  (above the program's start: %.3fx)\n", (first.Median() - small.first) / (full.Median() - small.first));
  PrintRatio("peak RssAnon above constant / file", peak.Median() / mib, 0.05);
  return FrameRows() && ScopeRows() ? 0 : 1;
}
