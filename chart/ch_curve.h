// Real-valued curves: the clipping geometry that takes a polyline point by point, the min/max
// summary of the samples, the per-bin envelope and its outline simplification, and the curves
// that draw arrays of samples with them.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "chart/ch_core.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "lib/zy_lib.h"
#include "lib/zy_source.h"
#include "lib/zy_summary.h"

namespace zy {

class TPostTarget;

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
  // The last point lay inside the rectangle, so every stage has it as its previous one, inside.
  bool FLastIn = false;
};

// ---------------------------------------------------------------------------------------------
// Envelope

// How samples i0..i1 fall into bins of about a sixteenth of a DIP: k samples per bin, aligned to
// multiples of k from sample 0; bins b0 … b0 + nb; binw DIPs wide.
struct TBinPlan {
  si64 k = 1, b0 = 0, nb = 0;
  Real binw = 0;
};
// nx1: device distance between samples. With align, bins of at least align samples are a
// multiple of align long (the nearest), so that they end on blocks of that length.
TBinPlan PlanBins(si64 i0, si64 i1, Real nx1, si64 align = 1);

// The extremes of every bin of the plan: out[j] for samples k · (b0 + j) … min(that + k − 1, i1).
void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, std::vector<Span>& out);
// The same for bins j0 … j1 − 1 only.
void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, Span* out, si64 j0, si64 j1);

// Marks in `mask` the bins of the envelope `arr` (device y of bins binw DIPs apart) that its
// outline keeps: one vertex about every simpLen DIPs plus the corners the data need, never on
// the inner side of a dropped bin (for the lower envelope at or below every sample, for the
// upper one, given negated, at or above), within tol once reduced. Moves bins outward where a
// steep step needs a corner; bins 0 and n are always kept.
void Simplify(std::vector<fl32>& arr, bool negate, std::vector<ui08>& mask, Real binw, Real simpLen, Real tol);

// ---------------------------------------------------------------------------------------------
// Curves

// One annotation result: the sample found, where it is and the texts to show.
struct TAnRec {
  bool val = false;
  TColor clr{0, 0, 0, 1};
  // The sample's device position (the chart keeps it relative to the plot rectangle).
  TPoint pos;
  TAnTags show;
  TAxPos prix = apBtm;
  TAxPos priy = apLft;
  std::u16string tags[6];
};

// A value as the axis writes it in annotations.
std::u16string AxisText(TAxCore* axis, Real v);

// The base of every drawable curve: its stroke, what its annotation shows, and the transform from
// data values to device coordinates (x = tx0 + value · tx1, y = ty0 + value · ty1).
class TCurve : public TCvCore {
 public:
  ZY_CLASS(TCurve)
  explicit TCurve(const std::u16string& Name);
  ~TCurve() override;

  TAnTags AnTags() const { return FAnTags; }
  void SetAnTags(TAnTags v);
  // Round caps and joins, width 1; owned by the curve.
  TStroke* Stroke() const { return FStroke.get(); }

  // vx onto the clip rectangle's width, vy onto its height upward.
  void SetTransform(const Span& vx, const Span& vy, const TRectF& clip);
  fl32 MapY(Real y) const { return ToF32(ty1 * y + ty0); }

  // Finds the sample nearest to rec.pos; here: resets rec.
  virtual void Annot(TAnRec& rec) { rec = TAnRec(); }
  // Draws the legend sample from a to b; here: nothing.
  virtual void Legnd(TCanvas* Target, TPoint a, TPoint b);

  Real tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;

 protected:
  TAnTags FAnTags{atPriX, atPriY};
  std::unique_ptr<TStroke> FStroke;
};

enum TDrawMtd { dmLines, dmSteps };
// What is shaded: nothing, the band between the envelopes, the area above or below the data.
enum TObscure { obNop, obMid, obTop, obBtm };

// Samples equally spaced along the curve's X span (the sample index without one). Where samples
// are further apart than SimpLen DIPs each is drawn; otherwise the samples are reduced to their
// minimum and maximum per sixteenth of a DIP, and those envelopes to an outline that never cuts
// into the data.
//
// The samples are a real channel of a source (an array given is a source in memory). The summary
// is the source's (SummaryOf), shared with every other curve of it. Samples not in memory are
// summarised in the background from the moment the source is set; meanwhile the envelope shows the summarised part only
// and every step of growth marks the curve's measures and shape on the GUI thread (which repaints
// the chart) and calls OnSummary. A read error ends the summary; painting then raises it.
class TRealCurve : public TCurve {
 public:
  ZY_CLASS(TRealCurve)
  // Data is shared by reference and must not change afterwards.
  TRealCurve(const RSig& Data, const std::u16string& Name);
  // Real channel Chan of Source. Made and used on the GUI thread.
  TRealCurve(TSourceRef Source, int Chan, const std::u16string& Name);
  ~TRealCurve() override;

