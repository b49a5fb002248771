// The main window's part of the whole-file mode: the progress bar of the passes over the file
// (the time chart's summaries and the info page's statistics) and the statistics' pass.
#include <QLayout>
#include <QProgressBar>

#include "app/main_form.h"
#include "chart/ch_curve.h"
#include "chart/ch_post.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

// Steps of the bar: fine enough that a pass over gigabytes visibly moves.
constexpr int ProgressSteps = 1000;

}  // namespace

void TForm1::CreateProgressBar() {
  pbWhole = new QProgressBar(tbMenu);
  pbWhole->setRange(0, ProgressSteps);
  pbWhole->setFixedSize(90, 16);
  pbWhole->setTextVisible(false);
  pbWhole->setVisible(false);
  tbMenu->layout()->addWidget(pbWhole);
  // The passes tell their growth: the summaries through their curves, the statistics here.
  FMeasurePost = std::make_unique<TPostTarget>([this] {
    FMeasureTold = false;
    UpdateProgress();
  });
}

bool TForm1::SummariesDone() const {
  for (const TRealCurve* c : FSourceCurves)
    if (!c->SummaryDone()) return false;
  return true;
}

bool TForm1::WholeBusy() const { return FMeasuring || !SummariesDone(); }

Real TForm1::WholeProgress() const {
  Real sum = 0;
  int n = 0;
  for (const TRealCurve* c : FSourceCurves) {
    sum += c->SummaryProgress();
    ++n;
  }
  if (FMeasuring) {
    sum += FMeasureDone;
    ++n;
  }
  return n ? sum / n : 1;
}

void TForm1::UpdateProgress() {
  const bool busy = WholeBusy();
  pbWhole->setVisible(busy);
  if (busy) pbWhole->setValue(int(WholeProgress() * ProgressSteps));
}

void TForm1::StopMeasure() {
  FMeasure.reset();
  FMeasuring = false;
}

void TForm1::MeasureWhole(const std::vector<TSourceRef>& srcs, const TStatsText& text) {
  StopMeasure();
  const std::u16string name = Index >= 0 && Index < Files.Count() ? Root + Files[Index] : std::u16string();
  SetInfoText(name + u"\r\n\r\nMeasuring the whole file ...");
  // A background pass of the pool: the summaries of the picture go first.
  const int run = ++FMeasureRun;
  FMeasureDone = 0;
  FMeasuring = true;
  auto progress = [this](Real done) {
    FMeasureDone = done;
    if (!FMeasureTold.exchange(true)) FMeasurePost->Post();
  };
  auto end = [this, run, text, name](std::vector<TSourceStats> stats, std::exception_ptr error) {
    std::u16string result;
    try {
      if (error) std::rethrow_exception(error);
      result = text(stats);
    } catch (const Exception& e) {
      result = name + u"\r\n\r\n" + e.Message();
    } catch (const std::exception& e) {
      result = name + u"\r\n\r\n" + AnsiToWide(e.what());
    }
    FMeasurePost->Post([this, run, result] {
      if (run != FMeasureRun) return;
      FMeasure.reset();
      FMeasuring = false;
      SetInfoText(result);
      UpdateProgress();
    });
  };
  FMeasure = std::make_unique<TWholeMeasure>(srcs, progress, end);
  UpdateProgress();
}

}  // namespace zy
