// Curves on a chart painted into a bitmap: a sine, a constant, a two-sample curve and a million
// samples of noise, each where its data say. (The frame's tests compare the same four curves'
// SVG with the bitmap.)
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "chart/ch_base.h"
#include "chart/ch_curve.h"
#include "chart_test.h"
#include "draw/wic_bmp.h"

namespace zy {
namespace {

class CurvePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    chart = std::make_unique<TChBase>();
    chart->resize(640, 360);
    RSig sine(1000), constant(200), noise(1000000);
    for (int i = 0; i < 1000; ++i) sine[i] = 0.8 * std::sin(i * 2 * M_PI / 500);
    for (Real& v : constant) v = 0.5;
    std::mt19937_64 rng(2);
    std::normal_distribution<double> normal(-0.5, 0.1);
    for (Real& v : noise) v = normal(rng);
    const Span x{0, 10};
    NewCurveSpan(noise, x, u"noise", clGray, {}, chart.get(), apBtm, apLft, {atPriX, atPriY});
    NewCurveSpan(sine, x, u"sine", clBlue, {}, chart.get(), apBtm, apLft, {atPriX, atPriY});
    NewCurveSpan(constant, x, u"constant", clGreen, {4, 2}, chart.get(), apBtm, apLft, {atPriX, atPriY});
    NewCurveSpan({-0.9, 0.9}, x, u"two samples", clRed, {}, chart.get(), apBtm, apLft, {atPriX, atPriY});
  }
  void TearDown() override { chart.reset(); }

  // The colour at (x, y) of the 96-DPI picture is mostly the given channel.
  static bool Tinted(const QImage& img, int x, int y, int r, int g, int b) {
    const QColor c = img.pixelColor(x, y);
    return std::abs(c.red() - r) < 90 && std::abs(c.green() - g) < 90 && std::abs(c.blue() - b) < 90;
  }

  std::unique_ptr<TChBase> chart;
};

TEST_F(CurvePictures, CurvesWhereTheirDataSay) {
  std::unique_ptr<TWICBitmap> bmp(chart->ExportBmp({96, 96}, false));
  bmp->Save(AnsiToWide(test::PictureDir() + "/curves_96.png"), GUID_ContainerFormatPng);
  const QImage img = bmp->I()->Image.convertToFormat(QImage::Format_RGB32);
  const TRectF cli = chart->PlotRect();
  auto* sine = static_cast<TRealCurve*>(chart->GetCurve(1));
  auto* constant = static_cast<TRealCurve*>(chart->GetCurve(2));
  auto* noise = static_cast<TRealCurve*>(chart->GetCurve(0));
  // The sine's first crest (sample 125, x = 1.25 of 10) in blue.
  const int xc = int(sine->tx0 + sine->tx1 * 1.25);
  EXPECT_TRUE(Tinted(img, xc, int(sine->MapY(0.8)), 0, 0, 255));
  // The constant's dashes in green along y = 0.5: some pixels green, some not.
  int green = 0, row = int(constant->MapY(0.5));
  for (int x = int(cli.x0) + 2; x < int(cli.x1) - 2; ++x) green += Tinted(img, x, row, 0, 128, 0);
  EXPECT_GT(green, int(cli.x1 - cli.x0) / 4);
  EXPECT_LT(green, int(cli.x1 - cli.x0) * 9 / 10);
  // The noise band: grey at its centre, white well beyond five deviations (off the grid lines
  // and the other curves).
  const int xm = int(noise->tx0 + noise->tx1 * 5.75);
  // Shaded at a fifth of the grey over white.
  const QColor band = img.pixelColor(xm, int(noise->MapY(-0.5)));
  EXPECT_NEAR(band.red(), 255 - (255 - 128) / 5, 3);
  EXPECT_EQ(band.red(), band.blue());
  EXPECT_EQ(img.pixelColor(xm, int(noise->MapY(0.25))), QColor(Qt::white));
  // The two-sample curve crosses the plot from bottom left to top right: red on its way.
  const int xq = int(cli.x0 + (cli.x1 - cli.x0) / 4);
  auto* two = static_cast<TRealCurve*>(chart->GetCurve(3));
  const Real at = two->tx0 + two->tx1 * 2.5;  // a quarter of the way along the data
  EXPECT_NEAR(at, xq, (cli.x1 - cli.x0) * 0.06);
  EXPECT_TRUE(Tinted(img, int(at), int(two->MapY(-0.45)), 255, 0, 0));
}

}  // namespace
}  // namespace zy
