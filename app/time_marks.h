// Labelled time spans painted over a chart's plot (a SigMF recording's annotations on the time
// chart): a translucent band per span with its label at the top, shown or hidden as a whole.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "draw/d2d_types.h"
#include "lib/zy_lib.h"

namespace zy {

class TCanvas;
class TChUser;
struct TSigmfMark;

struct TTimeMark {
  Real t0 = 0, t1 = 0;  // seconds on the bottom axis
  std::u16string label;
};

class TTimeMarks {
 public:
  // The marks of annotations at rate samples per second, in order of their start; one without a
  // count runs to end seconds.
  void SetFrom(const std::vector<TSigmfMark>& marks, Real rate, Real end);
  void Clear() {
    FMarks.clear();
    FReach.clear();
  }
  const std::vector<TTimeMark>& Marks() const { return FMarks; }
  bool Shown() const { return FShown; }
  void SetShown(bool v) { FShown = v; }
  // Paints the visible part of every mark into chart's plot rectangle, which shows the bottom
  // axis' extended span. Only the marks inside x are visited; overlapping bands darken as
  // stacked ones would, and a label that would overlap the one before it is left out.
  void Paint(TChUser& chart, TCanvas& canvas) const;
  // The indexes [first, last) of the marks that reach into the seconds x.
  std::pair<size_t, size_t> VisibleIn(const Span& x) const;

 private:
  void PaintBands(TCanvas& canvas, const TRectF& cli, size_t first, size_t last, const Span& x) const;
  void PaintLabels(TChUser& chart, TCanvas& canvas, const TRectF& cli, size_t first, size_t last,
                   const Span& x) const;

  std::vector<TTimeMark> FMarks;
  // The latest end of the marks up to each one: rising, so that the first visible mark is found
  // by bisection even when long marks start early.
  std::vector<Real> FReach;
  bool FShown = true;
};

}  // namespace zy
