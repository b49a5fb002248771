// Shared fixture of the zoom, input, overlay and export tests: a shown chart on the offscreen
// platform at 96 DPI, with access to the layout results the tests measure against.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "chart/ch_curve.h"
#include "chart/zy_chart.h"
#include "draw/d2d_brush.h"

namespace zy::usertest {

// Widgets need an application; the first call of the process makes it.
inline void EnsureWidgetApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_chart";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

// The chart with its layout and gesture state opened for measuring.
class TTestChart : public TZyChart {
 public:
  using TZyChart::AnRec;
  using TZyChart::cli;
  using TZyChart::LayoutAnnot;
  using TZyChart::TAnLayout;
  using TZyChart::ZoomKey;
};

// A sine of n samples, one period, amplitude 1.
inline RSig Sine(int n, Real periods = 1) {
  RSig s(n);
  for (int i = 0; i < n; ++i) s[i] = std::sin(2 * 3.141592653589793 * periods * i / (n - 1));
  return s;
}

class ChartFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWidgetApp();
    chart = std::make_unique<TTestChart>();
    chart->resize(400, 300);
    chart->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart.get()));
    chart->SetDPI(TPoint(96, 96));
    Paint();
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    chart.reset();
  }

  // Paints the window now (the layout is measured at a paint) and returns what it shows.
  QImage Paint() { return chart->grab().toImage(); }

  TRealCurve* AddCurve(RSig data, const std::u16string& name, TColor color = clBlue) {
    TRealCurve* c = NewCurve(data, name, color, {}, chart.get(), apBtm, apLft, TAnTags{atPriX, atPriY});
    Paint();
    return c;
  }

  // The widget pixel whose centre is nearest to the relative point r of the plot.
  QPoint PixelAt(Real rx, Real ry) const {
    const TRectF& c = chart->cli;
    return QPoint(int(std::floor(c.x0 + (c.x1 - c.x0) * rx)), int(std::floor(c.y1 - (c.y1 - c.y0) * ry)));
  }
  // The centre of a pixel in DIPs (96 DPI, so one pixel is one DIP).
  static TPoint Centre(QPoint p) { return TPoint(p.x() + 0.5f, p.y() + 0.5f); }

  void Drag(Qt::MouseButton b, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(chart.get(), b, mods, from);
    QTest::mouseMove(chart.get(), (from + to) / 2);
    QTest::mouseMove(chart.get(), to);
    QTest::mouseRelease(chart.get(), b, mods, to);
  }

  std::unique_ptr<TTestChart> chart;
};

}  // namespace zy::usertest
