#include "chart/ch_curve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "chart/ch_base.h"
#include "chart/ch_post.h"
#include "draw/d2d_brush.h"
#include "lib/zy_str.h"
#include "lib/zy_sys_thread.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Clipping

void TClipGeom::ClipBeg(bool Filled, fl32 Margin) {
  Fill = Filled;
  std::fill(std::begin(FHasPrev), std::end(FHasPrev), false);
  FLastIn = false;
  x0 = Clip.x0 - Margin;
  x1 = Clip.x1 + Margin;
  y0 = Clip.y0 - Margin;
  y1 = Clip.y1 + Margin;
}

void TClipGeom::ClipAdd(fl32 x, fl32 y) {
  const bool in = x >= x0 && !(x > x1) && y >= y0 && !(y > y1);
  // A point inside after one inside passes every stage unchanged, as most of a curve's points do.
  if (in && FLastIn) {
    std::fill(std::begin(FPrevX), std::end(FPrevX), x);
    std::fill(std::begin(FPrevY), std::end(FPrevY), y);
    Emit(TPoint(x, y));
    return;
  }
  Pass(csLeft, x, y);
  FLastIn = in;
}

void TClipGeom::ClipFix(fl32 x, fl32 y) {
  if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return;
  ClipAdd(Clamp(x, x0, x1), Clamp(y, y0, y1));
}

void TClipGeom::ClipEnd(bool Closed) {
  if (InFigure()) EndFigure(Closed || Fill ? feClosed : feOpen);
}

bool TClipGeom::Inside(int stage, fl32 x, fl32 y) const {
  switch (stage) {
    case csLeft:
      return x >= x0;
    case csTop:
      return y >= y0;
    case csRight:
      return !(x > x1);
    default:
      return !(y > y1);
  }
}

TPoint TClipGeom::Cross(int stage, fl32 x, fl32 y) const {
  // In double: points clamped to the float range would overflow the differences.
  const Real px = FPrevX[stage], py = FPrevY[stage];
  switch (stage) {
    case csLeft:
      return {x0, ToF32(py + (y - py) * (x0 - px) / (x - px))};
    case csTop:
      return {ToF32(px + (x - px) * (y0 - py) / (y - py)), y0};
    case csRight:
      return {x1, ToF32(py + (y - py) * (x1 - px) / (x - px))};
    default:
      return {ToF32(px + (x - px) * (y1 - py) / (y - py)), y1};
  }
}

void TClipGeom::Pass(int stage, fl32 x, fl32 y) {
  if (stage == csPath) {
    Emit(TPoint(x, y));
    return;
  }
  const bool in = Inside(stage, x, y);
  if (FHasPrev[stage] && in != FPrevIn[stage]) {
    TPoint c = Cross(stage, x, y);
    Pass(stage + 1, c.x, c.y);
  }
  if (in) Pass(stage + 1, x, y);
  FPrevX[stage] = x;
  FPrevY[stage] = y;
  FPrevIn[stage] = in;
  FHasPrev[stage] = true;
}

void TClipGeom::Emit(TPoint p) {
  if (InFigure())
    Add(p);
  else
    BeginFigure(p, Fill ? fbFilled : fbHollow);
}

// ---------------------------------------------------------------------------------------------
// Envelope

TBinPlan PlanBins(si64 i0, si64 i1, Real nx1, si64 align) {
  TBinPlan p;
  p.k = Max<si64>(1, Ceil(Min(Real(i1 - i0) + 0.5, 0.125 / (2 * nx1))));
  if (align > 1 && p.k >= align) p.k = Max<si64>(1, (p.k + align / 2) / align) * align;
  p.binw = Real(p.k) * nx1;
  p.b0 = i0 / p.k;
  p.nb = i1 / p.k - p.b0;
  return p;
}

void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, Span* out, si64 j0, si64 j1) {
  // Bins far apart read raw samples only around their borders, scattered over the data: ask for
  // them a few bins ahead.
  constexpr si64 Ahead = 4;
  const bool sparse = plan.k > 2 * sum.BlockLen();
  for (si64 j = j0; j < j1; ++j) {
    si64 g = plan.k * (plan.b0 + j);
    if (sparse && j + Ahead <= j1) sum.Prefetch(g + Ahead * plan.k);
    out[j] = sum.Get(g, Min(g + plan.k - 1, i1));
  }
}

