// Stroke styles: caps, joins, dashes and width of drawn lines. Device-independent, owned by the
// factory; the width is not part of the platform style but passed with every drawing call.
#pragma once

#include <memory>

#include "draw/d2d_fact.h"

namespace zy {

namespace pf {
struct StrokeStyle;
}

class TStroke : public TD2DItem {
 public:
  ZY_CLASS(TStroke)
  TStroke();
  ~TStroke() override;

  void Drop() override;
  // The platform style, made from the settings when needed.
  const pf::StrokeStyle& I();
  bool HasI() const { return FI != nullptr; }

  TCapStyle StartCap() const { return FStartCap; }
  void SetStartCap(TCapStyle v) { Change(FStartCap, v); }
  TCapStyle EndCap() const { return FEndCap; }
  void SetEndCap(TCapStyle v) { Change(FEndCap, v); }
  TCapStyle DashCap() const { return FDashCap; }
  void SetDashCap(TCapStyle v) { Change(FDashCap, v); }
  TLineJoin LineJoin() const { return FLineJoin; }
  void SetLineJoin(TLineJoin v) { Change(FLineJoin, v); }
  fl32 MiterLim() const { return FMiterLim; }
  void SetMiterLim(fl32 v) { Change(FMiterLim, v); }
  TDashStyle DashStyl() const { return FDashStyl; }
  void SetDashStyl(TDashStyle v) { Change(FDashStyl, v); }
  fl32 DashOff() const { return FDashOff; }
  void SetDashOff(fl32 v) { Change(FDashOff, v); }
  // The custom list for dsCustom, else the pattern of the realised style.
  TDashList Dashes();
  void SetDashes(const TDashList& v);
  fl32 Width() const { return FWidth; }
  void SetWidth(fl32 v) { FWidth = v; }

 private:
  template <class T>
  void Change(T& field, T v) {
    if (field == v) return;
    Drop();
    field = v;
  }

  TCapStyle FStartCap = csFlat, FEndCap = csFlat, FDashCap = csFlat;
  TLineJoin FLineJoin = ljMiter;
  fl32 FMiterLim = 1;
  TDashStyle FDashStyl = dsSolid;
  fl32 FDashOff = 0;
  TDashList FDashes;
  fl32 FWidth = 1;
  std::unique_ptr<pf::StrokeStyle> FI;
};

}  // namespace zy
