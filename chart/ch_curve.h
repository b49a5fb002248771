// Real-valued curves: the clipping geometry that takes a polyline point by point, the min/max
// summary of the samples, the per-bin envelope and its outline simplification, and the curves
// that draw arrays of samples with them.
#pragma once

#include <vector>

#include "draw/d2d_geom.h"
#include "lib/zy_lib.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Clipping

// A path written by a callback that clips the polyline it is fed against the plot rectangle
// widened by a margin, stage by stage (left, top, right, bottom) without buffering. A polyline
// that leaves and comes back is joined along the widened border, which the frame's rim covers.
class TClipGeom : public TGeometry {
 public:
  ZY_CLASS(TClipGeom)
  explicit TClipGeom(TGeoProc p) : TGeometry(std::move(p)) {}

  // Starts a polyline: figures begin filled when `Filled`; the clip rectangle is `Clip` widened
  // by `Margin` on every side.
  void ClipBeg(bool Filled, fl32 Margin);
  // Feeds the next point through the four stages.
  void ClipAdd(fl32 x, fl32 y);
  // Feeds the point clamped into the widened rectangle, when it lies outside it.
  void ClipFix(fl32 x, fl32 y);
  // Ends the open figure, closed when `Closed` or `Fill`.
  void ClipEnd(bool Closed);

  // The widened clip rectangle, set by ClipBeg.
  fl32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // Figures begin filled.
  bool Fill = false;
  // The plot rectangle.
  TRectF Clip;

 private:
  enum TStage { csLeft, csTop, csRight, csBottom, csPath };
  void Pass(int stage, fl32 x, fl32 y);
  bool Inside(int stage, fl32 x, fl32 y) const;
  // Where the segment from the stage's previous point to (x, y) crosses its boundary.
  TPoint Cross(int stage, fl32 x, fl32 y) const;
  void Emit(TPoint p);

  // Per stage: the previous point, whether it was inside, whether there is one.
  fl32 FPrevX[4] = {}, FPrevY[4] = {};
  bool FPrevIn[4] = {};
  bool FHasPrev[4] = {};
};

// ---------------------------------------------------------------------------------------------
// Min/max summary

// Exact minimum and maximum of any run of samples, in time proportional to the run's logarithm:
// a pyramid of block extremes (blocks of 64 samples, then of 8 blocks each), about 3.6 % of the
// data's size, built once per data change. NaN counts as +infinity, which is where a NaN sample
// maps when drawn (clamped to the top of the float range), so the envelope shows it where the
// line does.
class TMinMax {
 public:
  static constexpr si64 Block = 64;
  static constexpr si64 Fan = 8;

  TMinMax() = default;
  explicit TMinMax(const RSig& data) { Build(data); }
  void Build(const RSig& data);
  void Clear();
  si64 Count() const { return si64(FData.size()); }
  // Minimum and maximum of samples i..j (inclusive, clamped to the data); SpanVoid when empty.
  Span Get(si64 i, si64 j) const;

 private:
  RSig FData;
  // FLevels[l][b]: extremes of samples b · Block · Fan^l … (b + 1) · Block · Fan^l − 1, full
  // blocks only.
  std::vector<std::vector<Span>> FLevels;
};

// Adds sample v to the extremes s, NaN counting as +infinity.
inline void MinMaxInc(Span& s, Real v) {
  if (v != v) v = HUGE_VAL;
  if (v < s.min) s.min = v;
  if (v > s.max) s.max = v;
}

// ---------------------------------------------------------------------------------------------
// Envelope

// How samples i0..i1 fall into bins of about a sixteenth of a DIP: k samples per bin, aligned to
// multiples of k from sample 0; bins b0 … b0 + nb; binw DIPs wide.
struct TBinPlan {
  si64 k = 1, b0 = 0, nb = 0;
  Real binw = 0;
};
// nx1: device distance between samples.
TBinPlan PlanBins(si64 i0, si64 i1, Real nx1);

// The extremes of every bin of the plan: out[j] for samples k · (b0 + j) … min(that + k − 1, i1).
void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, std::vector<Span>& out);

// Marks in `mask` the bins of the envelope `arr` (device y of bins binw DIPs apart) that its
// outline keeps: one vertex about every simpLen DIPs plus the corners the data need, never on
// the inner side of a dropped bin (for the lower envelope at or below every sample, for the
// upper one, given negated, at or above), within tol once reduced. Moves bins outward where a
// steep step needs a corner; bins 0 and n are always kept.
void Simplify(std::vector<fl32>& arr, bool negate, std::vector<ui08>& mask, Real binw, Real simpLen, Real tol);

}  // namespace zy
