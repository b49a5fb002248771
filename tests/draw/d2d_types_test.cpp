/*
 * Checks the value types and constant tables of the drawing code, which need neither a canvas nor
 * an application object. Tables are compared with an independent source, such as Qt's colour
 * keywords, and arithmetic with results worked out by hand. Equality is exact where a result has
 * to be reproduced exactly, and has a small tolerance where mixing or rotating rounds.
 */
#include "draw/d2d_types.h"

#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace zy {
namespace {

TEST(NamedColors, FollowTheKeywordValuesRoundedToThreeDecimals) {
  // Green of clDarkGreen is 100: 100 / 255 = 0.39216, which rounds to 0.392.
  auto rounded = [](int v) { return static_cast<fl32>(std::round(v / 255.0 * 1000) / 1000); };
  for (int i = 0; i < NamedColorCount; ++i) {
    // Drops the "cl" prefix, so that clAliceBlue becomes the keyword "aliceblue" Qt knows.
    std::string keyword = std::string(ColorNames[i]).substr(2);
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), ::tolower);
    QColor q = QColor::fromString(QString::fromStdString(keyword));
    ASSERT_TRUE(q.isValid()) << keyword;
    TColor want(rounded(q.red()), rounded(q.green()), rounded(q.blue()), 1);
    EXPECT_EQ(NamedColors[i], want) << ColorNames[i];
  }
}

TEST(NamedColors, AreSortedAndSpelledAsListed) {
  EXPECT_TRUE(std::is_sorted(ColorNames, ColorNames + NamedColorCount,
                             [](const char* a, const char* b) { return std::string(a) < b; }));
  EXPECT_STREQ(ColorNames[0], "clAliceBlue");
  EXPECT_STREQ(ColorNames[NamedColorCount - 1], "clYellowGreen");
  EXPECT_NE(std::find_if(ColorNames, ColorNames + NamedColorCount,
                         [](const char* n) { return std::string(n) == "clLightGrey"; }),
            ColorNames + NamedColorCount);
  EXPECT_EQ(clDarkGreen, TColor(0, 0.392f, 0, 1));
  EXPECT_EQ(clRoyalBlue, TColor(0.255f, 0.412f, 0.882f, 1));
  EXPECT_EQ(clMaroon, TColor(0.502f, 0, 0, 1));
  EXPECT_STREQ(GradNames[GradNameCount - 1], "grZones");
}

TEST(PixelFormat, OrdinalsAreTheDxgiNumbers) {
  EXPECT_EQ(pfA8_UNORM, 65);
  EXPECT_EQ(pfB8G8R8A8_UNORM, 87);
  EXPECT_EQ(pfBC7_UNORM_SRGB, 99);
  EXPECT_EQ(pfDXGI_FORMAT_AYUV, 100);
  EXPECT_EQ(pfDXGI_FORMAT_B4G4R4A4_UNORM, 115);
}

TEST(ColorOps, NearMixAndWithAlpha) {
  TColor a(0.1f, 0.2f, 0.3f, 0.4f), b(0.9f, 0.8f, 0.7f, 1);
  EXPECT_TRUE(NearColor(a, a, 0));
  // The colours differ in alpha alone, by 0.01, so alpha has to take part in the comparison.
  EXPECT_FALSE(NearColor(a, TColor(0.1f, 0.2f, 0.3f, 0.41f), 0));
  EXPECT_TRUE(NearColor(a, TColor(0.1f, 0.2f, 0.3f, 0.41f), 0.02f));
  EXPECT_EQ(MixColor(a, b, 0), a);
  EXPECT_EQ(MixColor(a, b, 1), b);
  EXPECT_TRUE(NearColor(MixColor(a, b, 0.5f), TColor(0.5f, 0.5f, 0.5f, 0.7f), 1e-6f));
  EXPECT_EQ(WithAlpha(clRed, 0.25f), TColor(1, 0, 0, 0.25f));
}

TEST(ColorOps, ColorRefClampsAndRoundsTiesToEven) {
  // Red is packed in the lowest byte and blue in the third. In the first case 1.5 and -1 clamp to
  // 255 and 0, and 128 * 65536 + 255 = 8388863.
  struct Case {
    fl32 r, g, b;
    ui32 want;
  } cases[] = {
      {1.5f, -1, 0.5f, 8388863},        // B 128 (127.5 to even), G 0, R 255
      {0, 0, 0, 0},
      {1, 1, 1, 0xFFFFFF},
      {0.5f / 255 * 3, 0, 0, 2},        // 1.5 rounds to 2
      {2.5f / 255, 0, 0, 2},            // 2.5 rounds to 2
  };
  for (const Case& c : cases) EXPECT_EQ(ColorRef(c.r, c.g, c.b), c.want) << c.r;
}

TEST(MatrixOps, IdentityIsNeutralAndProductAppliesRightFirst) {
  TMtx32 a(2, 0.5f, -1, 3, 10, -4), b = RotMtx(0.7f, 1.5f, TPoint(3, 8));
  EXPECT_EQ(MulMtx(a, IdentityMtx), a);
  EXPECT_EQ(MulMtx(IdentityMtx, a), a);
  TPoint p(1.25f, -2), viaBoth = MapPoint(p, MulMtx(a, b)), stepwise = MapPoint(MapPoint(p, b), a);
  // The two ways multiply and add in a different order, so they agree only up to float rounding.
  EXPECT_NEAR(viaBoth.x, stepwise.x, 1e-4);
  EXPECT_NEAR(viaBoth.y, stepwise.y, 1e-4);
}

TEST(MatrixOps, PositiveRotationTurnsTheXAxisUpward) {
  // With y pointing down, a quarter turn takes (1, 0) to (0, -1), and the scale of 2 makes that
  // (0, -2).
  TPoint p = MapPoint(TPoint(1, 0), RotMtx(std::numbers::pi_v<fl32> / 2, 2));
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, -2, 1e-6);
  // The origin is unmoved by turning and scaling, so it lands exactly on the given point.
  TPoint q = MapPoint(TPoint(0, 0), RotMtx(1, 1, TPoint(5, 6)));
  EXPECT_EQ(q, TPoint(5, 6));
}

TEST(ValueTypes, CornerFormsAndArithmetic) {
  TRectF r(TPoint(1, 2), TPoint(5, 7));
  EXPECT_EQ(r, TRectF(1, 2, 5, 7));
  EXPECT_EQ(r.p1(), TPoint(5, 7));
  EXPECT_EQ(ScaleRect(r, 2), TRectF(2, 4, 10, 14));
  EXPECT_EQ(TRRect(r, TPoint(3, 4)).rad(), TPoint(3, 4));
  EXPECT_EQ(TEllip(TPoint(1, 2), TPoint(3, 4)), TEllip(1, 2, 3, 4));
  EXPECT_EQ(TPoint(1, 2) + TSizeF(3, 4), TPoint(4, 6));
  EXPECT_EQ(TPoint(1, 2) - TSizeF(3, 4), TPoint(-2, -2));
  // A single radius of 4 serves for both axes, and the angle defaults to 0.
  TArSeg arc(TPoint(9, 9), 4, 1, 0);
  EXPECT_EQ(arc.r, TPoint(4, 4));
  EXPECT_EQ(arc.ang, 0);
}

}  // namespace
}  // namespace zy
