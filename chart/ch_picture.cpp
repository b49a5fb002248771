#include "chart/ch_picture.h"

#include <QMetaObject>
#include <QPointer>
#include <cmath>
#include <memory>

#include "chart/ch_user.h"
#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "lib/zy_str.h"

namespace zy {

namespace {

// Larger pictures than this per side are not asked for: an export at a high resolution would
// otherwise ask for gigabytes of levels.
constexpr int MaxCells = 16384;
// The strip's width in widths of "0".
constexpr fl32 BarWidth = 1.5f;

int CellsOver(fl32 dips, fl32 dpi) { return Clamp<int>(int(std::lround(dips * dpi / 96)), 1, MaxCells); }

// An opaque or transparent 0xAARRGGBB as premultiplied BGRA bytes.
void PutPixel(ui08* p, ui32 argb) {
  const ui32 a = argb >> 24;
  p[0] = ui08((argb & 0xFF) * a / 255);
  p[1] = ui08(((argb >> 8) & 0xFF) * a / 255);
  p[2] = ui08(((argb >> 16) & 0xFF) * a / 255);
  p[3] = ui08(a);
}

TColor ColorOf(ui32 argb) {
  return TColor(fl32((argb >> 16) & 0xFF) / 255, fl32((argb >> 8) & 0xFF) / 255, fl32(argb & 0xFF) / 255,
                fl32(argb >> 24) / 255);
}

}  // namespace

int ColorIndex(Real v, const Span& range) {
  if (v != v) return -1;
  const Real t = (v - range.min) / (range.max - range.min) * 256;
  if (!(t > 0)) return 0;
  return t >= 255 ? 255 : int(t);
}

TPictureCurve::TPictureCurve(TPictureSource* source, const std::u16string& name)
    : TCurve(name), FSource(source) {
  FAnTags = {atPriX, atPriY, atInfo};
  // Grey from black to white until the owner gives a table.
  for (int i = 0; i < 256; ++i) FColors[i] = 0xFF000000u | ui32(i) << 16 | ui32(i) << 8 | ui32(i);
}

TPictureCurve::~TPictureCurve() = default;

void TPictureCurve::SetDataRect(const Span& x, const Span& y) {
  SetSpanX(x);
  SetSpanY(y);
}

void TPictureCurve::SetColors(const TColorTable& t) {
  if (t == FColors) return;
  FColors = t;
  MarkDirty({cvPaint, cvLegnd});
}

void TPictureCurve::SetRange(const Span& range) {
  if (!SpanOk(range) || range == FRange) return;
  FRange = range;
  MarkDirty({cvPaint, cvAnnot});
}

void TPictureCurve::Refresh() {
  FStale = true;
  MarkDirty({cvPaint, cvAnnot});
}

void TPictureCurve::SetBarOn(bool v) {
  if (v == FBarOn) return;
  FBarOn = v;
  MarkDirty({cvPaint});
}

TRectF TPictureCurve::BarRect() const { return FBar; }
bool TPictureCurve::Complete() const { return FComplete; }
TPicRequest TPictureCurve::LastRequest() const { return FLast; }

Span TPictureCurve::MeasureX(const Span&) { return SpanVoid; }
Span TPictureCurve::MeasureY(const Span&) { return SpanVoid; }

bool TPictureCurve::VisiblePart(const TRectF& c, Span& x, Span& y, TRectF& dst) const {
  x = FSpanX;
  y = FSpanY;
  SpanCut(x, {(c.x0 - tx0) / tx1, (c.x1 - tx0) / tx1});
  SpanCut(y, {(c.y1 - ty0) / ty1, (c.y0 - ty0) / ty1});
  if (!SpanOk(x) || !SpanOk(y)) return false;
  dst = TRectF(ToF32(tx0 + x.min * tx1), ToF32(ty0 + y.max * ty1), ToF32(tx0 + x.max * tx1),
               ToF32(ty0 + y.min * ty1));
  return dst.x0 < dst.x1 && dst.y0 < dst.y1;
}

void TPictureCurve::Paint(TCanvas* Target, const TRectF& c) {
  Dirty -= {cvShape};
  // An export paints the chart straight into its picture: the window's state stays as it is.
  const bool window = FChart && FChart->Cache != FChart->Chart;
  const Span vx = CurveViewX(true), vy = CurveViewY(true);
  bool complete = true;
  TRectF bar(0, 0, 0, 0);
  if (SpanOk(vx) && SpanOk(vy) && SpanOk(FSpanX) && SpanOk(FSpanY) && FSource) {
    SetTransform(vx, vy, c);
    Span x, y;
    TRectF dst;
    if (std::isfinite(tx1) && std::isfinite(ty1) && tx1 > 0 && ty1 < 0 && VisiblePart(c, x, y, dst)) {
      const TPoint dpi = Target->DPI();
      const TPicRequest r{x, y, CellsOver(dst.x1 - dst.x0, dpi.x), CellsOver(dst.y1 - dst.y0, dpi.y)};
      if (FStale || !(r == FAsked)) {
        FLevels.assign(std::size_t(r.cols) * std::size_t(r.rows), NAN);
        FStale = !FSource->Levels(r, FLevels);
        FAsked = r;
      }
      complete = !FStale;
      PaintLevels(Target, dst, r);
      if (window) FLast = r;
    }
  }
  if (FBarOn && FChart) {
    PaintBar(Target, c);
    bar = TRectF(c.x1 - BarWidth * FChart->Zero().w, c.y0, c.x1, c.y1);
  }
  FComplete = complete;
  if (!window) return;
  FBar = bar;
  ReportComplete(complete);
}

void TPictureCurve::DrawPixels(TCanvas* Target, const TRectF& dst, int cols, int rows, const Bytes& pixels) {
  const TPoint dpi = Target->DPI();
  auto bmp = std::make_unique<TBitmap>(
      Target, [&](TSizeU& size, si32& stride, TPixelFormat& pixf, TAlphaMode& alpha, TPoint& res) {
        size = TSizeU(ui32(cols), ui32(rows));
        stride = cols * 4;
        pixf = pfB8G8R8A8_UNORM;
        alpha = amPremultiplied;
        res = dpi;
        return pixels;
      });
  Target->Draw(bmp.get(), std::nullopt, dst, 1, imNearest);
}

void TPictureCurve::PaintLevels(TCanvas* Target, const TRectF& dst, const TPicRequest& r) {
  Bytes px(FLevels.size() * 4);
  for (std::size_t i = 0; i < FLevels.size(); ++i) {
    const int k = ColorIndex(FLevels[i], FRange);
    PutPixel(px.data() + 4 * i, k < 0 ? 0 : FColors[k]);
  }
  DrawPixels(Target, dst, r.cols, r.rows, std::move(px));
}

void TPictureCurve::PaintBar(TCanvas* Target, const TRectF& c) {
  const TRectF dst(c.x1 - BarWidth * FChart->Zero().w, c.y0, c.x1, c.y1);
  const int rows = CellsOver(dst.y1 - dst.y0, Target->DPI().y);
  Bytes px(std::size_t(rows) * 4);
  // Top row the highest level.
  for (int i = 0; i < rows; ++i) PutPixel(px.data() + 4 * i, FColors[Min(255, (rows - 1 - i) * 256 / rows)]);
  DrawPixels(Target, dst, 1, rows, std::move(px));
  Target->Brush()->SetColor(clBlack);
  Target->Line(TPoint(dst.x0, dst.y0), TPoint(dst.x0, dst.y1));
}

void TPictureCurve::ReportComplete(bool complete) {
  auto* user = dynamic_cast<TChUser*>(FChart);
  if (!user || user->Busy() == !complete) return;
  // This may be the paint thread; the chart's state changes on its own.
  QPointer<TChUser> chart(user);
  QMetaObject::invokeMethod(
      user, [chart, complete] {
        if (chart) chart->SetBusy(!complete);
      },
      Qt::QueuedConnection);
}

void TPictureCurve::Legnd(TCanvas* Target, TPoint a, TPoint b) {
  constexpr int Parts = 8;
  Target->SetStroke(FStroke.get());
  for (int i = 0; i < Parts; ++i) {
    Target->Brush()->SetColor(ColorOf(FColors[i * 255 / (Parts - 1)]));
    const fl32 f0 = fl32(i) / Parts, f1 = fl32(i + 1) / Parts;
    Target->Line(TPoint(a.x + (b.x - a.x) * f0, a.y + (b.y - a.y) * f0),
                 TPoint(a.x + (b.x - a.x) * f1, a.y + (b.y - a.y) * f1));
  }
}

void TPictureCurve::Annot(TAnRec& rec) {
  const TPoint q = rec.pos;
  rec = TAnRec();
  rec.pos = q;
  if (FAnTags.Empty() || !FChart || !FSource || !(tx1 > 0) || !(ty1 < 0) || PointIn(FBar, q)) return;
  const Real x = (q.x - tx0) / tx1, y = (q.y - ty0) / ty1;
  if (!SpanOk(FSpanX) || !SpanOk(FSpanY) || !InRange(x, FSpanX.min, FSpanX.max) ||
      !InRange(y, FSpanY.min, FSpanY.max))
    return;
  rec.val = true;
  rec.clr = clBlack;
  rec.show = FAnTags;
  rec.tags[atName] = FName;
  rec.tags[atPriX] = AxisText(AxisX(false), x);
  rec.prix = FAxPosX;
  rec.tags[atPriY] = AxisText(AxisY(false), y);
  rec.priy = FAxPosY;
  const Real v = FSource->LevelAt(x, y);
  // While the level is unknown the box shows the place alone.
  if (std::isfinite(v)) rec.tags[atInfo] = FormatW(u"%.1f %s", {v, FUnit});
}

}  // namespace zy
