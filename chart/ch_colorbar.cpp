/*
 * Lets the user drag the ends of a picture curve's colour range on its bar. As an event filter on
 * the chart it picks an end in Press, follows it in Move and lets go on release, with FEnd holding
 * the state in between. SetRange writes the curve and the right axis together, so both show one
 * range.
 */
#include "chart/ch_colorbar.h"

#include <QMouseEvent>

namespace zy {

TColorBar::TColorBar(TZyChart* chart, TPictureCurve* curve) : FChart(chart), FCurve(curve) {
  FChart->AxisRgt()->SetLocked(true);
  FCurve->SetBarOn(true);
  FChart->AxisRgt()->Span().SetRec(FCurve->Range());
  FChart->installEventFilter(this);
}

TColorBar::~TColorBar() { FChart->removeEventFilter(this); }

void TColorBar::SetRange(const Span& r) {
  if (!SpanOk(r) || SpanLen(r) < MinWidth) return;
  FCurve->SetRange(r);
  FChart->AxisRgt()->Span().SetRec(r);
}

bool TColorBar::Press(TPoint p) {
  const TRectF bar = FCurve->BarRect();
  if (!PointIn(bar, p)) return false;
  FFrom = Range();
  FFromY = p.y;
  FEnd = p.y < (bar.y0 + bar.y1) / 2 ? enHigh : enLow;
  return true;
}

void TColorBar::Move(TPoint p) {
  const TRectF bar = FCurve->BarRect();
  // At least 1 avoids a division by zero. A range 0..100 on a bar 200 high gives 0.5, so dragging
  // up by 20 adds 10.
  const Real perDip = SpanLen(FFrom) / Max<Real>(bar.y1 - bar.y0, 1);
  const Real d = (FFromY - p.y) * perDip;
  // Starts from the range at the press, so rounding does not pile up over many moves.
  Span r = FFrom;
  if (FEnd == enHigh) r.max = Max(FFrom.max + d, r.min + MinWidth);
  else r.min = Min(FFrom.min + d, r.max - MinWidth);
  if (r == Range()) return;
  SetRange(r);
  if (FOnRange) FOnRange(r);
}

bool TColorBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched != FChart) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      return m->button() == Qt::LeftButton && FEnd == enNone && Press(FChart->MsgPoint(m->position()));
    }
    case QEvent::MouseMove:
      if (FEnd == enNone) return false;
      Move(FChart->MsgPoint(static_cast<QMouseEvent*>(e)->position()));
      return true;
    case QEvent::MouseButtonRelease:
      if (FEnd == enNone || static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      FEnd = enNone;
      return true;
    default:
      return false;
  }
}

}  // namespace zy