namespace {

// Runs a and b for the bins of an envelope: at once on two cores when there are enough of them
// to pay for the second one.
void Both(si64 bins, const TMethod& a, const TMethod& b) {
  constexpr si64 ForkBins = 2048;
  if (bins < ForkBins) {
    a();
    b();
  } else {
    ForkJoin(a, b);
  }
}

}  // namespace

void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, std::vector<Span>& out) {
  out.resize(std::size_t(plan.nb + 1));
  const si64 n = plan.nb + 1, half = n / 2;
  Both(
      n, [&] { BinExtremes(sum, plan, i1, out.data(), 0, half); },
      [&] { BinExtremes(sum, plan, i1, out.data(), half, n); });
}

namespace {

constexpr Real Big = 3.4e38;

// The bins a walk may go to from at[0], among bins 1 … lim that way whose slope beats that of
// every nearer one: the farthest one within reach (squared length d2[m] + dy² ≤ l2max) as near,
// else the shortest beyond (the farthest of equals) as far; 0 for none. In single precision, four
// bins at a time where the processor has vectors, each lane checked against the lanes before it.
struct TStep {
  si64 nearM = 0, farM = 0;
};
TStep NextStep(const fl32* at, int dir, si64 lim, const fl32* inv, const fl32* d2, fl32 l2max) {
  TStep r;
  fl32 sBest = -HUGE_VALF, lBest = HUGE_VALF;
  si64 m = 1;
#ifdef __SSE2__
  const __m128 none = _mm_set1_ps(-HUGE_VALF), ai = _mm_set1_ps(at[0]), lmax = _mm_set1_ps(l2max);
  // Lanes moved up by one, -inf coming in.
  auto up1 = [&](__m128 v) { return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)), none); };
  __m128 best = none;
  for (; m + 3 <= lim; m += 4) {
    __m128 v;
    if (dir > 0) {
      v = _mm_loadu_ps(at + m);
    } else {
      v = _mm_loadu_ps(at - m - 3);
      v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
    }
    const __m128 dy = _mm_sub_ps(v, ai);
    const __m128 s = _mm_mul_ps(dy, _mm_loadu_ps(inv + m));
    const __m128 l = _mm_add_ps(_mm_loadu_ps(d2 + m), _mm_mul_ps(dy, dy));
    __m128 upto = _mm_max_ps(s, up1(s));
    upto = _mm_max_ps(upto, _mm_movelh_ps(none, upto));
    const __m128 better = _mm_cmpgt_ps(s, _mm_max_ps(best, up1(upto)));
    best = _mm_max_ps(best, _mm_shuffle_ps(upto, upto, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 within = _mm_cmple_ps(l, lmax);
    const int near = _mm_movemask_ps(_mm_and_ps(better, within));
    if (near) r.nearM = m + 31 - __builtin_clz(unsigned(near));
    const __m128 beyond = _mm_andnot_ps(within, better);
    if (!_mm_movemask_ps(beyond)) continue;
    // The shortest of the lanes beyond, the last of equals.
    __m128 t = _mm_or_ps(_mm_and_ps(beyond, l), _mm_andnot_ps(beyond, _mm_set1_ps(HUGE_VALF)));
    t = _mm_min_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)));
    t = _mm_min_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2)));
    const fl32 shortest = _mm_cvtss_f32(t);
    if (!(shortest <= lBest)) continue;
    lBest = shortest;
    const int atShortest = _mm_movemask_ps(_mm_and_ps(beyond, _mm_cmpeq_ps(l, t)));
    r.farM = m + 31 - __builtin_clz(unsigned(atShortest));
  }
  sBest = _mm_cvtss_f32(best);
#endif
  for (; m <= lim; ++m) {
    const fl32 dy = at[dir * m] - at[0], s = dy * inv[m];
    if (!(s > sBest)) continue;
    sBest = s;
    const fl32 l = d2[m] + dy * dy;
    if (l <= l2max) {
      r.nearM = m;
    } else if (l <= lBest) {
      lBest = l;
      r.farM = m;
    }
  }
  return r;
}

