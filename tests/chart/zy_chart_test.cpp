// TZyChart driven as a user would: mouse, wheel and keys through Qt's events on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "draw/d2d_fact.h"
#include "zy_chart_fixture.h"

namespace zy::usertest {
namespace {

// Checks how gestures, keys, menus and dialogs change the chart's two views, its undo history, its
// curves and its export settings. Both fixtures start from the shown chart with one 1000-sample
// sine, and {0, 1} is the view a reset returns to. Tests pick a pixel with PixelAt and work out
// the expected view from the plot rectangle cli, often through the exact centre of that pixel, so
// rounding to whole pixels does not spoil the comparison. The rectangle is measured at a paint, so
// a change that can move the plot needs a Paint before pixels are chosen.
class ZyChartInput : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    AddCurve(Sine(1000), u"sine");
  }
  // One standard wheel notch is an angle delta of 120. The pixel delta stays empty, so only the
  // angle tells how far the wheel turned. sendEvent returns after the event was handled, so
  // callers can read the view at once.
  void WheelAt(QPoint p, int delta, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent e(QPointF(p), QPointF(chart->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart.get(), &e);
  }
  // The relative x of the plot under the centre of a pixel.
  Real RelX(QPoint p) const { return (p.x() + 0.5 - chart->cli.x0) / (chart->cli.x1 - chart->cli.x0); }
  // Widget y grows downwards and the view grows upwards, hence the subtraction from y1.
  Real RelY(QPoint p) const { return (chart->cli.y1 - p.y() - 0.5) / (chart->cli.y1 - chart->cli.y0); }
  static void ExpectSpan(Span got, Span want, Real tol, const char* what) {
    EXPECT_NEAR(got.min, want.min, tol) << what;
    EXPECT_NEAR(got.max, want.max, tol) << what;
  }
};

TEST_F(ZyChartInput, WheelNotchMagnifiesAboutTheMouse) {
  QPoint mid = PixelAt(0.5, 0.5);
  WheelAt(mid, 120);
  // The factor of one notch is 2^(-1/4), so a view of width 1 about 0.5 becomes 0.5 -/+ 0.42045.
  Real f = 0.840896415, a = RelX(mid);
  // The view point under the mouse stays there.
  Real e0 = -0.05, le = 1.1;
  // The plot shows the view with a margin of 5% at both ends, so the relative position a lies at
  // -0.05 + 1.1 * a in units of the view's width. For a = 0.5 that is 0.5, the middle of the view.
  Real before = e0 + le * a;
  Span v = chart->ViewX();
  Real after = v.min + SpanLen(v) * (e0 + le * a);
  EXPECT_NEAR(SpanLen(v), f, 1e-9);
  EXPECT_NEAR(after, before, 1e-6);
  // The centre of the chosen pixel can miss the exact middle by up to half a pixel, hence the
  // wider tolerance than above.
  ExpectSpan(v, {0.0795518, 0.9204482}, 3e-3, "one notch at the centre");
  // A notch back restores the width; both notches were one gesture.
  WheelAt(mid, -120);
  EXPECT_NEAR(SpanLen(chart->ViewX()), 1, 1e-9);
  QTest::mouseClick(chart.get(), Qt::LeftButton, {}, mid);  // ends the wheel gesture
  // The wheel gesture is still open after the last notch, so the click must come before the steps
  // are counted. The click adds no step of its own.
  EXPECT_EQ(chart->Undos(), 1);
}

// Qt's pool retires a thread that idled past its expiry time, and that thread's font engines go
// with it: frames after such pauses must still paint the axes' texts kept from earlier frames.
TEST_F(ZyChartInput, FramesAfterThePoolRetiredItsIdleThreadsPaintTheirTexts) {
  chart->AxisBtm()->SetCaption(u"Time");
  chart->AxisLft()->SetCaption(u"Level");
  QThreadPool* pool = QThreadPool::globalInstance();
  const int expiry = pool->expiryTimeout();
  // An idle thread now expires after 1 ms, and the 15 ms sleep after each frame leaves time for
  // that.
  pool->setExpiryTimeout(1);
  QImage last;
  for (int i = 0; i < 300; ++i) {
    // The view slides from {0, 0.5} to {0.19, 0.69} in 20 frames and then starts over, so the same
    // axis ranges return after threads have come and gone.
    chart->SetViewX({0.01 * (i % 20), 0.5 + 0.01 * (i % 20)});
    last = Paint();
    QThread::msleep(15);
  }
  // The pool is shared by the whole process, so later tests must find its former expiry time.
  pool->setExpiryTimeout(expiry);
  EXPECT_FALSE(last.isNull());
}

TEST_F(ZyChartInput, LeftDragZoomsInAndOut) {
  // Without the margins a relative position in the plot equals the view coordinate while the view
  // is {0, 1}, so RelX and RelY give the expected ends directly.
  chart->ViewExtX().SetRec({0, 1});
  chart->ViewExtY().SetRec({0, 1});
  Paint();
  QPoint a = PixelAt(0.25, 0.8), b = PixelAt(0.75, 0.3);
  // Dragging to the right and down zooms in to the rectangle. Since y grows upwards in the view,
  // the end point b gives the lower end of the y span.
  Drag(Qt::LeftButton, a, b);
  ExpectSpan(chart->ViewX(), {RelX(a), RelX(b)}, 1e-6, "zoom in x");
  ExpectSpan(chart->ViewY(), {RelY(b), RelY(a)}, 1e-6, "zoom in y");
  EXPECT_EQ(chart->Undos(), 1);

  chart->SetViewX({0, 1});
  chart->SetViewY({0, 1});
  // From the right edge to the middle: the former view shrinks into the right half.
  QPoint c = PixelAt(0.999, 0.9), d = PixelAt(0.5, 0.1);
  // Dragging to the left zooms out. The start at 0.999 keeps the pixel inside the plot, where 1.0
  // could round to the one beyond its edge.
  Drag(Qt::LeftButton, c, d);
  const TRectF& k = chart->cli;
  Real x0 = d.x() + 0.5, x1 = c.x() + 0.5, sw = x1 - x0;
  // The old view {0, 1} must now fill the pixels x0 to x1, so a plot edge k lies at (k - x0) / sw.
  // With x0 in the middle and x1 at the right edge this gives about -0.5 / 0.5 = -1 and 0 + 1 = 1.
  ExpectSpan(chart->ViewX(), {(k.x0 - x0) / sw, (k.x1 - x1) / sw + 1}, 1e-6, "zoom out");
  EXPECT_NEAR(chart->ViewX().min, -1, 0.02);
  EXPECT_NEAR(chart->ViewX().max, 1, 0.02);
}

TEST_F(ZyChartInput, SmallDragIsAClick) {
  QPoint a = PixelAt(0.5, 0.5);
  // Three pixels each way stay below the distance that makes a drag, so the release must leave the
  // views, the mouse mode and the history as they were.
  Drag(Qt::LeftButton, a, a + QPoint(3, 3));
  EXPECT_EQ(chart->ViewX(), (Span{0, 1}));
  EXPECT_EQ(chart->ViewY(), (Span{0, 1}));
  EXPECT_EQ(chart->MouseMode(), mReady);
  EXPECT_EQ(chart->Undos(), 0);
}

TEST_F(ZyChartInput, ShiftAndCtrlLockADirection) {
  struct {
    Qt::KeyboardModifiers mods;
    bool xChanges, yChanges;
  } cases[] = {
      {Qt::ShiftModifier, false, true},
      {Qt::ControlModifier, true, false},
      {Qt::ShiftModifier | Qt::ControlModifier, true, true},
  };
  // Shift alone holds x and Ctrl alone holds y, while both together let both directions change.
  // The views are reset for each case so that a change can only come from its own drag.
  for (const auto& c : cases) {
    chart->SetViewX({0, 1});
    chart->SetViewY({0, 1});
    Drag(Qt::LeftButton, PixelAt(0.3, 0.7), PixelAt(0.6, 0.4), c.mods);
    EXPECT_EQ(chart->ViewX() != (Span{0, 1}), c.xChanges) << int(c.mods);
    EXPECT_EQ(chart->ViewY() != (Span{0, 1}), c.yChanges) << int(c.mods);
  }
  // A pair of locked axes keeps its direction whatever the gesture.
  chart->SetViewY({0, 1});
  chart->Axis(apLft)->SetLocked(true);
  // Both vertical axes are locked here, as the rule concerns the pair. Drag, page key, arrow key
  // and wheel are then tried in turn against the same y view.
  chart->Axis(apRgt)->SetLocked(true);
  Drag(Qt::LeftButton, PixelAt(0.3, 0.7), PixelAt(0.6, 0.4));
  QTest::keyClick(chart.get(), Qt::Key_PageUp);
  QTest::keyClick(chart.get(), Qt::Key_Up);
  WheelAt(PixelAt(0.5, 0.5), 120);
  EXPECT_EQ(chart->ViewY(), (Span{0, 1}));
}

TEST_F(ZyChartInput, SeventeenGesturesLeaveFifteenUndoSteps) {
  // The list holds the start and the state after each gesture, so seen[0] to seen[17] are 18
  // entries.
  std::vector<std::pair<Span, Span>> seen{{chart->ViewX(), chart->ViewY()}};
  for (int i = 0; i < 17; ++i) {
    // Alternate zoom in and zoom out so the views stay in range.
    if (i % 2 == 0)
      Drag(Qt::LeftButton, PixelAt(0.2, 0.8), PixelAt(0.7, 0.3));
    else
      Drag(Qt::LeftButton, PixelAt(0.7, 0.8), PixelAt(0.3, 0.3));
    seen.push_back({chart->ViewX(), chart->ViewY()});
  }
  EXPECT_EQ(chart->Undos(), 15);
  for (int i = 1; i <= 15; ++i) {
    QTest::keyClick(chart.get(), Qt::Key_Backspace);
    // Undo i leads back to seen[17 - i], so the fifteenth stops at seen[2]. The two oldest states
    // can no longer be reached.
    EXPECT_TRUE(chart->ViewX() == seen[17 - i].first && chart->ViewY() == seen[17 - i].second) << i;
  }
  EXPECT_EQ(chart->Undos(), 0);
  for (int i = 0; i < 15; ++i) QTest::keyClick(chart.get(), Qt::Key_Space);
  EXPECT_TRUE(chart->ViewX() == seen[17].first && chart->ViewY() == seen[17].second);
  QTest::keyClick(chart.get(), Qt::Key_Backspace);
  // The undo just before leaves one step to redo, and a new gesture must discard it.
  Drag(Qt::LeftButton, PixelAt(0.2, 0.8), PixelAt(0.7, 0.3));
  EXPECT_EQ(chart->Redos(), 0);
}

TEST_F(ZyChartInput, AutoRepeatedArrowIsOneStep) {
  // A held key arrives as release and press pairs marked as auto-repeat, which keyClick does not
  // produce, so the events are built by hand.
  auto send = [&](QEvent::Type t, bool rep) {
    QKeyEvent e(t, Qt::Key_Right, Qt::NoModifier, QString(), rep);
    QApplication::sendEvent(chart.get(), &e);
  };
  send(QEvent::KeyPress, false);
  for (int i = 0; i < 9; ++i) {
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
  Real w = 1;
  // One press and nine repeats make ten moves of a tenth of the shown width, 0.1 * 1.1 = 0.11
  // each, so the view ends at {1.1, 2.1}. Only the release without the repeat mark closes the
  // step.
  ExpectSpan(chart->ViewX(), {10 * 0.11 * w, 1 + 10 * 0.11 * w}, 1e-9, "ten moves");
  EXPECT_EQ(chart->Undos(), 1);
  QTest::keyClick(chart.get(), Qt::Key_Backspace);
  EXPECT_EQ(chart->ViewX(), (Span{0, 1}));
}

TEST_F(ZyChartInput, KeysMoveAndJump) {
  chart->SetViewX({0.2, 0.4});
  chart->SetViewY({0.3, 0.5});
  struct {
    Qt::Key key;
    Span x, y;
  } cases[] = {
      {Qt::Key_End, {0.8, 1}, {0.3, 0.5}},
      {Qt::Key_Home, {0, 0.2}, {0.3, 0.5}},
      {Qt::Key_PageUp, {0, 0.2}, {0.8, 1}},
      {Qt::Key_PageDown, {0, 0.2}, {0, 0.2}},
      {Qt::Key_Up, {0, 0.2}, {0.022, 0.222}},
      {Qt::Key_Return, {0, 1}, {0, 1}},
  };
  // The cases form a chain in which each key starts from the view the former one left. Up, for
  // example, moves {0, 0.2} by 0.11 * 0.2 = 0.022.
  for (const auto& c : cases) {
    QTest::keyClick(chart.get(), c.key);
    ExpectSpan(chart->ViewX(), c.x, 1e-9, "x");
    ExpectSpan(chart->ViewY(), c.y, 1e-9, "y");
  }
  // Each key is one step, and the two views set by the program before the loop add none.
  EXPECT_EQ(chart->Undos(), int(std::size(cases)));
}

TEST_F(ZyChartInput, RightClickOpensTheMenuAndRightDragPans) {
  QPoint p = PixelAt(0.5, 0.5);
  QTest::mouseClick(chart.get(), Qt::RightButton, {}, p);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, chart->Menu());
  // The popup must be gone before the drag, as the test then checks that a right drag opens none.
  menu->close();
  EXPECT_EQ(chart->ViewX(), (Span{0, 1}));

  // The content follows the mouse: 40 pixels to the right show what lay 40 pixels to the left.
  QPoint q = p + QPoint(40, -20);
  Drag(Qt::RightButton, p, q);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  Real cw = chart->cli.x1 - chart->cli.x0, ch = chart->cli.y1 - chart->cli.y0;
  // The plot's width shows 1.1 view widths, so 40 pixels are 40 / cw * 1.1 of the view. Content
  // moved right means a smaller view minimum, and content moved up by 20 pixels lowers the y
  // minimum likewise.
  ExpectSpan(chart->ViewX(), {-40 / cw * 1.1, 1 - 40 / cw * 1.1}, 1e-6, "pan x");
  ExpectSpan(chart->ViewY(), {-20 / ch * 1.1, 1 - 20 / ch * 1.1}, 1e-6, "pan y");
  EXPECT_EQ(chart->Undos(), 1);
  EXPECT_EQ(chart->MouseMode(), mReady);
}

TEST_F(ZyChartInput, CtrlKeysToggleCurvesAndChangeResolution) {
  AddCurve(Sine(500, 2), u"second", clRed);
  QTest::keyClick(chart.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_FALSE(chart->GetCurve(0)->Visible());
  EXPECT_TRUE(chart->GetCurve(1)->Visible());
  QTest::keyClick(chart.get(), Qt::Key_2, Qt::ControlModifier);
  QTest::keyClick(chart.get(), Qt::Key_3, Qt::ControlModifier);  // no third curve
  EXPECT_FALSE(chart->GetCurve(1)->Visible());
  QTest::keyClick(chart.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(chart->GetCurve(0)->Visible());

  QTest::keyClick(chart.get(), Qt::Key_Plus, Qt::ControlModifier);
  // One step up is 96 / 0.9 = 106.67, and the step down leads back to 96.
  EXPECT_NEAR(chart->DPI().x, 106.67, 0.005);
  EXPECT_NEAR(chart->DPI().y, 106.67, 0.005);
  QTest::keyClick(chart.get(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(chart->DPI().x, 96, 0.005);
  QTest::keyClick(chart.get(), Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(chart.get(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(chart->DPI(), TD2DItem::Factory()->DPI());

  QTest::keyClick(chart.get(), Qt::Key_L, Qt::ControlModifier);
  QTest::keyClick(chart.get(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(chart->LegendOn());
  EXPECT_TRUE(chart->Annotate());
}

TEST_F(ZyChartInput, MenuListsCurvesAndReflectsTheState) {
  // With the sine this makes twelve curves, but the menu lists nine, from "sine" to "ch", to match
  // the keys Ctrl+1 to Ctrl+9. The separator follows at index 9.
  for (int i = 0; i < 11; ++i) AddCurve(Sine(100), u"c" + std::u16string(1, char16_t('a' + i)));
  QTest::mouseClick(chart.get(), Qt::RightButton, {}, PixelAt(0.5, 0.5));
  QMenu* menu = chart->Menu();
  ASSERT_NE(menu, nullptr);
  QList<QAction*> acts = menu->actions();
  ASSERT_GE(acts.size(), 9);
  EXPECT_EQ(acts[0]->text(), "sine");
  EXPECT_EQ(acts[8]->text(), "ch");
  EXPECT_EQ(acts[8]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_9));
  EXPECT_TRUE(acts[9]->isSeparator());
  QStringList rest;
  for (int i = 9; i < acts.size(); ++i) rest << (acts[i]->isSeparator() ? "-" : acts[i]->text());
  EXPECT_EQ(rest.join("|"), "-|Legend|Annotate|-|Reset View|Redo Zoom|Undo Zoom|-|Copy|Save As...|BMP, 96\u00D796 DPI");
  auto find = [&](const QString& t) {
    for (QAction* a : acts)
      if (a->text() == t) return a;
    // The cast gives both returns of the lambda the type QAction*, without which its return type
    // could not be deduced.
    return static_cast<QAction*>(nullptr);
  };
  EXPECT_FALSE(find("Undo Zoom")->isEnabled());
  EXPECT_FALSE(find("Redo Zoom")->isEnabled());
  QMenu* sub = acts.last()->menu();
  ASSERT_NE(sub, nullptr);
  QStringList subs;
  for (QAction* a : sub->actions()) subs << (a->isSeparator() ? "-" : a->text() + (a->isChecked() ? "*" : ""));
  // The star marks checked entries: one in the format group and one in the resolution group.
  EXPECT_EQ(subs.join("|"), "BMP*|PNG|SVG|-|System (" + QString::number(TD2DItem::Factory()->DPI().x) + "\u00D7" +
                                QString::number(TD2DItem::Factory()->DPI().y) + " DPI)|Current (96\u00D796 DPI)*|Custom (300\u00D7300 DPI)");
  // Choosing from the menu changes the state.
  sub->actions()[1]->trigger();
  find("Legend")->trigger();
  acts[0]->trigger();
  EXPECT_EQ(chart->ExportFmt(), efPNG);
  EXPECT_TRUE(chart->LegendOn());
  EXPECT_FALSE(chart->GetCurve(0)->Visible());
  menu->close();
}

TEST_F(ZyChartInput, LeavingTheWindowEndsTheAnnotationPoint) {
  QTest::mouseMove(chart.get(), PixelAt(0.25, 0.75));
  EXPECT_NEAR(chart->AnPos().x, 0.25, 0.01);
  EXPECT_NEAR(chart->AnPos().y, 0.75, 0.01);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart.get(), &leave);
  // (-1, -1) lies outside the relative range of the plot and stands for no annotation point.
  EXPECT_EQ(chart->AnPos(), TPoint(-1, -1));
}

}  // namespace
}  // namespace zy::usertest

namespace zy::usertest {
namespace {

// The fixture for commands that go through the cursor, the clipboard, a dialog or a paint handler.
class ZyChartCommands : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    AddCurve(Sine(1000), u"sine");
  }
  // Runs f once the next modal dialog is up, then closes it.
  template <class D>
  void WithNextDialog(const std::function<void(D*)>& f) {
    // A modal dialog blocks its caller in an event loop of its own, so the timer is set before the
    // dialog opens and fires inside that loop. The function f has to end the dialog with reject or
    // accept, or the caller would stay blocked.
    QTimer::singleShot(0, [f] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) return f(d);
      ADD_FAILURE() << "no dialog";
    });
  }
};

TEST_F(ZyChartCommands, DoubleClickResetsTheUnlockedViews) {
  chart->SetViewX({0.2, 0.4});
  chart->SetViewY({0.1, 0.3});
  // QTest leaves out the release that ends a real double click.
  auto dclick = [&](Qt::KeyboardModifiers mods) {
    QTest::mouseDClick(chart.get(), Qt::LeftButton, mods, PixelAt(0.5, 0.5));
    QTest::mouseRelease(chart.get(), Qt::LeftButton, mods, PixelAt(0.5, 0.5));
  };
  dclick(Qt::ShiftModifier);
  EXPECT_EQ(chart->ViewX(), (Span{0.2, 0.4}));  // Shift keeps the horizontal view
  EXPECT_EQ(chart->ViewY(), (Span{0, 1}));
  dclick({});
  EXPECT_EQ(chart->ViewX(), (Span{0, 1}));
  EXPECT_EQ(chart->Undos(), 2);
}

TEST_F(ZyChartCommands, CentringKeyBringsTheAimedPointToTheMiddle) {
  chart->SetViewX({0.2, 0.4});
  chart->SetViewY({0.2, 0.4});
  QPoint p = PixelAt(0.75, 0.25);
  QCursor::setPos(chart->mapToGlobal(p));
  Real ax = (p.x() + 0.5 - chart->cli.x0) / (chart->cli.x1 - chart->cli.x0);
  Real ay = (chart->cli.y1 - p.y() - 0.5) / (chart->cli.y1 - chart->cli.y0);
  QTest::keyClick(chart.get(), Qt::Key_Period);
  // The view moves by the aimed point's distance from the middle. At ax = 0.75 that is 0.25 * 1.1
  // * 0.2 = 0.055, so the x minimum goes from 0.2 to about 0.255.
  EXPECT_NEAR(chart->ViewX().min, 0.2 + (ax - 0.5) * 1.1 * 0.2, 1e-6);
  EXPECT_NEAR(chart->ViewY().min, 0.2 + (ay - 0.5) * 1.1 * 0.2, 1e-6);
  // The cursor follows the aimed point to the plot's centre.
  QPoint c = chart->mapFromGlobal(QCursor::pos());
  EXPECT_NEAR(c.x(), (chart->cli.x0 + chart->cli.x1) / 2, 1);
  EXPECT_NEAR(c.y(), (chart->cli.y0 + chart->cli.y1) / 2, 1);
  EXPECT_EQ(chart->Undos(), 1);
  // Outside the plot the key does nothing.
  QCursor::setPos(chart->mapToGlobal(QPoint(1, 1)));
  QTest::keyClick(chart.get(), Qt::Key_Period);
  EXPECT_EQ(chart->Undos(), 1);
}

TEST_F(ZyChartCommands, MenuAskedForWithTheKeyboardOpensAtThePlotCorner) {
  // The event carries no usable position, so the chart has to choose one. It moves the cursor
  // there too, which is how the test reads the place.
  QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(-1, -1), QPoint(-1, -1));
  QApplication::sendEvent(chart.get(), &e);
  ASSERT_NE(chart->Menu(), nullptr);
  EXPECT_TRUE(chart->Menu()->isVisible());
  QPoint corner = chart->mapFromGlobal(QCursor::pos());
  EXPECT_EQ(corner, QPoint(int(chart->cli.x0), int(chart->cli.y0)));
  chart->Menu()->close();
}

TEST_F(ZyChartCommands, SaveAsksForTheNameWithTheFormatsFilter) {
  QTemporaryDir dir;
  chart->SetExportFmt(efPNG);
  WithNextDialog<QFileDialog>([](QFileDialog* d) {
    EXPECT_EQ(d->nameFilters(), QStringList({"Portable Network Graphics (*.png)", "All Files (*)"}));
    EXPECT_EQ(d->defaultSuffix(), "png");
    d->reject();
  });
  chart->Save(u"");
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  QString name = dir.filePath("picture");
  WithNextDialog<QFileDialog>([name](QFileDialog* d) {
    d->selectFile(name);
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();  // as the Save button does
  });
  QTest::keyClick(chart.get(), Qt::Key_S, Qt::ControlModifier);
  // The name was chosen without an extension, so the default suffix has to supply ".png".
  EXPECT_EQ(QImage(name + ".png").size(), QSize(400, 300));
}

TEST_F(ZyChartCommands, CtrlDCopiesTheAnnotatedSample) {
  chart->SetAnnotate(true);
  QTest::mouseMove(chart.get(), PixelAt(0.5, 0.5));
  // The annotated sample is found during a paint, so the mouse move alone would not give one to
  // copy.
  Paint();
  ASSERT_TRUE(chart->Annotation().val);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(chart.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), chart->AnCopyText());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("sine\t"));
}

TEST_F(ZyChartCommands, FirstOfEquallyNearCurvesIsAnnotated) {
  // The twin has the same samples, so its distance to the mouse equals that of the sine and only
  // the order of adding can decide.
  AddCurve(Sine(1000), u"twin", clRed);
  chart->SetAnnotate(true);
  QTest::mouseMove(chart.get(), PixelAt(0.4, 0.9));
  Paint();
  ASSERT_TRUE(chart->Annotation().val);
  EXPECT_EQ(chart->Annotation().tags[atName], u"sine");
}

TEST_F(ZyChartCommands, FailingPaintShowsTheMessageAndRecovers) {
  // The exception must not leave the paint. The chart shows its text instead, which the test
  // detects by counting dark pixels in the top left 200 x 30.
  chart->SetOnDraw([](TObject*, TCanvas*) { throw NewError("overlay failed", "Draw"); });
  QImage broken = Paint();
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 200; ++x) dark += qGray(broken.pixel(x, y)) < 100;
  EXPECT_GT(dark, 20);  // the message at the top left
  chart->SetOnDraw(nullptr);
  chart->update();
  EXPECT_NE(Paint(), broken);
}

}  // namespace
}  // namespace zy::usertest
