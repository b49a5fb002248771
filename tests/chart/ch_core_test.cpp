#include "chart/ch_core.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart_test.h"
#include "draw/d2d_stroke.h"

namespace zy {
namespace {

using test::TTestChart;
using test::TTestCurve;

class ChartModel : public test::AppTest {
 protected:
  // The chart shown and painted, so that no flag is pending.
  void ShowPainted() {
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    chart.Paints = 0;
  }
  int PaintsAfterEvents() {
    QCoreApplication::processEvents();
    return chart.Paints;
  }
  TTestChart chart;
};

TEST_F(ChartModel, DirtNamesTheFlagsInOrder) {
  EXPECT_EQ(TChCore::Dirt({chPaint, chAnnot}), "Annot, Paint");
  EXPECT_EQ(TChCore::Dirt({}), "");
  EXPECT_EQ(TAxCore::Dirt({axData, axFont}), "Font, Data");
  EXPECT_EQ(TCvCore::Dirt({cvLegnd, cvViewX, cvShape}), "ViewX, Shape, Legnd");
  EXPECT_EQ(TChCore::Version(), "0.9.0");
}

TEST_F(ChartModel, ViewsKeepTheirWidthWithinTheLimits) {
  struct Case {
    Span from, to, expect;
  } cases[] = {
      // A zoom into a point keeps that point.
      {{0, 1}, {0.5, 0.5}, {0.5 - 0.5e-10, 0.5 + 0.5e-10}},
      {{0, 1}, {0.2, 0.2}, {0.2 - 0.2e-10, 0.2 + 0.8e-10}},
      // Not nested: the centre is kept.
      {{0, 1}, {5, 5}, {5 - 0.5e-10, 5 + 0.5e-10}},
      {{0, 1}, {-1e11, 1e11}, {-0.5e10 + 0.5, 0.5e10 + 0.5}},
      {{0, 1}, {0.25, 0.5}, {0.25, 0.5}},
      // Reversed: a negative width becomes the smallest one about the centre.
      {{0, 1}, {0.7, 0.3}, {0.5 - 0.5e-10, 0.5 + 0.5e-10}},
  };
  for (const Case& c : cases) {
    chart.SetViewX(c.from);
    chart.SetViewX(c.to);
    EXPECT_NEAR(chart.ViewX().min, c.expect.min, 1e-12 + 1e-11 * std::fabs(c.expect.min)) << c.to.min;
    EXPECT_NEAR(chart.ViewX().max, c.expect.max, 1e-12 + 1e-11 * std::fabs(c.expect.max)) << c.to.min;
  }
}

TEST_F(ChartModel, ViewEventsRunOncePerChangeAndTrimTakesOver) {
  int views = 0;
  chart.SetOnViewY([&](TObject* s) {
    EXPECT_EQ(s, &chart);
    ++views;
  });
  chart.SetViewY({0.2, 0.4});
  chart.SetViewY({0.2, 0.4});
  EXPECT_EQ(views, 1);

  chart.SetOnTrimY([](TObject*, Span& z) { z = {z.min, z.min}; });
  chart.SetViewY({0.3, 0.9});
  // The trim handler's result is taken as it is, without width limits.
  EXPECT_EQ(chart.ViewY(), Span(0.3, 0.3));
  EXPECT_EQ(views, 2);
}

TEST_F(ChartModel, ResolutionIsClampedAndSetsPixelSizes) {
  chart.SetDPI({2000, 4});
  EXPECT_EQ(chart.DPI(), TPoint(1024, 8));
  EXPECT_FLOAT_EQ(chart.Pixs().w, 96.0f / 1024);
  EXPECT_FLOAT_EQ(chart.Pixs().h, 12);
  chart.SetDPI({std::numeric_limits<fl32>::quiet_NaN(), 96});
  EXPECT_EQ(chart.DPI(), TPoint(8, 96));

  struct Case {
    fl32 dpi, dotted;
  } cases[] = {{96, 1}, {144, 2 * 96.0f / 144}, {300, 4 * 96.0f / 300}, {72, 96.0f / 72}};
  for (const Case& c : cases) {
    chart.SetDPI({c.dpi, c.dpi});
    EXPECT_FLOAT_EQ(chart.Doted->Width(), c.dotted) << c.dpi;
  }
  chart.SetSnapLimit(120);
  chart.SetDPI({96, 96});
  EXPECT_TRUE(chart.Snap());
  chart.SetDPI({144, 144});
  EXPECT_FALSE(chart.Snap());
}

TEST_F(ChartModel, AxisSpansComeFromVisibleCurvesOrTheAxis) {
  TAxCore* x = chart.Axis(apBtm);
  TAxCore* y = chart.Axis(apLft);
  EXPECT_EQ(y->DefSpan(), SpanVoid);
  auto* flat = new TTestCurve({3, 3, 3});
  flat->SetChart(&chart);
  EXPECT_EQ(y->DefSpan(), Span(2, 4));
  EXPECT_EQ(x->DefSpan(), Span(0, 2));
  EXPECT_NEAR(x->ExtSpan().min, -0.1, 1e-12);
  EXPECT_NEAR(x->ExtSpan().max, 2.1, 1e-12);

  auto* wide = new TTestCurve({-5, 10});
  wide->SetChart(&chart);
  EXPECT_EQ(y->DefSpan(), Span(-5, 10));
  wide->SetVisible(false);
  EXPECT_EQ(y->DefSpan(), Span(2, 4));
  wide->SetVisible(true);
  wide->SetNormY(true);
  EXPECT_EQ(y->DefSpan(), Span(2, 4));
  // A normalised curve sees its own span through the axis' view.
  chart.SetViewY({0.5, 1});
  EXPECT_EQ(wide->CurveViewY(false), Span(2.5, 10));
  EXPECT_EQ(flat->CurveViewY(false), Span(3, 4));

  y->Span().SetRec({0, 100});
  EXPECT_EQ(y->DefSpan(), Span(0, 100));
  EXPECT_EQ(y->StdSpan(), Span(50, 100));
  chart.Clear(true);
  EXPECT_EQ(chart.Count(), 0);
  EXPECT_EQ(chart.ViewY(), Span(0, 1));
  EXPECT_EQ(x->DefSpan(), SpanVoid);
}

TEST_F(ChartModel, LockedAxisShowsItsWholeSpanAndKeepsCurvesUnmarked) {
  // A curve measured over the X view shows in its flags whether it saw a view change.
  auto* c = new TTestCurve({0, 1, 2, 3});
  c->SetLocal(lmY);
  chart.AddCurve(c);
  TAxCore* x = chart.Axis(apBtm);
  x->SetLocked(true);
  (void)c->SpanY();
  EXPECT_FALSE(c->Dirty.Has(cvMeasY));
  chart.SetViewX({0.25, 0.5});
  EXPECT_EQ(x->StdSpan(), Span(0, 3));
  EXPECT_FALSE(c->Dirty.Has(cvMeasY));
  x->SetLocked(false);
  // Unlocking changes what the curve shows.
  EXPECT_TRUE(c->Dirty.Has(cvMeasY));
  EXPECT_EQ(x->StdSpan(), Span(0.75, 1.5));
}

TEST_F(ChartModel, LocalCurvesRemeasureWithTheOtherView) {
  auto* local = new TTestCurve({0, 10, 20, 30, 40});
  auto* whole = new TTestCurve({0, 10, 20, 30, 40});
  local->SetLocal(lmY);
  chart.AddCurve(local);
  chart.AddCurve(whole);
  chart.Axis(apLft)->Span().SetRec({0, 1});  // the curves' Y spans are asked for only below
  EXPECT_EQ(local->SpanY(), Span(0, 40));
  EXPECT_EQ(whole->SpanY(), Span(0, 40));
  int l0 = local->MeasuresY, w0 = whole->MeasuresY;
  for (Span v : {Span{0, 0.5}, Span{0.5, 1}, Span{0.25, 0.75}}) {
    chart.SetViewX(v);
    (void)local->SpanY();
    (void)whole->SpanY();
  }
  EXPECT_EQ(local->MeasuresY - l0, 3);
  EXPECT_EQ(whole->MeasuresY - w0, 0);
  // The last view (0.25, 0.75) of the X range (0, 4): samples 1..3.
  EXPECT_EQ(local->SpanY(), Span(10, 30));
  local->SetLocal(lmNone);
  EXPECT_EQ(local->SpanY(), Span(0, 40));
}

TEST_F(ChartModel, CurvesMeasuredOverEachOthersViewsDoNotMarkEachOtherForever) {
  // Each view change re-measures one curve, whose new span changes the other axis' range, which
  // re-measures the other curve, whose span changes the first axis' range...
  auto* overX = new TTestCurve({0, 1, 2, 3});
  auto* overY = new TTestCurve({3, 2, 1, 0});
  overX->SetLocal(lmY);
  overY->SetLocal(lmX);
  chart.AddCurve(overX);
  chart.AddCurve(overY);
  chart.SetViewX({0.5, 1});
  chart.SetViewY({0, 0.5});
  EXPECT_TRUE(overX->Dirty.Has(cvMeasY));
  EXPECT_TRUE(overY->Dirty.Has(cvMeasX));
  EXPECT_TRUE(SpanOk(chart.Axis(apBtm)->StdSpan()));
  EXPECT_TRUE(SpanOk(chart.Axis(apLft)->StdSpan()));
}

TEST_F(ChartModel, ManyCurvesComeAndGoInOnePass) {
  // Curves measured over the other axis' view: one by one, each attach marked every curve of
  // both axes for every curve (hours for these); in a batch they hear of it once.
  constexpr int n = 20000;
  std::vector<TTestCurve*> curves;
  {
    TChBatch batch{&chart};
    for (int i = 0; i < n; ++i) {
      auto* c = new TTestCurve({0, Real(i), Real(2 * i), Real(3 * i)});
      c->SetLocal(lmY);
      chart.AddCurve(c);
      curves.push_back(c);
    }
  }
  ASSERT_EQ(chart.Count(), n);
  chart.Axis(apLft)->Span().SetRec({0, 1});
  EXPECT_EQ(chart.Axis(apBtm)->StdSpan(), Span(0, 3));
  // A new view re-measures every curve over it: (0, 1.5) of the X range (0, 3) reaches sample 2.
  chart.SetViewX({0, 0.5});
  for (int i : {0, 7, n - 1}) EXPECT_EQ(curves[size_t(i)]->SpanY(), Span(0, 2 * i)) << i;
  chart.Clear(false);
  EXPECT_EQ(chart.Count(), 0);
  EXPECT_FALSE(SpanOk(chart.Axis(apBtm)->StdSpan()) && chart.Axis(apBtm)->StdSpan() == Span(0, 3));
}

TEST_F(ChartModel, CurvesAttachToTheChartAndTheirAxes) {
  auto* c = new TTestCurve({1, 2});
  int curveEvents = 0;
  chart.SetOnCurve([&](TObject* s) {
    EXPECT_EQ(s, c);
    ++curveEvents;
  });
  EXPECT_EQ(c->AxisX(false), nullptr);
  EXPECT_EQ(chart.AddCurve(c), 0);
  EXPECT_EQ(chart.AddCurve(c), 0);
  EXPECT_EQ(chart.Count(), 1);
  EXPECT_EQ(c->AxisX(false), chart.Axis(apBtm));
  EXPECT_EQ(c->AxisX(true), chart.Axis(apTop));
  EXPECT_EQ(chart.Axis(apBtm)->Curves().size(), 1u);
  c->SetAxPosX(apTop);
  EXPECT_EQ(chart.Axis(apBtm)->Curves().size(), 0u);
  EXPECT_EQ(chart.Axis(apTop)->Curves().size(), 1u);
  EXPECT_EQ(chart.Axis(apTop)->DefSpan(), Span(0, 1));
  c->SetVisible(false);
  c->SetVisible(false);
  EXPECT_EQ(curveEvents, 1);
  delete c;
  EXPECT_EQ(chart.Count(), 0);
  EXPECT_EQ(chart.Axis(apTop)->Curves().size(), 0u);
  EXPECT_EQ(chart.Axis(apLft)->Curves().size(), 0u);
}

TEST_F(ChartModel, FlagsTravelFromCurvesToAxesToTheChart) {
  auto* c = new TTestCurve({1, 2, 3});
  chart.AddCurve(c);
  TAxCore* x = chart.Axis(apBtm);
  ShowPainted();
  // The annotation flag waits for the overlays, which this chart does not have.
  const TChFlags annot{chAnnot};
  EXPECT_TRUE((chart.Dirty - annot).Empty()) << TChCore::Dirt(chart.Dirty);

  // An axis span change re-plans the tags and reshapes its curves.
  c->Dirty = {};
  x->Span().SetRec({0, 10});
  EXPECT_TRUE(chart.Dirty.Has(chAxes));
  EXPECT_TRUE(chart.Dirty.Has(chCache));
  EXPECT_TRUE(x->Dirty.Has(axTags));
  EXPECT_TRUE(c->Dirty.Has(cvShape));
  EXPECT_EQ(PaintsAfterEvents(), 1);
  EXPECT_TRUE((chart.Dirty - annot).Empty()) << TChCore::Dirt(chart.Dirty);

  // A grid colour only redraws the cache.
  static_cast<TAxis*>(x)->Color().SetRec(clRed);
  EXPECT_EQ(chart.Dirty - annot, TChFlags({chCache, chPaint}));
  EXPECT_EQ(PaintsAfterEvents(), 2);

  // A curve's name only touches the legend: a paint without redrawing the cache.
  c->SetName(u"renamed");
  EXPECT_EQ(chart.Dirty - annot, TChFlags({chPaint}));
  EXPECT_EQ(PaintsAfterEvents(), 3);
}

TEST_F(ChartModel, AChangeBurstRepaintsOnceAndEqualValuesNothing) {
  auto* c = new TTestCurve({1, 2, 3});
  chart.AddCurve(c);
  ShowPainted();
  chart.SetViewX({0.1, 0.9});
  chart.AxisBtm()->SetCaption(u"Time");
  c->SetSpanX({0, 5});
  chart.Font().SetSize(12);
  EXPECT_EQ(PaintsAfterEvents(), 1);

  chart.Paints = 0;
  chart.SetViewX({0.1, 0.9});
  chart.AxisBtm()->SetCaption(u"Time");
  c->SetSpanX({0, 5});
  chart.Font().SetSize(12);
  chart.ViewExtX().SetRec({-0.05, 1.05});
  chart.AxisBtm()->SetPrefix(false);
  chart.AxisBtm()->SetAnPrec(6);
  c->SetZOrder(0);
  c->SetLocal(lmNone);
  c->SetVisible(true);
  EXPECT_EQ(PaintsAfterEvents(), 0);
  EXPECT_FALSE(chart.Dirty.Has(chPaint));

  // The precision is clamped before it is compared.
  chart.AxisBtm()->SetAnPrec(20);
  EXPECT_EQ(chart.AxisBtm()->AnPrec(), 15);
  EXPECT_EQ(PaintsAfterEvents(), 1);
  chart.AxisBtm()->SetAnPrec(15);
  EXPECT_EQ(PaintsAfterEvents(), 1);
}

TEST_F(ChartModel, BeginReadZeroesWhatTheFormDoesNotStore) {
  chart.BeginRead();
  EXPECT_EQ(chart.ViewExtX().Rec(), Span(0, 0));
  EXPECT_EQ(chart.AxisLft()->Color().Alpha(), 0);
  EXPECT_TRUE(chart.AxisLft()->Dashes().Rec().empty());
  EXPECT_EQ(chart.ClrBack().Rec(), TColor(0, 0, 0, 1));
  EXPECT_EQ(chart.Radius().Rec(), TPoint(0, 0));
  // The stored values then arrive one by one.
  chart.ViewExtX().SetMax(1);
  EXPECT_EQ(chart.ViewExtX().Rec(), Span(0, 1));
}

}  // namespace
}  // namespace zy
