// The picture curve on a shown chart: which cells it asks its source for, what it draws and
// exports, the readout, the busy state while cells are missing, and the colour strip's drag.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "chart/ch_colorbar.h"
#include "chart/ch_picture.h"
#include "lib/zy_str.h"
#include "zy_chart_fixture.h"

namespace zy::usertest {
namespace {

// 0 dB in a band of 600 … 800 Hz (off the middle: a picture upside down shows), -100 dB elsewhere,
// over 0 … 10 s and 0 … 1000 Hz; keeps every request. While Missing, it answers NaN for the cells
// and reports them missing.
class TBandSource : public TPictureSource {
 public:
  static Real LevelOf(Real y) { return y >= 600 && y <= 800 ? 0 : -100; }
  bool Levels(const TPicRequest& r, std::vector<fl32>& out) override {
    Asked.push_back(r);
    for (int row = 0; row < r.rows; ++row) {
      const Real y = r.y.max - (row + 0.5) * SpanLen(r.y) / r.rows;
      for (int col = 0; col < r.cols; ++col) out[std::size_t(row) * r.cols + col] = Missing ? NAN : fl32(LevelOf(y));
    }
    return !Missing;
  }
  Real LevelAt(Real x, Real y) override { return x >= 0 && x <= 10 && !Missing ? LevelOf(y) : NAN; }

  std::vector<TPicRequest> Asked;
  bool Missing = false;
};

class PictureCurve : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    curve = std::make_unique<TPictureCurve>(&source, u"levels");
    curve->SetDataRect({0, 10}, {0, 1000});
    curve->SetRange({-100, 0});
    curve->SetChart(chart.get());
    Paint();
  }
  void TearDown() override {
    curve.reset();
    ChartFixture::TearDown();
  }
  // The plot pixel at data point (x, y).
  QPoint At(Real x, Real y) const {
    return QPoint(int(std::floor(curve->tx0 + x * curve->tx1)), int(std::floor(curve->ty0 + y * curve->ty1)));
  }
  static int Red(const QImage& img, QPoint p) { return qRed(img.pixel(p)); }

  TBandSource source;
  std::unique_ptr<TPictureCurve> curve;
};

TEST(PictureColors, LevelsFallOnTheTableWithinTheRange) {
  struct Case {
    Real v;
    int index;
  };
  const Span range{-100, 0};
  for (const Case& c : {Case{NAN, -1}, Case{-1000, 0}, Case{-100, 0}, Case{-50, 128}, Case{-0.1, 255},
                        Case{0, 255}, Case{50, 255}, Case{-HUGE_VAL, 0}})
    EXPECT_EQ(ColorIndex(c.v, range), c.index) << c.v;
}

TEST_F(PictureCurve, AsksForTheVisibleDataAtThePlotsPixelSize) {
  struct Case {
    const char* what;
    Span viewX, viewY;
  };
  // The chart's view extension puts a margin round the data in the full view.
  for (const Case& c : {Case{"full", {0, 1}, {0, 1}}, Case{"zoomed", {0.25, 0.5}, {0.4, 0.6}},
                        Case{"beyond the right end", {0.9, 1.4}, {0, 1}}}) {
    chart->SetViewX(c.viewX);
    chart->SetViewY(c.viewY);
    Paint();
    const TPicRequest r = curve->LastRequest();
    const Span ax = chart->AxisBtm()->ExtSpan(), ay = chart->AxisLft()->ExtSpan();
    const Span wantX{Max(0.0, ax.min), Min(10.0, ax.max)}, wantY{Max(0.0, ay.min), Min(1000.0, ay.max)};
    EXPECT_NEAR(r.x.min, wantX.min, 1e-9) << c.what;
    EXPECT_NEAR(r.x.max, wantX.max, 1e-9) << c.what;
    EXPECT_NEAR(r.y.min, wantY.min, 1e-6) << c.what;
    EXPECT_NEAR(r.y.max, wantY.max, 1e-6) << c.what;
    const TRectF& p = chart->cli;
    EXPECT_NEAR(r.cols, SpanLen(wantX) / SpanLen(ax) * (p.x1 - p.x0), 1) << c.what;
    EXPECT_NEAR(r.rows, SpanLen(wantY) / SpanLen(ay) * (p.y1 - p.y0), 1) << c.what;
  }
}

TEST_F(PictureCurve, WheelZoomAsksForTheNarrowerView) {
  const TPicRequest before = curve->LastRequest();
  QWheelEvent wheel(PixelAt(0.5, 0.5), chart->mapToGlobal(PixelAt(0.5, 0.5)), {}, QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart.get(), &wheel);
  Paint();
  const TPicRequest after = curve->LastRequest();
  EXPECT_LT(SpanLen(after.x), SpanLen(before.x));
  EXPECT_LT(SpanLen(after.y), SpanLen(before.y));
  // The same plot, so about as many cells over less data.
  EXPECT_GE(after.cols, before.cols);
}

TEST_F(PictureCurve, DrawsTheLevelsWhereTheirDataAre) {
  const QImage img = Paint();
  EXPECT_GT(Red(img, At(5, 700)), 200);
  EXPECT_LT(Red(img, At(5, 300)), 50);
  EXPECT_LT(Red(img, At(5, 900)), 50);
}

