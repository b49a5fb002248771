// The viewer opened on an 8,388,608-frame 16-bit stereo WAV (written by sox if missing): time from
// the program's start to the first painted time page, and to the spectrum page painted with its
// spectrum; peak resident memory; beside `sox FILE -n stat`, one plain pass over the same file,
// timed in the same run. Run on the offscreen platform: bench_open_file [FILE].
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "/tmp/zy_open_file.wav";
  int rc = 0;
  {
    TZyApplication app(argc, argv);
    if (!MakeWav(path)) {
      std::fprintf(stderr, "bench_open_file: cannot write %s with sox\n", qPrintable(path));
      return 1;
    }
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
    const double peak = PeakMiB();
    const double sox = SoxStat(path);
    std::printf("file              %s (%d frames, 16-bit stereo)\n", qPrintable(path), Frames);
    std::printf("time page         %8.1f ms   (%.2f x sox)\n", timePage, timePage / sox);
    std::printf("spectrum page     %8.1f ms\n", freqPage);
    std::printf("sox -n stat       %8.1f ms\n", sox);
    std::printf("peak resident     %8.1f MiB\n", peak);
    rc = timePage > 0 && freqPage > 0 ? 0 : 1;
    TFactory::Shutdown();
  }
  return rc;
}
