// Shared helpers of the chart tests.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "chart/ch_base.h"
#include "draw/draw_test.h"  // tears the drawing factory down before the application goes
#include "lib/zy_lib.h"

namespace zy::test {

// On the offscreen platform the application gets two screens side by side, a plain one (primary)
// and one at 144 DPI, so that a window can be moved between resolutions. Returns the platform's
// configuration file, which the application reads when it starts (empty on other platforms).
std::string UseTwoScreens();
inline constexpr int SecondScreenX = 2000;
inline constexpr fl32 SecondScreenDpi = 144;

// Charts are widgets: they need the one application of the process (offscreen platform).
inline void EnsureApp() {
  if (QCoreApplication::instance()) return;
  std::string screens = UseTwoScreens();
  static int argc = 1;
  static char name[] = "test_chart";
  static char* argv[] = {name, nullptr};
  // Destroyed when the tests are over: as a static it would go at exit after Qt's own statics
  // made later (the input devices of a shown window), which its destructor reaches for.
  struct TAppEnd : ::testing::Environment {
    QApplication* app;
    explicit TAppEnd(QApplication* a) : app(a) {}
    void TearDown() override { delete app; }
  };
  ::testing::AddGlobalTestEnvironment(new TAppEnd(new QApplication(argc, argv)));
  if (!screens.empty()) std::remove(screens.c_str());
}

// Base of fixtures holding widgets: the application exists before their members.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { EnsureApp(); }
};

// A curve of plain samples (X = index) that counts its measurements and paints.
class TTestCurve : public TCvCore {
 public:
  explicit TTestCurve(std::vector<Real> data, const std::u16string& name = u"c")
      : TCvCore(name), FData(std::move(data)) {}
  Span MeasureX(const Span&) override {
    ++MeasuresX;
    return {0, Real(FData.size()) - 1};
  }
  Span MeasureY(const Span& rel) override;
  void Paint(TCanvas*, const TRectF&) override { Painted.push_back(this); }

  std::vector<Real> FData;
  int MeasuresX = 0, MeasuresY = 0;
  // Paint order across all test curves and axes of a test.
  static std::vector<TChItem*> Painted;
};

// A chart whose metrics can be taken without a paint, and which counts its paints.
class TTestChart : public TChBase {
 public:
  TTestChart() { resize(400, 300); }
  // Zero and Gaps from the font, as the first paint would.
  void Measure() { MeasureFont(); }
  void DoPaint() override {
    ++Paints;
    TChBase::DoPaint();
  }
  void DrawContent() override {
    ++Draws;
    TChBase::DrawContent();
  }
  using TChBase::BeginRead;
  int Paints = 0, Draws = 0;
};

// Writes a geometry's figures as "M x,y L x,y … Z" (closed) or "… O" (open).
class TFigureText : public TGeomSink {
 public:
  std::ostringstream out;
  int figures = 0, points = 0;
  void SetFillMode(TFillMode) override {}
  void SetSegmentFlags(TSegFlag) override {}
  void BeginFigure(TPoint p, TFigBegin) override {
    out << "M" << p.x << "," << p.y;
    ++figures;
    ++points;
  }
  void AddLines(const TPoint* p, int n) override {
    for (int i = 0; i < n; ++i) out << " L" << p[i].x << "," << p[i].y;
    points += n;
  }
  void AddBeziers(const TB3Seg*, int) override { out << " C?"; }
  void EndFigure(TFigEnd e) override { out << (e == feClosed ? " Z " : " O "); }
  void Close() override {}
};

// Where pictures for a look go: $ZY_PICTURES when set, else the temporary folder.
std::string PictureDir();

}  // namespace zy::test
