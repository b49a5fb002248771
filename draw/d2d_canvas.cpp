/*
 * Draws shapes, text and bitmaps on a render target with a current brush, font and stroke, which
 * are made on first use when none was assigned. A drawing call goes to the platform device through
 * I() and then, when a recorder is set, to the recorder that Recorder() has just brought in step;
 * a call that throws at the device records nothing. Paint wraps a handler in BeginDraw and EndDraw
 * and repeats the pass once when EndDraw reports failure. Shapes share PaintPath, both kinds of
 * text share PaintText, and bitmaps and masks share BitmapRects.
 */
#include "draw/d2d_canvas.h"

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_font.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "draw/d2d_text.h"
#include "draw/dwr_param.h"
#include "lib/zy_com.h"
#include "platform/gui/pf_font.h"
#include "platform/gui/pf_geom.h"

namespace zy {

// The no-argument Clear is the pool's: it destroys the owned items here, while the object is still
// a whole canvas, rather than later in a base destructor.
TCanvas::~TCanvas() { Clear(); }

// ---------------------------------------------------------------------------------------------
// Passes

void TCanvas::BeginDraw() {
  TTarget::BeginDraw();
  if (TSVGRecorder* svg = Recorder()) svg->Init();
}

bool TCanvas::EndDraw() {
  bool ok = TTarget::EndDraw();
  // Done follows a failed pass too, so a repeated pass starts its Init after the earlier one was
  // finished.
  if (TSVGRecorder* svg = Recorder()) svg->Done();
  return ok;
}

void TCanvas::Paint(const TMethod& doPaint) {
  // A true result from EndDraw ends the loop after one pass; a false one leads to a single repeat,
  // after which the method returns whatever the result. doPaint may thus run twice and must draw
  // the whole picture each time.
  for (int pass = 0; pass < 2; ++pass) {
    BeginDraw();
    try {
      doPaint();
    } catch (...) {
      // Close the pass, so that the next one can begin; the handler's error is what counts.
      std::int64_t tag1, tag2;
      I().End(tag1, tag2);
      throw;
    }
    if (EndDraw()) return;
  }
}

void TCanvas::PaintInPool(const TMethod& doPaint) {
  if (IType() == ttHWND || IType() == ttHDC)
    Paint(doPaint);
  else
    pf::RunInRasterPool([&] { Paint(doPaint); });
}

// ---------------------------------------------------------------------------------------------
// Current paint

TBrush* TCanvas::Brush() {
  if (!FBrush) FBrush = new TBrush(this, clWhite);
  return FBrush;
}

TFont* TCanvas::Font() {
  if (!FFont) FFont = new TFont(u"", 10, u"");
  return FFont;
}

TDWRParam* TCanvas::WParam() {
  if (!FWParam) FWParam = new TDWRParam(this);
  return FWParam;
}

TStroke* TCanvas::Stroke() {
  if (!FStroke) FStroke = new TStroke();
  return FStroke;
}

TSVGRecorder* TCanvas::Recorder() {
  if (!FSVG) return nullptr;
  // Fetching the font, brush and stroke makes the defaults where none was assigned. From the first
  // recorded call on FStroke is therefore set, and later outlines use its width and style instead
  // of 1 and null.
  FSVG->SetSize(DiSize());
  FSVG->SetFont(Font());
  FSVG->SetBrush(Brush());
  FSVG->SetStroke(Stroke());
  FSVG->SetMatrix(Matrix());
  return FSVG;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TCanvas::PaintPath(const QPainterPath& path, bool fill) {
  const pf::Paint& paint = Brush()->I();
  if (fill) {
    I().FillPath(path, paint);
    return;
  }
  // The width and style of an assigned stroke; a canvas without one draws hairless defaults.
  I().StrokePath(path, paint, FStroke ? FStroke->Width() : 1, FStroke ? &FStroke->I() : nullptr);
}

void TCanvas::Clear(const TColor& c) {
  I().Clear(QtColor(c));
  if (TSVGRecorder* svg = Recorder()) svg->Clear(c);
}

void TCanvas::Ellip(TPoint c, TPoint r, bool fill) {
  QPainterPath path;
  path.addEllipse(QtPoint(c), r.x, r.y);
  PaintPath(path, fill);
  if (TSVGRecorder* svg = Recorder()) svg->Ellip(TEllip(c, r), fill, !fill);
}

void TCanvas::Line(TPoint a, TPoint b) {
  const pf::Paint& paint = Brush()->I();
  I().DrawLine(QtPoint(a), QtPoint(b), paint, FStroke ? FStroke->Width() : 1,
               FStroke ? &FStroke->I() : nullptr);
  if (TSVGRecorder* svg = Recorder()) svg->Line(a, b);
}

void TCanvas::Rect(const TRectF& t, bool fill) {
  QPainterPath path;
  path.addRect(QtRect(t));
  PaintPath(path, fill);
  if (TSVGRecorder* svg = Recorder()) svg->Rect(TRRect(t, TPoint()), fill, !fill);
}

void TCanvas::Rect(const TRectF& t, TPoint r, bool fill) {
  QPainterPath path;
  // normalized() orders the corners, so a rectangle given from (10, 10) to (0, 0) is drawn from
  // (0, 0) to (10, 10); the recorder gets it as given.
  path.addRoundedRect(QtRect(t).normalized(), r.x, r.y);
  PaintPath(path, fill);
  if (TSVGRecorder* svg = Recorder()) svg->Rect(TRRect(t, r), fill, !fill);
}

void TCanvas::Draw(TGeometry* geom, bool fill, TBrush* opac) {
  if (!geom) CheckHR(pf::rc::Pointer);
  const QPainterPath& path = geom->I().path;
  if (fill && opac)
    I().FillPath(path, Brush()->I(), &opac->I());
  else
    PaintPath(path, fill);
  if (TSVGRecorder* svg = Recorder()) svg->Draw(geom, fill, !fill);
}

void TCanvas::PaintText(const pf::TextLayout& layout, TPoint p, TSizeF box, TDrawTextOpt opt) {
  // Text parameters are applied only once a set exists, assigned or made by WParam(); drawing text
  // does not make one.
  if (FWParam) FWParam->Apply();
  QRectF clip(QtPoint(p), QSizeF(box.w, box.h));
  I().PaintWith(Brush()->I(), opt == toClip ? &clip : nullptr,
                [&](QPainter& painter) { layout.Draw(painter, QtPoint(p)); });
}

void TCanvas::Write(const std::u16string& t, const TRectF& r) {
  TFont* font = Font();
  pf::TextLayout layout(t, font->I(), r.x1 - r.x0, r.y1 - r.y0);
  PaintText(layout, r.p0(), TSizeF(r.x1 - r.x0, r.y1 - r.y0), font->DrawOpt());
  if (TSVGRecorder* svg = Recorder()) svg->Write(t, r, true, false);
}

void TCanvas::Write(TText* t, TPoint p) {
  if (!t) CheckHR(pf::rc::Pointer);
  // The layout brings its own font, whose draw option decides on clipping; the canvas font plays
  // no part in what the device draws.
  PaintText(t->I(), p, t->Size(), t->Font()->DrawOpt());
  if (TSVGRecorder* svg = Recorder()) svg->Write(t, p, true, false);
}

TCanvas::TBitmapRects TCanvas::BitmapRects(TBitmap* bmp, const std::optional<TRectF>& src,
                                           const std::optional<TRectF>& dst) {
  if (!bmp) CheckHR(pf::rc::Pointer);
  TSizeF size = bmp->DiSize();
  TPoint dpi = bmp->DPI();
  TBitmapRects r;
  r.src = src ? *src : TRectF(0, 0, size.w, size.h);
  // The platform draws the whole bitmap at its own size at the origin; the recorder is told the
  // source again.
  r.dst = dst ? *dst : TRectF(0, 0, size.w, size.h);
  r.recDst = dst ? *dst : r.src;
  // Device-independent units are 1/96 inch: at 192 dpi a source from 10 to 20 covers pixels 20 to
  // 40. Each axis uses its own resolution.
  r.pixels = QRectF(QPointF(r.src.x0 * dpi.x / 96, r.src.y0 * dpi.y / 96),
                    QPointF(r.src.x1 * dpi.x / 96, r.src.y1 * dpi.y / 96));
  return r;
}

void TCanvas::Draw(TBitmap* bmp, const std::optional<TRectF>& src, const std::optional<TRectF>& dst, fl32 opac,
                   TInterpMode interp) {
  TBitmapRects r = BitmapRects(bmp, src, dst);
  I().DrawImage(bmp->I(), QtRect(r.dst), opac, interp == imLinear, r.pixels);
  if (TSVGRecorder* svg = Recorder()) svg->Draw(bmp, r.src, r.recDst, opac);
}

void TCanvas::Draw(TBitmap* bmp, fl32 x, fl32 y, fl32 opac, TInterpMode interp) {
  Draw(bmp, std::nullopt, PlacedAt(bmp, x, y), opac, interp);
}

void TCanvas::Mask(TBitmap* bmp, const std::optional<TRectF>& src, const std::optional<TRectF>& dst,
                   TMaskContent) {
  TBitmapRects r = BitmapRects(bmp, src, dst);
  I().FillOpacityMask(bmp->I(), Brush()->I(), QtRect(r.dst), r.pixels);
  if (TSVGRecorder* svg = Recorder()) svg->Mask(bmp, r.src, r.recDst);
}

void TCanvas::Mask(TBitmap* bmp, fl32 x, fl32 y, TMaskContent cont) {
  Mask(bmp, std::nullopt, PlacedAt(bmp, x, y), cont);
}

TRectF TCanvas::PlacedAt(TBitmap* bmp, fl32 x, fl32 y) {
  // The size is read before Draw or Mask reaches the check in BitmapRects, so null has to be
  // caught here too.
  if (!bmp) CheckHR(pf::rc::Pointer);
  TSizeF size = bmp->DiSize();
  return {x, y, x + size.w, y + size.h};
}

void TCanvas::PushClip(const TRectF& r, TDrawAAMode aa) {
  I().PushClip(QtRect(r), aa == daAliased);
  if (TSVGRecorder* svg = Recorder()) svg->PushClip(r);
}

void TCanvas::PopClip() {
  I().PopClip();
  if (TSVGRecorder* svg = Recorder()) svg->PopClip();
}

}  // namespace zy
