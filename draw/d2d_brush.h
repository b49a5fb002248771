// Brushes: a solid colour, a bitmap, or a linear or radial gradient. Settings the platform brush
// can take over are applied to it at once; a new owner (gradient) re-creates it.
#pragma once

#include <memory>

#include "draw/d2d_fact.h"

namespace zy {

namespace pf {
struct Paint;
}
class TBitmap;
class TGradient;

class TBrush : public TD2DItem {
 public:
  ZY_CLASS(TBrush)
  // Solid brush, owned by any pool (the canvas passes itself).
  TBrush(TD2DPool* owner, const TColor& color);
  // Bitmap brush: the bitmap's pixels at their device-independent size, repeated by the
  // extend modes.
  explicit TBrush(TBitmap* owner);
  // Linear gradient brush from a to b.
  TBrush(TGradient* owner, TPoint a, TPoint b);
  // Radial gradient brush: centre, origin offset, radii.
  TBrush(TGradient* owner, TPoint centre, TPoint offset, TSizeF radius);
  ~TBrush() override;

  void Drop() override;
  const pf::Paint& I();
  bool HasI() const { return FI != nullptr; }
  TBrushType IntType() const { return FIntType; }

  fl32 Opacity() const { return FOpacity; }
  void SetOpacity(fl32 v);
  const TMtx32& Matrix() const { return FMatrix; }
  void SetMatrix(const TMtx32& v);
  TColor Color() const;
  void SetColor(const TColor& v);
  TExtendMode ExtendX() const;
  void SetExtendX(TExtendMode v);
  TExtendMode ExtendY() const;
  void SetExtendY(TExtendMode v);
  TBitmap* Bitmap() const;
  void SetBitmap(TBitmap* v);
  TInterpMode Interp() const;
  void SetInterp(TInterpMode v);
  TGradient* Gradient() const;
  void SetGradient(TGradient* v);
  TPoint PointA() const;
  void SetPointA(TPoint v);
  TPoint PointB() const;
  void SetPointB(TPoint v);
  TPoint Center() const;
  void SetCenter(TPoint v);
  TPoint Offset() const;
  void SetOffset(TPoint v);
  TSizeF Radius() const;
  void SetRadius(TSizeF v);

 private:
  TBrush(TD2DPool* owner, TBrushType kind);
  // Raises unless the brush is of one of the kinds in `kinds` (bit per kind).
  void ChkType(unsigned kinds, std::string_view what) const;
  QBrush MakeBrush();
  // Stores a gradient geometry value and re-applies it to a realised brush.
  template <class T>
  void ChangeShape(T& field, const T& v);

  fl32 FOpacity = 1;
  TMtx32 FMatrix = IdentityMtx;
  TColor FColor;
  TExtendMode FExtendX = emClamp, FExtendY = emClamp;
  TInterpMode FInterp = imLinear;
  TPoint FPointA, FPointB;
  TSizeF FRadius;
  TBrushType FIntType;
  std::unique_ptr<pf::Paint> FI;
};

}  // namespace zy
