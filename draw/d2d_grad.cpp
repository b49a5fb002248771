/*
 * Keeps a gradient's stops, gamma and extend mode, and turns them into Qt gradient stops on the
 * first call of I(). A setter that changes something calls Drop before it stores the value, which
 * releases the built stops so that the next I() makes them afresh.
 */
#include "draw/d2d_grad.h"

#include <algorithm>

#include "draw/d2d_target.h"
#include "platform/gui/pf_paint.h"

namespace zy {

TGradient::TGradient(TTarget* owner, const TGradList& gradList) : TD2DPool(owner), FGradList(gradList) {}

TGradient::~TGradient() { Clear(); }

void TGradient::Drop() {
  TD2DPool::Drop();
  FI.reset();
}

const pf::GradientStops& TGradient::I() {
  if (!FI) {
    auto g = std::make_unique<pf::GradientStops>();
    // Qt wants the stops in order inside 0..1; the platform of the layer sorts them itself.
    TGradList sorted = FGradList;
    // Stable, so two stops at the same level keep their given order and a hard colour edge isn't
    // reversed.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TGradStop& a, const TGradStop& b) { return a.level < b.level; });
    for (const TGradStop& s : sorted) g->stops.append({Clamp(s.level, 0.0f, 1.0f), QtColor(s.color)});
    g->extend = FExtend;
    FI = std::move(g);
  }
  return *FI;
}

void TGradient::SetGradList(const TGradList& v) {
  Drop();
  FGradList = v;
}

void TGradient::SetGamma(TGradGamma v) {
  if (v == FGamma) return;
  Drop();
  FGamma = v;
}

void TGradient::SetExtend(TExtendMode v) {
  if (v == FExtend) return;
  Drop();
  FExtend = v;
}

}  // namespace zy
