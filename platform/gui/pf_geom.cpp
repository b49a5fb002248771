#include "platform/gui/pf_geom.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zy::pf {

namespace {

constexpr qreal Pi = std::numbers::pi;

// Flattening below this is pointless and would only make huge polygons.
constexpr qreal MinTolerance = 1e-3;

qreal Dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The unit-circle arc from angle a0 over sweep (at most a quarter turn) as one cubic, mapped by m.
void AddArcPiece(QPainterPath& path, const QTransform& m, qreal a0, qreal sweep) {
  qreal k = 4.0 / 3.0 * std::tan(sweep / 4);
  qreal a1 = a0 + sweep;
  QPointF p0(std::cos(a0), std::sin(a0)), p3(std::cos(a1), std::sin(a1));
  QPointF c1 = p0 + k * QPointF(-p0.y(), p0.x()), c2 = p3 - k * QPointF(-p3.y(), p3.x());
  path.cubicTo(m.map(c1), m.map(c2), m.map(p3));
}

}  // namespace

void AddArc(QPainterPath& path, QPointF to, qreal rx, qreal ry, qreal angle, bool clockwise, bool large) {
  QPointF from = path.currentPosition();
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (from == to) return;
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  // End-point to centre form, as SVG converts its arcs (a clockwise sweep on a y-down screen is
  // SVG's positive direction).
  qreal phi = angle * Pi / 180, cphi = std::cos(phi), sphi = std::sin(phi);
  qreal dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
  qreal x1 = cphi * dx + sphi * dy, y1 = -sphi * dx + cphi * dy;
  qreal lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  qreal num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  qreal den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  qreal coef = std::sqrt(std::max<qreal>(0, num / den)) * (large == clockwise ? -1 : 1);
  qreal cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  qreal cx = cphi * cx1 - sphi * cy1 + (from.x() + to.x()) / 2;
  qreal cy = sphi * cx1 + cphi * cy1 + (from.y() + to.y()) / 2;
  qreal a0 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
  qreal a1 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
  qreal sweep = a1 - a0;
  if (clockwise && sweep < 0) sweep += 2 * Pi;
  if (!clockwise && sweep > 0) sweep -= 2 * Pi;
  // Unit circle -> ellipse: scale, turn, move to the centre.
  QTransform m = QTransform::fromScale(rx, ry) * QTransform(cphi, sphi, -sphi, cphi, cx, cy);
  // A NaN radius or end point gives a NaN sweep: one piece, never an integer conversion of NaN.
  int pieces = std::isfinite(sweep) ? std::max(1, int(std::ceil(std::fabs(sweep) / (Pi / 2) - 1e-9))) : 1;
  for (int i = 0; i < pieces; ++i) AddArcPiece(path, m, a0 + sweep * i / pieces, sweep / pieces);
  // Land exactly on the given end point.
  QPainterPath::Element last = path.elementAt(path.elementCount() - 1);
  if (QPointF(last.x, last.y) != to) path.setElementPositionAt(path.elementCount() - 1, to.x(), to.y());
}

QPainterPath Combine(const QPainterPath& a, const QPainterPath& b, int mode) {
  switch (mode) {
    case 0: return a.united(b);
    case 1: return a.intersected(b);
    case 2: return a.subtracted(b).united(b.subtracted(a));
    default: return a.subtracted(b);
  }
}

