/*
 * Keeps a render target's settings apart from its platform surface, so that the surface can be
 * dropped and rebuilt. Settings such as the matrix are stored, marked in FWrite and passed on to a
 * live surface; a change of others, such as the window, drops it. I() builds the surface on first
 * use and puts the written settings back. Getters such as DrawAA cache what they read under
 * FKnown, which Drop clears. A pass runs from BeginDraw to EndDraw, and after a false result it
 * has to be drawn again.
 */
#include "draw/d2d_target.h"

#include "draw/d2d_bmp.h"
#include "lib/zy_com.h"
#include "platform/gui/pf_codec.h"
#include "platform/gui/pf_paint.h"

namespace zy {

namespace {

const char* const TargetKinds[] = {"ID2D1DCRenderTarget", "ID2D1HwndRenderTarget",
                                   "ID2D1BitmapRenderTarget", "ID2D1RenderTarget",
                                   "ID2D1RenderTarget"};

// One bit per target type, so that ChkType can test a whole set of types with one mask.
constexpr unsigned HDC = 1 << ttHDC, HWND = 1 << ttHWND, BMP = 1 << ttBMP;

// The largest bitmap side an off-screen target accepts: it bounds what one target can take from
// memory (1 GiB at 4 bytes per pixel), and sizes beyond it fail with an invalid-argument code.
constexpr si32 MaxImageSide = 16384;

}  // namespace

TTarget::TTarget(TTargetType kind, TD2DPool* owner) : TD2DPool(owner), FIType(kind) {}

TTarget::TTarget(TTargetType kind) : TTarget(kind, Factory()) {}

// The parent target is the owner here, and DefaultDPI and RealiseCompatible cast Owner() back to
// TTarget for ttBMP, so a target of that type needs a target as its owner.
TTarget::TTarget(TTarget* target) : TTarget(ttBMP, target) {}

TTarget::TTarget(TDxgiSurface surface) : TTarget(ttDXGI, Factory()) { FDxgi = surface; }

TTarget::TTarget(std::shared_ptr<pf::WicBitmap> wicBitmap) : TTarget(ttWIC, Factory()) {
  FWicBitmap = std::move(wicBitmap);
  // Points into the shared bitmap, which FWicBitmap keeps alive. A null bitmap leaves FWicImage
  // null, and Realise then fails with InvalidArg.
  if (FWicBitmap) FWicImage = &FWicBitmap->Image;
}

TTarget::TTarget(QImage* image) : TTarget(ttWIC, Factory()) { FWicImage = image; }

TTarget::~TTarget() {
  // Owned resources go while the surface still exists.
  Clear();
}

void TTarget::ChkType(unsigned kinds, std::string_view what) const {
  if (!(kinds & (1u << FIType))) KindError(this, FIType, TargetKinds, what);
}

// The pool's resources go before the surface they were made for. FWrite and the stored values
// stay, so the next I() restores them, while FKnown is cleared because its values were read from
// the old surface.
void TTarget::Drop() {
  if (!FI) return;
  TD2DPool::Drop();
  DropDC();
  FKnown = 0;
  FI.reset();
}

// ---------------------------------------------------------------------------------------------
// Realising

pf::Surface& TTarget::I() {
  if (!FI) Realise();
  return *FI;
}

TPoint TTarget::DefaultDPI() {
  switch (FIType) {
    case ttHWND: return Factory()->DPI();
    case ttBMP: return static_cast<TTarget*>(Owner())->DPI();
    default: return {96, 96};
  }
}

void TTarget::Realise() {
  // A zero resolution means that none was chosen; it is replaced by the default only after the
  // surface exists.
  TPoint dpi = Has(kDPI) && FDPI.x > 0 && FDPI.y > 0 ? FDPI : TPoint();
  switch (FIType) {
    case ttHWND:
      if (!(FWrite & kHwnd)) throw NewErrorFmt("%s has not been set", {"Hwnd"}, this, "GetInterface");
      if (!(FWrite & kPxSize)) throw NewErrorFmt("%s has not been set", {"PxSize"}, this, "GetInterface");
      // The window was set, but to null; a window that was never set gets the clearer message
      // above.
      if (!FHwnd) CheckHR(pf::rc::InvalidArg);
      FI = std::make_unique<pf::Surface>(FHwnd);
      CheckHR(FI->Resize(FPxSize.w, FPxSize.h));
      break;
    case ttBMP:
      RealiseCompatible(dpi);
      break;
    case ttWIC:
      if (!FWicImage) CheckHR(pf::rc::InvalidArg);
      // Only checks that the requested format and alpha mode have an image format, with unknown
      // alpha taken as premultiplied. The surface itself is built on the image as it is.
      if (pf::ImageFormat(FPixelFmt, FAlphaMod == amUnknown ? amPremultiplied : FAlphaMod) == QImage::Format_Invalid)
        CheckHR(pf::rc::PixelFormat);
      FI = std::make_unique<pf::Surface>(FWicImage);
      break;
    default:
      throw NewError("not implemented", "GetInterface", this);
  }
  if (dpi.x == 0) dpi = DefaultDPI();
  FI->SetDpi(dpi.x, dpi.y);
  ApplyWritten();
}

void TTarget::RealiseCompatible(TPoint dpi) {
  auto* parent = static_cast<TTarget*>(Owner());
  parent->I();
  TPixelFormat format = FAllowGDI ? pfB8G8R8A8_UNORM : FPixelFmt;
  // GDI compatibility forces the BGRA format, and straight alpha then becomes ignored alpha.
  TAlphaMode alpha = FAllowGDI && FAlphaMod == amStraight ? amIgnore : FAlphaMod;
  TSizeU size = FWrite & kPxSize ? FPxSize : TSizeU();
  if (!(FWrite & kPxSize)) {
    // Without a size of its own the bitmap covers the parent's area at this target's resolution.
    TSizeF di = parent->DiSize();
    TPoint own = dpi.x > 0 ? dpi : parent->DPI();
    // Saturated, so that an absurd area meets the side limit below instead of an overflow.
    size = {SatInt<si32>(CeilR(di.w * own.x / 96)), SatInt<si32>(CeilR(di.h * own.y / 96))};
  }
  if (size.w > MaxImageSide || size.h > MaxImageSide) CheckHR(pf::rc::InvalidArg);
  std::unique_ptr<pf::Surface> surface;
  CheckHR(pf::Surface::NewImage(size.w, size.h, pf::ImageFormat(format, alpha), surface));
  FI = std::move(surface);
}

// Settings that were never written keep the new surface's own defaults.
void TTarget::ApplyWritten() {
  if (FWrite & kDrawAA) FI->SetAntialias(FDrawAA == daPerPrimitive);
  if (FWrite & kTextAA) FI->SetTextAntialias(FTextAA);
  if (FWrite & kMatrix) FI->SetTransform(QtMatrix(FMatrix));
}

// ---------------------------------------------------------------------------------------------
// Passes

void TTarget::BeginDraw() {
  FTag1 = FTag2 = 0;
  I().SetTags(0, 0);
  CheckHR(FI->Begin());
}

void TTarget::Flush() {
  DropDC();
  CheckHR(I().Flush(FTag1, FTag2));
}

bool TTarget::EndDraw() {
  DropDC();
  pf::HRes hr = I().End(FTag1, FTag2);
  // The raster engine knows no occlusion.
  if (FIType == ttHWND) FWndState = wsNone;
  // The written settings survive this Drop, so the caller can simply start the pass again with
  // BeginDraw.
  if (hr == pf::rc::RecreateTarget) {
    Drop();
    return false;
  }
  CheckHR(hr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settings

TPixelFormat TTarget::PixelFmt() {
  int format, alpha;
  // The answer comes from the realised image, not from the requested FPixelFmt; a surface without
  // an image counts as premultiplied ARGB32.
  pf::FormatOfImage(I().Image() ? I().Image()->format() : QImage::Format_ARGB32_Premultiplied, format, alpha);
  return TPixelFormat(format);
}

TAlphaMode TTarget::AlphaMod() {
  int format, alpha;
  pf::FormatOfImage(I().Image() ? I().Image()->format() : QImage::Format_ARGB32_Premultiplied, format, alpha);
  return TAlphaMode(alpha);
}

TTargetUsage TTarget::Usage() const { return FAllowGDI ? TTargetUsage(FUsage | tuGdiCompatible) : FUsage; }

TPoint TTarget::DPI() {
  if (FKnown & kDPI) return FDPI;
  TPoint dpi(I().DpiX(), I().DpiY());
  // A resolution that differs from FDPI is a default and is not cached, so the next call asks the
  // surface again.
  if (dpi == FDPI) FKnown |= kDPI;
  return dpi;
}

void TTarget::SetDPI(TPoint v) {
  if (Has(kDPI) && v == FDPI) {
    FWrite |= kDPI;
    return;
  }
  // Zero in either direction means going back to the default resolution.
  if (v.x != 0 && v.y != 0)
    FKnown |= kDPI;
  else
    FKnown &= ~kDPI;
  FDPI = v;
  if (FI) {
    // A compatible target's resolution is fixed at creation.
    if (FIType == ttBMP) {
      Drop();
    } else {
      TPoint dpi = v.x != 0 && v.y != 0 ? v : DefaultDPI();
      FI->SetDpi(dpi.x, dpi.y);
    }
  }
  if (FIType == ttWIC && (FKnown & kDPI) && FWicImage) {
    if (FWicBitmap) {
      FWicBitmap->DpiX = v.x;
      FWicBitmap->DpiY = v.y;
    }
    // Qt stores dots per metre, and an inch is 0.0254 m: 96 DPI becomes 3780.
    FWicImage->setDotsPerMeterX(qRound(v.x / 0.0254));
    FWicImage->setDotsPerMeterY(qRound(v.y / 0.0254));
  }
  FWrite |= kDPI;
}

TDrawAAMode TTarget::DrawAA() {
  if (!Has(kDrawAA)) {
    FDrawAA = I().Antialias() ? daPerPrimitive : daAliased;
    FKnown |= kDrawAA;
  }
  return FDrawAA;
}

void TTarget::SetDrawAA(TDrawAAMode v) {
  FDrawAA = v;
  if (FI) FI->SetAntialias(v == daPerPrimitive);
  FWrite |= kDrawAA;
}

TTextAAMode TTarget::TextAA() {
  if (!Has(kTextAA)) {
    FTextAA = TTextAAMode(I().TextAntialias());
    FKnown |= kTextAA;
  }
  return FTextAA;
}

void TTarget::SetTextAA(TTextAAMode v) {
  FTextAA = v;
  if (FI) FI->SetTextAntialias(v);
  FWrite |= kTextAA;
}

TMtx32 TTarget::Matrix() {
  if (!Has(kMatrix)) {
    FMatrix = MtxOf(I().Transform());
    FKnown |= kMatrix;
  }
  return FMatrix;
}

void TTarget::SetMatrix(const TMtx32& v) {
  if (Has(kMatrix) && v == FMatrix) return;
  FMatrix = v;
  if (FI) FI->SetTransform(QtMatrix(v));
  FWrite |= kMatrix;
}

void TTarget::SetTag1(si64 v) {
  // Tags need a realised surface. BeginDraw resets both to zero, so set them after it.
  if (!FI) throw NewError("no interface", "SetTag1", this);
  FTag1 = v;
  FI->SetTags(FTag1, FTag2);
}

void TTarget::SetTag2(si64 v) {
  if (!FI) throw NewError("no interface", "SetTag2", this);
  FTag2 = v;
  FI->SetTags(FTag1, FTag2);
}

TSizeU TTarget::MaxBMP() {
  I();
  return {MaxImageSide, MaxImageSide};
}

TSizeU TTarget::PxSize() {
  ChkType(HDC | HWND | BMP, "change of size");
  if (!Has(kPxSize)) {
    QSize s = I().PixelSize();
    FPxSize = {s.width(), s.height()};
    FKnown |= kPxSize;
  }
  return FPxSize;
}

void TTarget::SetPxSize(TSizeU v) {
  ChkType(HDC | HWND | BMP, "change of size");
  if (!Has(kPxSize) || !(v == FPxSize)) {
    FPxSize = v;
    // A window surface is resized in place, whereas a compatible bitmap is dropped and made again
    // at the new size on next use.
    if (FI && FIType == ttHWND) CheckHR(FI->Resize(v.w, v.h));
    if (FIType == ttBMP) Drop();
  }
  FWrite |= kPxSize;
}

TSizeF TTarget::DiSize() {
  QSize s = I().PixelSize();
  // I() has to come first, because it ensures that FI exists here. 800 pixels at 192 DPI are 400
  // units.
  return {fl32(s.width() * 96 / FI->DpiX()), fl32(s.height() * 96 / FI->DpiY())};
}

TWindow TTarget::Hwnd() const {
  ChkType(HWND, "window association");
  return FHwnd;
}

void TTarget::SetHwnd(TWindow v) {
  ChkType(HWND, "window association");
  // Drops the surface bound to the old window before the new one is stored; setting the same
  // window again keeps it.
  ChangeAndDrop(FHwnd, v);
  FWrite |= kHwnd;
}

TPresentOpt TTarget::PresOpt() const {
  ChkType(HWND, "content presentation options");
  return FPresOpt;
}

void TTarget::SetPresOpt(TPresentOpt v) {
  ChkType(HWND, "content presentation options");
  ChangeAndDrop(FPresOpt, v);
}

TCompatOpt TTarget::CompOpt() const {
  ChkType(BMP, "compatible render target options");
  // AllowGDI overrides the stored option, which shows again once AllowGDI is off.
  return FAllowGDI ? coGdiCompatible : FCompOpt;
}

void TTarget::SetCompOpt(TCompatOpt v) {
  ChkType(BMP, "compatible render target options");
  ChangeAndDrop(FCompOpt, v);
}

QImage& TTarget::IntBitmap() {
  ChkType(BMP, "bitmap association");
  return *I().Image();
}

TBitmap* TTarget::Bitmap() {
  ChkType(BMP, "bitmap association");
  if (!FBitmap) FBitmap = new TBitmap(this);
  return FBitmap;
}

TPoint TTarget::ScreenDPI() const {
  ChkType(HWND, "window association");
  if (!FHwnd) return Factory()->DPI();
  // A widget reports the metrics of the screen its window is on.
  qreal ratio = FHwnd->devicePixelRatioF();
  // Scales logical to device pixels: 96 DPI at a ratio of 2 gives 192.
  return {fl32(FHwnd->logicalDpiX() * ratio), fl32(FHwnd->logicalDpiY() * ratio)};
}

// ---------------------------------------------------------------------------------------------
// Device contexts

THandle TTarget::DC() {
  I();
  CheckHR(pf::rc::NoInterface);
  return 0;
}

void TTarget::DropDC(const TRectU*) {}

void TTarget::BindDC(THandle, const TRectU* subRect) {
  ChkType(HDC, "BindDC");
  // Without a sub-rectangle the pixel size must have been set beforehand.
  if (!subRect && !(FWrite & kPxSize)) throw NewErrorFmt("%s has not been set", {"PxSize"}, this, "BindDC");
  I();
}

}  // namespace zy
