// The figures of 10 minutes of 48 kHz 16-bit stereo (a tone per channel, 1 and 3 kHz at half
// scale, written by sox under /tmp; a second file adds white noise at the tones' level, which
// turns the levels' histogram flat and every sample into a crossing of a reference level), every sample of the file, as `scopelet --measure --whole --json` computes them, beside
// `sox FILE -n stat` on the same file held in the page cache. Each figure is the median of 5 fresh
// processes; the ratio is printed beside its goal. bench_measure [FILE] [minutes]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "app/measure_file.h"
#include "app/measure_text.h"
#include "lib/zy_sys.h"

namespace {

using namespace zy;

constexpr int Runs = 5;
constexpr double Goal = 0.5;
const char* const OnceFlag = "--once";

bool MakeWav(const QString& path, int minutes, bool noise) {
  const qint64 frames = qint64(minutes) * 60 * 48000;
  if (QFileInfo(path).size() == 44 + frames * 4) return true;
  QStringList args{"-n", "-r", "48000", "-b", "16", "-c", "2", path, "synth", QString::number(minutes * 60), "sine", "1000",
                   "sine", "3000"};
  if (noise) args << "synth" << "whitenoise" << "mix";
  return QProcess::execute("sox", args << "vol" << "0.5") == 0;
}

// A fresh process of `program args`, in milliseconds; negative when it fails.
double Timed(const QString& program, const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? t.nsecsElapsed() / 1e6 : -1;
}

int MeasureOnce(const char* path) {
  TMeasureRequest req;
  req.whole = true;
  try {
    std::cout << MeasureJson(path, MeasureFile(PathToWide(path), req)) << '\n';
  } catch (const Exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians of Runs fresh processes of ours and of sox on path, printed with their ratio.
bool Compare(const QString& path, int minutes) {
  // Once each into the page cache.
  Timed(QCoreApplication::applicationFilePath(), {OnceFlag, path});
  Timed("sox", {path, "-n", "stat"});
  std::vector<double> ours, sox;
  for (int i = 0; i < Runs; ++i) {
    ours.push_back(Timed(QCoreApplication::applicationFilePath(), {OnceFlag, path}));
    sox.push_back(Timed("sox", {path, "-n", "stat"}));
    if (ours.back() < 0 || sox.back() < 0) {
      std::fprintf(stderr, "bench_measure: run %d failed\n", i + 1);
      return false;
    }
  }
  std::printf("file                %s (%d min, 48 kHz 16-bit stereo), %u cores, median of %d processes\n",
              qPrintable(path), minutes, std::thread::hardware_concurrency(), Runs);
  std::printf("scopelet --measure  %8.1f ms  (%.1f ... %.1f)\n", Median(ours), *std::min_element(ours.begin(), ours.end()),
              *std::max_element(ours.begin(), ours.end()));
  std::printf("sox -n stat         %8.1f ms  (%.1f ... %.1f)\n", Median(sox), *std::min_element(sox.begin(), sox.end()),
              *std::max_element(sox.begin(), sox.end()));
  const double ratio = Median(ours) / Median(sox);
  std::printf("ratio               %8.2f    goal <= %.1f: %s\n\n", ratio, Goal, ratio <= Goal ? "met" : "MISSED");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], OnceFlag) == 0) return MeasureOnce(argv[2]);
  QCoreApplication app(argc, argv);
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "/tmp/zy_bench_measure.wav";
  const QString noisy = path.chopped(4) + "_noise.wav";
  const int minutes = argc > 2 ? std::atoi(argv[2]) : 10;
  for (auto [file, noise] : {std::pair{path, false}, {noisy, true}})
    if (!MakeWav(file, minutes, noise)) {
      std::fprintf(stderr, "bench_measure: cannot write %s with sox\n", qPrintable(file));
      return 1;
    }
  return Compare(path, minutes) && Compare(noisy, minutes) ? 0 : 1;
}
