/*
 * Checks geometries against shapes whose area, length and bounds can be worked out by hand, and
 * checks which calls each kind of geometry accepts. Paths are written through a callback or by
 * direct calls, then measured, combined, widened or streamed into a sink that records the calls as
 * text. Curves are flattened within a tolerance, so tests that measure them set a fine one first
 * and compare with a margin. Errors are compared by their full message where the wording matters.
 */
#include "draw/d2d_geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "draw/d2d_stroke.h"
#include "draw_test.h"

namespace zy {
namespace {

constexpr fl32 Pi = std::numbers::pi_v<fl32>;

// Records what a geometry streams, one letter per call: M(ove) L(ine) C(ubic) Z / O(pen) end.
class TTextSink : public TGeomSink {
 public:
  std::string calls;
  TFillMode fill = fmWinding;
  bool closed = false;
  void SetFillMode(TFillMode m) override { fill = m; }
  void SetSegmentFlags(TSegFlag) override {}
  void BeginFigure(TPoint, TFigBegin) override { calls += 'M'; }
  // One letter per point rather than per call, so the text does not depend on how the segments are
  // batched.
  void AddLines(const TPoint*, int n) override { calls.append(n, 'L'); }
  void AddBeziers(const TB3Seg*, int n) override { calls.append(n, 'C'); }
  void EndFigure(TFigEnd e) override { calls += e == feClosed ? 'Z' : 'O'; }
  void Close() override { closed = true; }
};

// A right triangle with sides 3, 4 and 5: area 6, length 12. Only two edges are added; the closing
// end supplies the third, from (4, 3) back to the origin.
std::unique_ptr<TGeometry> Triangle() {
  return std::make_unique<TGeometry>([](TGeometry* g) {
    g->BeginFigure(TPoint(0, 0), fbFilled);
    TPoint pts[] = {{4, 0}, {4, 3}};
    g->Add(pts, 2);
    g->EndFigure(feClosed);
  });
}

TEST(Geometry, MeasuresOfSimpleShapes) {
  struct Case {
    std::function<std::unique_ptr<TGeometry>()> make;
    fl32 area, length;
    TRectF bounds;
  } cases[] = {
      {[] { return std::make_unique<TGeometry>(TRectF(1, 2, 5, 8)); }, 24, 20, TRectF(1, 2, 5, 8)},
      {[] { return std::make_unique<TGeometry>(TEllip(0, 0, 10, 5)); }, Pi * 50, 48.4422f,
       TRectF(-10, -5, 10, 5)},
      {Triangle, 6, 12, TRectF(0, 0, 4, 3)},
  };
  for (const Case& c : cases) {
    auto g = c.make();
    // The ellipse is measured on its flattened outline, so the tolerance has to be small against
    // the one percent margin below.
    g->SetToler(0.01f);
    EXPECT_NEAR(g->Area(), c.area, c.area * 0.01);
    EXPECT_NEAR(g->Leng(), c.length, c.length * 0.01);
    TRectF b = g->Bounds();
    EXPECT_NEAR(b.x0, c.bounds.x0, 1e-3);
    EXPECT_NEAR(b.y1, c.bounds.y1, 1e-3);
  }
}

TEST(Geometry, WorldTransformAppliesToQueries) {
  TGeometry g(TRectF(0, 0, 2, 3));
  // Doubles the size, then moves by 10 in x: the 2 by 3 rectangle becomes 4 by 6 with its left
  // edge at 10. Points are tested in world coordinates, so (1, 1), inside the untransformed shape,
  // is now outside.
  TMtx32 world(2, 0, 0, 2, 10, 0);
  g.SetWorld(&world);
  EXPECT_NEAR(g.Area(), 24, 1e-3);
  EXPECT_EQ(g.Bounds(), TRectF(10, 0, 14, 6));
  EXPECT_TRUE(g.IsIn(TPoint(13, 5)));
  EXPECT_FALSE(g.IsIn(TPoint(1, 1)));
}

TEST(Geometry, CombineRoundedRectangleWithEllipseLeavesAPath) {
  TGeometry g(TRRect(0, 0, 20, 20, 2, 2));
  g.Combine(TEllip(10, 10, 5, 5), cmExclude);
  EXPECT_EQ(g.IntType(), gtPath);
  EXPECT_EQ(g.FigCount(), 2u);
  // The square of 400 loses its four rounded corners, together (4 - Pi) * r * r with r = 2, and
  // the circular hole of radius 5. The hole is the second figure.
  EXPECT_NEAR(g.Area(), 400 - (4 - Pi) * 4 - Pi * 25, 1.5);
  EXPECT_FALSE(g.IsIn(TPoint(10, 10)));
  EXPECT_TRUE(g.IsIn(TPoint(1.5f, 10)));
  EXPECT_EQ(test::ErrorOf([&] { g.RRect(); }),
            "TGeometry.ChkType: ID2D1PathGeometry does not support rounded rectangle association");
}

TEST(Geometry, CombineModesGiveTheExpectedAreas) {
  struct Case {
    TCombMode mode;
    // Two squares of 16 overlap in a 2 by 2 corner of 4: union 16 + 16 - 4, XOR 28 - 4, exclude 16
    // - 4.
    fl32 area;
  } cases[] = {{cmUnion, 28}, {cmIntersect, 4}, {cmXOR, 24}, {cmExclude, 12}};
  for (const Case& c : cases) {
    TGeometry a(TRectF(0, 0, 4, 4));
    a.Combine(TRectF(2, 2, 6, 6), c.mode);
    EXPECT_NEAR(a.Area(), c.area, 1e-3) << c.mode;
  }
}

TEST(Geometry, WidenCoversTheStroke) {
  TGeometry line([](TGeometry* g) {
    g->BeginFigure(TPoint(0, 0), fbHollow);
    g->Add(TPoint(10, 0));
    g->EndFigure(feOpen);
  });
  TStroke stroke;
  stroke.SetWidth(2);
  // A width of 2 reaches 1 to either side of the line. The default caps add nothing beyond x = 10,
  // so the widened area is 10 * 2.
  EXPECT_TRUE(line.IsIn(TPoint(5, 0.9f), &stroke));
  EXPECT_FALSE(line.IsIn(TPoint(5, 1.1f), &stroke));
  TRectF b = line.Bounds(&stroke);
  EXPECT_NEAR(b.y0, -1, 1e-3);
  EXPECT_NEAR(b.x1, 10, 1e-3);
  line.Widen(&stroke);
  EXPECT_NEAR(line.Area(), 20, 1e-2);
  // A closed outline has no ends, so the square cap must not change the result: a 12 by 12 outer
  // square less an 8 by 8 inner one.
  stroke.SetStartCap(csSquare);
  TGeometry capped(TRectF(0, 0, 10, 10));
  capped.Widen(&stroke);
  EXPECT_NEAR(capped.Area(), 12 * 12 - 8 * 8, 1e-2);
}

TEST(Geometry, WalkFollowsTheFiguresWithTheirTangent) {
  auto g = Triangle();
  TPoint dir;
  EXPECT_EQ(g->Walk(2, &dir), TPoint(2, 0));
  EXPECT_EQ(dir, TPoint(1, 0));
  // The first edge uses up 4 of the 5.5, leaving 1.5 along the vertical one, whose direction is
  // (0, 1). A distance beyond the total length of 12 stops at the end.
  TPoint p = g->Walk(5.5f, &dir);
  EXPECT_NEAR(p.x, 4, 1e-5);
  EXPECT_NEAR(p.y, 1.5f, 1e-5);
  EXPECT_EQ(dir, TPoint(0, 1));
  p = g->Walk(100);
  EXPECT_EQ(p, TPoint(0, 0));  // the end of the closed figure
}

TEST(Geometry, ArcFromEndPointForm) {
  // Half circles from (0, 0) to (10, 0): clockwise on a y-down screen bulges upward.
  struct Case {
    ui32 dir, size;
    // The y of the bulge, which lies on the top bound when negative and on the bottom bound
    // otherwise. With a chord of twice the radius both arc sizes are half circles, so the last
    // case gives the same result as the first.
    fl32 midY;
  } cases[] = {{1, 0, -5}, {0, 0, 5}, {1, 1, -5}};
  for (const Case& c : cases) {
    TGeometry g([&](TGeometry* geo) {
      geo->BeginFigure(TPoint(0, 0), fbHollow);
      geo->Add(TArSeg(TPoint(10, 0), 5, c.dir, c.size));
      geo->EndFigure(feOpen);
    });
    g.SetToler(0.01f);
    EXPECT_NEAR(g.Leng(), 5 * Pi, 0.01);
    TRectF b = g.Bounds();
    EXPECT_NEAR(c.midY < 0 ? b.y0 : b.y1, c.midY, 1e-3) << c.dir;
  }
  // A radius too small for the chord grows to reach.
  TGeometry small([](TGeometry* geo) {
    geo->BeginFigure(TPoint(0, 0), fbHollow);
    // Half the chord is 5, so radii of 1 cannot span it; they are scaled up to 5, which gives a
    // half circle again.
    geo->Add(TArSeg(TPoint(10, 0), TPoint(1, 1), 0, 1, 0));
    geo->EndFigure(feOpen);
  });
  small.SetToler(0.01f);
  EXPECT_NEAR(small.Leng(), 5 * Pi, 0.01);
  // The default tolerance of a quarter pixel keeps the flattened arc that close.
  small.SetToler(0.25f);
  EXPECT_NEAR(small.Leng(), 5 * Pi, 0.25);
}

TEST(Geometry, SettingAnotherShapeChangesTheKind) {
  TGeometry g(TEllip(0, 0, 1, 1));
  // Creates the platform object, so that the check after SetRect proves it was discarded along
  // with the old shape.
  g.I();
  g.SetRect(TRectF(0, 0, 1, 1));
  EXPECT_FALSE(g.HasI());
  EXPECT_EQ(g.IntType(), gtRect);
  EXPECT_EQ(test::ErrorOf([&] { g.Ellip(); }),
            "TGeometry.ChkType: ID2D1RectangleGeometry does not support ellipse association");
  EXPECT_EQ(test::ErrorOf([&] { g.Clone(); }),
            "TGeometry.ChkType: ID2D1RectangleGeometry does not support path reading");
  EXPECT_EQ(test::ErrorOf([&] { g.BeginFigure(TPoint(), fbFilled); }),
            "TGeometry.ChkType: ID2D1RectangleGeometry does not support path writing");
}

TEST(Geometry, TransformedAndGroupedMembers) {
  TGeometry a(TRectF(0, 0, 2, 2)), b(TRectF(10, 0, 12, 2));
  TGeometry moved(&a, TMtx32(1, 0, 0, 1, 5, 0));
  EXPECT_EQ(moved.Bounds(), TRectF(5, 0, 7, 2));
  moved.I();
  // Setting an equal matrix keeps the platform object; a different one discards it, and the next
  // query builds it anew with the new offset.
  moved.SetMatrix(TMtx32(1, 0, 0, 1, 5, 0));
  EXPECT_TRUE(moved.HasI());
  moved.SetMatrix(TMtx32(1, 0, 0, 1, 6, 0));
  EXPECT_FALSE(moved.HasI());
  EXPECT_EQ(moved.Bounds().x0, 6);

  TGeometry group(std::vector<TGeometry*>{&a, &b}, fmWinding);
  EXPECT_NEAR(group.Area(), 8, 1e-3);
  EXPECT_EQ(group.Comp(&a), grContains);
  EXPECT_EQ(a.Comp(&group), grIsContained);
  EXPECT_EQ(a.Comp(&b), grDisjoint);
  // An empty group or a null source can be constructed; the error comes only when the platform
  // object is requested.
  TGeometry empty(std::vector<TGeometry*>{}, fmWinding);
  EXPECT_EQ(test::ErrorOf([&] { empty.I(); }), "TGeometry.GetInterface: index 0 out of range (0..-1)");
  TGeometry nothing(static_cast<TGeometry*>(nullptr), IdentityMtx);
  EXPECT_EQ(test::ErrorOf([&] { nothing.I(); }), "COM: Invalid pointer");
}

TEST(Geometry, PathWritingStateIsChecked) {
  // With an empty callback object the path stays open for writing by direct calls, in the order
  // BeginFigure, Add, EndFigure, Close. The failed calls below leave it usable, so writing
  // continues after them.
  TGeometry path{TGeoProc()};
  EXPECT_EQ(test::ErrorOf([&] { path.Add(TPoint(1, 1)); }),
            "Direct2D: The object was not in the correct state to process the method");
  path.BeginFigure(TPoint(0, 0), fbFilled);
  EXPECT_TRUE(path.InFigure());
  path.Add(TB2Seg{TPoint(5, 5), TPoint(10, 0)});
  EXPECT_THROW(path.Close(), Exception);  // figure still open
  path.EndFigure(feOpen);
  path.BeginFigure(TPoint(0, 10), fbFilled);
  path.Add(TB3Seg{TPoint(1, 11), TPoint(2, 11), TPoint(3, 10)});
  path.Add(TPoint(3, 12));
  path.EndFigure(feClosed);
  path.Close();
  EXPECT_EQ(path.FigCount(), 2u);
  // One quadratic, one cubic and one line; the closing edge of the second figure is not counted.
  EXPECT_EQ(path.SegCount(), 3u);
  EXPECT_THROW(path.BeginFigure(TPoint(), fbFilled), Exception);  // written once
}

TEST(Geometry, StreamsFiguresAsLinesAndCubicsWithTheirEnds) {
  TGeometry path([](TGeometry* g) {
    g->BeginFigure(TPoint(0, 0), fbFilled);
    g->Add(TArSeg(TPoint(10, 0), 5, 1, 0));
    g->Add(TPoint(10, 5));
    g->EndFigure(feClosed);
    g->BeginFigure(TPoint(20, 0), fbHollow);
    g->Add(TPoint(30, 0));
    g->EndFigure(feOpen);
  });
  path.SetFillMode(fmWinding);
  TTextSink sink;
  path.Simplify(soCubics, sink);
  // The half circle becomes two cubics, and the closing edge shows only as Z. The second figure is
  // a single open line.
  EXPECT_EQ(sink.calls, "MCCLZMLO");
  EXPECT_EQ(sink.fill, fmWinding);
  EXPECT_TRUE(sink.closed);

  // A group keeps which of its members' figures are open.
  TGeometry box(TRectF(0, 0, 1, 1));
  TGeometry group(std::vector<TGeometry*>{&path, &box}, fmAlternate);
  TTextSink grouped;
  group.Simplify(soCubics, grouped);
  // The members follow in list order: the path's text, then the box as three lines and a closing
  // end.
  EXPECT_EQ(grouped.calls, "MCCLZMLOMLLLZ");

  // Clone returns a raw pointer that the caller has to delete.
  std::unique_ptr<TGeometry> copy(path.Clone());
  TTextSink copied;
  copy->Simplify(soCubics, copied);
  EXPECT_EQ(copied.calls, sink.calls);
  EXPECT_EQ(copy->FillMode(), fmWinding);

  TTextSink lines;
  path.Simplify(soLines, lines);
  EXPECT_EQ(lines.calls.find('C'), std::string::npos);
  // The cubic form has 8 letters, so a longer text shows that the arc was split into several
  // lines.
  EXPECT_GT(lines.calls.size(), 8u);
}

// A path whose callback writes nothing has no figures, also inside a group, so that nothing
// (no stray point at the origin) reaches an SVG document.
TEST(Geometry, PathWithoutFiguresStreamsNothing) {
  TGeometry blank([](TGeometry*) {});
  blank.SetFillMode(fmWinding);
  EXPECT_EQ(blank.FigCount(), 0u);
  TTextSink sink;
  blank.Simplify(soCubics, sink);
  EXPECT_EQ(sink.calls, "");
  EXPECT_EQ(sink.fill, fmWinding);
  TTextSink lines;
  blank.Simplify(soLines, lines);
  EXPECT_EQ(lines.calls, "");

  TGeometry open([](TGeometry* g) {
    g->BeginFigure(TPoint(1, 1), fbHollow);
    g->Add(TPoint(2, 2));
    g->EndFigure(feOpen);
  });
  TGeometry group(std::vector<TGeometry*>{&blank, &open}, fmAlternate);
  TTextSink grouped;
  group.Simplify(soCubics, grouped);
  // The blank member adds not even a begin, so only the open line's figure appears.
  EXPECT_EQ(grouped.calls, "MLO");
}

TEST(Geometry, SimplifyInPlaceKeepsTheShape) {
  TGeometry g(TEllip(0, 0, 10, 10));
  // Has to precede Simplify, which flattens with it: a coarse polygon inside the circle could lose
  // more than the 0.5 of area allowed below.
  g.SetToler(0.01f);
  g.Simplify(soLines);
  EXPECT_EQ(g.IntType(), gtPath);
  EXPECT_NEAR(g.Area(), Pi * 100, 0.5);
  g.Drop();
  EXPECT_NEAR(g.Area(), Pi * 100, 0.5);  // a re-created result is the same
  g.Outline();
  EXPECT_NEAR(g.Area(), Pi * 100, 0.5);
}

}  // namespace
}  // namespace zy
