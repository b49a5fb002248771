// The viewer opened on an 8,388,608-frame 16-bit stereo WAV (written by sox if missing): time from
// the program's start to the first painted time page, and to the spectrum page painted with its
// spectrum; peak resident memory; beside `sox FILE -n stat`, one plain pass over the same file,
// timed in the same run. Each figure comes from 5 fresh processes (a process's first open moves
// by a factor of four between runs), printed as median and range. Run on the offscreen platform:
// bench_open_file [FILE].
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/main_form.h"
#include "app/zy_app.h"
#include "chart/ch_curve.h"
#include "draw/d2d_fact.h"

namespace {

using namespace zy;

constexpr int Frames = 8388608;

bool MakeWav(const QString& path) {
  if (QFileInfo(path).size() == 44 + qint64(Frames) * 4) return true;
  return QProcess::execute("sox", {"-n", "-r", "48000", "-b", "16", "-c", "2", path, "synth",
                                   QString::number(Frames) + "s", "sine", "1000", "sine", "3000", "vol", "0.5"}) == 0;
}

double SoxStat(const QString& path) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start("sox", {path, "-n", "stat"});
  p.waitForFinished(-1);
  return t.nsecsElapsed() / 1e6;
}

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

constexpr int Runs = 5;
constexpr double PeakGoalMiB = 250;
const char* const OnceFlag = "--once";

// One opening in this process: prints "time-page-ms spectrum-page-ms peak-MiB".
int OpenOnce(int argc, char** argv, const QString& path) {
  QElapsedTimer clock;
  clock.start();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int rc = 0;
  {
    TZyApplication app(argc, argv);
    clock.restart();
    double timePage = 0, freqPage = 0;
    {
    TForm1 form({path.toStdU16String()});
    form.chTime->SetOnDraw([&](TObject*, TCanvas*) {
      if (timePage > 0 || form.chTime->Count() == 0) return;
      timePage = clock.nsecsElapsed() / 1e6;
      QTimer::singleShot(0, &form, [&] { form.ShowPage(pgFreq); });
    });
    // The spectrum page is painted from the clip chart's paint; the spectrum is there once the
    // window's own spectrum is.
    form.chFreq->SetOnDraw([&](TObject*, TCanvas*) {
      if (freqPage > 0 || form.chFreq->Busy() || form.FWnd->Data().Length() == 0 || !form.chFreq->isVisible()) return;
      freqPage = clock.nsecsElapsed() / 1e6;
      QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    form.show();
    TZyApplication::exec();
    }
    std::printf("%.3f %.3f %.3f\n", timePage, freqPage, PeakMiB());
    rc = timePage > 0 && freqPage > 0 ? 0 : 1;
    TFactory::Shutdown();
  }
  return rc;
}

struct Figure {
  std::vector<double> v;
  void Print(const char* name, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%-17s %8.1f %s  (%.1f ... %.1f)\n", name, v[v.size() / 2], unit, v.front(), v.back());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], OnceFlag) == 0) return OpenOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
  QCoreApplication app(argc, argv);
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "/tmp/zy_open_file.wav";
  if (!MakeWav(path)) {
    std::fprintf(stderr, "bench_open_file: cannot write %s with sox\n", qPrintable(path));
    return 1;
  }
  Figure timePage, freqPage, peak, sox;
  for (int i = 0; i < Runs; ++i) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {OnceFlag, path});
    child.waitForFinished(-1);
    double t = 0, f = 0, m = 0;
    if (child.exitCode() != 0 ||
        std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf", &t, &f, &m) != 3) {
      std::fprintf(stderr, "bench_open_file: run %d failed\n", i + 1);
      return 1;
    }
    timePage.v.push_back(t);
    freqPage.v.push_back(f);
    peak.v.push_back(m);
    sox.v.push_back(SoxStat(path));
  }
  std::printf("file              %s (%d frames, 16-bit stereo), median (range) of %d processes\n",
              qPrintable(path), Frames, Runs);
  timePage.Print("time page", "ms ");
  freqPage.Print("spectrum page", "ms ");
  sox.Print("sox -n stat", "ms ");
  peak.Print("peak resident", "MiB");
  // The sample arrays alone are 128 MiB; the rest is the viewer's own.
  const double median = peak.v[peak.v.size() / 2];
  std::printf("%-17s goal <= %.0f MiB: %s\n", "", PeakGoalMiB, median <= PeakGoalMiB ? "met" : "MISSED");
  return 0;
}
