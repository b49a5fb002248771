#include "app/time_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
  std::stable_sort(FMarks.begin(), FMarks.end(), [](const TTimeMark& a, const TTimeMark& b) { return a.t0 < b.t0; });
  FReach.resize(FMarks.size());
  Real reach = -std::numeric_limits<Real>::infinity();
  for (size_t i = 0; i < FMarks.size(); ++i) FReach[i] = reach = Max(reach, FMarks[i].t1);
}

std::pair<size_t, size_t> TTimeMarks::VisibleIn(const Span& x) const {
  const size_t first = size_t(std::lower_bound(FReach.begin(), FReach.end(), x.min) - FReach.begin());
  const auto startsAfter = [](Real v, const TTimeMark& m) { return v < m.t0; };
  const size_t last = size_t(std::upper_bound(FMarks.begin(), FMarks.end(), x.max, startsAfter) - FMarks.begin());
  return {first, Max(first, last)};
}

void TTimeMarks::Paint(TChUser& chart, TCanvas& canvas) const {
  // The plot rectangle spans the extended view, as the curves are drawn.
  const Span x = chart.Axis(apBtm)->ExtSpan();
  const TRectF cli = chart.PlotRect();
  if (!FShown || FMarks.empty() || !SpanOk(x) || cli.x1 - cli.x0 < 1) return;
  const auto [first, last] = VisibleIn(x);
  if (first == last) return;
  // Labels of marks near the right edge stay inside the plot.
  canvas.PushClip(cli, daAliased);
  PaintBands(canvas, cli, first, last, x);
  PaintLabels(chart, canvas, cli, first, last, x);
  canvas.PopClip();
}

// The bands are summed per column of the plot, so that thousands of marks cost one rectangle per
// run of columns under the same number of them.
void TTimeMarks::PaintBands(TCanvas& canvas, const TRectF& cli, size_t first, size_t last, const Span& x) const {
  const int columns = int(std::ceil(cli.x1 - cli.x0));
  const Real scale = (cli.x1 - cli.x0) / SpanLen(x);
  std::vector<int> steps(size_t(columns) + 1, 0);
  for (size_t i = first; i < last; ++i) {
    const TTimeMark& m = FMarks[i];
    if (m.t1 < x.min) continue;
    // The columns whose centres the mark covers; a mark thinner than a column still shows as one.
    const Real a = (m.t0 - x.min) * scale, b = (m.t1 - x.min) * scale;
    const int c0 = int(Clamp<Real>(std::ceil(a - 0.5), 0, columns - 1));
    const int c1 = Max(c0, int(Clamp<Real>(std::floor(b - 0.5), -1, columns - 1)));
    ++steps[size_t(c0)];
    --steps[size_t(c1) + 1];
  }
  TBrush* brush = canvas.Brush();
  brush->SetColor(MarkColor);
  int depth = 0;
  for (int c = 0, runStart = 0; c <= columns; ++c) {
    const int next = c < columns ? depth + steps[size_t(c)] : 0;
    if (next == depth) continue;
    if (depth > 0) {
      brush->SetOpacity(ToF32(1 - std::pow(1 - Real(MarkOpacity), depth)));
      canvas.Rect(TRectF(cli.x0 + fl32(runStart), cli.y0, Min(cli.x1, cli.x0 + fl32(c)), cli.y1), true);
    }
    depth = next;
    runStart = c;
  }
  brush->SetOpacity(1);
}

void TTimeMarks::PaintLabels(TChUser& chart, TCanvas& canvas, const TRectF& cli, size_t first, size_t last,
                             const Span& x) const {
  const Real scale = (cli.x1 - cli.x0) / SpanLen(x);
  TBrush* brush = canvas.Brush();
  brush->SetColor(chart.ClrText().Rec());
  fl32 free = -std::numeric_limits<fl32>::infinity();
  for (size_t i = first; i < last; ++i) {
    const TTimeMark& m = FMarks[i];
    if (m.t1 < x.min || m.label.empty()) continue;
    const fl32 x0 = ToF32(Max<Real>(cli.x0, cli.x0 + (m.t0 - x.min) * scale)) + chart.Gaps().w;
    if (x0 < free) continue;
    TLabel label(chart.Font().GetFont(haLeading), m.label);
    canvas.Write(&label, x0, cli.y0 + chart.Gaps().h / 2);
    free = x0 + label.w() + chart.Gaps().w;
    if (free >= cli.x1) break;
  }
}

}  // namespace zy