// Per distance m in bins within a simplification length: the squared width and its inverse, as
// a division for every bin looked at would be most of what a walk costs.
struct TReach {
  std::vector<fl32> d2{0}, inv{0};
  fl32 l2max = 0;
  si64 Bins() const { return si64(d2.size()) - 1; }
};
TReach ReachOf(si64 n, Real binw, Real simpLen) {
  TReach r;
  r.l2max = fl32(simpLen * simpLen);
  for (si64 m = 1; m <= n && m * binw <= simpLen; ++m) {
    const Real d = Real(m) * binw;
    r.d2.push_back(fl32(d * d));
    r.inv.push_back(fl32(1 / d));
  }
  return r;
}

// One walk over the envelope from one end to the other, marking `bit` on the bins it keeps.
// From each kept bin it goes to the farthest bin within simpLen whose slope beats every nearer
// one, so that the segment lies on the outer side of all bins it skips; where only a long
// (steep) segment qualifies, it makes a corner so that the step hugs the data.
void Walk(std::vector<fl32>& arr, std::vector<ui08>& mask, const TReach& reach, int dir, ui08 bit) {
  const si64 n = si64(arr.size()) - 1;
  const si64 last = dir > 0 ? n : 0;
  si64 i = dir > 0 ? 0 : n;
  for (;;) {
    mask[i] |= bit;
    if (i == last) return;
    const si64 lim = Min(reach.Bins(), dir > 0 ? n - i : i);
    const TStep step = NextStep(arr.data() + i, dir, lim, reach.inv.data(), reach.d2.data(), reach.l2max);
    if (step.nearM > 0) {
      i += dir * step.nearM;
    } else if (step.farM > 0) {
      // A flat stretch, then the step at its end; or the step first, then flat.
      const si64 farJ = i + dir * step.farM;
      const bool up = arr[farJ] > arr[i];
      const si64 corner = up ? farJ - dir : i + dir;
      arr[corner] = up ? arr[i] : arr[farJ];
      mask[corner] |= bit;
      i = farJ;
    } else {
      i += dir;
    }
  }
}

// Runs between bins both walks kept that only one walk touched are dropped; then of two
// neighbours kept by different walks whose chord cuts into the bins between, one goes.
void Merge(const std::vector<fl32>& arr, std::vector<ui08>& mask) {
  const si64 n = si64(arr.size()) - 1;
  for (si64 a = 0; a <= n;) {
    if (mask[a] == 3) {
      ++a;
      continue;
    }
    si64 b = a;
    ui08 marks = 0;
    for (; b <= n && mask[b] != 3; ++b) marks |= mask[b];
    if (marks == 1 || marks == 2) std::fill(mask.begin() + a, mask.begin() + b, 0);
    a = b;
  }
  si64 a = -1;
  bool dropped = false;
  for (si64 b = 0; b <= n; ++b) {
    if (!mask[b]) continue;
    if (a < 0 || mask[a] + mask[b] != 3) {
      a = b;
      dropped = false;
      continue;
    }
    Real smax = -Big, smin = Big;
    for (si64 k = a + 1; k < b; ++k) {
      smax = Max(smax, (Real(arr[k]) - arr[a]) / Real(k - a));
      smin = Min(smin, (Real(arr[k]) - arr[b]) / Real(k - b));
    }
    const Real c = (Real(arr[b]) - arr[a]) / Real(b - a);
    const Real e1 = smax - c, e2 = c - smin;
    if (!(e1 > 0) && !(e2 > 0)) {
      a = b;
      dropped = false;
      continue;
    }
    if (e1 > e2 || dropped) {
      mask[b] = 0;
    } else {
      mask[a] = 0;
      a = b;
    }
    dropped = true;
  }
}

// Ramer–Douglas–Peucker on the kept bins with the vertical distance, without recursion (the
// envelope may have tens of thousands of bins), over the list of kept bins only.
void Reduce(const std::vector<fl32>& arr, std::vector<ui08>& mask, Real tol) {
  const si64 n = si64(arr.size()) - 1;
  if (n <= 0) return;
  std::vector<si64> kept;
  for (si64 j = 0; j <= n; ++j)
    if (mask[j]) kept.push_back(j);
  // Positions in `kept`; its ends are bins 0 and n.
  std::vector<std::pair<si64, si64>> todo{{0, si64(kept.size()) - 1}};
  while (!todo.empty()) {
    auto [F, L] = todo.back();
    todo.pop_back();
    const si64 f = kept[F], l = kept[L];
    const Real c = (Real(arr[l]) - arr[f]) / Real(l - f);
    si64 best = -1;
    Real dist = -1;
    for (si64 P = F + 1; P < L; ++P) {
      const si64 j = kept[P];
      const Real d = std::fabs(Real(arr[j]) - arr[f] - Real(j - f) * c);
      if (d > dist) {
        dist = d;
        best = P;
      }
    }
    if (best >= 0 && dist >= tol) {
      todo.push_back({best, L});
      todo.push_back({F, best});
    } else {
      for (si64 P = F + 1; P < L; ++P) mask[kept[P]] = 0;
    }
  }
}

