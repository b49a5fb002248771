// The overlays over the cached picture: annotation readouts and info box, legend, busy symbol,
// user overlay, zoom rectangle and focus frame.
#include <gtest/gtest.h>

#include "zy_chart_fixture.h"

namespace zy::usertest {
namespace {

class ChUserOverlay : public ChartFixture {
 protected:
  // An annotation at the relative point (rx, ry) of the plot with the given texts.
  void Annotate(fl32 rx, fl32 ry, TAnTags show, const std::u16string& info = u"42") {
    TAnRec& r = chart->AnRec;
    r = TAnRec();
    r.val = true;
    r.pos = TPoint(rx, ry);
    r.show = show;
    r.prix = apBtm;
    r.priy = apLft;
    r.tags[atPriX] = u"1234.56";
    r.tags[atPriY] = u"0.987654";
    r.tags[atName] = u"sine";
    r.tags[atInfo] = info;
  }
  static int Count(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& pred) {
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
      for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) n += pred(img.pixel(x, y));
    return n;
  }
  static bool Dark(QRgb p) { return qGray(p) < 80; }
  static bool Reddish(QRgb p) { return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100; }
  static bool Bluish(QRgb p) { return qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100; }
  static QRect Rect(const TRectF& r) {
    return QRect(QPoint(int(r.x0), int(r.y0)), QPoint(int(std::ceil(r.x1)) - 1, int(std::ceil(r.y1)) - 1));
  }
};

TEST_F(ChUserOverlay, ReadoutsGiveWayWhereTheyOverlap) {
  struct {
    fl32 rx, ry;
    bool left, bottom;
  } cases[] = {
      {0.5f, 0.5f, true, true},
      // Near the bottom-left corner the primary X readout beats the primary Y readout.
      {0.0f, 0.0f, false, true},
      {0.02f, 0.5f, true, true},
  };
  for (const auto& c : cases) {
    Annotate(c.rx, c.ry, {atPriX, atPriY});
    TTestChart::TAnLayout L;
    chart->LayoutAnnot(L);
    EXPECT_EQ(L.lab[apLft]->v(), c.left) << c.rx << "," << c.ry;
    EXPECT_EQ(L.lab[apBtm]->v(), c.bottom) << c.rx << "," << c.ry;
    EXPECT_FALSE(L.lab[apTop]->v());
    EXPECT_FALSE(L.lab[apRgt]->v());
    if (c.left) {
      // Beside the left axis on the marker's row, pushed back into the window when too wide.
      TLabel* lb = L.lab[apLft].get();
      fl32 g = chart->Gaps().w;
      EXPECT_NEAR(lb->x(), std::max(g / 2, chart->PlotRect().x0 + g / 2 - lb->w()), 0.01);
      EXPECT_NEAR(lb->y() + lb->h() / 2, L.c.y, 0.01);
    }
  }
  // Secondary readouts on the opposite axes give way to the primary ones.
  Annotate(0.5f, 0.5f, {atPriX, atPriY, atSecX, atSecY});
  chart->AnRec.tags[atSecX] = u"secondary";
  chart->AnRec.tags[atSecY] = u"secondary";
  chart->AnRec.prix = apTop;  // the curve sits on the top axis
  TTestChart::TAnLayout L;
  chart->LayoutAnnot(L);
  EXPECT_EQ(L.lab[apTop]->Text(), u"1234.56");
  EXPECT_EQ(L.lab[apBtm]->Text(), u"secondary");
  EXPECT_EQ(L.lab[apRgt]->Text(), u"secondary");
}

TEST_F(ChUserOverlay, InfoTextAndItsBoxFlipsAtThePlotEdges) {
  struct {
    TAnTags show;
    std::u16string info, want;
  } texts[] = {
      {{atPriX, atPriY}, u"42", u""},
      {{atPriX, atPriY, atInfo}, u"42", u"42"},
      {{atPriX, atPriY, atInfo, atName}, u"42", u"sine\r\n42"},
      {{atInfo}, u"", u"1234.56\r\n0.987654"},
      {{atName}, u"42", u"sine"},
  };
  for (const auto& t : texts) {
    Annotate(0.5f, 0.5f, t.show, t.info);
    EXPECT_EQ(chart->AnInfo(), t.want);
  }
  struct {
    fl32 rx, ry;
    bool right, above;
  } places[] = {
      {0.5f, 0.5f, true, true},
      {0.98f, 0.5f, false, true},
      {0.5f, 0.98f, true, false},
      {0.98f, 0.98f, false, false},
  };
  for (const auto& p : places) {
    Annotate(p.rx, p.ry, {atPriX, atPriY, atInfo});
    TTestChart::TAnLayout L;
    chart->LayoutAnnot(L);
    TLabel* info = L.lab[4].get();
    ASSERT_TRUE(info->v()) << p.rx << "," << p.ry;
    EXPECT_EQ(info->x() > L.c.x, p.right) << p.rx << "," << p.ry;
    EXPECT_EQ(info->y() + info->h() < L.c.y, p.above) << p.rx << "," << p.ry;
    EXPECT_GE(info->x(), chart->PlotRect().x0);
    EXPECT_LE(info->y() + info->h(), chart->PlotRect().y1);
  }
  Annotate(0.5f, 0.5f, {atName, atInfo});
  chart->AnRec.tags[atName] = u"a\r\nb";
  EXPECT_EQ(chart->AnCopyText(), u"a; b\t1234.56\t0.987654\t42");
}

TEST_F(ChUserOverlay, AnnotationFollowsTheMouseToTheNearestSample) {
  AddCurve(Sine(101), u"sine", clBlue);
  chart->SetAnnotate(true);
  QPoint p = PixelAt(0.5, 0.5);
  QTest::mouseMove(chart.get(), p);
  QImage img = Paint();
  const TAnRec& r = chart->Annotation();
  ASSERT_TRUE(r.val);
  EXPECT_EQ(r.tags[atInfo], u"50");  // the middle sample of 101, at the plot's centre
  // Marker in the curve's colour at the sample.
  TPoint c(chart->PlotRect().x0 + (chart->PlotRect().x1 - chart->PlotRect().x0) * r.pos.x,
           chart->PlotRect().y1 - (chart->PlotRect().y1 - chart->PlotRect().y0) * r.pos.y);
  EXPECT_GT(Count(img, QRect(int(c.x) - 6, int(c.y) - 6, 13, 13), Bluish), 0);
  // Outside the plot there is none.
  QTest::mouseMove(chart.get(), QPoint(1, 1));
  Paint();
  EXPECT_EQ(chart->AnPos(), TPoint(-1, -1));
  EXPECT_FALSE(chart->Annotation().val);
}

TEST_F(ChUserOverlay, LegendPlacementAndFit) {
  AddCurve(Sine(200), u"first curve", clBlue);
  AddCurve(Sine(200, 2), u"", clRed);  // unnamed: no entry
  chart->SetLegendOn(true);
  const TRectF& c = chart->PlotRect();
  struct {
    TPoint pos;
  } cases[] = {{{0, 0}}, {{1, 1}}, {{0.95f, 0.95f}}};
  for (const auto& k : cases) {
    chart->LegendPos().SetRec(k.pos);
    QImage img = Paint();
    TRectF L = chart->LegendRect();
    ASSERT_LT(L.x0, L.x1);
    fl32 freeW = (c.x1 - c.x0) - (L.x1 - L.x0), freeH = (c.y1 - c.y0) - (L.y1 - L.y0);
    EXPECT_NEAR(L.x0 - c.x0, k.pos.x * freeW, 1.01) << k.pos.x;
    EXPECT_NEAR(c.y1 - L.y1, k.pos.y * freeH, 1.01) << k.pos.y;
    // The sample line of the named curve is inside the box.
    EXPECT_GT(Count(img, Rect(L), Bluish), 0);
    EXPECT_EQ(Count(img, Rect(L), Reddish), 0);
  }
  // (0.95, 0.95): near the top-right corner, 5 % of the free room from both edges.
  TRectF L = chart->LegendRect();
  EXPECT_LT(c.x1 - L.x1, L.x0 - c.x0);
  EXPECT_LT(L.y0 - c.y0, c.y1 - L.y1);

  // Too small a plot: no legend, and a press where it was starts a zoom rectangle.
  chart->resize(120, 70);
  Paint();
  EXPECT_EQ(chart->LegendRect(), TRectF(0, 0, 0, 0));
  chart->resize(400, 300);
  chart->GetCurve(0)->SetName(u"");
  Paint();
  EXPECT_EQ(chart->LegendRect(), TRectF(0, 0, 0, 0));
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, PixelAt(0.9, 0.9));
  EXPECT_EQ(chart->MouseMode(), mLDown);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, PixelAt(0.9, 0.9));
}

