#include "app/time_marks.h"

#include "chart/ch_font.h"
#include "draw/d2d_brush.h"
#include "chart/ch_user.h"
#include "files/file_sigmf.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

constexpr TColor MarkColor = clRoyalBlue;
constexpr fl32 MarkOpacity = 0.15f;

std::u16string LabelOf(const TSigmfMark& m) {
  std::u16string r = AnsiToWide(m.label);
  if (m.freqLo && m.freqHi) r += FormatW(u" (%.6QHz to %.6QHz)", {*m.freqLo, *m.freqHi});
  return r;
}

}  // namespace

void TTimeMarks::SetFrom(const std::vector<TSigmfMark>& marks, Real rate, Real end) {
  FMarks.clear();
  for (const TSigmfMark& m : marks) {
    const Real t0 = Real(m.start) / rate;
    FMarks.push_back({t0, m.count ? Real(m.start + *m.count) / rate : Max(end, t0), LabelOf(m)});
  }
}

void TTimeMarks::Paint(TChUser& chart, TCanvas& canvas) const {
  const Span x = chart.Axis(apBtm)->StdSpan();
  const TRectF cli = chart.PlotRect();
  if (!FShown || FMarks.empty() || !SpanOk(x) || SpanLen(x) <= 0 || cli.x1 <= cli.x0) return;
  const Real scale = (cli.x1 - cli.x0) / SpanLen(x);
  TBrush* brush = canvas.Brush();
  // Labels of marks near the right edge stay inside the plot.
  canvas.PushClip(cli, daAliased);
  for (const TTimeMark& m : FMarks) {
    const fl32 x0 = ToF32(Max<Real>(cli.x0, cli.x0 + (m.t0 - x.min) * scale));
    const fl32 x1 = ToF32(Min<Real>(cli.x1, cli.x0 + (m.t1 - x.min) * scale));
    if (x1 < x0) continue;
    // A span thinner than a line still shows as one.
    const TRectF band(x0, cli.y0, Max(x1, x0 + 1), cli.y1);
    brush->SetColor(MarkColor);
    brush->SetOpacity(MarkOpacity);
    canvas.Rect(band, true);
    brush->SetOpacity(1);
    if (m.label.empty()) continue;
    TLabel label(chart.Font().GetFont(haLeading), m.label);
    brush->SetColor(chart.ClrText().Rec());
    canvas.Write(&label, x0 + chart.Gaps().w, cli.y0 + chart.Gaps().h / 2);
  }
  canvas.PopClip();
}

}  // namespace zy
