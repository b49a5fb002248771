// Bitmaps of the drawing layer: pixels a render target can draw, made from a callback's bytes,
// an imaging bitmap, another bitmap, an imaging bitmap lock or a compatible target's own pixels.
// Owned by a render target; realised lazily and again after every drop.
#pragma once

#include <functional>
#include <memory>

#include "draw/d2d_target.h"
#include "draw/wic_bmp.h"

namespace zy {

// Supplies pixels: fills the size, the bytes per row, the pixel format, the alpha mode and the
// resolution (all zero before the call) and returns the bytes.
using TBmpProc = std::function<Bytes(TSizeU& size, si32& stride, TPixelFormat& pixFormat,
                                     TAlphaMode& alphaMod, TPoint& dpi)>;

class TBitmap : public TD2DPool {
 public:
  ZY_CLASS(TBitmap)

  TBitmap(TTarget* owner, TBmpProc getBMP);         // btD2DBmp
  TBitmap(TTarget* owner, IWICBitmap wicBmp);       // btWICBmp
  TBitmap(TTarget* owner, TBitmap* shrD2D);         // btShrD2D
  TBitmap(TTarget* owner, IWICBitmapLock shrWIC);   // btShrWIC
  TBitmap(TTarget* owner, TDxgiSurface shrDXG);     // btShrDXG
  explicit TBitmap(TTarget* owner);                 // btTarget: the compatible target's pixels
  ~TBitmap() override;

  // Drops the brushes made from the bitmap and releases its pixels.
  void Drop() override;
  // The pixels, realised when needed.
  const QImage& I();
  bool HasI() const { return FI != nullptr; }
  TBitmapType IType() const { return FIType; }
  TTarget* Target() const { return static_cast<TTarget*>(Owner()); }

  TPixelFormat PixelFmt();
  TAlphaMode AlphaMod();
  TSizeU PxSize();
  TSizeF DiSize();
  TPoint DPI();

  // An imaging bitmap with the same pixels; none when the format has no imaging equivalent.
  IWICBitmap WICBmp();

  // Copies into this bitmap at dstPos (none: the origin) the part srcRect (none: all) of another
  // bitmap or of a render target, or into dstRect (none: all) rows of srcPitch bytes.
  void Copy(TBitmap* src, const TRectU* srcRect = nullptr, const TPoinU* dstPos = nullptr);
  void Copy(TTarget* src, const TRectU* srcRect = nullptr, const TPoinU* dstPos = nullptr);
  void Copy(const void* src, ui32 srcPitch, const TRectU* dstRect = nullptr);

 private:
  // The platform bitmap: pixels (own ones, or the compatible target's) and resolution.
  struct TPixels {
    QImage Own;
    QImage* View = nullptr;
    TPoint Dpi;
    QImage& Image() { return View ? *View : Own; }
  };

  TBitmap(TTarget* owner, TBitmapType kind);
  TPixels& Realised();
  void Realise(TPixels& p);
  Bytes CallGetBMP(TSizeU& size, si32& stride, TPixelFormat& pixf, TAlphaMode& alpha, TPoint& dpi);
  void CopyImage(const QImage& src, const TRectU* srcRect, const TPoinU* dstPos);

  TBitmapType FIType;
  TBmpProc FGetBMP;
  IWICBitmap FWICBmp;
  IWICBitmapLock FLock;
  TBitmap* FShrD2D = nullptr;
  std::unique_ptr<TPixels> FI;
};

}  // namespace zy