void Negate(std::vector<fl32>& arr) {
  for (fl32& v : arr) v = -v;
}

}  // namespace

void Simplify(std::vector<fl32>& arr, bool negate, std::vector<ui08>& mask, Real binw, Real simpLen, Real tol) {
  mask.assign(arr.size(), 0);
  if (arr.empty()) return;
  if (negate) Negate(arr);
  // Bins without width cannot be walked: keep them all.
  if (simpLen <= 0 || !(binw > 0)) {
    std::fill(mask.begin(), mask.end(), 3);
  } else {
    const TReach reach = ReachOf(si64(arr.size()) - 1, binw, simpLen);
    Walk(arr, mask, reach, +1, 1);
    Walk(arr, mask, reach, -1, 2);
    Merge(arr, mask);
  }
  Reduce(arr, mask, tol);
  if (negate) Negate(arr);
}

// ---------------------------------------------------------------------------------------------
// Curves

TCurve::TCurve(const std::u16string& Name) : TCvCore(Name), FStroke(std::make_unique<TStroke>()) {
  FStroke->SetStartCap(csRound);
  FStroke->SetEndCap(csRound);
  FStroke->SetDashCap(csRound);
  FStroke->SetLineJoin(ljRound);
}

TCurve::~TCurve() = default;

void TCurve::SetAnTags(TAnTags v) {
  if (v == FAnTags) return;
  FAnTags = v;
  MarkDirty({cvAnnot});
}

void TCurve::SetTransform(const Span& vx, const Span& vy, const TRectF& clip) {
  tx1 = (clip.x1 - clip.x0) / SpanLen(vx);
  tx0 = clip.x0 - vx.min * tx1;
  ty1 = (clip.y0 - clip.y1) / SpanLen(vy);
  ty0 = clip.y1 - vy.min * ty1;
}

void TCurve::Legnd(TCanvas*, TPoint, TPoint) {}

TRealCurve::TRealCurve(const RSig& Data, const std::u16string& Name)
    : TCurve(Name), FShape(std::make_unique<TClipGeom>([this](TGeometry*) { BuildShape(); })) {
  SetData(Data);
}

TRealCurve::TRealCurve(TSourceRef Source, int Chan, const std::u16string& Name) : TRealCurve(RSig(), Name) {
  SetSource(std::move(Source), Chan);
}

// The summary's builders tell nothing more before what they tell goes.
TRealCurve::~TRealCurve() { DropSource(); }

void TRealCurve::DropSource() {
  if (FSet && FListenId >= 0) FSet->Unlisten(FListenId);
  FSet.reset();
  FListenId = -1;
  FSource.reset();
  FData.Clear();
  FCount = 0;
  FBinsK = 0;
  MarkDirty({cvMeasX, cvMeasY});
}

void TRealCurve::SetData(const RSig& v) {
  DropSource();
  if (v.empty()) return;
  FSource = InMemory(v);
  FData = v;
  FCount = si64(v.size());
}

void TRealCurve::SetSource(TSourceRef v, int chan) {
  DropSource();
  if (!v) return;
  FSource = std::move(v);
  FChan = chan;
  FCount = Max<si64>(0, FSource->Frames());
  // Samples in memory are summarised at the first need; the others from now on, in the
  // background, telling their growth.
  if (FSource->Access() == acMemory) return;
  FSet = SummaryOf(FSource);
  if (!FPost) FPost = std::make_unique<TPostTarget>([this] { Grown(); });
  FListenId = FSet->Listen([this] { PostGrowth(); });
}

void TRealCurve::PostGrowth() {
  if (!FPosted.exchange(true)) FPost->Post();
}

void TRealCurve::Grown() {
  FPosted = false;
  // The Y span grows with the summarised part, and the envelope reaches further.
  MarkDirty({cvMeasY, cvShape});
  if (FOnSummary) FOnSummary(this);
}