TEST_F(PictureCurve, NewRangeRecoloursWithoutAskingAgain) {
  const std::size_t asked = source.Asked.size();
  curve->SetRange({-200, -100});  // everything at or above the top: white
  const QImage img = Paint();
  EXPECT_EQ(source.Asked.size(), asked);
  EXPECT_GT(Red(img, At(5, 200)), 200);
}

TEST_F(PictureCurve, ExportsCarryThePicture) {
  QTemporaryDir dir;
  for (TExportFmt f : {efPNG, efBMP}) {
    const QString path = dir.filePath(QString("p.") + ExportFmts[f].ext);
    chart->SetExportFmt(f);
    chart->SetExportRes(erCustom);
    chart->CustomDPI().SetRec({192, 192});
    chart->Save(path.toStdU16String());
    const QImage img(path);
    ASSERT_EQ(img.size(), QSize(800, 600)) << ExportFmts[f].ext;
    const QPoint band = At(5, 700) * 2, quiet = At(5, 300) * 2;
    EXPECT_GT(Red(img, band), 200) << ExportFmts[f].ext;
    EXPECT_LT(Red(img, quiet), 50) << ExportFmts[f].ext;
  }
  // The export asked at its own resolution; the window's state is the window's.
  EXPECT_GE(source.Asked.back().cols, 2 * curve->LastRequest().cols - 2);
  chart->SetExportFmt(efSVG);
  chart->Save(dir.filePath("p.svg").toStdU16String());
  QFile svg(dir.filePath("p.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("data:image/png;base64,"));
}

TEST_F(PictureCurve, ReadoutShowsTimeFrequencyAndLevel) {
  chart->SetAnnotate(true);
  QTest::mouseMove(chart.get(), At(2.5, 700));
  Paint();
  const TAnRec& a = chart->Annotation();
  ASSERT_TRUE(a.val);
  EXPECT_NEAR(std::stod(WideToAnsi(a.tags[atPriX])), 2.5, 0.05);
  EXPECT_NEAR(std::stod(WideToAnsi(a.tags[atPriY])), 700, 5);
  EXPECT_EQ(a.tags[atInfo], u"0.0 dB");
  QTest::mouseMove(chart.get(), At(2.5, 300));
  Paint();
  EXPECT_EQ(chart->Annotation().tags[atInfo], u"-100.0 dB");
}

TEST_F(PictureCurve, BusyWhileCellsAreMissing) {
  source.Missing = true;
  curve->Refresh();
  Paint();
  QCoreApplication::processEvents();
  EXPECT_TRUE(chart->Busy());
  EXPECT_FALSE(curve->Complete());
  // Asked again at every paint while missing, and calm once they are all there.
  source.Missing = false;
  curve->Refresh();
  Paint();
  QCoreApplication::processEvents();
  EXPECT_FALSE(chart->Busy());
  EXPECT_TRUE(curve->Complete());
}

class ColorBarDrag : public PictureCurve {
 protected:
  void SetUp() override {
    PictureCurve::SetUp();
    bar = std::make_unique<TColorBar>(chart.get(), curve.get());
    bar->SetOnRange([this](const Span& r) { told.push_back(r); });
    Paint();
  }
  void TearDown() override {
    bar.reset();
    PictureCurve::TearDown();
  }
  QPoint InBar(Real f) const {
    const TRectF b = curve->BarRect();
    return QPoint(int((b.x0 + b.x1) / 2), int(b.y0 + (b.y1 - b.y0) * f));
  }
  std::unique_ptr<TColorBar> bar;
  std::vector<Span> told;
};

TEST_F(ColorBarDrag, StripAndScaleShowTheRange) {
  ASSERT_GT(curve->BarRect().x1, curve->BarRect().x0);
  const QImage img = Paint();
  EXPECT_GT(Red(img, InBar(0.05)), 200);  // the top of the range is white
  EXPECT_LT(Red(img, InBar(0.95)), 50);
  EXPECT_EQ(chart->AxisRgt()->Span().Rec(), Span(-100, 0));
}

TEST_F(ColorBarDrag, DragMovesTheNearerEnd) {
  struct Case {
    const char* what;
    Real from, to;
    Span want;
  };
  // A fifth of the strip's height is a fifth of the range.
  for (const Case& c : {Case{"top half down", 0.1, 0.3, {-100, -20}}, Case{"bottom half up", 0.9, 0.7, {-80, 0}},
                        Case{"past the other end", 0.1, 2.0, {-100, -99}}}) {
    bar->SetRange({-100, 0});
    told.clear();
    Drag(Qt::LeftButton, InBar(c.from), InBar(c.to));
    EXPECT_NEAR(bar->Range().min, c.want.min, 2) << c.what;
    EXPECT_NEAR(bar->Range().max, c.want.max, 2) << c.what;
    ASSERT_FALSE(told.empty()) << c.what;
    EXPECT_EQ(told.back(), bar->Range()) << c.what;
    EXPECT_EQ(chart->AxisRgt()->Span().Rec(), bar->Range()) << c.what;
  }
  // The drag was the bar's: the chart did not zoom.
  EXPECT_EQ(chart->ViewX(), Span(0, 1));
  EXPECT_EQ(chart->ViewY(), Span(0, 1));
}

}  // namespace
}  // namespace zy::usertest
