// Gradient stop collections: owned by a render target, they own the brushes made from them.
#pragma once

#include <memory>

#include "draw/d2d_fact.h"

namespace zy {

namespace pf {
struct GradientStops;
}
class TTarget;

class TGradient : public TD2DPool {
 public:
  ZY_CLASS(TGradient)
  TGradient(TTarget* owner, const TGradList& gradList);
  ~TGradient() override;

  // Drops the brushes made from it first.
  void Drop() override;
  const pf::GradientStops& I();
  bool HasI() const { return FI != nullptr; }

  const TGradList& GradList() const { return FGradList; }
  void SetGradList(const TGradList& v);
  TGradGamma Gamma() const { return FGamma; }
  void SetGamma(TGradGamma v);
  TExtendMode Extend() const { return FExtend; }
  void SetExtend(TExtendMode v);

 private:
  TGradList FGradList;
  TGradGamma FGamma = gg22;
  TExtendMode FExtend = emClamp;
  std::unique_ptr<pf::GradientStops> FI;
};

}  // namespace zy
