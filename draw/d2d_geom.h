// Geometries: rectangles, rounded rectangles, ellipses, paths written figure by figure, groups and
// transformed geometries, with the platform's operations on them (combination, simplification,
// outlining, widening, measures, hit tests, bounds, comparison, copying and streaming).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "draw/d2d_fact.h"

namespace zy {

namespace pf {
struct Geometry;
}
class TGeometry;
class TStroke;

// Writes a path's figures with BeginFigure, Add and EndFigure.
using TGeoProc = std::function<void(TGeometry* geom)>;

// Receives a geometry's figures as lines and cubic Béziers (arcs and quadratic Béziers already
// turned into cubics), with its fill mode.
class TGeomSink {
 public:
  virtual ~TGeomSink() = default;
  virtual void SetFillMode(TFillMode mode) = 0;
  virtual void SetSegmentFlags(TSegFlag flags) = 0;
  virtual void BeginFigure(TPoint p, TFigBegin begin) = 0;
  virtual void AddLines(const TPoint* p, int n) = 0;
  virtual void AddBeziers(const TB3Seg* b, int n) = 0;
  virtual void EndFigure(TFigEnd end) = 0;
  virtual void Close() = 0;
};

class TGeometry : public TD2DItem {
 public:
  ZY_CLASS(TGeometry)
  explicit TGeometry(const TRectF& r);
  explicit TGeometry(const TRRect& r);
  explicit TGeometry(const TEllip& e);
  // A group of members (not owned) filled with the mode.
  TGeometry(const std::vector<TGeometry*>& geos, TFillMode fill);
  // g (not owned) transformed by m.
  TGeometry(TGeometry* g, const TMtx32& m);
  // A path written by p on realisation; without p the path is written directly.
  explicit TGeometry(TGeoProc p);
  ~TGeometry() override;

  void Drop() override;
  const pf::Geometry& I();
  bool HasI() const { return FI != nullptr; }
  TGeomType IntType() const { return FIntType; }
  fl32 Toler() const { return FToler; }
  void SetToler(fl32 v) { FToler = v; }
  // Applied to later operations; not owned.
  const TMtx32* World() const { return FWorld; }
  void SetWorld(const TMtx32* v) { FWorld = v; }
  bool InFigure() const { return FInFigure; }

  TRectF Rect() const;
  void SetRect(const TRectF& r);
  TRRect RRect() const;
  void SetRRect(const TRRect& r);
  TEllip Ellip() const;
  void SetEllip(const TEllip& e);
  TMtx32 Matrix() const;
  void SetMatrix(const TMtx32& m);
  TFillMode FillMode() const;
  void SetFillMode(TFillMode v);
  ui32 FigCount();
  ui32 SegCount();
  void SetSegFlags(TSegFlag v);

  // Path writing.
  void BeginFigure(TPoint p, TFigBegin b);
  void Add(TPoint p);
  void Add(const TArSeg& a);
  void Add(const TB2Seg& b);
  void Add(const TB3Seg& b);
  void Add(const TPoint* p, int n);
  void Add(const TB2Seg* b, int n);
  void Add(const TB3Seg* b, int n);
  void EndFigure(TFigEnd e);
  void Close();

  // In place: the geometry becomes a path holding the result.
  void Combine(TGeometry* geom, TCombMode mode);
  void Combine(const TRectF& r, TCombMode mode);
  void Combine(const TRRect& r, TCombMode mode);
  void Combine(const TEllip& e, TCombMode mode);
  void Simplify(TSimpOpt opt);
  void Outline();
  void Widen(TStroke* stroke);

  fl32 Area();
  fl32 Leng();
  TGeomRel Comp(TGeometry* geom);
  TPoint Walk(fl32 leng, TPoint* vect = nullptr);
  bool IsIn(TPoint p);
  bool IsIn(TPoint p, TStroke* stroke);
  TRectF Bounds();
  TRectF Bounds(TStroke* stroke);

  // A new path (no callback) holding a copy of this path.
  TGeometry* Clone();
  // Streams the figures (curves as cubics, or as lines for soLines) into the sink and closes it;
  // no world transform.
  void Simplify(TSimpOpt opt, TGeomSink& sink);

 private:
  void ChkType(unsigned kinds, std::string_view what) const;
  // Drops and becomes a geometry of another kind.
  void Become(TGeomType kind);
  void Realise();
  // The path under the world transform.
  QPainterPath WorldPath();
  QPainterPath InputPath(TGeometry* geom);
  // The sink of a figure being written; raises (wrong state) outside a figure.
  pf::Geometry& Figure();
  void SetResult(QPainterPath path);

  TGeomType FIntType;
  std::unique_ptr<pf::Geometry> FI;
  fl32 FToler = 0.25f;
  const TMtx32* FWorld = nullptr;
  TRectF FRect;
  TRRect FRRect;
  TEllip FEllip;
  TMtx32 FMatrix;
  TGeoProc FProc;
  bool FInFigure = false;
  TFillMode FFill = fmAlternate;
  std::vector<TGeometry*> FGeos;
  std::unique_ptr<pf::Geometry> FSink;
  // A path's figures once written or computed: what a re-creation after a drop yields.
  std::unique_ptr<pf::Geometry> FKept;
};

}  // namespace zy
