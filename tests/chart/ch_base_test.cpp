/*
 * Checks the whole chart: the room its parts get, the order and number of paints, and whether
 * window, bitmap and SVG show the same picture. Layout tests change a setting, run an export and
 * then read the plot and frame rectangles which that paint left in the chart, so the export must
 * come before the reading. Window tests first show the chart and let pending events run, then
 * count later paints and cache redraws. Picture tests compare pixels and allow a small share to
 * differ.
 */
#include "chart/ch_base.h"

#include <QFile>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "chart/ch_curve.h"
#include "chart_test.h"
#include "draw/svg_tools.h"
#include "draw/wic_bmp.h"
#include "lib/zy_str.h"
#include "platform/gui/pf_paint.h"

namespace zy {
namespace {

using test::TTestChart;
using test::TTestCurve;

class ChartFrame : public test::AppTest {
 protected:
  // A chart with something on all four sides.
  void Furnish() {
    chart.AxisBtm()->Span().SetRec({0, 10});
    chart.AxisLft()->Span().SetRec({-1, 1});
    chart.AxisRgt()->Span().SetRec({0, 1000});
    chart.AxisTop()->Span().SetRec({0, 1});
    chart.AxisBtm()->SetCaption(u"Time");
    chart.AxisLft()->SetCaption(u"Level");
    chart.AxisRgt()->SetCaption(u"Count");
    chart.AxisTop()->SetCaption(u"Share");
    chart.AxisBtm()->SetUnitTag(u"s");
    chart.SetTextTop(u"Top text");
    chart.SetTextBtm(u"Bottom text");
  }
  QImage Export(TPoint dpi = {96, 96}) {
    // The caller owns the returned bitmap, which dies at the end of this function, so the image is
    // copied out. The call also lays the chart out at dpi, which tests use when they ignore the
    // result.
    std::unique_ptr<TWICBitmap> bmp(chart.ExportBmp(dpi, false));
    return bmp->I()->Image.copy();
  }
  void ShowPainted() {
    chart.show();
    // ASSERT_TRUE leaves only this helper on failure, not the calling test. The counters are reset
    // after the first paint, so later counts start from a chart that is already painted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    chart.Paints = chart.Draws = 0;
  }
  TTestChart chart;
};

// The share of pixels that differ; text antialiasing differs between a window (cleartype) and an
// export (grey), the rest must not.
double Differing(const QImage& a, const QImage& b) {
  // Different sizes count as fully different, which also keeps the loop inside both images.
  if (a.size() != b.size()) return 1;
  QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  int differ = 0;
  for (int j = 0; j < x.height(); ++j)
    for (int i = 0; i < x.width(); ++i) differ += x.pixel(i, j) != y.pixel(i, j);
  return double(differ) / (x.width() * x.height());
}

bool Inside(const TRectF& a, const TRectF& b) {
  return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// Device pixel centres at resolution dpi.
bool OnPixelCentre(fl32 v, fl32 dpi) {
  // DIPs to device pixels, 96 DIPs per inch: at 192 dpi, 10.25 becomes 20.5, the centre of pixel
  // 20.
  fl32 p = v * dpi / 96;
  return std::fabs(p - std::floor(p) - 0.5f) < 1e-3f;
}

TEST_F(ChartFrame, PlotRectangleLeavesRoomForTagsCaptionsAndTexts) {
  Furnish();
  struct Case {
    int w, h;
    fl32 dpi;
  } cases[] = {{400, 300, 96}, {400, 300, 192}, {640, 200, 96}, {200, 160, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.dpi);
    chart.resize(c.w, c.h);
    Export({c.dpi, c.dpi});
    const TRectF& cli = chart.PlotRect();
    const TRectF& frm = chart.FrameRect();
    ASSERT_LT(cli.x0, cli.x1);
    ASSERT_LT(cli.y0, cli.y1);
    EXPECT_TRUE(Inside(cli, frm));
    EXPECT_NEAR(frm.x0, chart.Gaps().w, 1e-4);
    EXPECT_NEAR(frm.x1, c.w - chart.Gaps().w, 0.01);
    // The axes take at most half the room in each direction.
    EXPECT_GE(cli.x1 - cli.x0, (frm.x1 - frm.x0) / 2 - 1);
    TLabel *top = chart.TextTopLabel(), *btm = chart.TextBtmLabel();
    EXPECT_LE(top->y() + top->h(), cli.y0 - chart.AxisTop()->Thick() + 0.01f);
    // The bottom text is placed by its lower edge, so y - h is its upper edge; the top text above
    // uses y as its upper edge.
    EXPECT_GE(btm->y() - btm->h(), cli.y1 + chart.AxisBtm()->Thick() - 0.01f);
    EXPECT_GE(cli.x0 - frm.x0, chart.AxisLft()->Thick() - 0.01f);
    EXPECT_GE(frm.x1 - cli.x1, chart.AxisRgt()->Thick() - 0.01f);
    // Tags along the bottom stay in the window.
    for (const auto& t : chart.AxisBtm()->Tags())
      if (t->v()) {
        EXPECT_GE(t->x(), frm.x0 - 0.01f);
        EXPECT_LE(t->x() + t->w(), frm.x1 + 0.01f);
      }
    // Below the snap limit the plot's edges lie on pixel centres.
    if (c.dpi < chart.SnapLimit()) {
      for (fl32 v : {cli.x0, cli.x1, cli.y0, cli.y1}) EXPECT_TRUE(OnPixelCentre(v, c.dpi)) << v;
    }
  }
}

TEST_F(ChartFrame, MarginsKeepTheirRoomUntilTheyMustGo) {
  Furnish();
  chart.resize(400, 300);
  Export();
  TRectF plain = chart.PlotRect();
  chart.Margins().SetRec({10, 4, 10, 4});
  Export();
  const TRectF& cli = chart.PlotRect();
  TSizeF z = chart.Zero();
  // Margins count in widths and heights of chart.Zero(), so 10 asks for 10 * z.w DIPs on the left;
  // one DIP of slack is allowed.
  EXPECT_GE(cli.x0 - chart.FrameRect().x0, 10 * z.w - 1);
  EXPECT_GE(chart.FrameRect().x1 - cli.x1, 10 * z.w - 1);
  EXPECT_GT(cli.x0, plain.x0);
  EXPECT_GT(plain.y0 + 1, 0);
  // Margins bigger than the window are given up, the top and right ones first.
  chart.Margins().SetRec({100, 100, 100, 100});
  Export();
  EXPECT_LT(chart.PlotRect().x0, chart.PlotRect().x1);
  EXPECT_LT(chart.PlotRect().y0, chart.PlotRect().y1);
}

TEST_F(ChartFrame, TinyWindowsAndAbsurdResolutionsPaintWithoutError) {
  Furnish();
  chart.SetTextTop(u"A top text much longer than the window is wide, in several words");
  struct Case {
    int w, h;
    TPoint dpi;
  } cases[] = {{20, 20, {96, 96}},   {1, 1, {96, 96}},     {20, 20, {1e6f, 1e6f}}, {60, 30, {0, 0}},
               {400, 10, {96, 96}}, {10, 400, {300, 8}}, {50, 50, {std::numeric_limits<fl32>::quiet_NaN(), 96}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.dpi.x);
    chart.resize(c.w, c.h);
    QImage img;
    EXPECT_EQ(test::ErrorOf([&] { img = Export(c.dpi); }), "");
    // Rows outside 8..1024 dpi are expected at the nearest limit. For 60x30 at 0 dpi both become
    // 8: the width is 60 * 8 / 96 = 5, the height 30 * 8 / 96 = 2.5, which rounds to 2.
    TPoint dpi{Clamp<fl32>(c.dpi.x, 8, 1024), Clamp<fl32>(c.dpi.y, 8, 1024)};
    // Rounded half to even.
    EXPECT_EQ(img.width(), int(std::nearbyint(c.w * dpi.x / 96)));
    EXPECT_EQ(img.height(), int(std::nearbyint(c.h * dpi.y / 96)));
    // Texts only take half the frame's height.
    fl32 H = chart.FrameRect().y1 - chart.FrameRect().y0;
    if (H > 0) {
      EXPECT_LE(chart.TextTopLabel()->h() + chart.TextBtmLabel()->h(), H / 2);
    }
  }
  // The same in a window.
  chart.resize(20, 20);
  ShowPainted();
  chart.resize(1, 1);
  QCoreApplication::processEvents();
  chart.resize(0, 0);
  QCoreApplication::processEvents();
  chart.resize(30, 20);
  QCoreApplication::processEvents();
  EXPECT_GE(chart.Paints, 1);
}

TEST_F(ChartFrame, ItemsPaintInZOrderWithoutOverflow) {
  chart.resize(300, 200);
  auto* mid = new TTestCurve({0, 1});
  auto* last = new TTestCurve({0, 1});
  auto* first = new TTestCurve({0, 1});
  auto* hidden = new TTestCurve({0, 1});
  for (TTestCurve* c : {mid, last, first, hidden}) chart.AddCurve(c);
  // The two extreme values would overflow an order that subtracts one from the other; the
  // comparison must still put INT_MIN first and INT_MAX last. mid keeps the default, which lies
  // between.
  last->SetZOrder(INT_MAX);
  first->SetZOrder(INT_MIN);
  hidden->SetZOrder(5);
  hidden->SetVisible(false);
  // Painted is shared by the curves of all tests, so entries of earlier paints must go first.
  TTestCurve::Painted.clear();
  Export();
  ASSERT_EQ(TTestCurve::Painted.size(), 3u);
  EXPECT_EQ(TTestCurve::Painted[0], first);
  EXPECT_EQ(TTestCurve::Painted[1], mid);
  EXPECT_EQ(TTestCurve::Painted[2], last);
}

TEST_F(ChartFrame, GetCurveNamesTheRange) {
  for (int i = 0; i < 3; ++i) chart.AddCurve(new TTestCurve({0, 1}));
  EXPECT_EQ(test::ErrorOf([&] { chart.GetCurve(3); }), "TChBase.GetCurve: index 3 out of range (0..2)");
  EXPECT_EQ(test::ErrorOf([&] { chart.GetCurve(-1); }), "TChBase.GetCurve: index -1 out of range (0..2)");
  EXPECT_NE(chart.GetCurve(2), nullptr);
  chart.Clear(false);
  // The upper end is the count minus one, so an empty chart reports 0..-1.
  EXPECT_EQ(test::ErrorOf([&] { chart.GetCurve(0); }), "TChBase.GetCurve: index 0 out of range (0..-1)");
}

TEST_F(ChartFrame, ClearDestroysCurvesResetsViewsAndKeepsAxisTexts) {
  Furnish();
  chart.AddCurve(new TTestCurve({0, 1}));
  chart.SetViewX({0.2, 0.3});
  chart.SetViewY({0.5, 0.9});
  chart.Clear(true);
  EXPECT_EQ(chart.Count(), 0);
  EXPECT_EQ(chart.ViewX(), Span(0, 1));
  EXPECT_EQ(chart.ViewY(), Span(0, 1));
  EXPECT_EQ(chart.AxisBtm()->Caption(), u"Time");
  EXPECT_EQ(chart.AxisBtm()->UnitTag(), u"s");
}

TEST_F(ChartFrame, OutlineTurnsPaleWhenZoomed) {
  Furnish();
  chart.resize(300, 200);
  auto outline = [&] {
    QImage img = Export();
    const TRectF& cli = chart.PlotRect();
    // At 96 dpi a DIP is a pixel, so the floor of x0 is the column of the left edge. The row lies
    // 3 pixels below the middle, clear of the middle itself, where the axis value 0 may have its
    // grid line.
    return img.pixelColor(int(std::floor(cli.x0)), int((cli.y0 + cli.y1) / 2) + 3);
  };
  EXPECT_EQ(outline(), QColor(0, 0, 0));
  chart.SetViewY({0.2, 0.8});
  QColor pale = outline();
  // The pale outline is one quarter line colour and three quarters background: black on white
  // gives 0.75 * 255 = 191. Below, red on blue gives 64 red and 191 blue the same way.
  EXPECT_NEAR(pale.red(), 191, 2);
  EXPECT_NEAR(pale.green(), 191, 2);
  chart.ClrRect().SetRec(clRed);
  chart.ClrBack().SetRec(clBlue);
  EXPECT_EQ(outline(), QColor(64, 0, 191));
}

TEST_F(ChartFrame, CacheIsRedrawnOnlyWhenItsContentChanged) {
  Furnish();
  auto* c = new TTestCurve({0, 1});
  chart.AddCurve(c);
  ShowPainted();
  // A copy, so the layout made for the two-line text below cannot change it.
  TRectF before = chart.PlotRect();

  // The name shows only in the legend, so the window is painted from the cache as it stands: one
  // paint, no draw.
  c->SetName(u"legend only");
  QCoreApplication::processEvents();
  EXPECT_EQ(chart.Paints, 1);
  EXPECT_EQ(chart.Draws, 0);

  chart.ClrBack().SetRec(clYellow);
  // The flags must be read before the events run, since the paint clears them. A new background
  // redraws the cache but leaves the axes' layout alone.
  EXPECT_FALSE(chart.Dirty.Has(chAxes));
  QCoreApplication::processEvents();
  EXPECT_EQ(chart.Draws, 1);

  chart.SetTextTop(u"Two\nlines");
  EXPECT_TRUE(chart.Dirty.Has(chAxes));
  QCoreApplication::processEvents();
  EXPECT_EQ(chart.Draws, 2);
  EXPECT_GT(chart.PlotRect().y0, before.y0);
}

TEST_F(ChartFrame, ALostDeviceRepaintsTheCacheToo) {
  Furnish();
  auto* c = new TTestCurve({0, 1});
  chart.AddCurve(c);
  chart.resize(200, 150);
  ShowPainted();
  QImage before = chart.grab().toImage();
  // grab() may paint too, so the count restarts after it. A rename alone gives 0 draws; the 1
  // expected below is the redraw of the dropped cache.
  chart.Draws = 0;
  // A paint that only copies the cache; the window's pass ends with a lost device, so its
  // resources, the cache among them, are dropped and the pass runs again.
  pf::LoseDevice(1);
  c->SetName(u"legend only");
  QCoreApplication::processEvents();
  EXPECT_EQ(chart.Draws, 1);
  EXPECT_EQ(chart.grab().toImage(), before);
}

TEST_F(ChartFrame, WindowAndBitmapShowTheSamePicture) {
  Furnish();
  chart.resize(320, 240);
  ShowPainted();
  // Exporting at the window's resolution gives equal sizes; otherwise Differing would return 1.
  EXPECT_LT(Differing(chart.grab().toImage(), Export(chart.DPI())), 0.05);
}

// Saves a picture for a look and returns its path.
std::string SavePicture(const std::string& name, TWICBitmap& bmp) {
  std::string path = test::PictureDir() + "/" + name;
  bmp.Save(AnsiToWide(path), GUID_ContainerFormatPng);
  return path;
}

std::string SavePicture(const std::string& name, const std::u16string& svg) {
  std::string path = test::PictureDir() + "/" + name;
  QFile f(QString::fromStdString(path));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QString::fromStdU16String(svg).toUtf8());
  return path;
}

// The chart with a sine, a constant, a two-sample curve and a million samples of noise.
void AddCurves(TChBase& chart) {
  const int n = 1000000;
  RSig noise = RSig::Uninit(n), sine = RSig::Uninit(2001);
  std::mt19937 gen(7);
  std::normal_distribution<Real> normal(0, 0.15);
  for (int i = 0; i < n; ++i) noise[i] = normal(gen) - 0.4;
  // 2000 steps at 500 per period make four full periods; i runs to 2000 because the array has 2001
  // samples.
  for (int i = 0; i <= 2000; ++i) sine[i] = 0.8 * std::sin(i * 2 * M_PI / 500);
  const TAnTags tags{atPriX, atPriY};
  NewCurveSpan(noise, {0, 10}, u"noise", clSilver, {}, &chart, apBtm, apLft, tags);
  NewCurveSpan(sine, {0, 10}, u"sine", clBlue, {}, &chart, apBtm, apLft, tags);
  NewCurveSpan(RSig{0.5, 0.5}, {0, 10}, u"constant", clGreen, {4, 2}, &chart, apBtm, apLft, tags);
  NewCurveSpan(RSig{-0.9, 0.9}, {2, 8}, u"two samples", clRed, {}, &chart, apBtm, apLft, tags);
}

TEST_F(ChartFrame, TheSamePaintMakesBitmapAndSvg) {
  Furnish();
  AddCurves(chart);
  chart.AxisLft()->Dashes().SetRec({4, 2});
  chart.resize(480, 320);
  for (bool zoomed : {false, true}) {
    // On the bottom axis 0..10 this view shows 2.5..5.5. Both ends of the two-sample curve, at 2
    // and 8, then lie outside, yet its line must cross the plot.
    if (zoomed) chart.SetViewX({0.25, 0.55});
    for (fl32 dpi : {96.0f, 192.0f}) {
      SCOPED_TRACE(testing::Message() << dpi << (zoomed ? " zoomed" : ""));
      std::unique_ptr<TWICBitmap> bmp(chart.ExportBmp({dpi, dpi}, false));
      std::u16string svg = chart.ExportSvg({dpi, dpi}, false, u"UTF-8");
      std::string tag = "chart_frame_" + std::to_string(int(dpi)) + (zoomed ? "_zoomed" : "");
      SavePicture(tag + ".png", *bmp);
      SavePicture(tag + ".svg", svg);
      const QImage& img = bmp->I()->Image;
      QImage shown = test::CheckWithTools(WideToAnsi(svg), img.width(), img.height());
      EXPECT_LT(test::Mismatch(shown, img), 0.01);
      // The envelope keeps the document small.
      EXPECT_LT(svg.size(), 400000u);
    }
  }
  // The window's own resolution came back.
  EXPECT_EQ(chart.DPI(), TPoint(96, 96));
}

TEST_F(ChartFrame, FollowsItsWindowToAScreenOfAnotherResolution) {
  if (QGuiApplication::screens().size() < 2) GTEST_SKIP() << "one screen only";
  Furnish();
  chart.move(100, 100);
  ShowPainted();
  EXPECT_EQ(chart.DPI(), TPoint(96, 96));
  TSizeF dims = chart.Dims();
  chart.move(test::SecondScreenX + 100, 100);
  QCoreApplication::processEvents();
  if (chart.screen() == QGuiApplication::primaryScreen()) {
    // The platform did not move the window by its position; the window system's move then.
    chart.windowHandle()->setScreen(QGuiApplication::screens()[1]);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(chart.DPI(), TPoint(test::SecondScreenDpi, test::SecondScreenDpi));
  EXPECT_GE(chart.Paints, 1);
  // The same DIPs, so the same layout; finer pixels.
  EXPECT_NEAR(chart.Dims().w, dims.w, 0.01);
  EXPECT_FALSE(chart.Snap());
  QImage window = chart.grab().toImage();
  // The factor 1.5 is 144 dpi over 96, so the second screen must have 144 dpi.
  EXPECT_EQ(window.width(), std::lround(chart.width() * 1.5));
  EXPECT_LT(Differing(window, Export(chart.DPI())), 0.05);
}

}  // namespace
}  // namespace zy
