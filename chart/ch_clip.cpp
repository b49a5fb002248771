/*
 * Clips a polyline to a rectangle widened by a margin, one edge after another, and writes what is
 * left into a geometry figure. ClipBeg resets the state and must precede the points; each then
 * runs through the left, top, right and bottom stages, which remember their own previous point,
 * until ClipEnd closes the figure.
 */
#include "chart/ch_clip.h"

#include <algorithm>

namespace zy {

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
    // The previous inside point left every stage's FPrevIn and FHasPrev true, so only the
    // coordinates need refreshing for a later Cross.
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

// Called only when the two points lie on opposite sides, so the divisor is not zero: with x0 = 0,
// (-10, 0) to (10, 20) gives (0, 10).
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
  // The crossing goes on before the point itself, and before FPrevX and FPrevY, which Cross reads,
  // are overwritten.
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

}  // namespace zy