template <class F>
void TRealCurve::ForSamples(si64 i0, si64 i1, F f) {
  if (const Real* x = Direct()) {
    for (si64 i = i0; i <= i1; ++i) f(i, x[i]);
    return;
  }
  // Pieces small enough to stay in the cache, large enough that a read costs little each.
  constexpr si64 Piece = 4096;
  FRaw.resize(std::size_t(Min(Piece, Max<si64>(i1 - i0 + 1, 0))));
  for (si64 a = i0; a <= i1; a += Piece) {
    const si64 n = Min(Piece, i1 - a + 1);
    FSource->Read(FChan, a, n, FRaw.data());
    for (si64 i = 0; i < n; ++i) f(a + i, FRaw[std::size_t(i)]);
  }
}

void TRealCurve::SetColor(const TColor& v) {
  if (v == FColor) return;
  FColor = v;
  MarkDirty({cvPaint, cvAnnot, cvLegnd});
}

void TRealCurve::SetDashes(const TDashList& v) {
  FStroke->SetDashes(v);
  FStroke->SetDashStyl(v.empty() ? dsSolid : dsCustom);
  MarkDirty({cvPaint, cvLegnd});
}

void TRealCurve::SetMethod(TDrawMtd v) {
  if (v == FMethod) return;
  FMethod = v;
  MarkDirty({cvShape});
}

void TRealCurve::SetObscure(TObscure v) {
  if (v == FObscure) return;
  FObscure = v;
  MarkDirty({cvShape});
}

void TRealCurve::SetSimpLen(fl32 v) {
  v = Max(v, 0.f);
  if (v == FSimpLen) return;
  FSimpLen = v;
  MarkDirty({cvShape, cvAnnot});
}

const TMinMax& TRealCurve::Summary() {
  static const TMinMax none;
  if (!FSource) return none;
  if (!FSet) FSet = SummaryOf(FSource);
  return Shared();
}

namespace {

// x rounded half to even, kept within lo..hi first so that no conversion overflows.
si64 RoundIn(Real x, si64 lo, si64 hi) {
  if (!(x >= Real(lo))) return lo;
  if (x > Real(hi)) return hi;
  return si64(std::nearbyint(x));
}

}  // namespace

Span TRealCurve::MeasureX(const Span&) { return {0, Real(High())}; }

Span TRealCurve::MeasureY(const Span& rel) {
  if (!SpanOk(rel)) return SpanVoid;
  const si64 n = High();
  const si64 i0 = RoundIn(Real(n) * rel.min, 0, Max<si64>(n + 1, 0));
  const si64 i1 = RoundIn(Real(n) * rel.max, -1, n);
  if (i1 < i0) return SpanVoid;
  const Span s = Summary().Get(i0, i1);
  if (std::isfinite(s.min) && std::isfinite(s.max)) return s;
  // A NaN or infinite sample cannot be placed on a scale: measure the others.
  return Summary().GetFinite(i0, i1);
}

// ---------------------------------------------------------------------------------------------
// Building the shape

void TRealCurve::BuildShape() {
  TClipGeom& g = *FShape;
  g.Fill = false;
  const si64 n = High();
  Span vx = CurveViewX(true), vy = CurveViewY(true);
  if (!SpanOk(vx) || !SpanOk(vy) || n < 1) return;
  const Span sx = SpanX();
  SetTransform(vx, vy, g.Clip);
  // A plot without width or height, or views beyond the float range, show nothing.
  if (!(std::isfinite(tx0) && std::isfinite(ty0) && tx1 > 0 && std::isfinite(tx1) && ty1 < 0 && std::isfinite(ty1)))
    return;
  Dirty -= {cvShape};
  nx0 = (sx.min - vx.min) * tx1 + g.Clip.x0;
  nx1 = SpanLen(sx) * tx1 / Real(n);
  const Real d = Max<Real>(FSimpLen, 1) / tx1;
  vx = {vx.min - d, vx.max + d};
  SpanCut(vx, sx);
  if (!SpanOk(vx) || !(nx1 > 0)) return;
  // One simplification length beyond the view on both sides, so that lines entering from outside
  // are drawn.
  const si64 i0 = Max<si64>(0, Floor(Clamp((vx.min - sx.min) / SpanLen(sx) * Real(n), -1.0, Real(n) + 1)));
  const si64 i1 = Min<si64>(n, Ceil(Clamp((vx.max - sx.min) / SpanLen(sx) * Real(n), -1.0, Real(n) + 1)));
  if (i1 < i0) return;
  try {
    if (nx1 > FSimpLen) {
      AddSamples(i0, i1);
    } else {
      // Of a summary still growing, the part it covers.
      const std::u16string error = SummaryError();
      if (!error.empty()) throw Exception(error);
      const si64 ready = Summary().Ready();
      if (i0 < ready) AddEnvelope(i0, Min(i1, ready - 1));
    }
  } catch (...) {
    // Samples that cannot be read: built again at the next paint, which may raise again.
    Dirty += {cvShape};
    if (g.InFigure()) g.ClipEnd(false);
    throw;
  }
}

