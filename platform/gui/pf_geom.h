// Geometry operations of the renderer over QPainterPath: arcs from end-point form, combination,
// flattening, outlining, widening, measures and relations. Enumerations carry the drawing layer's
// ordinals; nothing here raises.
#pragma once

#include <QPainterPath>
#include <QPen>
#include <vector>

#include "platform/gui/pf_paint.h"

namespace zy::pf {

// A platform geometry: the path with its fill rule, and which of its figures are closed (Qt keeps
// no such flag); figures past the end of `closed` count as closed.
struct Geometry {
  QPainterPath path;
  std::vector<bool> closed;
  bool Closed(int figure) const { return figure >= int(closed.size()) || closed[figure]; }
};

// Appends an elliptic arc from the path's current point to `to` (radii rx, ry, the ellipse turned
// by `angle` degrees; clockwise on a y-down screen when `clockwise`), as cubic Béziers. Radii
// too small for the chord are scaled up; a zero radius gives a straight line.
void AddArc(QPainterPath& path, QPointF to, qreal rx, qreal ry, qreal angle, bool clockwise, bool large);

// The region of a combined with b: union, intersection, xor, a without b.
QPainterPath Combine(const QPainterPath& a, const QPainterPath& b, int mode);
// The same figures with every curve replaced by lines no farther than `tolerance` from it.
QPainterPath Flatten(const QPainterPath& path, qreal tolerance);
// The filled region as figures that do not cross each other.
QPainterPath Outline(const QPainterPath& path, qreal tolerance);
// The area covered when the path is drawn with the pen.
QPainterPath Widen(const QPainterPath& path, const QPen& pen, qreal tolerance);

// Area of the filled region.
qreal Area(const QPainterPath& path, qreal tolerance);
// Length of all figures (a closed figure includes its closing line).
qreal Length(const QPainterPath& path, qreal tolerance);
// The point at `length` along the figures (clamped to the ends) and the unit tangent there.
QPointF PointAtLength(const QPainterPath& path, qreal length, qreal tolerance, QPointF* tangent);
// grDisjoint 1, grIsContained 2 (a inside b), grContains 3, grOverlap 4.
int Relation(const QPainterPath& a, const QPainterPath& b, qreal tolerance);

}  // namespace zy::pf
