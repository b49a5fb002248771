// The main window's part of the whole-file mode: the progress bar of the passes over the file
// (the time chart's summaries and the info page's statistics) and the statistics' thread.
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QProgressBar>
#include <QTimer>

#include "app/main_form.h"
#include "chart/ch_curve.h"
#include "lib/zy_str.h"
#include "platform/os/pf_thread.h"

namespace zy {

namespace {

// Steps of the bar: fine enough that a pass over gigabytes visibly moves.
constexpr int ProgressSteps = 1000;
constexpr int ProgressPollMs = 100;

// The info page's text from the statistics' thread, for the load it was gathered for.
class TMeasuredEvent : public QEvent {
 public:
  TMeasuredEvent(int run, std::u16string text) : QEvent(Kind()), Run(run), Text(std::move(text)) {}
  static QEvent::Type Kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  const int Run;
  const std::u16string Text;
};

}  // namespace

bool TForm1::MeasureEvent(QEvent* e) {
  if (e->type() != TMeasuredEvent::Kind()) return false;
  // Marked by the thread before posting: the thread sanitizer sees no order through Qt's queue.
  pf::TakeOver(e);
  const auto* m = static_cast<TMeasuredEvent*>(e);
  if (m->Run == FMeasureRun) SetInfoText(m->Text);
  return true;
}

void TForm1::CreateProgressBar() {
  pbWhole = new QProgressBar(tbMenu);
  pbWhole->setRange(0, ProgressSteps);
  pbWhole->setFixedSize(90, 16);
  pbWhole->setTextVisible(false);
  pbWhole->setVisible(false);
  tbMenu->layout()->addWidget(pbWhole);
  // Polled: the summaries grow on threads of their own, and a bar that moves ten times a second
  // is smooth enough.
  FProgressTimer = new QTimer(this);
  FProgressTimer->setInterval(ProgressPollMs);
  connect(FProgressTimer, &QTimer::timeout, this, [this] { UpdateProgress(); });
}

bool TForm1::SummariesDone() const {
  for (const TRealCurve* c : FSourceCurves)
    if (!c->SummaryDone()) return false;
  return true;
}

bool TForm1::WholeBusy() const { return FMeasuring || FMeasureNext || !SummariesDone(); }

Real TForm1::WholeProgress() const {
  Real sum = 0;
  int n = 0;
  for (const TRealCurve* c : FSourceCurves) {
    sum += c->SummaryProgress();
    ++n;
  }
  if (FMeasuring || FMeasureNext) {
    sum += FMeasuring ? Real(FMeasureDone) : 0;
    ++n;
  }
  return n ? sum / n : 1;
}

void TForm1::UpdateProgress() {
  // The statistics wait for the picture: both cores go to the summaries first.
  if (FMeasureNext && SummariesDone()) {
    const auto start = std::move(FMeasureNext);
    FMeasureNext = nullptr;
    start();
  }
  const bool busy = WholeBusy();
  pbWhole->setVisible(busy);
  if (!busy) {
    FProgressTimer->stop();
    return;
  }
  pbWhole->setValue(int(WholeProgress() * ProgressSteps));
  if (!FProgressTimer->isActive()) FProgressTimer->start();
}

void TForm1::StopMeasure() {
  FMeasureNext = nullptr;
  FMeasureStop = true;
  if (FMeasure.joinable()) FMeasure.join();
  FMeasuring = false;
}

void TForm1::MeasureWhole(const std::vector<TSourceRef>& srcs, const TStatsText& text) {
  StopMeasure();
  const std::u16string name = Index >= 0 && Index < Files.Count() ? Root + Files[Index] : std::u16string();
  SetInfoText(name + u"\r\n\r\nMeasuring the whole file ...");
  FMeasureNext = [this, srcs, text, name] { StartMeasure(srcs, text, name); };
  UpdateProgress();
}

void TForm1::StartMeasure(const std::vector<TSourceRef>& srcs, const TStatsText& text, const std::u16string& name) {
  const int run = ++FMeasureRun;
  FMeasureStop = false;
  FMeasureDone = 0;
  FMeasuring = true;
  FMeasure = std::thread([this, srcs, text, run, name] {
    std::u16string result;
    try {
      std::vector<TSourceStats> stats;
      const Real n = Real(srcs.size());
      for (const TSourceRef& src : srcs) {
        const Real before = Real(stats.size());
        stats.push_back(WholeStats(*src, [&](Real done) { FMeasureDone = (before + done) / n; }, &FMeasureStop));
      }
      result = text(stats);
    } catch (const Exception& e) {
      result = name + u"\r\n\r\n" + e.Message();
    } catch (const std::exception& e) {
      result = name + u"\r\n\r\n" + AnsiToWide(e.what());
    }
    if (!FMeasureStop) {
      auto* e = new TMeasuredEvent(run, result);
      pf::HandOver(e);
      QCoreApplication::postEvent(this, e);
    }
    FMeasuring = false;
  });
}

}  // namespace zy
