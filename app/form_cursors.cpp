// The main window's cursors: one pair on the time chart and one on the clip chart, each with its
// readout in a label over the top left of its plot, shown while a cursor is set. The label lies
// over the chart rather than beside it, so that the chart keeps its size, and lets the mouse
// through to it. The measurement panel below the time chart follows its cursors and view.
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QToolButton>

#include "app/chart_cursors.h"
#include "app/main_form.h"
#include "app/measure_panel.h"

namespace zy {

namespace {

QLabel* NewReadout(QWidget* chart) {
  auto* l = new QLabel(chart);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setContentsMargins(4, 2, 4, 2);
  l->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 200); color: black;"));
  l->hide();
  return l;
}

}  // namespace

void TForm1::CreateCursors() {
  TimeCursors = new TChartCursors(chTime);
  ClipCursors = new TChartCursors(chClip);
  lbTimeCursors = NewReadout(chTime);
  lbClipCursors = NewReadout(chClip);
  TimeCursors->SetOnChange([this] {
    ShowCursorReadouts();
    RemeasureSoon();
  });
  ClipCursors->SetOnChange([this] { ShowCursorReadouts(); });
}

void TForm1::ShowCursorReadouts() {
  if (!lbTimeCursors) return;
  const auto show = [](QLabel* label, TFormChart* chart, const TChartCursors& c) {
    const std::u16string text = c.Readout();
    label->setText(QString::fromStdU16String(text));
    label->adjustSize();
    // Below the letters of the lines.
    const TRectF cli = chart->PlotRect();
    label->move(int(cli.x0 / chart->Pixs().w) + 4, int(cli.y0 / chart->Pixs().h) + 2 * chart->fontMetrics().height());
    label->setVisible(!text.empty());
  };
  show(lbTimeCursors, chTime, *TimeCursors);
  show(lbClipCursors, chClip, *ClipCursors);
}

void TForm1::CreateMeasurePanel(QLayout* timePage) {
  pnMeasure = new TMeasurePanel(timePage->parentWidget());
  pnMeasure->setMaximumHeight(190);
  pnMeasure->hide();
  timePage->addWidget(pnMeasure);
  pnMeasure->SetOnBusy([this](bool busy) { chTime->SetBusy(busy); });
  FRemeasure = new QTimer(this);
  FRemeasure->setSingleShot(true);
  FRemeasure->setInterval(120);
  connect(FRemeasure, &QTimer::timeout, this, [this] { Remeasure(); });
  chTime->SetOnViewX([this](TObject*) { RemeasureSoon(); });
}

bool TForm1::MeasureShown() const { return btMeasure->isChecked(); }

void TForm1::SetMeasureShown(bool v) {
  btMeasure->setChecked(v);
  pnMeasure->setVisible(v && FPage == pgTime);
  RemeasureSoon();
}

void TForm1::RemeasureSoon() {
  if (FRemeasure && MeasureShown()) FRemeasure->start();
}

std::optional<Span> TForm1::TimeCursorsRange() const {
  const auto& a = TimeCursors->A();
  const auto& b = TimeCursors->B();
  if (!a || !b) return std::nullopt;
  return Span{Min(a->seconds, b->seconds), Max(a->seconds, b->seconds)};
}

void TForm1::Remeasure() {
  if (!MeasureShown()) return;
  const Span range = TimeCursorsRange().value_or(chTime->Axis(apBtm)->StdSpan());
  pnMeasure->Measure(SpanOk(range) ? FCursorTracks : std::vector<TCursorTrack>{}, range.min, range.max);
}

}  // namespace zy
