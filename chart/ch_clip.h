// The clipping geometry of the curves: a path that takes a polyline point by point and clips it
// against the plot rectangle on the way.
#pragma once

#include "draw/d2d_geom.h"
#include "lib/zy_lib.h"

namespace zy {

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

}  // namespace zy
