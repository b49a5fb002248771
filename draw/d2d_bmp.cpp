/*
 * Serves bitmaps that read their pixels on first use from the source given to the constructor.
 * Size, format, resolution and pixel access go through Realised(), which fills FI by way of
 * Realise() when it is empty; Drop() empties it, and the next request reads the source again. The
 * Copy overloads write into the realised pixels after checking the rectangles against both images.
 * WICBmp() goes the other way and hands the bitmap out as an imaging bitmap.
 */
#include "draw/d2d_bmp.h"

#include <QPainter>
#include <cstring>

#include "lib/zy_com.h"
#include "platform/gui/pf_paint.h"

namespace zy {

namespace {

constexpr TPoint kDefaultDpi{96, 96};

// Both axes must be positive, otherwise the pair is replaced as a whole: (0, 0) becomes (96, 96),
// and so does (120, 0).
TPoint DpiOr96(TPoint dpi) { return dpi.x > 0 && dpi.y > 0 ? dpi : kDefaultDpi; }

// Whether the rectangle lies inside a w x h image.
bool Inside(const TRectU& r, int w, int h) {
  // The right and bottom edges are exclusive, so x1 may equal w, and empty rectangles pass. With w
  // = 10, columns 0 to 10 fit and 4 to 11 do not.
  return 0 <= r.x0 && r.x0 <= r.x1 && r.x1 <= w && 0 <= r.y0 && r.y0 <= r.y1 && r.y1 <= h;
}

// The imaging format of a drawing-layer format, or none.
const TGUID* WICFormatOf(TPixelFormat pixf, TAlphaMode alpha) {
  if (pixf == pfA8_UNORM) return &GUID_WICPixelFormat8bppAlpha;
  if (pixf != pfB8G8R8A8_UNORM) return nullptr;
  // An alpha mode other than straight or ignore, amUnknown included, counts as premultiplied.
  switch (alpha) {
    case amStraight: return &GUID_WICPixelFormat32bppBGRA;
    case amIgnore: return &GUID_WICPixelFormat32bppBGR;
    default: return &GUID_WICPixelFormat32bppPBGRA;
  }
}

// A copy of h rows of w pixels of the format from memory, checked against its length.
QImage ImageFromBytes(const void* bytes, std::size_t length, TSizeU size, si32 stride, QImage::Format format) {
  if (format == QImage::Format_Invalid) CheckHR(pf::rc::PixelFormat);
  // Rounds up to whole bytes: 3 pixels of 32 bits need (96 + 7) / 8 = 12. Max keeps a negative
  // width from becoming a huge unsigned number before the check below rejects it.
  std::size_t rowBytes = (static_cast<std::size_t>(QImage::toPixelFormat(format).bitsPerPixel()) * Max(size.w, 0) + 7) / 8;
  // The last row needs no padding after it: 3 x 2 pixels of 32 bits with a stride of 16 need 16 +
  // 12 = 28 bytes, not 32. The size is tested first, so size.h - 1 is not negative when it is
  // converted.
  if (size.w <= 0 || size.h <= 0 || stride < 0 || static_cast<std::size_t>(stride) < rowBytes ||
      length < static_cast<std::size_t>(stride) * (size.h - 1) + rowBytes)
    CheckHR(pf::rc::InvalidArg);
  QImage img(size.w, size.h, format);
  if (img.isNull()) CheckHR(pf::rc::OutOfMemory);
  // Copied row by row because the image's own line length can differ from the caller's stride.
  for (int y = 0; y < size.h; ++y)
    std::memcpy(img.scanLine(y), static_cast<const ui08*>(bytes) + static_cast<std::size_t>(stride) * y, rowBytes);
  return img;
}

}  // namespace

TBitmap::TBitmap(TTarget* owner, TBitmapType kind) : TD2DPool(owner), FIType(kind) {}
TBitmap::TBitmap(TTarget* owner, TBmpProc getBMP) : TBitmap(owner, btD2DBmp) { FGetBMP = std::move(getBMP); }
TBitmap::TBitmap(TTarget* owner, IWICBitmap wicBmp) : TBitmap(owner, btWICBmp) { FWICBmp = std::move(wicBmp); }
// Keeps a plain pointer without owning it. The other bitmap must still exist whenever this one is
// realised, also after a drop.
TBitmap::TBitmap(TTarget* owner, TBitmap* shrD2D) : TBitmap(owner, btShrD2D) { FShrD2D = shrD2D; }
TBitmap::TBitmap(TTarget* owner, IWICBitmapLock shrWIC) : TBitmap(owner, btShrWIC) { FLock = std::move(shrWIC); }
// The surface is not stored: construction succeeds, and the first request for pixels raises the
// error in Realise.
TBitmap::TBitmap(TTarget* owner, TDxgiSurface) : TBitmap(owner, btShrDXG) {}
TBitmap::TBitmap(TTarget* owner) : TBitmap(owner, btTarget) {}

TBitmap::~TBitmap() { Clear(); }

// A bitmap brush realises its bitmap while building its own paint, so an unrealised bitmap returns
// early. Otherwise the base class's drop runs while the pixels still exist, and they go last.
void TBitmap::Drop() {
  if (!FI) return;
  TD2DPool::Drop();
  FI.reset();
}

// Clears the outputs first, so whatever the callback leaves alone reads as zero or unknown.
// Without a callback the result is empty, which Realise turns into an error.
Bytes TBitmap::CallGetBMP(TSizeU& size, si32& stride, TPixelFormat& pixf, TAlphaMode& alpha, TPoint& dpi) {
  size = TSizeU();
  stride = 0;
  pixf = pfUnknown;
  alpha = amUnknown;
  dpi = TPoint();
  return FGetBMP ? FGetBMP(size, stride, pixf, alpha, dpi) : Bytes();
}

void TBitmap::Realise(TPixels& p) {
  switch (FIType) {
    case btD2DBmp: {
      TSizeU size;
      si32 stride;
      TPixelFormat pixf;
      TAlphaMode alpha;
      TPoint dpi;
      Bytes bytes = CallGetBMP(size, stride, pixf, alpha, dpi);
      if (bytes.empty()) throw NewError("range check error", "GetInterface", this);
      p.Own = ImageFromBytes(bytes.data(), bytes.size(), size, stride, pf::ImageFormat(pixf, alpha));
      p.Dpi = DpiOr96(dpi);
      break;
    }
    case btWICBmp:
      if (!FWICBmp) CheckHR(pf::rc::InvalidArg);
      p.Own = FWICBmp->Image;
      p.Dpi = TPoint(static_cast<fl32>(FWICBmp->DpiX), static_cast<fl32>(FWICBmp->DpiY));
      break;
    case btShrD2D:
      // Realises the other bitmap if needed. QImage shares its data until a write, so a later Copy
      // into this bitmap leaves the other's pixels as they were.
      p.Own = FShrD2D->I();
      p.Dpi = FShrD2D->DPI();
      break;
    case btShrWIC: {
      if (!FLock.Data) CheckHR(pf::rc::InvalidArg);
      QImage::Format f = QtFormatOf(FLock.Pixf);
      if (f == QImage::Format_Invalid) CheckHR(pf::rc::PixelFormat);
      // Shares the locked pixels, which the lock keeps alive.
      p.Own = QImage(FLock.Data, FLock.Size.w, FLock.Size.h, FLock.Stride, f);
      p.Dpi = kDefaultDpi;
      break;
    }
    case btTarget:
      // Points at the target's image instead of copying it: a Copy into this bitmap writes
      // straight into the target. The image must stay at this address until the next drop.
      p.View = &Target()->IntBitmap();
      p.Dpi = Target()->DPI();
      break;
    default:
      CheckHR(pf::rc::NotImpl);  // no DXGI surfaces here
  }
}

// FI is set only after Realise has succeeded. If it throws, the bitmap stays unrealised and the
// next call tries again.
TBitmap::TPixels& TBitmap::Realised() {
  if (!FI) {
    auto p = std::make_unique<TPixels>();
    Realise(*p);
    FI = std::move(p);
  }
  return *FI;
}

const QImage& TBitmap::I() { return Realised().Image(); }

TPixelFormat TBitmap::PixelFmt() {
  int pixf = 0, alpha = 0;
  pf::FormatOfImage(I().format(), pixf, alpha);
  return static_cast<TPixelFormat>(pixf);
}

TAlphaMode TBitmap::AlphaMod() {
  int pixf = 0, alpha = 0;
  pf::FormatOfImage(I().format(), pixf, alpha);
  return static_cast<TAlphaMode>(alpha);
}

TSizeU TBitmap::PxSize() { return TSizeU(I().width(), I().height()); }

TPoint TBitmap::DPI() { return Realised().Dpi; }

// Size in units of 1/96 inch: 300 pixels at 192 DPI give 300 * 96 / 192 = 150.
TSizeF TBitmap::DiSize() {
  TSizeU px = PxSize();
  TPoint dpi = DPI();
  return TSizeF(px.w * 96.0f / dpi.x, px.h * 96.0f / dpi.y);
}

IWICBitmap TBitmap::WICBmp() {
  if (FIType == btWICBmp) return FWICBmp;
  IWICBitmap bmp;
  TPoint dpi;
  if (FIType == btD2DBmp) {
    TSizeU size;
    si32 stride;
    TPixelFormat pixf;
    TAlphaMode alpha;
    // Asks the callback again instead of reading the realised pixels, so the resolution needs the
    // same fallback to 96 as in Realise.
    Bytes bytes = CallGetBMP(size, stride, pixf, alpha, dpi);
    dpi = DpiOr96(dpi);
    const TGUID* format = WICFormatOf(pixf, alpha);
    if (!format) return nullptr;
    CheckHR(WICFactory().CreateBitmapFromMemory(size.w, size.h, *format, static_cast<ui32>(stride),
                                                static_cast<ui32>(Min<std::size_t>(bytes.size(), 0xFFFFFFFF)),
                                                bytes.data(), bmp));
  } else if (FIType == btShrWIC) {
    dpi = DPI();
    CheckHR(WICFactory().CreateBitmapFromMemory(FLock.Size.w, FLock.Size.h, FLock.Pixf, FLock.Stride,
                                                FLock.Stride * FLock.Size.h, FLock.Data, bmp));
  } else {
    const TGUID* format = WICFormatOf(PixelFmt(), AlphaMod());
    if (!format) return nullptr;
    // The bitmap drawn once into a new imaging bitmap of its size: a copy in that format.
    CheckHR(WICFactory().CreateBitmap(PxSize().w, PxSize().h, *format, bcOnDemand, bmp));
    CheckHR(pf::Convert(I(), bmp->Image.format(), pf::Dither::None, bmp->Image));
    dpi = DPI();
  }
  bmp->DpiX = dpi.x;
  bmp->DpiY = dpi.y;
  return bmp;
}

void TBitmap::CopyImage(const QImage& src, const TRectU* srcRect, const TPoinU* dstPos) {
  TRectU r = srcRect ? *srcRect : TRectU(0, 0, src.width(), src.height());
  TPoinU at = dstPos ? *dstPos : TPoinU();
  QImage& dst = Realised().Image();
  // The part keeps its size, without scaling: source (2, 3)-(6, 8) placed at (10, 10) covers (10,
  // 10)-(14, 15), which must fit completely; nothing is clipped.
  TRectU target(at.x, at.y, at.x + (r.x1 - r.x0), at.y + (r.y1 - r.y0));
  if (!Inside(r, src.width(), src.height()) || !Inside(target, dst.width(), dst.height()))
    CheckHR(pf::rc::InvalidArg);
  QPainter p(&dst);
  // Replaces the destination pixels, alpha included. The painter's default mode would blend
  // translucent pixels with what was there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(at.x, at.y), src, QRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
}

void TBitmap::Copy(TBitmap* src, const TRectU* srcRect, const TPoinU* dstPos) {
  // A copy of the source, so that copying a bitmap onto itself reads what was there before.
  QImage pixels = src->I().copy();
  CopyImage(pixels, srcRect, dstPos);
}

void TBitmap::Copy(TTarget* src, const TRectU* srcRect, const TPoinU* dstPos) {
  const QImage* pixels = src->I().Image();
  if (!pixels) CheckHR(pf::rc::NotImpl);  // a window's pixels cannot be read back
  // Copied first because this bitmap may be a view of the same target's pixels.
  CopyImage(pixels->copy(), srcRect, dstPos);
}

// The rows must already be in this bitmap's pixel format, as the bytes are copied without
// conversion. The length of src is unknown here, so the caller must supply enough rows for the
// rectangle.
void TBitmap::Copy(const void* src, ui32 srcPitch, const TRectU* dstRect) {
  QImage& dst = Realised().Image();
  TRectU r = dstRect ? *dstRect : TRectU(0, 0, dst.width(), dst.height());
  if (!src || !Inside(r, dst.width(), dst.height())) CheckHR(pf::rc::InvalidArg);
  std::size_t pixelBytes = dst.depth() / 8;
  // For columns 10 to 20 at 4 bytes per pixel a row has 40 bytes, written from byte 40 of the line
  // on; a pitch below 40 is rejected. The first source row goes to r.y0, not to row 0.
  std::size_t rowBytes = pixelBytes * (r.x1 - r.x0);
  if (srcPitch < rowBytes) CheckHR(pf::rc::InvalidArg);
  for (int y = r.y0; y < r.y1; ++y)
    std::memcpy(dst.scanLine(y) + pixelBytes * r.x0, static_cast<const ui08*>(src) + std::size_t{srcPitch} * (y - r.y0),
                rowBytes);
}

}  // namespace zy