TEST_F(ChUserOverlay, LegendIsDraggedAndClampedToThePlot) {
  AddCurve(Sine(200), u"first curve", clBlue);
  chart->SetLegendOn(true);
  chart->LegendPos().SetRec(TPoint(0.5f, 0.5f));
  Paint();
  TRectF L = chart->LegendRect();
  QPoint grab(int((L.x0 + L.x1) / 2), int((L.y0 + L.y1) / 2));
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, grab);
  EXPECT_EQ(chart->MouseMode(), mLegnd);
  QTest::mouseMove(chart.get(), grab + QPoint(20, -10));
  Paint();
  TRectF M = chart->LegendRect();
  EXPECT_NEAR(M.x0 - L.x0, 20, 1.01);
  EXPECT_NEAR(M.y0 - L.y0, -10, 1.01);
  QTest::mouseMove(chart.get(), QPoint(395, 295));
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(395, 295));
  EXPECT_EQ(chart->LegendPos().Rec(), TPoint(1, 0));
  EXPECT_EQ(chart->MouseMode(), mReady);
  EXPECT_EQ(chart->Undos(), 0);
  // Switching the legend off during a drag ends the drag.
  Paint();
  L = chart->LegendRect();
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, QPoint(int(L.x0) + 3, int(L.y0) + 3));
  EXPECT_EQ(chart->MouseMode(), mLegnd);
  chart->SetLegendOn(false);
  EXPECT_EQ(chart->MouseMode(), mReady);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, QPoint(int(L.x0) + 3, int(L.y0) + 3));
}