void TRealCurve::TurnRound(TPoint last, TPoint first, fl32 a, fl32 b) {
  TClipGeom& g = *FShape;
  g.ClipFix(last.x, last.y);
  g.ClipAdd(last.x, a);
  g.ClipAdd(g.x1, a);
  g.ClipAdd(g.x1, b);
  g.ClipAdd(g.x0, b);
  g.ClipAdd(g.x0, a);
  g.ClipAdd(first.x, a);
  g.ClipFix(first.x, first.y);
}

void TRealCurve::AddSamples(si64 i0, si64 i1) {
  TClipGeom& g = *FShape;
  const bool shaded = FObscure == obTop || FObscure == obBtm;
  g.ClipBeg(shaded, 1);
  fl32 y0 = 0, y1 = 0;
  ForSamples(i0, i1, [&](si64 i, Real v) {
    const fl32 y = MapY(v);
    if (i == i0) y0 = y;
    y1 = y;
    if (FMethod == dmLines) {
      g.ClipAdd(X(i), y);
    } else {
      // A horizontal step centred on the sample.
      const Real x = X(i);
      g.ClipAdd(ToF32(x - nx1 / 2), y);
      g.ClipAdd(ToF32(x + nx1 / 2), y);
    }
  });
  if (shaded) {
    const TPoint last(X(i1), y1), first(X(i0), y0);
    if (FObscure == obTop)
      TurnRound(last, first, g.y1, g.y0);
    else
      TurnRound(last, first, g.y0, g.y1);
  }
  g.ClipEnd(false);
}

void TRealCurve::Emit(const std::vector<fl32>& arr, const std::vector<ui08>& mask, bool forward) {
  const si64 nb = si64(arr.size()) - 1;
  for (si64 m = 0; m <= nb; ++m) {
    const si64 j = forward ? m : nb - m;
    if (mask[j]) FShape->ClipAdd(FXs[j], arr[j]);
  }
}

void TRealCurve::MeasureBins(const TBinPlan& plan, si64 i1) {
  const TMinMax& sum = Summary();
  const si64 n = plan.nb + 1, k = plan.k;
  // Bins as wide as last time are the same bins: of a view moved at one zoom, only the new ones
  // are measured. A bin cut short by the end of the samples it was measured for is not taken.
  si64 r0 = 0, r1 = 0;
  if (FBinsK == k) {
    const si64 kept = Min(FBinsB0 + si64(FBins.size()), (FBinsI1 + 1) / k);
    const si64 b0 = Max(FBinsB0, plan.b0), b1 = Min(Min(kept, (i1 + 1) / k), plan.b0 + n);
    if (b0 < b1) {
      r0 = b0 - plan.b0;
      r1 = b1 - plan.b0;
    }
  }
  if (r0 == r1) {
    BinExtremes(sum, plan, i1, FBinsNew);
  } else {
    FBinsNew.resize(std::size_t(n));
    std::copy_n(FBins.begin() + (plan.b0 + r0 - FBinsB0), r1 - r0, FBinsNew.begin() + r0);
    Both(
        r0 + n - r1, [&] { BinExtremes(sum, plan, i1, FBinsNew.data(), 0, r0); },
        [&] { BinExtremes(sum, plan, i1, FBinsNew.data(), r1, n); });
  }
  std::swap(FBins, FBinsNew);
  FBinsK = k;
  FBinsB0 = plan.b0;
  FBinsI1 = i1;
}

