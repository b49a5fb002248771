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
#include "chart/ch_source.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "lib/zy_lib.h"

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
// Min/max summary

// Exact minimum and maximum of any run of samples, in time proportional to the run's logarithm:
// a pyramid of block extremes (blocks of Block samples, then of 8 blocks each), about 3.6 % of the
// data's size as doubles (0.9 % with SourceBlock). Samples in memory are summarised at once; samples read on demand from a
// source in the background, on several threads, in chunks: Get then answers for the summarised
// part 0 … Ready() − 1, which grows from the start, and a replaced or destroyed summary stops its
// build. NaN counts as +infinity, which is where a NaN sample maps when drawn (clamped to the top
// of the float range), so the envelope shows it where the line does.
class TMinMax {
 public:
  // Blocks of samples in memory; of samples read on demand, four times longer: a quarter of the
  // memory, for reads of up to a block at either end of a run.
  static constexpr si64 Block = 64;
  static constexpr si64 SourceBlock = 256;
  static constexpr si64 Fan = 8;
  static_assert((Block & (Block - 1)) == 0 && (SourceBlock & (SourceBlock - 1)) == 0, "blocks are powers of two");
  // Called on a builder thread as the summarised part grows (at most every 40 ms, the first chunk
  // at once) and once more when the build completes or fails; not after it was stopped.
  using TOnGrow = std::function<void()>;

  TMinMax();
  explicit TMinMax(const RSig& data);
  ~TMinMax();
  TMinMax(const TMinMax&) = delete;
  TMinMax& operator=(const TMinMax&) = delete;

  void Build(const RSig& data);
  // Starts summarising the source in the background; threads 0: as many as there are cores.
  void Start(std::shared_ptr<const TSamples> source, TOnGrow onGrow = {}, int threads = 0);
  // Starts summarising every channel of frames in one background pass, channel c into sums[c]
  // (one entry a channel), each frame read once for all. The summaries share the build: clearing
  // one stops it for all, and onGrow is told once for all.
  static void StartAll(const std::vector<TMinMax*>& sums, std::shared_ptr<const TChannelSamples> frames,
                       TOnGrow onGrow = {}, int threads = 0);
  // Stops a build and forgets the data.
  void Clear();
  si64 Count() const { return FCount; }
  // Samples 0 … Ready() − 1 are summarised.
  si64 Ready() const { return FReady.load(std::memory_order_acquire); }
  // Ready() / Count(), 1 without samples.
  Real Progress() const;
  // The build ended: complete, failed or stopped.
  bool Done() const;
  // Blocks until the build ended.
  void Wait() const;
  // The message of the read error that ended the build; empty without.
  std::u16string Error() const;
  si64 BlockLen() const { return FBlock; }
  // Minimum and maximum of samples i..j (inclusive, clamped to the summarised part); SpanVoid
  // when empty.
  Span Get(si64 i, si64 j) const { return Extremes<false>(i, j); }
  // The same over the finite samples only.
  Span GetFinite(si64 i, si64 j) const { return Extremes<true>(i, j); }
  // Asks the memory for the raw samples that Get(i, …) or Get(…, i − 1) reads around i, so that
  // they arrive while other bins are computed.
  void Prefetch(si64 i) const;
  // Calls f(i, value) for samples i0 … i1 in order, but for no sample of a run a … b within one
  // block when skip(a, b, extremes of the whole block) says so.
  void Scan(si64 i0, si64 i1, const std::function<bool(si64 a, si64 b, const Span& e)>& skip,
            const std::function<void(si64 i, Real v)>& f) const;

 private:
  struct TBuild;
  template <bool Finite>
  Span Extremes(si64 i, si64 j) const;
  template <bool Finite>
  void Join(Span& s, std::size_t level, si64 b) const;
  template <bool Finite>
  void AddSamples(Span& s, si64 a, si64 b) const;
  // Prepares the empty levels of count samples in blocks of block.
  void Reset(si64 count, si64 block);
  si64 ChunkLen() const;
  si64 Chunks() const;
  // Levels 0 … ChunkLevels of the chunk's samples x.
  void SummariseChunk(si64 c, const Real* x);
  // Levels 1 … ChunkLevels of the chunk, from its blocks of level 0.
  void SummariseChunkLevels(si64 c);
  // The levels above those of chunks whose blocks lie within the first `ready` samples.
  void SummariseAbove(si64 ready, std::vector<si64>& done);

  RSig FData;
  std::shared_ptr<const TSamples> FSource;
  si64 FCount = 0, FBlock = Block;
  int FShift = 6;
  std::atomic<si64> FReady{0};
  // The entries of a level, left unwritten until summarised: the levels of a large recording are
  // not cleared on the GUI thread before the first picture, and each worker faults in the pages
  // it writes.
  class TLevel {
   public:
    explicit TLevel(std::size_t n) : FData(static_cast<Span*>(::operator new(n * sizeof(Span)))), FSize(n) {}
    std::size_t size() const { return FSize; }
    Span& operator[](std::size_t i) { return FData.get()[i]; }
    const Span& operator[](std::size_t i) const { return FData.get()[i]; }