namespace {

// Appends the cubic from p0 as lines, halving it until its control points lie within tol of the
// chord.
void FlattenCubic(QPolygonF& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, qreal tol, int depth) {
  QPointF chord = p3 - p0;
  qreal len = std::hypot(chord.x(), chord.y());
  auto off = [&](QPointF p) {
    return len > 0 ? std::fabs((p - p0).x() * chord.y() - (p - p0).y() * chord.x()) / len : Dist(p, p0);
  };
  if (depth >= 16 || std::max(off(p1), off(p2)) <= tol) {
    out << p3;
    return;
  }
  QPointF a = (p0 + p1) / 2, b = (p1 + p2) / 2, c = (p2 + p3) / 2;
  QPointF d = (a + b) / 2, e = (b + c) / 2, m = (d + e) / 2;
  FlattenCubic(out, p0, a, d, m, tol, depth + 1);
  FlattenCubic(out, m, e, c, p3, tol, depth + 1);
}

// One polygon per figure; a figure that ends where it started comes out closed.
std::vector<QPolygonF> Polygons(const QPainterPath& path, qreal tol) {
  tol = std::max(tol, MinTolerance);
  std::vector<QPolygonF> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() || out.empty()) {
      out.emplace_back();
      out.back() << QPointF(e.x, e.y);
    } else if (e.isLineTo()) {
      out.back() << QPointF(e.x, e.y);
    } else if (e.isCurveTo()) {
      QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
      FlattenCubic(out.back(), out.back().last(), QPointF(e.x, e.y), QPointF(c2.x, c2.y),
                   QPointF(end.x, end.y), tol, 0);
      i += 2;
    }
  }
  return out;
}

// Shoelace area, positive for either orientation.
qreal PolygonArea(const QPolygonF& p) {
  qreal twice = 0;
  for (int i = 0, n = p.size(); i < n; ++i) {
    QPointF a = p[i], b = p[(i + 1) % n];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::fabs(twice) / 2;
}

}  // namespace

QPainterPath Flatten(const QPainterPath& path, qreal tolerance) {
  QPainterPath out;
  out.setFillRule(path.fillRule());
  for (const QPolygonF& poly : Polygons(path, tolerance)) {
    out.moveTo(poly.first());
    for (int i = 1; i < poly.size(); ++i) out.lineTo(poly[i]);
  }
  return out;
}

QPainterPath Outline(const QPainterPath& path, qreal tolerance) {
  return Flatten(path, tolerance).simplified();
}

QPainterPath Widen(const QPainterPath& path, const QPen& pen, qreal tolerance) {
  QPainterPathStroker stroker(pen);
  stroker.setCurveThreshold(std::max(tolerance, MinTolerance));
  return stroker.createStroke(path);
}

qreal Area(const QPainterPath& path, qreal tolerance) {
  // The outline's figures do not cross, so a figure inside an odd number of others is a hole.
  std::vector<QPolygonF> polys = Polygons(Outline(path, tolerance), tolerance);
  qreal area = 0;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].size() < 3) continue;
    int depth = 0;
    for (std::size_t j = 0; j < polys.size(); ++j)
      if (j != i && polys[j].containsPoint(polys[i].first(), Qt::OddEvenFill)) ++depth;
    area += (depth % 2 ? -1 : 1) * PolygonArea(polys[i]);
  }
  return std::fabs(area);
}

qreal Length(const QPainterPath& path, qreal tolerance) {
  qreal total = 0;
  for (const QPolygonF& poly : Polygons(path, tolerance))
    for (int i = 1; i < poly.size(); ++i) total += Dist(poly[i - 1], poly[i]);
  return total;
}

QPointF PointAtLength(const QPainterPath& path, qreal length, qreal tolerance, QPointF* tangent) {
  std::vector<QPolygonF> polys = Polygons(path, tolerance);
  QPointF at, dir(1, 0);
  bool first = true;
  for (const QPolygonF& poly : polys) {
    if (first && !poly.isEmpty()) at = poly.first();
    first = false;
    for (int i = 1; i < poly.size(); ++i) {
      qreal seg = Dist(poly[i - 1], poly[i]);
      if (seg == 0) continue;
      dir = (poly[i] - poly[i - 1]) / seg;
      if (length <= seg) {
        at = poly[i - 1] + dir * std::max<qreal>(length, 0);
        if (tangent) *tangent = dir;
        return at;
      }
      length -= seg;
      at = poly[i];
    }
  }
  if (tangent) *tangent = dir;
  return at;
}

int Relation(const QPainterPath& a, const QPainterPath& b, qreal tolerance) {
  QPainterPath fa = Flatten(a, tolerance), fb = Flatten(b, tolerance);
  if (!fa.intersects(fb)) return 1;
  if (fb.contains(fa)) return 2;
  if (fa.contains(fb)) return 3;
  return 4;
}

}  // namespace zy::pf