void TRealCurve::AddEnvelope(si64 i0, si64 i1) {
  TClipGeom& g = *FShape;
  // Bins of a source whose reads are dear end on the summary's blocks, so that a frame reads no
  // samples between them.
  const si64 align = FSource && FSource->Access() == acDecoded ? Summary().BlockLen() : 1;
  const TBinPlan plan = PlanBins(i0, i1, nx1, align);
  MeasureBins(plan, i1);
  const si64 nb = plan.nb;
  FLo.resize(nb + 1);
  FHi.resize(nb + 1);
  FXs.resize(nb + 1);
  for (si64 j = 0; j <= nb; ++j) {
    // As the Y axis points upward, lo is the visually lower envelope.
    FLo[j] = MapY(FBins[j].min);
    FHi[j] = MapY(FBins[j].max);
    FXs[j] = ToF32((Real(plan.k * (plan.b0 + j)) - 0.5) * nx1 + nx0 + plan.binw / 2);
  }
  const Real tol = (FChart ? FChart->Pixs().h : 1) * 0.125;
  // Both envelopes, the upper one negated, as its outer side is up.
  Both(
      nb + 1, [&] { Simplify(FLo, false, FMaskLo, plan.binw, FSimpLen, tol); },
      [&] { Simplify(FHi, true, FMaskHi, plan.binw, FSimpLen, tol); });
  const bool top = FObscure == obTop;
  switch (FObscure) {
    case obNop:
    case obMid:
      // One closed figure round the min–max band.
      g.ClipBeg(FObscure == obMid, 1);
      g.ClipFix(FXs[0], FLo[0]);
      Emit(FLo, FMaskLo, true);
      Emit(FHi, FMaskHi, false);
      g.ClipFix(FXs[0], FHi[0]);
      g.ClipEnd(true);
      break;
    case obTop:
    case obBtm: {
      // One envelope as a line, the region beyond the other one shaded: above the upper one for
      // obTop, below the lower one for obBtm.
      std::vector<fl32>& line = top ? FLo : FHi;
      std::vector<fl32>& edge = top ? FHi : FLo;
      const std::vector<ui08>& lineMask = top ? FMaskLo : FMaskHi;
      const std::vector<ui08>& edgeMask = top ? FMaskHi : FMaskLo;
      g.ClipBeg(false, 1);
      Emit(line, lineMask, true);
      g.ClipEnd(false);
      g.ClipBeg(true, 1);
      Emit(edge, edgeMask, true);
      TurnRound({FXs[nb], edge[nb]}, {FXs[0], edge[0]}, top ? g.y1 : g.y0, top ? g.y0 : g.y1);
      g.ClipEnd(false);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Painting, legend, annotation

void TRealCurve::Paint(TCanvas* Target, const TRectF& c) {
  if (Dirty.Has(cvShape)) {
    FShape->Drop();
    FShape->Clip = c;
    FShape->I();
  }
  TBrush* brush = Target->Brush();
  brush->SetColor(FColor);
  Target->SetStroke(FStroke.get());
  if (FShape->Fill) {
    brush->SetOpacity(0.2f);
    Target->Draw(FShape.get(), true);
    brush->SetOpacity(1);
  }
  Target->Draw(FShape.get(), false);
}

void TRealCurve::Legnd(TCanvas* Target, TPoint a, TPoint b) {
  Target->Brush()->SetColor(FColor);
  Target->SetStroke(FStroke.get());
  Target->Line(a, b);
}

std::u16string AxisText(TAxCore* axis, Real v) {
  return AnsiToWide(axis->Prefix() ? SIToStr(v, axis->AnPrec(), "", false, -4, 4)
                                   : FltToStr(v, axis->AnPrec(), false, false));
}

Real TRealCurve::NearestBound(si64 a, si64 b, const Span& e, TPoint pos) const {
  // As the transforms are monotonic, so are the roundings: no sample of a … b with values within
  // e lies nearer.
  const Real xa = Real(a) * nx1 + nx0, xb = Real(b) * nx1 + nx0;
  const Real dx = pos.x < xa ? xa - pos.x : pos.x > xb ? pos.x - xb : 0;
  const Real ya = ty1 * e.max + ty0, yb = ty1 * e.min + ty0;
  const Real dy = pos.y < ya ? ya - pos.y : pos.y > yb ? pos.y - yb : 0;
  return Sqr(dx) + Sqr(dy);
}

void TRealCurve::Annot(TAnRec& rec) {
  const TPoint pos = rec.pos;
  rec = TAnRec();
  rec.pos = pos;
  if (FAnTags.Empty() || Dirty.Has(cvShape) || !FChart) return;
  const si64 n = High();
  const Real r = Max<Real>(FSimpLen / 2, 1);
  const si64 i0 = RoundIn((pos.x - r - nx0) / nx1, 0, n), i1 = RoundIn((pos.x + r - nx0) / nx1, 0, n);
  si64 best = -1;
  Real bestDist = HUGE_VAL, y = 0;
  auto nearest = [&](si64 i, Real v) {
    // NaN and infinite samples have no place to be near to.
    const Real dist = Sqr(Real(i) * nx1 + nx0 - pos.x) + Sqr(ty1 * v + ty0 - pos.y);
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
      y = v;
    }
  };
  if (!Direct())
    // Samples are read only from blocks that may hold one nearer than the nearest so far.
    Summary().Scan(i0, i1, [&](si64 a, si64 b, const Span& e) { return !(NearestBound(a, b, e, pos) < bestDist); },
                   nearest);
  else
    ForSamples(i0, i1, nearest);
  if (best < 0) return;
  const Span sx = SpanX();
  const Real x = SpanLen(sx) * Real(best) / Real(n) + sx.min;
  rec.val = true;
  rec.clr = FColor;
  rec.show = FAnTags;
  rec.tags[atName] = FName;
  rec.tags[atInfo] = AnsiToWide(IntToStr(best, 10, 0, false));
  rec.pos = TPoint(ToF32(tx1 * x + tx0), ToF32(ty1 * y + ty0));
  rec.tags[atPriX] = AxisText(AxisX(false), x);
  rec.prix = FAxPosX;
  rec.tags[atPriY] = AxisText(AxisY(false), y);
  rec.priy = FAxPosY;
  // The same position read on the opposite axis' scale.
  if (FAnTags.Has(atSecX)) {
    TAxCore* ax = AxisX(true);
    const Span s = ax->ExtSpan();
    if (SpanOk(s)) rec.tags[atSecX] = AxisText(ax, SpanAt(s, SpanPos(CurveViewX(true), x)));
  }
  if (FAnTags.Has(atSecY)) {
    TAxCore* ay = AxisY(true);
    const Span s = ay->ExtSpan();
    if (SpanOk(s)) rec.tags[atSecY] = AxisText(ay, SpanAt(s, SpanPos(CurveViewY(true), y)));
  }
}

// ---------------------------------------------------------------------------------------------
// Factories of the chart frame

namespace {

TRealCurve* MakeCurve(TRealCurve* c, const Span& Span, const TColor& Color, const TDashList& Dashes, TChCore* Chart,
                      TAxPos AxPosX, TAxPos AxPosY, TAnTags AnTags) {
  c->SetSpanX(Span);
  c->SetColor(Color);
  c->SetDashes(Dashes);
  c->SetAxPosX(AxPosX);
  c->SetAxPosY(AxPosY);
  c->SetAnTags(AnTags);
  c->SetChart(Chart);
  return c;
}

}  // namespace

TRealCurve* NewCurveSpan(const RSig& Data, const Span& Span, const std::u16string& Name, const TColor& Color,
                         const TDashList& Dashes, TChCore* Chart, TAxPos AxPosX, TAxPos AxPosY, TAnTags AnTags) {
  return MakeCurve(new TRealCurve(Data, Name), Span, Color, Dashes, Chart, AxPosX, AxPosY, AnTags);
}

TRealCurve* NewCurveSpan(TSourceRef Source, int Chan, const Span& Span, const std::u16string& Name,
                         const TColor& Color, const TDashList& Dashes, TChCore* Chart, TAxPos AxPosX,
                         TAxPos AxPosY, TAnTags AnTags) {
  return MakeCurve(new TRealCurve(std::move(Source), Chan, Name), Span, Color, Dashes, Chart, AxPosX, AxPosY,
                   AnTags);
}

TRealCurve* NewCurve(const RSig& Data, const std::u16string& Name, const TColor& Color, const TDashList& Dashes,
                     TChCore* Chart, TAxPos AxPosX, TAxPos AxPosY, TAnTags AnTags) {
  // An improper span is no span: the curve measures its X span as the sample index.
  return NewCurveSpan(Data, Span{}, Name, Color, Dashes, Chart, AxPosX, AxPosY, AnTags);
}

}  // namespace zy