   private:
    struct TFree {
      void operator()(Span* p) const { ::operator delete(p); }
    };
    std::unique_ptr<Span, TFree> FData;
    std::size_t FSize;
  };
  // FLevels[l][b]: extremes of samples b · FBlock · Fan^l … (b + 1) · FBlock · Fan^l − 1, full
  // blocks only.
  std::vector<TLevel> FLevels;
  std::shared_ptr<TBuild> FBuild;
};

// The summaries of the channels of one recording, built together in the background: each frame
// is read once for all channels, and the curves of a channel on several charts share its summary.
// Made and dropped on the GUI thread; dropping the last reference stops the build.
class TSummarySet {
 public:
  // threads 0: as many as there are cores.
  explicit TSummarySet(std::shared_ptr<const TChannelSamples> frames, int threads = 0);
  ~TSummarySet();
  TSummarySet(const TSummarySet&) = delete;
  TSummarySet& operator=(const TSummarySet&) = delete;

  int Channels() const { return int(FSums.size()); }
  const TMinMax& Summary(int chan) const { return *FSums[std::size_t(chan)]; }
  // Channel chan alone, for the raw samples a view reads.
  const std::shared_ptr<const TSamples>& Samples(int chan) const { return FChans[std::size_t(chan)]; }
  // f runs on a builder thread as the summaries grow and when they end (see TMinMax::TOnGrow),
  // and here at once when they grew before; once Unlisten(id) has returned it runs no more.
  int Listen(std::function<void()> f);
  void Unlisten(int id);

 private:
  void Tell();

  std::vector<std::unique_ptr<TMinMax>> FSums;
  std::vector<std::shared_ptr<const TSamples>> FChans;
  std::mutex FLock;
  std::vector<std::pair<int, std::function<void()>>> FListeners;
  int FNextId = 0;
};

// Adds sample v to the extremes s, NaN counting as +infinity.
inline void MinMaxInc(Span& s, Real v) {
  if (v != v) v = HUGE_VAL;
  s.min = std::min(s.min, v);
  s.max = std::max(s.max, v);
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
// The samples are an array in memory or a source read on demand. A source's summary is built in
// the background from the moment it is set; meanwhile the envelope shows the summarised part only
// and every step of growth marks the curve's measures and shape on the GUI thread (which repaints
// the chart) and calls OnSummary. A read error ends the summary; painting then raises it.
class TRealCurve : public TCurve {
 public:
  ZY_CLASS(TRealCurve)
  // Data is shared by reference and must not change afterwards.
  TRealCurve(const RSig& Data, const std::u16string& Name);
  // Made and used on the GUI thread.
  TRealCurve(std::shared_ptr<const TSamples> Source, const std::u16string& Name);
  // Channel chan of a summary set, shared with the other curves of the set's recording.
  TRealCurve(std::shared_ptr<TSummarySet> Set, int Chan, const std::u16string& Name);
  ~TRealCurve() override;

  // The samples in memory (empty with a source).
  const RSig& Data() const { return FData; }
  void SetData(const RSig& v);
  // The source (none with samples in memory). Setting stops the summary of the last one.
  const std::shared_ptr<const TSamples>& Source() const { return FSource; }
  void SetSource(std::shared_ptr<const TSamples> v);
  // The source as channel chan of set, whose summary it shares; the last curve of a set to let go
  // of it stops its build.
  void SetSummary(std::shared_ptr<TSummarySet> set, int chan);
  const std::shared_ptr<TSummarySet>& SummarySet() const { return FSet; }
  // Samples, in memory or in the source.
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
  // Leaves the summary set: no growth is told after.
  void DropSet();
  // Calls f(i, value) for samples i0 … i1, reading a source piece by piece.
  template <class F>
  void ForSamples(si64 i0, si64 i1, F f);
  // The least squared device distance from pos of a sample a … b with a value within e.
  Real NearestBound(si64 a, si64 b, const Span& e, TPoint pos) const;
  // On a builder thread: one queued call at a time to Grown.
  void PostGrowth();
  void Grown();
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
  std::shared_ptr<const TSamples> FSource;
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
  // The summary of samples in memory, shared with every other curve of the same array.
  std::shared_ptr<const TMinMax> FMemSum;
  // Working arrays of the envelope, kept between builds; FBins holds bins FBinsB0 … of FBinsK
  // samples each, measured up to sample FBinsI1 (FBinsK 0: none).
  std::vector<Span> FBins, FBinsNew;
  si64 FBinsK = 0, FBinsB0 = 0, FBinsI1 = -1;
  std::vector<fl32> FLo, FHi, FXs;
  std::vector<ui08> FMaskLo, FMaskHi;
};

}  // namespace zy
