// The level scale of a picture curve: its range on the chart's right axis, beside the colour
// strip the curve paints, and a vertical drag on the strip that moves the nearer end of the range.
#pragma once

#include <QObject>
#include <functional>

#include "chart/ch_picture.h"
#include "chart/zy_chart.h"

namespace zy {

class TColorBar : public QObject {
 public:
  // Both must outlive the bar. Locks the right axis and turns the curve's strip on.
  TColorBar(TZyChart* chart, TPictureCurve* curve);
  ~TColorBar() override;

  // The curve's range and the axis' span; ranges narrower than MinWidth or improper are ignored.
  void SetRange(const Span& r);
  Span Range() const { return FCurve->Range(); }
  // A drag changed the range.
  void SetOnRange(std::function<void(const Span&)> f) { FOnRange = std::move(f); }

  static constexpr Real MinWidth = 1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool Press(TPoint p);
  void Move(TPoint p);

  TZyChart* FChart;
  TPictureCurve* FCurve;
  std::function<void(const Span&)> FOnRange;
  // The drag: where it began, the range then and which end moves (none: no drag).
  enum TEnd { enNone, enLow, enHigh };
  TEnd FEnd = enNone;
  fl32 FFromY = 0;
  Span FFrom;
};

}  // namespace zy