  // The array given (empty with a source set).
  const RSig& Data() const { return FData; }
  void SetData(const RSig& v);
  // The source and its channel drawn; none without samples.
  const TSourceRef& Source() const { return FSource; }
  int Chan() const { return FChan; }
  // Draws channel chan of v, sharing its summary; the last curve of a source to let go of it
  // stops its build.
  void SetSource(TSourceRef v, int chan = 0);
  // The summary shared (made at the first need of samples in memory).
  const std::shared_ptr<TSummarySet>& SummarySet() const { return FSet; }
  // Samples of the channel.
  si64 Count() const { return FCount; }
  // The summary's progress 0 … 1 (1 for samples in memory), whether it ended, and its read error.
  Real SummaryProgress() const { return FSet ? Shared().Progress() : 1; }
  bool SummaryDone() const { return !FSet || Shared().Done(); }
  std::u16string SummaryError() const { return FSet ? Shared().Error() : std::u16string(); }
  // Blocks until the summary ended (tests, benchmarks); its growth is still told through the
  // event loop.
  void WaitSummary() const {
    if (FSet) Shared().Wait();
  }
  // Called on the GUI thread as the summary grows and when it ends, after the curve was marked.
  void SetOnSummary(TNotify v) { FOnSummary = std::move(v); }
  const TColor& Color() const { return FColor; }
  void SetColor(const TColor& v);
  TDashList Dashes() const { return FStroke->Dashes(); }
  void SetDashes(const TDashList& v);
  TDrawMtd Method() const { return FMethod; }
  void SetMethod(TDrawMtd v);
  TObscure Obscure() const { return FObscure; }
  void SetObscure(TObscure v);
  fl32 SimpLen() const { return FSimpLen; }
  // Negative values store 0: every visible sample is drawn.
  void SetSimpLen(fl32 v);

  // (0, n), n the highest index.
  Span MeasureX(const Span& rel) override;
  // Extremes of the finite samples within rel of the index range; SpanVoid without any.
  Span MeasureY(const Span& rel) override;
  void Paint(TCanvas* Target, const TRectF& c) override;
  void Legnd(TCanvas* Target, TPoint a, TPoint b) override;
  void Annot(TAnRec& rec) override;

  // The geometry, rebuilt at the next paint after a change of shape.
  TClipGeom* Shape() const { return FShape.get(); }
  // The extremes of the bins of the last envelope built.
  const std::vector<Span>& Bins() const { return FBins; }
  // Device x of sample 0 and device distance between samples, as of the last build.
  Real nx0 = 0, nx1 = 0;

 private:
  si64 High() const { return FCount - 1; }
  fl32 X(si64 i) const { return ToF32(Real(i) * nx1 + nx0); }
  const TMinMax& Summary();
  const TMinMax& Shared() const { return FSet->Summary(FChan); }
  // Leaves the source and its summary: no growth is told after.
  void DropSource();
  // Calls f(i, value) for samples i0 … i1, reading a source piece by piece.
  template <class F>
  void ForSamples(si64 i0, si64 i1, F f);
  // The least squared device distance from pos of a sample a … b with a value within e.
  Real NearestBound(si64 a, si64 b, const Span& e, TPoint pos) const;
  // On a builder thread: one queued call at a time to Grown.
  void PostGrowth();
  void Grown();
  // The channel's samples where they lie in memory; null when they are read.
  const Real* Direct() const { return FSource ? FSource->Direct(FChan) : nullptr; }
  void BuildShape();
  void AddSamples(si64 i0, si64 i1);
  void AddEnvelope(si64 i0, si64 i1);
  // The extremes of the plan's bins into FBins, taking over those the last build measured.
  void MeasureBins(const TBinPlan& plan, si64 i1);
  // Adds the bins of an envelope that its mask keeps, left to right or back.
  void Emit(const std::vector<fl32>& arr, const std::vector<ui08>& mask, bool forward);
  // Closes a shaded region from the last point of the data round the widened border back to
  // the first: down (or up) to the border at y a, along it, over the far side b and back.
  void TurnRound(TPoint last, TPoint first, fl32 a, fl32 b);

  RSig FData;
  TSourceRef FSource;
  std::shared_ptr<TSummarySet> FSet;
  int FChan = 0, FListenId = -1;
  si64 FCount = 0;
  // Receives the summary's growth on the GUI thread; FPosted: a call is queued.
  std::unique_ptr<TPostTarget> FPost;
  std::atomic<bool> FPosted{false};
  TNotify FOnSummary;
  std::vector<Real> FRaw;
  std::unique_ptr<TClipGeom> FShape;
  TColor FColor{0, 0, 0, 1};
  TDrawMtd FMethod = dmLines;
  TObscure FObscure = obMid;
  fl32 FSimpLen = 2;
  // Working arrays of the envelope, kept between builds; FBins holds bins FBinsB0 … of FBinsK
  // samples each, measured up to sample FBinsI1 (FBinsK 0: none).
  std::vector<Span> FBins, FBinsNew;
  si64 FBinsK = 0, FBinsB0 = 0, FBinsI1 = -1;
  std::vector<fl32> FLo, FHi, FXs;
  std::vector<ui08> FMaskLo, FMaskHi;
};

}  // namespace zy
