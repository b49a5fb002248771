#include "draw/d2d_canvas.h"

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "draw/d2d_text.h"
#include "draw/dwr_param.h"
#include "lib/zy_com.h"
#include "platform/pf_font.h"
#include "platform/pf_geom.h"

namespace zy {

TCanvas::~TCanvas() noexcept(false) { Clear(); }

// ---------------------------------------------------------------------------------------------
// Passes

void TCanvas::BeginDraw() {
  TTarget::BeginDraw();
  if (TSVGRecorder* svg = Recorder()) svg->Init();
}

bool TCanvas::EndDraw() {
  bool ok = TTarget::EndDraw();
  if (TSVGRecorder* svg = Recorder()) svg->Done();
  return ok;
}

void TCanvas::Paint(const TMethod& doPaint) {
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

// ---------------------------------------------------------------------------------------------
// Current paint

TBrush* TCanvas::Brush() {
  if (!FBrush) FBrush = new TBrush(this, clWhite);
  return FBrush;
}

TStroke* TCanvas::Stroke() {
  if (!FStroke) FStroke = new TStroke();
  return FStroke;
}

TFont* TCanvas::Font() {
  if (!FFont) FFont = new TFont(u"", 10, u"");
  return FFont;
}

TDWRParam* TCanvas::WParam() {
  if (!FWParam) FWParam = new TDWRParam(this);
  return FWParam;
}

TSVGRecorder* TCanvas::Recorder() {
  if (!FSVG) return nullptr;
  FSVG->SetSize(DiSize());
  FSVG->SetFont(FFont);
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

void TCanvas::PushClip(const TRectF& r, TDrawAAMode aa) {
  I().PushClip(QtRect(r), aa == daAliased);
  if (TSVGRecorder* svg = Recorder()) svg->PushClip(r);
}

void TCanvas::PopClip() {
  I().PopClip();
  if (TSVGRecorder* svg = Recorder()) svg->PopClip();
}

// ---------------------------------------------------------------------------------------------
// Text and bitmaps

void TCanvas::DrawLayout(TText* t, TPoint p, bool clip) {
  if (FWParam) FWParam->Apply();
  QPainter* painter = I().Painter();
  if (!painter) CheckHR(pf::rc::WrongState);  // outside a pass
  const pf::Paint& paint = Brush()->I();
  painter->save();
  painter->setPen(QPen(paint.brush, 0));
  painter->setOpacity(paint.opacity);
  if (clip) painter->setClipRect(QRectF(QtPoint(p), QSizeF(t->Size().w, t->Size().h)), Qt::IntersectClip);
  t->I().Draw(*painter, QtPoint(p));
  painter->restore();
}

void TCanvas::Write(const std::u16string& t, const TRectF& r) {
  TText text(Font(), t);
  text.SetSize(TSizeF(r.x1 - r.x0, r.y1 - r.y0));
  DrawLayout(&text, r.p0(), Font()->DrawOpt() == toClip);
  if (TSVGRecorder* svg = Recorder()) svg->Write(t, r, true, false);
}

void TCanvas::Write(TText* t, TPoint p) {
  DrawLayout(t, p, t->Font()->DrawOpt() == toClip);
  if (TSVGRecorder* svg = Recorder()) svg->Write(t, p, true, false);
}

namespace {

// A bitmap's rectangle in device-independent pixels, in its own pixels.
QRectF PixelRect(const TRectF& r, TPoint dpi) {
  return QRectF(QPointF(r.x0 * dpi.x / 96, r.y0 * dpi.y / 96), QPointF(r.x1 * dpi.x / 96, r.y1 * dpi.y / 96));
}

TRectF WholeBitmap(TBitmap* bmp) {
  TSizeF size = bmp->DiSize();
  return TRectF(0, 0, size.w, size.h);
}

}  // namespace

void TCanvas::Draw(TBitmap* bmp, const TRectF* src, const TRectF* dst, fl32 opac, TInterpMode interp) {
  TRectF s = src ? *src : WholeBitmap(bmp);
  TRectF d = dst ? *dst : WholeBitmap(bmp);
  I().DrawImage(bmp->I(), QtRect(d), opac, interp == imLinear, PixelRect(s, bmp->DPI()));
  if (TSVGRecorder* svg = Recorder()) svg->Draw(bmp, s, d, opac);
}

void TCanvas::Draw(TBitmap* bmp, fl32 x, fl32 y, fl32 opac, TInterpMode interp) {
  TSizeF size = bmp->DiSize();
  TRectF d(x, y, x + size.w, y + size.h);
  Draw(bmp, nullptr, &d, opac, interp);
}

void TCanvas::Mask(TBitmap* bmp, const TRectF* src, const TRectF* dst, TMaskContent) {
  TRectF s = src ? *src : WholeBitmap(bmp);
  TRectF d = dst ? *dst : WholeBitmap(bmp);
  I().FillOpacityMask(bmp->I(), Brush()->I(), QtRect(d), PixelRect(s, bmp->DPI()));
  if (TSVGRecorder* svg = Recorder()) svg->Mask(bmp, s, d);
}

void TCanvas::Mask(TBitmap* bmp, fl32 x, fl32 y, TMaskContent cont) {
  TSizeF size = bmp->DiSize();
  TRectF d(x, y, x + size.w, y + size.h);
  Mask(bmp, nullptr, &d, cont);
}

}  // namespace zy