TEST_F(ChUserOverlay, BusySymbolOnlyWhereItFits) {
  QImage idle = Paint();
  chart->SetBusy(true);
  QImage busy = Paint();
  QRect corner = Rect(chart->PlotRect()).adjusted(0, 0, 0, 0);
  corner.setSize(QSize(int(8 * chart->Zero().w), int(8 * chart->Zero().w)));
  auto grey = [](QRgb p) { return qGray(p) < 230; };
  EXPECT_GT(Count(busy, corner, grey), Count(idle, corner, grey) + 10);
  // A plot smaller than the symbol and two gaps: nothing.
  chart->resize(40, 40);
  QImage smallBusy = Paint();
  chart->SetBusy(false);
  EXPECT_EQ(Paint(), smallBusy);
}

TEST_F(ChUserOverlay, UserOverlayCannotRecolourTheLegend) {
  AddCurve(Sine(200), u"first curve", clBlue);
  chart->SetLegendOn(true);
  int calls = 0;
  chart->SetOnDraw([&](TObject* sender, TCanvas* canvas) {
    ++calls;
    EXPECT_EQ(sender, chart.get());
    canvas->Brush()->SetColor(clRed);
    canvas->SetStroke(nullptr);
  });
  QImage img = Paint();
  EXPECT_GE(calls, 1);
  TRectF L = chart->LegendRect();
  ASSERT_LT(L.x0, L.x1);
  EXPECT_EQ(Count(img, Rect(L), Reddish), 0);
  EXPECT_GT(Count(img, Rect(L), Dark), 0);  // the name, in the text colour
}

TEST_F(ChUserOverlay, ZoomRectangleAndFocusFrame) {
  chart->setFocus();
  QImage focused = Paint();
  chart->clearFocus();
  QImage unfocused = Paint();
  int gy = int(chart->Gaps().h / 2);
  QRect row(0, gy, 400, 1);
  EXPECT_GT(Count(focused, row, Dark), Count(unfocused, row, Dark) + 50);

  QPoint a = PixelAt(0.2, 0.8), b = PixelAt(0.6, 0.3);
  QTest::mousePress(chart.get(), Qt::LeftButton, {}, a);
  QTest::mouseMove(chart.get(), b);
  QImage dragging = Paint();
  QRect edge(a.x() + 2, a.y(), b.x() - a.x() - 4, 1);
  EXPECT_GT(Count(dragging, edge, Dark), edge.width() / 4);
  QTest::mouseRelease(chart.get(), Qt::LeftButton, {}, b);
  EXPECT_NE(chart->ViewX(), (Span{0, 1}));
}

}  // namespace
}  // namespace zy::usertest
