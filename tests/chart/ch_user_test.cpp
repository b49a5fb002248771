// Views in plot units and the zoom history of TChUser.
#include <gtest/gtest.h>

#include "zy_chart_fixture.h"

namespace zy::usertest {
namespace {

class ChUserModel : public ChartFixture {
 protected:
  // One gesture that zooms into the middle half of both views.
  void Gesture() {
    chart->ZoomKey(zkRect);
    chart->ZoomX({0.25, 0.75});
    chart->ZoomY({0.2, 0.6});
    chart->ZoomKey(0);
  }
  struct TViews {
    Span x, y;
    bool operator==(const TViews&) const = default;
  };
  TViews Views() const { return {chart->ViewX(), chart->ViewY()}; }
};

TEST_F(ChUserModel, ZoomAndMoveInPlotUnits) {
  struct {
    Span ext, view;
    bool zoom;
    Span arg;  // zoom window, or (d, 0) for a move
    Span want;
  } cases[] = {
      // Without extension the window is the new view.
      {{0, 1}, {0, 1}, true, {0.25, 0.75}, {0.25, 0.75}},
      // Dragging from the right edge to the middle: the former view fills the right half.
      {{0, 1}, {0, 1}, true, {-1, 1}, {-1, 1}},
      // The whole plot with the default extension leaves the view as it is.
      {{-0.05, 1.05}, {0.2, 0.4}, true, {0, 1}, {0.2, 0.4}},
      // One wheel notch about the centre.
      {{-0.05, 1.05}, {0, 1}, true, {0.0795517925, 0.9204482075}, {0.0795518, 0.9204482}},
      // A tenth of a plot width is 0.11 view widths with the default extension.
      {{-0.05, 1.05}, {0, 1}, false, {0.1, 0}, {0.11, 1.11}},
      {{0, 1}, {0.5, 0.7}, false, {-0.5, 0}, {0.4, 0.6}},
  };
  for (const auto& c : cases) {
    chart->ViewExtX().SetRec(c.ext);
    chart->SetViewX(c.view);
    if (c.zoom)
      chart->ZoomX(c.arg);
    else
      chart->MoveX(c.arg.min);
    EXPECT_NEAR(chart->ViewX().min, c.want.min, 2e-7) << c.arg.min << " " << c.arg.max;
    EXPECT_NEAR(chart->ViewX().max, c.want.max, 2e-7) << c.arg.min << " " << c.arg.max;
  }
}

TEST_F(ChUserModel, ZoomAboutAPointKeepsItInPlace) {
  chart->SetViewY({0.1, 0.5});
  Real a = 0.3, f = 0.5;
  Span e = chart->ViewExtY().Rec(), v = chart->ViewY();
  Real before = SpanAt(SpanMap(v, e), a);
  chart->ZoomY({(1 - f) * a, (1 - f) * a + f});
  Real after = SpanAt(SpanMap(chart->ViewY(), e), a);
  EXPECT_NEAR(after, before, 1e-12);
  EXPECT_NEAR(SpanLen(chart->ViewY()), f * SpanLen(v), 1e-12);
}

TEST_F(ChUserModel, HistoryKeepsFifteenStepsAndRestoresViewsExactly) {
  std::vector<TViews> seen{Views()};
  for (int i = 0; i < 17; ++i) {
    Gesture();
    seen.push_back(Views());
  }
  EXPECT_EQ(chart->Undos(), 15);
  EXPECT_EQ(chart->Redos(), 0);
  for (int i = 1; i <= 15; ++i) {
    chart->UndoZoom();
    EXPECT_TRUE(Views() == seen[17 - i]) << i;
  }
  chart->UndoZoom();  // nothing left
  EXPECT_TRUE(Views() == seen[2]);
  EXPECT_EQ(chart->Redos(), 15);
  for (int i = 0; i < 15; ++i) chart->RedoZoom();
  EXPECT_TRUE(Views() == seen[17]);
  chart->UndoZoom();
  chart->UndoZoom();
  Gesture();
  EXPECT_EQ(chart->Redos(), 0);
  EXPECT_EQ(chart->Undos(), 14);
}

TEST_F(ChUserModel, OneGestureIsOneStepAndAnUnchangedViewNone) {
  chart->ZoomKey(39);  // the Right arrow
  for (int i = 0; i < 10; ++i) chart->MoveX(0.1);
  chart->ZoomKey(0);
  EXPECT_EQ(chart->Undos(), 1);
  chart->ZoomKey(zkRect);
  chart->ZoomKey(0);  // no change, no step
  EXPECT_EQ(chart->Undos(), 1);
  chart->UndoZoom();
  EXPECT_EQ(chart->ViewX(), (Span{0, 1}));
}

TEST_F(ChUserModel, ApplicationViewChangesJoinTheNextGesture) {
  chart->SetViewX({0.2, 0.3});  // not a gesture: not recorded
  Gesture();
  EXPECT_EQ(chart->Undos(), 1);
  chart->UndoZoom();
  EXPECT_TRUE(Views() == (TViews{{0, 1}, {0, 1}}));
}

}  // namespace
}  // namespace zy::usertest
