// Render targets: surfaces to draw on (a window, an off-screen bitmap compatible with another
// target, an imaging bitmap). A target keeps its settings, realises its platform surface lazily,
// owns the device-dependent resources made for it, and recovers from device loss by dropping them.
#pragma once

#include <memory>

#include "draw/d2d_fact.h"

class QImage;
class QPaintDevice;

namespace zy {

namespace pf {
class Surface;
struct WicBitmap;
}
class TBitmap;

// A window to paint into during its paint event (a widget, or any paint device).
using TWindow = QPaintDevice*;
// A DXGI surface; no such thing exists on this platform.
struct TDxgiSurface {
  void* surface = nullptr;
};

class TTarget : public TD2DPool {
 public:
  ZY_CLASS(TTarget)
  // Bits of Known and Write.
  enum : ui16 { kDPI = 1, kDrawAA = 2, kTextAA = 4, kMatrix = 32, kPxSize = 128, kHwnd = 512 };

  // A target on a device context (ttHDC) or a window (ttHWND), owned by the factory.
  explicit TTarget(TTargetType kind);
  // A compatible (bitmap) target, owned by `target`.
  explicit TTarget(TTarget* target);
  // A target on a DXGI surface, owned by the factory.
  explicit TTarget(TDxgiSurface surface);
  // A target on an imaging bitmap, owned by the factory; it keeps the bitmap alive.
  explicit TTarget(std::shared_ptr<pf::WicBitmap> wicBitmap);
  // A target on any image's pixels (ttWIC), owned by the factory; the image must outlive it.
  explicit TTarget(QImage* image);
  ~TTarget() override;
  static TTarget* CreateHDC() { return new TTarget(ttHDC); }
  static TTarget* CreateHWND() { return new TTarget(ttHWND); }

  void Drop() override;
  virtual void BeginDraw();
  // False when the device was lost: the target has dropped itself and the pass must be repeated.
  virtual bool EndDraw();
  void Flush();

  TTargetType IType() const { return FIType; }
  // The platform surface, realised on demand.
  pf::Surface& I();
  bool HasI() const { return FI != nullptr; }

  TRenderType RendType() const { return FRendType; }
  void SetRendType(TRenderType v) { ChangeAndDrop(FRendType, v); }
  TPixelFormat PixelFmt();
  void SetPixelFmt(TPixelFormat v) { ChangeAndDrop(FPixelFmt, v); }
  TAlphaMode AlphaMod();
  void SetAlphaMod(TAlphaMode v) { ChangeAndDrop(FAlphaMod, v); }
  TTargetUsage Usage() const;
  void SetUsage(TTargetUsage v) { ChangeAndDrop(FUsage, v); }
  TPoint DPI();
  void SetDPI(TPoint v);
  bool AllowGDI() const { return FAllowGDI; }
  void SetAllowGDI(bool v) { ChangeAndDrop(FAllowGDI, v); }
  TDCInitMode InitMode() const { return FInitMode; }
  void SetInitMode(TDCInitMode v) { FInitMode = v; }
  TDrawAAMode DrawAA();
  void SetDrawAA(TDrawAAMode v);
  TTextAAMode TextAA();
  void SetTextAA(TTextAAMode v);
  TMtx32 Matrix();
  void SetMatrix(const TMtx32& v);
  si64 Tag1() const { return FTag1; }
  void SetTag1(si64 v);
  si64 Tag2() const { return FTag2; }
  void SetTag2(si64 v);
  TSizeU MaxBMP();
  TSizeU PxSize();
  void SetPxSize(TSizeU v);
  // Size in device-independent pixels.
  TSizeF DiSize();
  TWindowFlag WndState() const { return FWndState; }
  TWindow Hwnd() const;
  void SetHwnd(TWindow v);
  TPresentOpt PresOpt() const;
  void SetPresOpt(TPresentOpt v);
  TCompatOpt CompOpt() const;
  void SetCompOpt(TCompatOpt v);
  ui16 Known() const { return FKnown; }
  ui16 Written() const { return FWrite; }

  // The pixels of a compatible target.
  QImage& IntBitmap();
  // A bitmap of the drawing layer showing the pixels of a compatible target, made on first
  // request and owned by the target; another target draws it like any bitmap.
  TBitmap* Bitmap();
  // The resolution of the screen a window target's window is on, in device pixels per inch
  // (it follows the window to another screen); the desktop resolution without a window.
  TPoint ScreenDPI() const;
  // No device contexts on this platform: DC raises, DropDC has nothing to give back.
  THandle DC();
  void DropDC(const TRectU* update = nullptr);
  void BindDC(THandle hdc, const TRectU* subRect = nullptr);

 protected:
  // The open pass of the platform surface (for the canvas).
  pf::Surface* Pass() const { return FI.get(); }

 private:
  TTarget(TTargetType kind, TD2DPool* owner);
  void ChkType(unsigned kinds, std::string_view what) const;
  template <class T>
  void ChangeAndDrop(T& field, T v) {
    if (field == v) return;
    Drop();
    field = v;
  }
  bool Has(ui16 bit) const { return (FKnown | FWrite) & bit; }
  void Realise();
  void RealiseCompatible(TPoint dpi);
  void ApplyWritten();
  TPoint DefaultDPI();
  TSizeU DefaultPxSize();

  TRenderType FRendType = rtDefault;
  TPixelFormat FPixelFmt = pfUnknown;
  TAlphaMode FAlphaMod = amUnknown;
  TPoint FDPI;
  TTargetUsage FUsage = tuNone;
  ui16 FMinGPU = 0;
  bool FAllowGDI = false;
  TDCInitMode FInitMode = imCopy;
  TDrawAAMode FDrawAA = daPerPrimitive;
  TTextAAMode FTextAA = taDefault;
  si64 FTag1 = 0, FTag2 = 0;
  TMtx32 FMatrix;
  TSizeU FPxSize;
  TWindowFlag FWndState = wsNone;
  TWindow FHwnd = nullptr;
  TPresentOpt FPresOpt = poNone;
  TCompatOpt FCompOpt = coNone;
  TBitmap* FBitmap = nullptr;
  std::shared_ptr<pf::WicBitmap> FWicBitmap;
  QImage* FWicImage = nullptr;
  TDxgiSurface FDxgi;
  TTargetType FIType;
  std::unique_ptr<pf::Surface> FI;
  ui16 FKnown = 0;
  ui16 FWrite = 0;
};

}  // namespace zy
