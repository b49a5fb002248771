// Shared fixture of the real-valued curve tests: a chart whose views are exactly the data spans
// (no view extension), and a canvas to paint a curve into the plot rectangle (0, 0, 100, 100).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "chart/ch_base.h"
#include "chart/ch_curve.h"
#include "chart_test.h"

namespace zy::test {

class CurvePlot : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    chart = std::make_unique<TChBase>();
    chart->ViewExtX().SetRec({0, 1});
    chart->ViewExtY().SetRec({0, 1});
    canvas = std::make_unique<TCanvas>(&image);
    canvas->SetDPI(TPoint(96, 96));
  }
  void TearDown() override {
    chart->Clear(false);
    canvas.reset();
  }
  void Paint(TRealCurve* c, TRectF clip = TRectF(0, 0, 100, 100)) {
    canvas->Paint([&] { c->Paint(canvas.get(), clip); });
  }
  // The figures of the curve's shape as it stands.
  static std::string Figures(TRealCurve* c) {
    TFigureText t;
    c->Shape()->Simplify(soLines, t);
    return t.out.str();
  }

  QImage image{120, 120, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<TChBase> chart;
  std::unique_ptr<TCanvas> canvas;
};

}  // namespace zy::test
