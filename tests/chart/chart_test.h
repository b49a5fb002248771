// Shared helpers of the chart tests.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <string>

#include "chart/ch_base.h"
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
  // Never destroyed: at exit Qt's own statics made after it (the input devices of a shown window)
  // are gone before it would be, and its destructor would reach for them.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  if (!screens.empty()) std::remove(screens.c_str());
}

// Base of fixtures holding widgets: the application exists before their members.
class AppTest : public ::testing::Test {
 protected:
  AppTest() { EnsureApp(); }
};

// The message of the exception f raises, or "(no error)".
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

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

// Where pictures for a look go: $ZY_PICTURES when set, else the temporary folder.
std::string PictureDir();

}  // namespace zy::test
