#include "app/page_export.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cmath>
#include <memory>
#include <ostream>

#include "app/main_form.h"
#include "app/spectrogram_page.h"
#include "app/zy_app.h"
#include "app/zy_utils.h"
#include "chart/ch_curve.h"
#include "draw/wic_bmp.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "lib/zy_sys.h"

namespace zy {

namespace {

// Longest wait for a spectrum: a 2^20-point transform of several channels takes well under this.
constexpr int SpectrumWaitMs = 120000;
// Longest wait for the spectrogram's picture: the transforms of a long file at a large size.
constexpr int PictureWaitMs = 600000;

TExportFmt FormatOf(const std::u16string& path) {
  const std::string ext = LowerAscii(WideToAnsi(path.substr(FileBaseLen(path))));
  return ext == ".png" ? efPNG : ext == ".svg" ? efSVG : efBMP;
}

// The time chart's summaries and the statistics of the whole-file mode, with their progress on err.
void WaitForWholeFile(TForm1& form, std::ostream& err) {
  if (!form.Whole) return;
  TProgressLine line(err);
  while (form.WholeBusy()) {
    line.Show(form.WholeProgress());
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  line.Show(1);
  // The statistics' text arrives as an event.
  QCoreApplication::processEvents();
}

bool WaitForSpectrum(TForm1& form) {
  QElapsedTimer t;
  t.start();
  while (form.chFreq->Busy() && t.elapsed() < SpectrumWaitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  return !form.chFreq->Busy();
}

// Renders the spectrogram at the export's resolution (and in the window) until every cell it shows
// is known: the engine computes what a paint asks for, so the picture is asked again as tiles
// arrive.
bool WaitForPicture(TForm1& form, TPoint dpi) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const std::unique_ptr<TWICBitmap> frame(form.chSpec->ExportBmp(dpi, false));
    const bool complete = form.Spec->Curve()->Complete();
    // The window's paint tells the chart whether to show its busy symbol, which the export shows too.
    form.chSpec->repaint();
    QCoreApplication::processEvents();
    if (complete && !form.chSpec->Busy()) return true;
    if (t.elapsed() >= PictureWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
}

void SetUpSpectrogram(TForm1& form, const TCmdLine& cmd) {
  TStftSet s = form.Spec->Settings();
  if (cmd.fft > 0) {
    s.hop = Max(1, cmd.fft * s.hop / s.fft);
    s.fft = cmd.fft;
  }
  if (cmd.hasWnd) {
    s.wnd = cmd.wnd;
    s.par = WndInfo[cmd.wnd].dflt;
  }
  form.Spec->SetSettings(s);
  if (cmd.hasMap) form.Spec->SetColorMap(cmd.map);
}

// The message of a text shown without a signal: what follows the path and the blank line.
std::string MessageOf(const std::u16string& info) {
  const std::size_t gap = info.find(u"\r\n\r\n");
  return WideToAnsi(gap == std::u16string::npos ? info : info.substr(gap + 4));
}

}  // namespace

int ExportPage(const TCmdLine& cmd, std::ostream& err) {
  ReportErrorsTo(&err);
  struct TRestore {
    ~TRestore() { ReportErrorsTo(nullptr); }
  } restore;
  // Refused before the window is made: a window of such a size alone takes gigabytes. (The chart
  // is a little smaller than the window; its own bound is checked again at the export.)
  const Real scale = Clamp<Real>(cmd.dpi, 8, 1024) / 96;
  const Real w = std::nearbyint(cmd.width * scale), h = std::nearbyint(cmd.height * scale);
  if (w * h > Real(TChCore::MaxExportPixels)) {
    err << "scopelet: " << WideToAnsi(FormatW(u"picture of %.0fx%.0f pixels is too large (at most %d pixels)",
                                                  {w, h, TChCore::MaxExportPixels}))
        << '\n';
    return ExitBadFile;
  }
  TForm1 form;
  form.OpenAtShow = false;
  if (cmd.rate > 0) form.SetRawRate(cmd.rate);
  form.SetWholeMode(cmd.whole, false);
  form.resize(cmd.width, cmd.height);
  form.ShowPage(cmd.page == epTime ? pgTime : cmd.page == epSpectrum ? pgFreq : pgSpec);
  form.show();
  QCoreApplication::processEvents();
  try {
    form.OpenPath(cmd.file);
  } catch (const std::exception& e) {
    err << "scopelet: " << e.what() << '\n';
    return ExitBadFile;
  }
  if (form.NoSignal()) {
    err << "scopelet: " << MessageOf(GetWide(form.meInfo)) << '\n';
    return ExitBadFile;
  }
  // The picture shows only the start of a cut load: say so.
  if (form.Cut) err << "scopelet: " << WideToAnsi(CutText(*form.Cut)) << " (--whole shows every sample)\n";
  WaitForWholeFile(form, err);
  const TPoint dpi{fl32(cmd.dpi), fl32(cmd.dpi)};
  if (cmd.page == epSpectrogram) {
    SetUpSpectrogram(form, cmd);
    QCoreApplication::processEvents();
    if (!WaitForPicture(form, dpi)) {
      err << "scopelet: the spectrogram did not arrive\n";
      return ExitBadFile;
    }
  } else {
    if (cmd.hasWnd) form.cbWndInd->setCurrentIndex(cmd.wnd);
    if (!WaitForSpectrum(form)) {
      err << "scopelet: the spectrum did not arrive\n";
      return ExitBadFile;
    }
  }
  QCoreApplication::processEvents();
  // The spectrum page's picture is its spectrum: the frequency chart.
  TFormChart* chart = cmd.page == epTime ? form.chTime : cmd.page == epSpectrum ? form.chFreq : form.chSpec;
  chart->SetExportFmt(FormatOf(cmd.out));
  chart->SetExportRes(erCustom);
  chart->CustomDPI().SetRec(dpi);
  try {
    chart->Save(cmd.out);
  } catch (const std::exception& e) {
    err << "scopelet: " << e.what() << '\n';
    return ExitBadFile;
  }
  return ExitOk;
}

}  // namespace zy
