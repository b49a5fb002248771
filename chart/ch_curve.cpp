#include "chart/ch_curve.h"

#include <algorithm>
#include <cmath>

namespace zy {

// ---------------------------------------------------------------------------------------------
// Clipping

void TClipGeom::ClipBeg(bool Filled, fl32 Margin) {
  Fill = Filled;
  std::fill(std::begin(FHasPrev), std::end(FHasPrev), false);
  x0 = Clip.x0 - Margin;
  x1 = Clip.x1 + Margin;
  y0 = Clip.y0 - Margin;
  y1 = Clip.y1 + Margin;
}

void TClipGeom::ClipAdd(fl32 x, fl32 y) { Pass(csLeft, x, y); }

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
// Min/max summary

namespace {

constexpr Span NoExtremes{HUGE_VAL, -HUGE_VAL};

void Join(Span& s, const Span& t) {
  if (t.min < s.min) s.min = t.min;
  if (t.max > s.max) s.max = t.max;
}

si64 RoundUp(si64 v, si64 m) { return (v + m - 1) / m * m; }
si64 RoundDown(si64 v, si64 m) { return v / m * m; }

}  // namespace

void TMinMax::Clear() {
  FData.Clear();
  FLevels.clear();
}

void TMinMax::Build(const RSig& data) {
  FData = data;
  FLevels.clear();
  const Real* x = data.data();
  std::vector<Span> level(std::size_t(Count() / Block));
  for (std::size_t b = 0; b < level.size(); ++b) {
    Span s = NoExtremes;
    for (si64 i = 0; i < Block; ++i) MinMaxInc(s, x[si64(b) * Block + i]);
    level[b] = s;
  }
  while (level.size() >= std::size_t(Fan)) {
    std::vector<Span> up(level.size() / Fan);
    for (std::size_t b = 0; b < up.size(); ++b) {
      Span s = NoExtremes;
      for (si64 i = 0; i < Fan; ++i) Join(s, level[b * Fan + i]);
      up[b] = s;
    }
    FLevels.push_back(std::move(level));
    level = std::move(up);
  }
  if (!level.empty()) FLevels.push_back(std::move(level));
}

Span TMinMax::Get(si64 i, si64 j) const {
  i = Max<si64>(i, 0);
  j = Min<si64>(j, Count() - 1);
  if (j < i) return SpanVoid;
  const Real* x = FData.data();
  Span r = NoExtremes;
  // Raw samples up to the first and from the last block boundary; whole blocks between.
  si64 a = i, b = j + 1;
  for (si64 e = Min(b, RoundUp(a, Block)); a < e; ++a) MinMaxInc(r, x[a]);
  for (si64 e = Max(a, RoundDown(b, Block)); b > e;) MinMaxInc(r, x[--b]);
  si64 A = a / Block, B = b / Block;
  for (std::size_t l = 0; A < B && l < FLevels.size(); ++l) {
    const std::vector<Span>& level = FLevels[l];
    if (l + 1 == FLevels.size()) {
      for (; A < B; ++A) Join(r, level[A]);
      break;
    }
    for (si64 e = Min(B, RoundUp(A, Fan)); A < e; ++A) Join(r, level[A]);
    for (si64 e = Max(A, RoundDown(B, Fan)); B > e;) Join(r, level[--B]);
    A /= Fan;
    B /= Fan;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Envelope

TBinPlan PlanBins(si64 i0, si64 i1, Real nx1) {
  TBinPlan p;
  p.k = Max<si64>(1, Ceil(Min(Real(i1 - i0) + 0.5, 0.125 / (2 * nx1))));
  p.binw = Real(p.k) * nx1;
  p.b0 = i0 / p.k;
  p.nb = i1 / p.k - p.b0;
  return p;
}

void BinExtremes(const TMinMax& sum, const TBinPlan& plan, si64 i1, std::vector<Span>& out) {
  out.resize(std::size_t(plan.nb + 1));
  for (si64 j = 0; j <= plan.nb; ++j) {
    si64 g = plan.k * (plan.b0 + j);
    out[j] = sum.Get(g, Min(g + plan.k - 1, i1));
  }
}

namespace {

constexpr Real Big = 3.4e38;

// One walk over the envelope from one end to the other, marking `bit` on the bins it keeps.
// From each kept bin it goes to the farthest bin within simpLen whose slope beats every nearer
// one, so that the segment lies on the outer side of all bins it skips; where only a long
// (steep) segment qualifies, it makes a corner so that the step hugs the data.
void Walk(std::vector<fl32>& arr, std::vector<ui08>& mask, Real binw, Real simpLen, int dir, ui08 bit) {
  const si64 n = si64(arr.size()) - 1;
  const si64 last = dir > 0 ? n : 0;
  const Real l2max = simpLen * simpLen;
  si64 i = dir > 0 ? 0 : n;
  for (;;) {
    mask[i] |= bit;
    if (i == last) return;
    si64 nearJ = -1, farJ = -1;
    Real sBest = -Big, lBest = Big;
    bool up = false;
    for (si64 m = 1; m * binw <= simpLen; ++m) {
      const si64 j = i + dir * m;
      if (j < 0 || j > n) break;
      const Real d = Real(m) * binw, dy = Real(arr[j]) - arr[i];
      const Real s = dy / d, l = d * d + dy * dy;
      if (!(s > sBest)) continue;
      sBest = s;
      if (l <= l2max) {
        nearJ = j;
      } else if (l <= lBest) {
        lBest = l;
        farJ = j;
        up = s > 0;
      }
    }
    if (nearJ >= 0) {
      i = nearJ;
    } else if (farJ >= 0) {
      // A flat stretch, then the step at its end; or the step first, then flat.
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
// envelope may have tens of thousands of bins).
void Reduce(const std::vector<fl32>& arr, std::vector<ui08>& mask, Real tol) {
  const si64 n = si64(arr.size()) - 1;
  if (n <= 0) return;
  std::vector<std::pair<si64, si64>> todo{{0, n}};
  while (!todo.empty()) {
    auto [f, l] = todo.back();
    todo.pop_back();
    const Real c = (Real(arr[l]) - arr[f]) / Real(l - f);
    si64 best = -1;
    Real dist = -1;
    for (si64 j = f + 1; j < l; ++j) {
      if (!mask[j]) continue;
      const Real d = std::fabs(Real(arr[j]) - arr[f] - Real(j - f) * c);
      if (d > dist) {
        dist = d;
        best = j;
      }
    }
    if (best >= 0 && dist >= tol) {
      todo.push_back({best, l});
      todo.push_back({f, best});
    } else if (l - f > 1) {
      std::fill(mask.begin() + f + 1, mask.begin() + l, 0);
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
    Walk(arr, mask, binw, simpLen, +1, 1);
    Walk(arr, mask, binw, simpLen, -1, 2);
    Merge(arr, mask);
  }
  Reduce(arr, mask, tol);
  if (negate) Negate(arr);
}

}  // namespace zy
