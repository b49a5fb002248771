/*
 * Builds the Qt paint of a solid, bitmap or gradient brush on the first call of I() and keeps it
 * in step with later changes. Setters store the value first and then patch or rebuild the paint if
 * there is one; otherwise the next I() picks the value up. The kind is fixed at construction, and
 * accessors that suit only some kinds check it through ChkType. For bitmap and gradient brushes
 * the owner is also the source of the picture, so changing the source means changing the owner.
 */
#include "draw/d2d_brush.h"

#include "draw/d2d_bmp.h"
#include "draw/d2d_grad.h"
#include "platform/gui/pf_paint.h"

namespace zy {

namespace {

// KindError receives this table together with FIntType, so the entries must stay in the order of
// the TBrushType values.
const char* const BrushKinds[] = {"ID2D1SolidColorBrush", "ID2D1BitmapBrush",
                                  "ID2D1LinearGradientBrush", "ID2D1RadialGradientBrush"};

// One bit per kind lets a single check accept several, as kGradient does for linear and radial.
constexpr unsigned kSolid = 1 << btSolid, kBitmap = 1 << btBitmap, kLinear = 1 << btLinear,
                   kRadial = 1 << btRadial, kGradient = kLinear | kRadial;

}  // namespace

TBrush::TBrush(TD2DPool* owner, TBrushType kind) : TD2DItem(owner), FIntType(kind) {}

TBrush::TBrush(TD2DPool* owner, const TColor& color) : TBrush(owner, btSolid) { FColor = color; }

TBrush::TBrush(TBitmap* owner) : TBrush(owner, btBitmap) {}

TBrush::TBrush(TGradient* owner, TPoint a, TPoint b) : TBrush(owner, btLinear) {
  FPointA = a;
  FPointB = b;
}

// Shares its fields with the linear kind: FPointA holds the centre here and the start point there,
// FPointB the origin offset or the end point. The kind checks in the accessors keep the two
// meanings apart.
TBrush::TBrush(TGradient* owner, TPoint centre, TPoint offset, TSizeF radius) : TBrush(owner, btRadial) {
  FPointA = centre;
  FPointB = offset;
  FRadius = radius;
}

TBrush::~TBrush() = default;

// Discards only the paint. The settings stay, so the next I() builds the same brush again.
void TBrush::Drop() {
  FI.reset();
  TD2DItem::Drop();
}

// Asking a linear brush for its centre tests kRadial against the bit of btLinear; no bit is
// shared, so KindError is called.
void TBrush::ChkType(unsigned kinds, std::string_view what) const {
  if (!(kinds & (1u << FIntType))) KindError(this, FIntType, BrushKinds, what);
}

QBrush TBrush::MakeBrush() {
  switch (FIntType) {
    case btLinear:
      return pf::LinearBrush(Gradient()->I(), QtPoint(FPointA), QtPoint(FPointB), QtMatrix(FMatrix));
    case btRadial:
      return pf::RadialBrush(Gradient()->I(), QtPoint(FPointA), QtPoint(FPointB), FRadius.w, FRadius.h,
                             QtMatrix(FMatrix));
    case btBitmap: {
      TBitmap* bmp = Bitmap();
      TPoint dpi = bmp->DPI();
      // Qt applies the left factor first: pixels are scaled to device-independent units, then the
      // brush matrix acts. At 192 DPI the scale is 0.5, so 300 pixels span 150 units.
      return pf::TextureBrush(bmp->I(), FExtendX, FExtendY,
                              QTransform::fromScale(96 / dpi.x, 96 / dpi.y) * QtMatrix(FMatrix));
    }
    default: {
      QBrush brush(QtColor(FColor));
      brush.setTransform(QtMatrix(FMatrix));
      return brush;
    }
  }
}

const pf::Paint& TBrush::I() {
  if (!FI) {
    // Built in a local first: if MakeBrush throws, for instance because the bitmap cannot be
    // realised, FI stays empty and a later call tries again.
    auto paint = std::make_unique<pf::Paint>();
    paint->brush = MakeBrush();
    paint->opacity = FOpacity;
    FI = std::move(paint);
  }
  return *FI;
}

void TBrush::SetOpacity(fl32 v) {
  if (v == FOpacity) return;
  FOpacity = v;
  // Opacity is kept beside the brush in the paint, so no rebuild is needed.
  if (FI) FI->opacity = v;
}

void TBrush::SetMatrix(const TMtx32& v) { ChangeShape(FMatrix, v); }

// The field must be written before MakeBrush runs, because that reads the fields and not the
// argument. An equal value returns early and spares the rebuild.
template <class T>
void TBrush::ChangeShape(T& field, const T& v) {
  if (field == v) return;
  field = v;
  if (FI) FI->brush = MakeBrush();
}

TColor TBrush::Color() const {
  ChkType(kSolid, "color association");
  return FColor;
}

void TBrush::SetColor(const TColor& v) {
  ChkType(kSolid, "color association");
  if (v == FColor) return;
  FColor = v;
  // setColor keeps the transform that MakeBrush set, so the colour can change in place.
  if (FI) FI->brush.setColor(QtColor(v));
}

TExtendMode TBrush::ExtendX() const {
  ChkType(kBitmap, "extend mode");
  return FExtendX;
}

void TBrush::SetExtendX(TExtendMode v) {
  ChkType(kBitmap, "extend mode");
  ChangeShape(FExtendX, v);
}

TExtendMode TBrush::ExtendY() const {
  ChkType(kBitmap, "extend mode");
  return FExtendY;
}

void TBrush::SetExtendY(TExtendMode v) {
  ChkType(kBitmap, "extend mode");
  ChangeShape(FExtendY, v);
}

TBitmap* TBrush::Bitmap() const {
  ChkType(kBitmap, "bitmap association");
  // The cast relies on the check above: brushes of this kind get their owner only as a TBitmap,
  // from the constructor or SetBitmap.
  return static_cast<TBitmap*>(Owner());
}

// Bitmap() also checks the kind. The owner must change before MakeBrush, which reads the bitmap
// through it; a realised brush thus realises the new bitmap at once.
void TBrush::SetBitmap(TBitmap* v) {
  if (v == Bitmap()) return;
  SetOwner(v);
  if (FI) FI->brush = MakeBrush();
}

TInterpMode TBrush::Interp() const {
  ChkType(kBitmap, "interpolation mode");
  return FInterp;
}

void TBrush::SetInterp(TInterpMode v) {
  ChkType(kBitmap, "interpolation mode");
  ChangeShape(FInterp, v);
}

TGradient* TBrush::Gradient() const {
  ChkType(kGradient, "gradient association");
  return static_cast<TGradient*>(Owner());
}

// Unlike SetBitmap, this discards the paint before the owner changes and leaves the rebuild to the
// next I(), so the new gradient is not realised here.
void TBrush::SetGradient(TGradient* v) {
  if (v == Gradient()) return;
  Drop();
  SetOwner(v);
}

TPoint TBrush::PointA() const {
  ChkType(kLinear, "gradient start/end points");
  return FPointA;
}

void TBrush::SetPointA(TPoint v) {
  ChkType(kLinear, "gradient start/end points");
  ChangeShape(FPointA, v);
}

TPoint TBrush::PointB() const {
  ChkType(kLinear, "gradient start/end points");
  return FPointB;
}

void TBrush::SetPointB(TPoint v) {
  ChkType(kLinear, "gradient start/end points");
  ChangeShape(FPointB, v);
}

TPoint TBrush::Center() const {
  ChkType(kRadial, "gradient center point");
  return FPointA;
}

void TBrush::SetCenter(TPoint v) {
  ChkType(kRadial, "gradient center point");
  ChangeShape(FPointA, v);
}

TPoint TBrush::Offset() const {
  ChkType(kRadial, "gradient origin offset");
  return FPointB;
}

// The offset is stored apart from the centre, so SetCenter leaves it unchanged.
void TBrush::SetOffset(TPoint v) {
  ChkType(kRadial, "gradient origin offset");
  ChangeShape(FPointB, v);
}

TSizeF TBrush::Radius() const {
  ChkType(kRadial, "gradient radius");
  return FRadius;
}

void TBrush::SetRadius(TSizeF v) {
  ChkType(kRadial, "gradient radius");
  ChangeShape(FRadius, v);
}

}  // namespace zy
