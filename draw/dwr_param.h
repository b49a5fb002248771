// Text rendering parameters of a render target: gamma, contrast, ClearType level, pixel geometry
// and rendering mode. Owned by the target; made from the settings when the canvas draws text.
// The raster engine renders text with its own settings, so the parameters change nothing in the
// pixels here; they are kept so that what the caller set can be read back.
#pragma once

#include <memory>

#include "draw/d2d_font.h"
#include "draw/d2d_target.h"

namespace zy {

class TDWRParam : public TD2DItem {
 public:
  ZY_CLASS(TDWRParam)

  // The settings the platform reports for the monitor (none: the default ones).
  TDWRParam(TTarget* target, THandle monitor = 0);
  ~TDWRParam() override;

  void Drop() override;
  // When dirty: realises the parameters and hands them to the owner target.
  void Apply();
  bool Dirty() const { return FDirty; }
  bool HasI() const { return FI != nullptr; }
  TTarget* Target() const { return static_cast<TTarget*>(Owner()); }

  fl32 CTLevel() const { return FCTLevel; }
  void SetCTLevel(fl32 v) { Change(FCTLevel, v); }
  fl32 Contrast() const { return FContrast; }
  void SetContrast(fl32 v) { Change(FContrast, v); }
  fl32 Gamma() const { return FGamma; }
  void SetGamma(fl32 v) { Change(FGamma, v); }
  TPixelGeom PixGeom() const { return FPixGeom; }
  void SetPixGeom(TPixelGeom v) { Change(FPixGeom, v); }
  TRendMode RendMode() const { return FRendMode; }
  void SetRendMode(TRendMode v) { Change(FRendMode, v); }

 private:
  struct TParams {
    fl32 Gamma, Contrast, CTLevel;
    TPixelGeom PixGeom;
    TRendMode RendMode;
  };
  template <class T>
  void Change(T& field, T v) {
    if (field == v) return;
    Drop();
    field = v;
    FDirty = true;
  }

  std::unique_ptr<TParams> FI;
  bool FDirty = false;
  fl32 FCTLevel, FContrast, FGamma;
  TPixelGeom FPixGeom;
  TRendMode FRendMode;
};

}  // namespace zy
