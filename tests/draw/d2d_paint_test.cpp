// Strokes, brushes and gradients.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>

#include "draw/d2d_brush.h"
#include "draw/d2d_grad.h"
#include "draw/d2d_stroke.h"
#include "draw_test.h"
#include "draw/d2d_target.h"
#include "platform/gui/pf_paint.h"

namespace zy {
namespace {

// HasI tells whether the stroke is realised, so calling I() before a setter shows if that setter
// drops the realised object. A new width keeps it, because Pen receives the width separately, and
// a join drops it when the value differs.
TEST(Stroke, DefaultsAndWhichSettersReCreate) {
  TStroke stroke;
  EXPECT_EQ(stroke.MiterLim(), 1);
  EXPECT_EQ(stroke.Width(), 1);
  stroke.I();
  stroke.SetWidth(3);
  EXPECT_TRUE(stroke.HasI());
  stroke.SetLineJoin(ljMiter);  // unchanged
  EXPECT_TRUE(stroke.HasI());
  stroke.SetLineJoin(ljRound);
  EXPECT_FALSE(stroke.HasI());
  stroke.I();
  stroke.SetDashes({1, 3});  // always re-creates, used only once custom
  EXPECT_FALSE(stroke.HasI());
  EXPECT_TRUE(stroke.I().dashes.empty());
  stroke.SetDashStyl(dsCustom);
  EXPECT_EQ(stroke.I().dashes, (TDashList{1, 3}));
  EXPECT_EQ(stroke.Dashes(), (TDashList{1, 3}));
}

// Dash lists alternate drawn length and gap. The pattern {2, 2, 0, 2} is a dash of 2, a gap of 2,
// a dot of length 0 and another gap of 2. One stroke runs through the cases, so a new style has to
// replace the list of the one before.
TEST(Stroke, PredefinedDashPatterns) {
  struct Case {
    TDashStyle style;
    TDashList dashes;
  } cases[] = {{dsSolid, {}},
               {dsDash, {2, 2}},
               {dsDot, {0, 2}},
               {dsDashDot, {2, 2, 0, 2}},
               {dsDashDotDot, {2, 2, 0, 2, 0, 2}}};
  TStroke stroke;
  for (const Case& c : cases) {
    stroke.SetDashStyl(c.style);
    EXPECT_EQ(stroke.Dashes(), c.dashes) << c.style;
  }
}

TEST(Stroke, PenCarriesCapsJoinsAndDashesInWidths) {
  TStroke stroke;
  stroke.SetDashStyl(dsDashDot);
  stroke.SetDashCap(csRound);
  stroke.SetLineJoin(ljBevel);
  stroke.SetMiterLim(8);
  stroke.SetDashOff(1);
  // Caps, join and dashes come from the realised stroke, the width of 3 from this call. Dashes
  // stay in multiples of the width, so the first reads 2 and not 6. The miter limit of 8 arrives
  // as 4, half the stroke's value.
  QPen pen = stroke.I().Pen(QBrush(Qt::black), 3);
  EXPECT_EQ(pen.widthF(), 3);
  EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
  EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
  EXPECT_EQ(pen.miterLimit(), 4);
  EXPECT_EQ(pen.dashOffset(), 1);
  ASSERT_EQ(pen.dashPattern().size(), 4);
  EXPECT_EQ(pen.dashPattern()[0], 2);
  EXPECT_GT(pen.dashPattern()[2], 0);  // a dot is a hair, not nothing
}

class BrushTest : public ::testing::Test {
 protected:
  // Gradients and brushes that the tests make with new are deleted along with the target that owns
  // them. TearDown runs before the fixture's members are destroyed, so the image still exists at
  // that point.
  void TearDown() override { delete owner; }
  QImage image{8, 8, QImage::Format_ARGB32_Premultiplied};
  TTarget* owner = new TTarget(&image);
  TTarget& target = *owner;
};

TEST_F(BrushTest, SettersApplyInPlaceAndAnotherGradientReCreates) {
  auto* gradient = new TGradient(&target, {{0, clBlack}, {1, clWhite}});
  auto* other = new TGradient(&target, {{0, clRed}, {1, clBlue}});
  auto* linear = new TBrush(gradient, TPoint(0, 0), TPoint(10, 0));
  auto* solid = new TBrush(&target, clRed);
  solid->I();
  linear->I();
  solid->SetColor(clRed);
  solid->SetColor(clGreen);
  solid->SetOpacity(0.5f);
  solid->SetMatrix(TMtx32(2, 0, 0, 2, 0, 0));
  linear->SetPointB(TPoint(20, 0));
  EXPECT_TRUE(solid->HasI());
  EXPECT_TRUE(linear->HasI());
  EXPECT_EQ(solid->I().brush.color(), QtColor(clGreen));
  EXPECT_EQ(solid->I().opacity, 0.5f);
  EXPECT_EQ(solid->I().brush.transform(), QTransform::fromScale(2, 2));
  auto* lg = static_cast<const QLinearGradient*>(linear->I().brush.gradient());
  EXPECT_EQ(lg->finalStop(), QPointF(20, 0));

  // A gradient owns its brushes, so the brush moves from one item list to the other and must be
  // realised anew.
  linear->SetGradient(other);
  EXPECT_FALSE(linear->HasI());
  EXPECT_EQ(linear->Owner(), other);
  EXPECT_EQ(other->Items().size(), 1u);
  EXPECT_TRUE(gradient->Items().empty());
}

TEST_F(BrushTest, ChangingStopsReCreatesTheCollectionAndItsBrushes) {
  auto* gradient = new TGradient(&target, {{1, clWhite}, {0, clBlack}});
  auto* radial = new TBrush(gradient, TPoint(5, 5), TPoint(1, 0), TSizeF(4, 2));
  radial->I();
  EXPECT_EQ(gradient->I().stops.first().first, 0);  // sorted for the platform
  // Setting the clamp mode keeps the realised brush, whereas new stops drop both the collection
  // and the brush built on it.
  gradient->SetExtend(emClamp);
  EXPECT_TRUE(radial->HasI());
  gradient->SetGradList({{0, clRed}, {1, clBlue}});
  EXPECT_FALSE(gradient->HasI());
  EXPECT_FALSE(radial->HasI());
  gradient->I();
  gradient->SetExtend(emMirror);
  EXPECT_FALSE(radial->HasI());
  EXPECT_EQ(radial->I().brush.gradient()->spread(), QGradient::ReflectSpread);
  auto* rg = static_cast<const QRadialGradient*>(radial->I().brush.gradient());
  // The second point is an offset from the centre: (5, 5) plus (1, 0) puts the focus at (6, 5).
  EXPECT_EQ(rg->focalPoint(), QPointF(6, 5));
  // Radii 4 and 2 squash y by 2 / 4 about the centre, so 9 maps to 5 + 4 * 0.5 = 7.
  EXPECT_EQ(radial->I().brush.transform().map(QPointF(5, 9)), QPointF(5, 7));  // squashed to ry
}

// The constructor arguments fix the kind of a brush: two points make it linear, two points and a
// size radial, a target and a colour solid.
TEST_F(BrushTest, PropertiesOfAnotherKindAreRefused) {
  auto* gradient = new TGradient(&target, {});
  TBrush linear(gradient, TPoint(), TPoint());
  TBrush radial(gradient, TPoint(), TPoint(), TSizeF());
  TBrush solid(&target, clRed);
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { linear.SetColor(clRed); },
       "TBrush.ChkType: ID2D1LinearGradientBrush does not support color association"},
      {[&] { solid.Gradient(); }, "TBrush.ChkType: ID2D1SolidColorBrush does not support gradient association"},
      {[&] { radial.PointA(); },
       "TBrush.ChkType: ID2D1RadialGradientBrush does not support gradient start/end points"},
      {[&] { linear.SetCenter(TPoint()); },
       "TBrush.ChkType: ID2D1LinearGradientBrush does not support gradient center point"},
      {[&] { solid.Radius(); }, "TBrush.ChkType: ID2D1SolidColorBrush does not support gradient radius"},
      {[&] { solid.SetExtendX(emWrap); }, "TBrush.ChkType: ID2D1SolidColorBrush does not support extend mode"},
      {[&] { linear.Interp(); },
       "TBrush.ChkType: ID2D1LinearGradientBrush does not support interpolation mode"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::ErrorOf(c.call), c.message);
}

TEST_F(BrushTest, GradientPaintsFromStartToEnd) {
  auto* gradient = new TGradient(&target, {{0, clBlack}, {1, clWhite}});
  TBrush linear(gradient, TPoint(0, 0), TPoint(8, 0));
  target.BeginDraw();
  QPainterPath all;
  all.addRect(0, 0, 8, 8);
  target.I().FillPath(all, linear.I());
  EXPECT_TRUE(target.EndDraw());
  // Colours are taken at pixel centres: column 0 lies at 0.5 / 8 of the way, about 16 of 255, and
  // column 7 at 7.5 / 8, about 239. The limits 40 and 215 leave room around both.
  EXPECT_LT(qRed(image.pixel(0, 4)), 40);
  EXPECT_GT(qRed(image.pixel(7, 4)), 215);
  EXPECT_LT(qRed(image.pixel(3, 4)), qRed(image.pixel(5, 4)));
}

}  // namespace
}  // namespace zy
