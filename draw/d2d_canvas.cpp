#include "draw/d2d_canvas.h"

#include "draw/d2d_brush.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"
#include "lib/zy_com.h"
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

}  // namespace zy
