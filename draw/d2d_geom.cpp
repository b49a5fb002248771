/*
 * Builds shapes as Qt paths on demand and measures, combines and streams them. FIntType selects
 * the source that Realise() turns into FI, which Drop() discards and the next I() builds again. A
 * path gets its figures from a callback or from BeginFigure, Add, EndFigure and Close in that
 * order; FSink holds them while they are written, and FKept is a copy that outlives Drop().
 * In-place operations end in SetResult(), which turns the geometry into a path whatever its kind
 * was. Measurements such as Area() and Bounds() see the path with FWorld applied.
 */
#include "draw/d2d_geom.h"

#include <algorithm>

#include "draw/d2d_stroke.h"
#include "lib/zy_com.h"
#include "platform/gui/pf_geom.h"

namespace zy {

namespace {

// Indexed by FIntType, so the order has to follow TGeomType.
const char* const GeomKinds[] = {"ID2D1RectangleGeometry", "ID2D1RoundedRectangleGeometry",
                                 "ID2D1EllipseGeometry",   "ID2D1PathGeometry",
                                 "ID2D1GeometryGroup",     "ID2D1TransformedGeometry"};

constexpr unsigned Path = 1 << gtPath, Group = 1 << gtGroup;

Qt::FillRule RuleOf(TFillMode m) { return m == fmWinding ? Qt::WindingFill : Qt::OddEvenFill; }

TFillMode ModeOf(Qt::FillRule r) { return r == Qt::WindingFill ? fmWinding : fmAlternate; }

// Qt gives a path a lone move to (0, 0) as soon as anything is set on it (its fill rule, say),
// so a path into which no figure was written is not free of elements.
bool NoFigures(const pf::Geometry& g) { return g.closed.empty() && g.path.isEmpty(); }

int FigureCount(const pf::Geometry& g) {
  if (NoFigures(g)) return 0;
  int n = 0;
  for (int i = 0; i < g.path.elementCount(); ++i) n += g.path.elementAt(i).isMoveTo();
  return n;
}

QPen PenOf(TStroke* stroke) { return stroke->I().Pen(QBrush(Qt::black), stroke->Width()); }

}  // namespace

TGeometry::TGeometry(const TRectF& r) : TD2DItem(Factory()), FIntType(gtRect), FRect(r) {}

TGeometry::TGeometry(const TRRect& r) : TD2DItem(Factory()), FIntType(gtRRect), FRRect(r) {}

TGeometry::TGeometry(const TEllip& e) : TD2DItem(Factory()), FIntType(gtEllip), FEllip(e) {}

// The list is copied but not the members, which must be alive whenever the group is realised. A
// later change to a member shows only after the group itself is dropped.
TGeometry::TGeometry(const std::vector<TGeometry*>& geos, TFillMode fill)
    : TD2DItem(Factory()), FIntType(gtGroup), FFill(fill), FGeos(geos) {}

TGeometry::TGeometry(TGeometry* g, const TMtx32& m)
    : TD2DItem(Factory()), FIntType(gtTrans), FMatrix(m), FGeos{g} {}

TGeometry::TGeometry(TGeoProc p) : TD2DItem(Factory()), FIntType(gtPath), FProc(std::move(p)) {}

TGeometry::~TGeometry() = default;

void TGeometry::ChkType(unsigned kinds, std::string_view what) const {
  if (!(kinds & (1u << FIntType))) KindError(this, FIntType, GeomKinds, what);
}

void TGeometry::Drop() {
  // Figures still being written are lost; FKept and FProc stay, so a finished path can be realised
  // again.
  FSink.reset();
  FInFigure = false;
  FI.reset();
  TD2DItem::Drop();
}

void TGeometry::Become(TGeomType kind) {
  Drop();
  FKept.reset();
  FProc = nullptr;
  FIntType = kind;
}

// ---------------------------------------------------------------------------------------------
// Realising

const pf::Geometry& TGeometry::I() {
  if (!FI) Realise();
  return *FI;
}

void TGeometry::Realise() {
  // Built aside and stored last, so that a throw leaves FI null and the next I() tries again.
  auto g = std::make_unique<pf::Geometry>();
  switch (FIntType) {
    case gtRect:
      g->path.addRect(QtRect(FRect));
      break;
    case gtRRect:
      g->path.addRoundedRect(QtRect(FRRect.pos()).normalized(), FRRect.rx, FRRect.ry);
      break;
    case gtEllip:
      g->path.addEllipse(QtPoint(FEllip.cc()), FEllip.rx, FEllip.ry);
      break;
    case gtGroup:
      if (FGeos.empty()) throw NewErrorFmt("index %d out of range (%d..%d)", {0, 0, -1}, this, "GetInterface");
      if (std::find(FGeos.begin(), FGeos.end(), nullptr) != FGeos.end()) CheckHR(pf::rc::Pointer);
      // Joining a member with one closed figure and one with two open figures gives closed =
      // {true, false, false}, so entry i still belongs to the i-th move of the joined path.
      for (TGeometry* member : FGeos) {
        const pf::Geometry& m = member->I();
        g->path.addPath(m.path);
        // Keep which figures are open, member by member.
        for (int i = 0, n = FigureCount(m); i < n; ++i) g->closed.push_back(m.Closed(i));
      }
      g->path.setFillRule(RuleOf(FFill));
      break;
    case gtTrans:
      if (!FGeos.front()) CheckHR(pf::rc::Pointer);
      g->path = QtMatrix(FMatrix).map(FGeos.front()->I().path);
      // An affine map keeps the figures and their order, so the flags carry over unchanged.
      g->closed = FGeos.front()->I().closed;
      break;
    case gtPath:
      // Copied, not moved: FKept must survive for the next realisation after a Drop. With neither
      // FKept nor FProc the path is empty.
      if (FKept) {
        *g = *FKept;
      } else if (FProc) {
        // Opened before the callback runs, because BeginFigure refuses to open a sink itself when
        // FProc is set.
        FSink = std::make_unique<pf::Geometry>();
        FSink->path.setFillRule(RuleOf(FFill));
        FProc(this);
        // The callback must have ended its last figure, and the sink is gone if it dropped the
        // geometry.
        if (FInFigure || !FSink) CheckHR(pf::rc::WrongState);
        g = std::move(FSink);
      }
      break;
  }
  FI = std::move(g);
}

QPainterPath TGeometry::WorldPath() {
  const QPainterPath& path = I().path;
  return FWorld ? QtMatrix(*FWorld).map(path) : path;
}

QPainterPath TGeometry::InputPath(TGeometry* geom) {
  // The other shape is moved by this geometry's FWorld; its own FWorld is not used. Combine and
  // Comp leave this geometry's path unmoved.
  const QPainterPath& path = geom->I().path;
  return FWorld ? QtMatrix(*FWorld).map(path) : path;
}

// ---------------------------------------------------------------------------------------------
// Properties

TRectF TGeometry::Rect() const {
  ChkType(1 << gtRect, "rectangle association");
  return FRect;
}

void TGeometry::SetRect(const TRectF& r) {
  Become(gtRect);
  FRect = r;
}

TRRect TGeometry::RRect() const {
  ChkType(1 << gtRRect, "rounded rectangle association");
  return FRRect;
}

void TGeometry::SetRRect(const TRRect& r) {
  Become(gtRRect);
  FRRect = r;
}

TEllip TGeometry::Ellip() const {
  ChkType(1 << gtEllip, "ellipse association");
  return FEllip;
}

void TGeometry::SetEllip(const TEllip& e) {
  Become(gtEllip);
  FEllip = e;
}

TMtx32 TGeometry::Matrix() const {
  ChkType(1 << gtTrans, "transformation");
  return FMatrix;
}

void TGeometry::SetMatrix(const TMtx32& m) {
  ChkType(1 << gtTrans, "transformation");
  if (m == FMatrix) return;
  Drop();
  FMatrix = m;
}

TFillMode TGeometry::FillMode() const {
  ChkType(Path | Group, "fill mode association");
  return FFill;
}

void TGeometry::SetFillMode(TFillMode v) {
  ChkType(Path | Group, "fill mode association");
  if (v == FFill) return;
  FFill = v;
  // A group is rebuilt with the new rule at its next use; a path still being written takes it
  // through the sink below.
  if (FIntType == gtGroup) Drop();
  if (FSink) FSink->path.setFillRule(RuleOf(v));
}

ui32 TGeometry::FigCount() {
  ChkType(Path, "figure count");
  return ui32(FigureCount(I()));
}

ui32 TGeometry::SegCount() {
  ChkType(Path, "segment count");
  const pf::Geometry& g = I();
  // A closed triangle (0, 0), (10, 0), (10, 10) is stored as a move and three lines, the last one
  // back to (0, 0). That line is skipped, which leaves 2 segments.
  ui32 n = 0;
  int figure = -1;
  QPointF start;
  for (int i = 0; i < g.path.elementCount(); ++i) {
    QPainterPath::Element e = g.path.elementAt(i);
    if (e.isMoveTo()) {
      ++figure;
      start = e;
      continue;
    }
    if (e.isCurveTo()) {
      ++n;
      i += 2;
      continue;
    }
    // The line that closes a closed figure is the closing, not a segment of its own.
    bool last = i + 1 == g.path.elementCount() || g.path.elementAt(i + 1).isMoveTo();
    if (!(last && g.Closed(figure) && QPointF(e) == start)) ++n;
  }
  return n;
}

void TGeometry::SetSegFlags(TSegFlag) {
  // Qt knows no segment flags; the call only has to find an open path.
  if (!FSink) CheckHR(pf::rc::WrongState);
}

// ---------------------------------------------------------------------------------------------
// Path writing

void TGeometry::BeginFigure(TPoint p, TFigBegin) {
  ChkType(Path, "path writing");
  if (!FSink) {
    // A path is written once: the sink opens on a fresh path only.
    if (FKept || FProc) CheckHR(pf::rc::WrongState);
    FSink = std::make_unique<pf::Geometry>();
    FSink->path.setFillRule(RuleOf(FFill));
  }
  if (FInFigure) CheckHR(pf::rc::WrongState);
  FSink->path.moveTo(QtPoint(p));
  FInFigure = true;
}

pf::Geometry& TGeometry::Figure() {
  ChkType(Path, "path writing");
  // The one guard for the Add calls and EndFigure: writing needs an open sink and a begun figure.
  if (!FSink || !FInFigure) CheckHR(pf::rc::WrongState);
  return *FSink;
}

void TGeometry::Add(TPoint p) { Figure().path.lineTo(QtPoint(p)); }

void TGeometry::Add(const TArSeg& a) {
  pf::AddArc(Figure().path, QtPoint(a.p), a.r.x, a.r.y, a.ang, a.dir == 1, a.size == 1);
}

void TGeometry::Add(const TB2Seg& b) { Figure().path.quadTo(QtPoint(b.p1), QtPoint(b.p2)); }

void TGeometry::Add(const TB3Seg& b) {
  Figure().path.cubicTo(QtPoint(b.p1), QtPoint(b.p2), QtPoint(b.p3));
}

void TGeometry::Add(const TPoint* p, int n) {
  // Fetched before the loop, so the state is checked even for n = 0.
  QPainterPath& path = Figure().path;
  for (int i = 0; i < n; ++i) path.lineTo(QtPoint(p[i]));
}

void TGeometry::Add(const TB2Seg* b, int n) {
  QPainterPath& path = Figure().path;
  for (int i = 0; i < n; ++i) path.quadTo(QtPoint(b[i].p1), QtPoint(b[i].p2));
}

void TGeometry::Add(const TB3Seg* b, int n) {
  QPainterPath& path = Figure().path;
  for (int i = 0; i < n; ++i) path.cubicTo(QtPoint(b[i].p1), QtPoint(b[i].p2), QtPoint(b[i].p3));
}

void TGeometry::EndFigure(TFigEnd e) {
  pf::Geometry& g = Figure();
  if (e == feClosed) g.path.closeSubpath();
  // One flag per figure, in the order of the moves, is what lets closed be indexed by figure.
  g.closed.push_back(e == feClosed);
  FInFigure = false;
}

void TGeometry::Close() {
  if (!FSink || FInFigure) CheckHR(pf::rc::WrongState);
  // Inside a callback the realisation takes the sink over.
  if (FProc) return;
  // The copy is taken before the move empties FSink. It restores the path after a Drop and also
  // makes a later BeginFigure fail.
  FKept = std::make_unique<pf::Geometry>(*FSink);
  FI = std::move(FSink);
}

// ---------------------------------------------------------------------------------------------
// In-place operations

void TGeometry::SetResult(QPainterPath path) {
  auto g = std::make_unique<pf::Geometry>();
  g->path = std::move(path);
  // The result's fill rule may differ from the old mode, so FFill follows it.
  FFill = ModeOf(g->path.fillRule());
  FKept = std::make_unique<pf::Geometry>(*g);
  FProc = nullptr;
  FIntType = gtPath;
  FI = std::move(g);
}

void TGeometry::Combine(TGeometry* geom, TCombMode mode) {
  QPainterPath input = InputPath(geom);
  SetResult(pf::Combine(I().path, input, mode));
}

void TGeometry::Combine(const TRectF& r, TCombMode mode) {
  TGeometry shape(r);
  Combine(&shape, mode);
}

void TGeometry::Combine(const TRRect& r, TCombMode mode) {
  TGeometry shape(r);
  Combine(&shape, mode);
}

void TGeometry::Combine(const TEllip& e, TCombMode mode) {
  TGeometry shape(e);
  Combine(&shape, mode);
}

void TGeometry::Simplify(TSimpOpt opt) {
  QPainterPath path = WorldPath();
  // Saved first, since SetResult replaces FI by one without flags. They go back into FKept as
  // well, or a rebuild after Drop would lose them; this relies on Flatten keeping the figures in
  // order.
  std::vector<bool> closed = I().closed;
  SetResult(opt == soLines ? pf::Flatten(path, FToler) : path);
  FI->closed = FKept->closed = closed;
}

void TGeometry::Outline() { SetResult(pf::Outline(WorldPath(), FToler)); }

void TGeometry::Widen(TStroke* stroke) { SetResult(pf::Widen(WorldPath(), PenOf(stroke), FToler)); }

// ---------------------------------------------------------------------------------------------
// Queries

fl32 TGeometry::Area() { return fl32(pf::Area(WorldPath(), FToler)); }

// FWorld counts: under a scale of 2 a line of length 10 measures 20.
fl32 TGeometry::Leng() { return fl32(pf::Length(WorldPath(), FToler)); }

TGeomRel TGeometry::Comp(TGeometry* geom) {
  QPainterPath input = InputPath(geom);
  return TGeomRel(pf::Relation(I().path, input, FToler));
}

TPoint TGeometry::Walk(fl32 leng, TPoint* vect) {
  QPointF tangent;
  QPointF p = pf::PointAtLength(WorldPath(), leng, FToler, &tangent);
  if (vect) *vect = PointOf(tangent);
  return PointOf(p);
}

bool TGeometry::IsIn(TPoint p) { return WorldPath().contains(QtPoint(p)); }

bool TGeometry::IsIn(TPoint p, TStroke* stroke) {
  // Tests the stroked outline, not the inside: for a 100 by 100 rectangle at the origin and a
  // solid stroke 10 wide, (3, 50) is in and (50, 50) is not.
  return pf::Widen(WorldPath(), PenOf(stroke), FToler).contains(QtPoint(p));
}

// Qt's boundingRect follows the curves themselves; control points lying outside do not enlarge it.
TRectF TGeometry::Bounds() { return RectOf(WorldPath().boundingRect()); }

TRectF TGeometry::Bounds(TStroke* stroke) {
  return RectOf(pf::Widen(WorldPath(), PenOf(stroke), FToler).boundingRect());
}

// ---------------------------------------------------------------------------------------------
// Copying and streaming

TGeometry* TGeometry::Clone() {
  ChkType(Path, "path reading");
  const pf::Geometry& source = I();
  // An empty callback makes a path geometry without a source; FKept then supplies the figures, so
  // the clone never runs the original's callback.
  auto* copy = new TGeometry(TGeoProc());
  copy->FToler = FToler;
  copy->FWorld = FWorld;
  copy->FFill = FFill;
  copy->FKept = std::make_unique<pf::Geometry>(source);
  return copy;
}

void TGeometry::Simplify(TSimpOpt opt, TGeomSink& sink) {
  // Works on a copy, since flattening must not touch the realised path. FWorld is not applied
  // here.
  pf::Geometry g = I();
  const bool none = NoFigures(g);
  if (opt == soLines) g.path = pf::Flatten(g.path, FToler);
  sink.SetFillMode(ModeOf(g.path.fillRule()));
  int figure = -1;
  TPoint start;
  auto isLast = [&](int i) { return i + 1 >= g.path.elementCount() || g.path.elementAt(i + 1).isMoveTo(); };
  for (int i = 0; !none && i < g.path.elementCount(); ++i) {
    QPainterPath::Element e = g.path.elementAt(i);
    TPoint p = PointOf(e);
    if (e.isMoveTo()) {
      ++figure;
      start = p;
      sink.BeginFigure(p, fbFilled);
    } else if (e.isCurveTo()) {
      TB3Seg b{p, PointOf(g.path.elementAt(i + 1)), PointOf(g.path.elementAt(i + 2))};
      sink.AddBeziers(&b, 1);
      i += 2;
    } else if (!(isLast(i) && g.Closed(figure) && p == start)) {
      // The closing line of a closed figure is implied by its end.
      sink.AddLines(&p, 1);
    }
    // After a curve i stands at its end point, so the look-ahead sees the next figure's move. A
    // figure of a lone move is begun and ended in the same step.
    if (figure >= 0 && isLast(i)) sink.EndFigure(g.Closed(figure) ? feClosed : feOpen);
  }
  sink.Close();
}

}  // namespace zy
