/*
 * Keeps the stroke settings and builds the platform style from them on the first call of I(). Drop
 * discards just the built style, never the settings, so a new dash list takes effect at the next
 * I().
 */
#include "draw/d2d_stroke.h"

#include "platform/gui/pf_paint.h"

namespace zy {

TStroke::TStroke() : TD2DItem(Factory()) {}

TStroke::~TStroke() = default;

void TStroke::Drop() {
  FI.reset();
  TD2DItem::Drop();
}

const pf::StrokeStyle& TStroke::I() {
  if (!FI) {
    auto s = std::make_unique<pf::StrokeStyle>();
    s->startCap = FStartCap;
    s->endCap = FEndCap;
    s->dashCap = FDashCap;
    s->lineJoin = FLineJoin;
    s->miterLimit = FMiterLim;
    s->dashStyle = FDashStyl;
    s->dashOffset = FDashOff;
    // The list counts only for a custom style.
    if (FDashStyl == dsCustom) s->dashes = FDashes;
    FI = std::move(s);
  }
  return *FI;
}

TDashList TStroke::Dashes() {
  if (FDashStyl == dsCustom) return FDashes;
  return I().Pattern();
}

void TStroke::SetDashes(const TDashList& v) {
  Drop();
  FDashes = v;
}

}  // namespace zy
