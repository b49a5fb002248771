// The canvas: a render target with a current font, brush and stroke, so that drawing calls take
// only geometry. When its SVG recorder is set, every drawing call is also recorded there, so that
// one paint routine makes a bitmap and an SVG document in one pass.
#pragma once

#include <optional>
#include <string>

#include "draw/d2d_target.h"

namespace zy {

namespace pf {
class TextLayout;
}
class TBitmap;
class TBrush;
class TDWRParam;
class TFont;
class TGeometry;
class TStroke;
class TText;

// What the canvas records its drawing calls into: the SVG canvas. Before each recorded call the
// recorder is brought in step with the canvas (size, font, brush, stroke, transform).
class TSVGRecorder {
 public:
  virtual ~TSVGRecorder() = default;
  virtual void SetSize(TSizeF size) = 0;
  virtual void SetFont(TFont* font) = 0;
  virtual void SetBrush(TBrush* brush) = 0;
  virtual void SetStroke(TStroke* stroke) = 0;
  virtual void SetMatrix(const TMtx32& m) = 0;

  virtual void Init() = 0;
  virtual void Done() = 0;
  virtual void Clear(const TColor& c) = 0;
  virtual void Line(TPoint a, TPoint b) = 0;
  virtual void Rect(const TRRect& r, bool fill, bool edge) = 0;
  virtual void Ellip(const TEllip& e, bool fill, bool edge) = 0;
  virtual void Draw(TGeometry* geom, bool fill, bool edge) = 0;
  virtual void Draw(TBitmap* bmp, const TRectF& src, const TRectF& dst, fl32 opac) = 0;
  virtual void Mask(TBitmap* bmp, const TRectF& src, const TRectF& dst) = 0;
  virtual void Write(TText* t, TPoint p, bool fill, bool edge) = 0;
  virtual void Write(const std::u16string& t, const TRectF& r, bool fill, bool edge) = 0;
  virtual void PushClip(const TRectF& r) = 0;
  virtual void PopClip() = 0;
};

class TCanvas : public TTarget {
 public:
  ZY_CLASS(TCanvas)
  using TTarget::TTarget;
  ~TCanvas() override;
  static TCanvas* CreateHDC() { return new TCanvas(ttHDC); }
  static TCanvas* CreateHWND() { return new TCanvas(ttHWND); }

  void BeginDraw() override;
  bool EndDraw() override;
  // At most two passes of BeginDraw, doPaint, EndDraw: the second only after device loss.
  void Paint(const TMethod& doPaint);
  // Paint with the passes run on the paint thread, a thread of the raster engine's pool that lives
  // as long as the application, where frames of many small fills paint many times faster
  // (pf::RunInRasterPool); the caller waits. doPaint must not touch
  // widgets. A window or device-context target paints in place: its paint event owns the device.
  void PaintInPool(const TMethod& doPaint);

  TSVGRecorder* SVG() const { return FSVG; }
  void SetSVG(TSVGRecorder* v) { FSVG = v; }
  // A font of empty family, size 10 and empty locale (owned by the factory) when none was assigned.
  TFont* Font();
  void SetFont(TFont* v) { FFont = v; }
  // A solid white brush owned by the canvas when none was assigned.
  TBrush* Brush();
  void SetBrush(TBrush* v) { FBrush = v; }
  // A stroke of default settings (owned by the factory) when none was assigned.
  TStroke* Stroke();
  void SetStroke(TStroke* v) { FStroke = v; }
  // Parameters of this canvas for no monitor when none were assigned.
  TDWRParam* WParam();
  void SetWParam(TDWRParam* v) { FWParam = v; }

  using TD2DPool::Clear;
  void Clear(const TColor& c);
  void Ellip(TPoint c, TPoint r, bool fill);
  void Line(TPoint a, TPoint b);
  void Rect(const TRectF& t, bool fill);
  void Rect(const TRectF& t, TPoint r, bool fill);
  void Rect(TPoint a, TPoint b, bool fill) { Rect(TRectF(a, b), fill); }
  void Rect(TPoint a, TPoint b, TPoint r, bool fill) { Rect(TRectF(a, b), r, fill); }
  // The text laid out with the current font within r.
  void Write(const std::u16string& t, const TRectF& r);
  void Write(const std::u16string& t, TPoint a, TPoint b) { Write(t, TRectF(a, b)); }
  // The layout with its top-left corner at p.
  void Write(TText* t, TPoint p);
  void Write(TText* t, fl32 x, fl32 y) { Write(t, TPoint(x, y)); }
  // Fills (with an optional opacity brush) or outlines the geometry.
  void Draw(TGeometry* geom, bool fill, TBrush* opac = nullptr);
  // The part src (none: all) of the bitmap, in its device-independent pixels, into dst (none:
  // the bitmap's size at the origin).
  void Draw(TBitmap* bmp, const std::optional<TRectF>& src, const std::optional<TRectF>& dst, fl32 opac = 1,
            TInterpMode interp = imLinear);
  void Draw(TBitmap* bmp, fl32 x, fl32 y, fl32 opac = 1, TInterpMode interp = imLinear);
  // Paints the current brush where the bitmap's alpha says.
  void Mask(TBitmap* bmp, const std::optional<TRectF>& src, const std::optional<TRectF>& dst,
            TMaskContent cont = mcGraphics);
  void Mask(TBitmap* bmp, fl32 x, fl32 y, TMaskContent cont = mcGraphics);
  void PushClip(const TRectF& r, TDrawAAMode aa);
  void PopClip();

 private:
  // The SVG recorder brought in step with the canvas, or null when none is set.
  TSVGRecorder* Recorder();
  // Fills or outlines a path with the current brush, width and stroke style.
  void PaintPath(const QPainterPath& path, bool fill);
  // Draws a laid-out text at p with the current brush; clipped to its box for toClip.
  void PaintText(const pf::TextLayout& layout, TPoint p, TSizeF box, TDrawTextOpt opt);
  // A bitmap's rectangles with their defaults: source in its device-independent pixels and in
  // its pixels, destination drawn and destination recorded.
  struct TBitmapRects {
    TRectF src, dst, recDst;
    QRectF pixels;
  };
  TBitmapRects BitmapRects(TBitmap* bmp, const std::optional<TRectF>& src, const std::optional<TRectF>& dst);
  // The bitmap's own size placed at (x, y).
  TRectF PlacedAt(TBitmap* bmp, fl32 x, fl32 y);

  TSVGRecorder* FSVG = nullptr;
  TFont* FFont = nullptr;
  TBrush* FBrush = nullptr;
  TStroke* FStroke = nullptr;
  TDWRParam* FWParam = nullptr;
};

}  // namespace zy
