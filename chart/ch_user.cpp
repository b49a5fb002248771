#include "chart/ch_user.h"

#include <cmath>
#include <numbers>

#include "draw/d2d_brush.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_stroke.h"

namespace zy {

namespace {

// The view that makes the relative window z of the plot fill it, the plot showing the view
// widened by the extension e.
Span ZoomedView(const Span& view, const Span& e, const Span& z) {
  Span v = z;
  if (SpanOk(e)) {
    Real w = SpanLen(z), le = SpanLen(e);
    Span zz{e.min + z.min * le, e.min + z.max * le};
    v = Span{zz.min - w * e.min, zz.max - w * (e.max - 1)};
  }
  return SpanMap(view, v);
}

Span MovedView(const Span& view, const Span& e, Real d) {
  if (SpanOk(e)) d *= SpanLen(e);
  return SpanShift(view, SpanLen(view) * d);
}

}  // namespace

TChUser::TChUser(QWidget* AOwner) : TChBase(AOwner) {
  FLgPos = std::make_unique<TPointRec>([this](TObject* s) { LegendPosChanged(s); }, 0.95f, 0.95f, true);
  bsy = std::make_unique<TGeometry>(TGeoProc(BuildBusy));
  ZBuff[0] = {ViewX(), ViewY()};
}

TChUser::~TChUser() noexcept {
  FLgPos.reset();
  bsy.reset();
}

void TChUser::BeginRead() {
  TChBase::BeginRead();
  FLgPos->BeginRead();
}

// ---------------------------------------------------------------------------------------------
// Views and history

void TChUser::FullZoom(TZoomLock l) {
  if (!(l & zlX)) SetViewX({0, 1});
  if (!(l & zlY)) SetViewY({0, 1});
}

void TChUser::MoveX(Real d) { SetViewX(MovedView(ViewX(), ViewExtX().Rec(), d)); }
void TChUser::MoveY(Real d) { SetViewY(MovedView(ViewY(), ViewExtY().Rec(), d)); }
void TChUser::ZoomX(Span z) { SetViewX(ZoomedView(ViewX(), ViewExtX().Rec(), z)); }
void TChUser::ZoomY(Span z) { SetViewY(ZoomedView(ViewY(), ViewExtY().Rec(), z)); }

void TChUser::ZoomKey(ui16 k) {
  if (FZKey != 0 && FZKey != k) PushZoom();
  FZKey = k;
}

void TChUser::PushZoom() {
  const TZoomEntry& e = ZBuff[ZLast];
  if (e.x == ViewX() && e.y == ViewY()) return;
  WrapAdd(ZLast, +1, 16);
  ZRedo = 0;
  ZUndo = Min(ZUndo + 1, 15);
  ZBuff[ZLast] = {ViewX(), ViewY()};
}

void TChUser::SetViews(const TZoomEntry& e) {
  SetViewX(e.x);
  SetViewY(e.y);
}

void TChUser::UndoZoom() {
  if (ZUndo <= 0) return;
  WrapAdd(ZLast, -1, 16);
  ++ZRedo;
  --ZUndo;
  SetViews(ZBuff[ZLast]);
}

void TChUser::RedoZoom() {
  if (ZRedo <= 0) return;
  WrapAdd(ZLast, +1, 16);
  --ZRedo;
  ++ZUndo;
  SetViews(ZBuff[ZLast]);
}

// ---------------------------------------------------------------------------------------------
// Overlay state

void TChUser::SetAnnotate(bool v) {
  if (FAnnot == v) return;
  FAnnot = v;
  MarkDirty({chAnnot});
}

void TChUser::SetLegendOn(bool v) {
  if (FLegnd == v) return;
  if (!v && Mouse == mLegnd) Mouse = mReady;
  FLegnd = v;
  MarkDirty({chPaint});
}

void TChUser::LegendPosChanged(TObject*) { MarkDirty({chPaint}); }

void TChUser::SetBusy(bool v) {
  if (FBusy == v) return;
  FBusy = v;
  MarkDirty({chPaint});
}

TPoint TChUser::RelPoint(TPoint p) const {
  return {(p.x - cli.x0) / (cli.x1 - cli.x0), (cli.y1 - p.y) / (cli.y1 - cli.y0)};
}

TPoint TChUser::DevPoint(TPoint r) const {
  return {cli.x0 + (cli.x1 - cli.x0) * r.x, cli.y1 - (cli.y1 - cli.y0) * r.y};
}

void TChUser::SetAnPos(TPoint p) {
  TPoint r = PointIn(cli, p) ? RelPoint(p) : TPoint(-1, -1);
  if (r == FAnPos) return;
  FAnPos = r;
  if (FAnnot) MarkDirty({chAnnot});
}

// ---------------------------------------------------------------------------------------------
// Annotation texts

std::u16string TChUser::AnReadout(int i) const {
  if (i == apTop || i == apBtm) return AnRec.tags[i == AnRec.prix ? atPriX : atSecX];
  return AnRec.tags[i == AnRec.priy ? atPriY : atSecY];
}

std::u16string TChUser::AnInfo() const {
  bool named = AnRec.show.Has(atName);
  if (!AnRec.show.Has(atInfo)) return named ? AnRec.tags[atName] : u"";
  std::u16string t = AnRec.tags[atInfo];
  if (t.empty()) t = AnRec.tags[atPriX] + u"\r\n" + AnRec.tags[atPriY];
  if (named) t = AnRec.tags[atName] + u"\r\n" + t;
  return t;
}

std::u16string TChUser::AnCopyText() const {
  auto lines = [](const std::u16string& s) {
    Wides w;
    w.Split(s, TCharSet{'\n'}, TCharSet{'\r'});
    return w.Join(u"; ", u"");
  };
  std::u16string t = lines(AnRec.tags[atName]) + u"\t" + lines(AnRec.tags[atPriX]) + u"\t" + lines(AnRec.tags[atPriY]);
  if (!AnRec.tags[atInfo].empty()) t += u"\t" + lines(AnRec.tags[atInfo]);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Painting

void TChUser::DoPaint() {
  TChBase::DoPaint();
  if (FAnnot && (Mouse == mReady || Mouse == mLDown || Mouse == mRDown)) {
    if (Dirty.Has(chAnnot)) FindAnnot();
    if (AnRec.val) PaintAnnot();
  }
  if (FOnDraw) {
    TBrush* brush = Chart->Brush();
    FOnDraw(this, Chart);
    Chart->SetBrush(brush);
    Chart->SetStroke(Solid);
  }
  if (!FLegnd || !PaintLegend()) FLgRec = TRectF(0, 0, 0, 0);
  if (FBusy) PaintBusy();
}

void TChUser::FindAnnot() {
  if (FAnPos.x >= 0) {
    TAnRec best;
    fl32 bd = 3.4e38f;
    TPoint q = DevPoint(FAnPos);
    for (int i = 0; i < Count(); ++i) {
      auto* c = dynamic_cast<TCurve*>(GetCurve(i));
      if (!c || !c->Visible()) continue;
      TAnRec rec;
      rec.pos = q;
      c->Annot(rec);
      if (!rec.val || !PointIn(cli, rec.pos)) continue;
      fl32 d = std::sqrt(fl32(Sqr(q.x - rec.pos.x) + Sqr(q.y - rec.pos.y)));
      if (d < bd) {
        bd = d;
        best = rec;
      }
    }
    if (best.val) best.pos = RelPoint(best.pos);
    AnRec = best;
  } else {
    AnRec.val = false;
  }
  Dirty -= {chAnnot};
}

void TChUser::SnapRect(TRectF& r) const {
  auto snap = [](fl32& v, fl32 P) { v = P * (fl32(std::nearbyint(v / P + 0.5f)) - 0.5f); };
  snap(r.x0, Pixs().w);
  snap(r.x1, Pixs().w);
  snap(r.y0, Pixs().h);
  snap(r.y1, Pixs().h);
}

void TChUser::PaintDotted(const std::function<void()>& draw) {
  TDrawAAMode aa = Chart->DrawAA();
  Chart->SetStroke(Doted);
  Chart->SetDrawAA(daAliased);
  Chart->Brush()->SetColor(clBlack);
  Doted->SetDashOff(0);
  draw();
  Chart->Brush()->SetColor(clWhite);
  Doted->SetDashOff(1);
  draw();
  Chart->SetDrawAA(aa);
  Chart->SetStroke(Solid);
}

void TChUser::PaintFocus(TRectF rect, bool rounded) {
  PaintDotted([&] {
    if (rounded)
      Chart->Rect(rect, rad, false);
    else
      Chart->Rect(rect, false);
  });
}

void TChUser::PaintGuide(TPoint a, TPoint b) {
  PaintDotted([&] { Chart->Line(a, b); });
}

void TChUser::PaintBox(TRectF rect, bool focused) {
  TGeometry box{TRRect(rect, rad)};
  TBrush* brush = Chart->Brush();
  brush->SetOpacity(0.85f);
  brush->SetColor(ClrBack().Rec());
  Chart->Draw(&box, true);
  box.Combine(TRRect(TRectF(cli.x0 - 0.5f, cli.y0 - 0.5f, cli.x1 + 0.5f, cli.y1 + 0.5f), rad), cmExclude);
  brush->SetOpacity(1);
  if (box.FigCount() > 0) Chart->Draw(&box, true);
  if (focused) {
    PaintFocus(rect, true);
  } else {
    brush->SetColor(ClrRect().Rec());
    Chart->Rect(rect, rad, false);
  }
}

void TChUser::PaintLabel(TLabel* label) {
  TRectF box(label->x(), label->y(), label->x() + label->w(), label->y() + label->h());
  if (Snap()) SnapRect(box);
  PaintBox(box, false);
  Chart->Brush()->SetColor(ClrText().Rec());
  TRectF tr = label->TextRect();
  Chart->Write(label, label->x() + label->g.w / 2 - tr.x0, label->y() + label->g.h / 2 - tr.y0);
}

void TChUser::LayoutAnnot(TAnLayout& L) {
  TPoint c = L.c = DevPoint(AnRec.pos);
  TFont* font = Font().GetFont(haLeading);
  TSizeF g(3 * Gaps().w, Gaps().w);
  for (int i = 0; i < 4; ++i) {
    L.lab[i] = std::make_unique<TLabel>(font, AnReadout(i));
    if (!L.lab[i]->Text().empty()) PlaceReadout(L.lab[i].get(), i, c, g);
  }
  HideOverlaps(L);
  L.lab[4] = std::make_unique<TLabel>(font, AnInfo());
  TLabel* info = L.lab[4].get();
  if (!info->Text().empty()) {
    info->g = g;
    fl32 w = info->w(), h = info->h();
    fl32 x = c.x + 1.5f * Gaps().w, y = c.y - 1.5f * Gaps().w - h;
    if (x + w > cli.x1) x = c.x - 1.5f * Gaps().w - w;
    if (y < cli.y0) y = c.y + 1.5f * Gaps().w;
    info->p = TPoint(x, y);
    info->fv = x >= cli.x0 && y + h < cli.y1;
  }
}

// Beside its axis on the marker's row or column, pushed back into the window at the corners.
void TChUser::PlaceReadout(TLabel* L, int i, TPoint c, TSizeF g) {
  L->g = g;
  fl32 w = L->w(), h = L->h(), x, y;
  switch (i) {
    case apLft: x = cli.x0 - Gaps().w + g.w / 2 - w, y = c.y - h / 2; break;
    case apTop: x = c.x - w / 2, y = cli.y0 - Gaps().h + g.h / 2 - h; break;
    case apBtm: x = c.x - w / 2, y = cli.y1 + Gaps().h - g.h / 2; break;
    default: x = cli.x1 + Gaps().w - g.w / 2, y = c.y - h / 2;
  }
  if (L->v()) {
    TRectF R(Gaps().w / 2, Gaps().w / 2, Dims().w - Gaps().w / 2 - w, Dims().h - Gaps().w / 2 - h);
    x = Clamp(x, R.x0, R.x1);
    y = Clamp(y, R.y0, R.y1);
    L->fv = PointIn(R, TPoint(x, y));
  }
  L->p = TPoint(x, y);
}

namespace {

// Two boxes meet when their closed ranges meet in both directions.
bool Overlap(TLabel* a, TLabel* b) {
  return a->x() <= b->x() + b->w() && b->x() <= a->x() + a->w() && a->y() <= b->y() + b->h() &&
         b->y() <= a->y() + a->h();
}

}  // namespace

// Of two overlapping readouts the secondary one goes; of two primary ones the Y readout.
void TChUser::HideOverlaps(TAnLayout& L) {
  auto primary = [&](int i) { return i == AnRec.prix || i == AnRec.priy; };
  static const int pairs[6][2] = {{apLft, apRgt}, {apLft, apTop}, {apLft, apBtm},
                                  {apRgt, apTop}, {apRgt, apBtm}, {apTop, apBtm}};
  for (auto [i, j] : pairs) {
    TLabel *a = L.lab[i].get(), *b = L.lab[j].get();
    if (!a->v() || !b->v() || !Overlap(a, b)) continue;
    if (!primary(i))
      a->fv = false;
    else if (!primary(j))
      b->fv = false;
    else if (i == apTop || i == apBtm)
      b->fv = false;
    else
      a->fv = false;
  }
}

void TChUser::PaintAnnot() {
  TAnLayout L;
  LayoutAnnot(L);
  TPoint c = L.c;
  fl32 r = 0.6f * Gaps().w;
  static const int order[4] = {apLft, apTop, apBtm, apRgt};
  for (int i : order) {
    TLabel* lb = L.lab[i].get();
    if (!lb->v()) continue;
    fl32 x = lb->x(), y = lb->y(), w = lb->w(), h = lb->h();
    switch (i) {
      case apLft: PaintGuide({x + w, c.y}, {c.x - r, c.y}); break;
      case apTop: PaintGuide({c.x, y + h}, {c.x, c.y - r}); break;
      case apBtm: PaintGuide({c.x, y}, {c.x, c.y + r}); break;
      default: PaintGuide({x, c.y}, {c.x + r, c.y});
    }
  }
  TBrush* brush = Chart->Brush();
  brush->SetColor(AnRec.clr);
  brush->SetOpacity(0.2f);
  Chart->Ellip(c, TPoint(r, r), true);
  brush->SetOpacity(1);
  Chart->Ellip(c, TPoint(r, r), false);
  for (int i : order)
    if (L.lab[i]->v()) PaintLabel(L.lab[i].get());
  if (L.lab[4]->v()) PaintLabel(L.lab[4].get());
}

bool TChUser::PaintLegend() {
  struct TEntry {
    TCurve* curve;
    std::unique_ptr<TLabel> label;
  };
  std::vector<TEntry> entries;
  TFont* font = Font().GetFont(haLeading);
  for (int i = 0; i < Count(); ++i) {
    auto* c = dynamic_cast<TCurve*>(GetCurve(i));
    if (c && c->Visible() && !c->Name().empty()) entries.push_back({c, std::make_unique<TLabel>(font, c->Name())});
  }
  if (entries.empty()) return false;
  fl32 W = 0, H = Gaps().h / 2;
  for (auto& e : entries) {
    e.label->p.y = H;
    W = Max(W, e.label->w());
    H += e.label->h() + Gaps().h / 2;
  }
  W += 12 * Gaps().w;
  if (!(cli.x1 - cli.x0 >= W && cli.y1 - cli.y0 > H)) return false;
  FLgRec.x0 = cli.x0 + (cli.x1 - cli.x0 - W) * FLgPos->X();
  FLgRec.x1 = FLgRec.x0 + W;
  FLgRec.y1 = cli.y1 - (cli.y1 - cli.y0 - H) * FLgPos->Y();
  FLgRec.y0 = FLgRec.y1 - H;
  if (Snap()) SnapRect(FLgRec);
  PaintBox(FLgRec, Mouse == mLegnd);
  TBrush* brush = Chart->Brush();
  fl32 xs = FLgRec.x0 + 1.5f * Gaps().w;
  for (auto& e : entries) {
    TLabel* L = e.label.get();
    fl32 yc = FLgRec.y0 + L->y() + L->h() / 2;
    e.curve->Legnd(Chart, TPoint(xs, yc), TPoint(xs + 7.5f * Gaps().w, yc));
    L->p = TPoint(L->x() + FLgRec.x0, L->y() + FLgRec.y0);
    Chart->SetBrush(brush);
    brush->SetColor(ClrText().Rec());
    Chart->SetStroke(Solid);
    TRectF tr = L->TextRect();
    Chart->Write(L, L->x() + 10.5f * Gaps().w - tr.x0, L->y() - tr.y0);
  }
  return true;
}

void BuildBusy(TGeometry* g) {
  const fl32 r1 = 1.5f, r2 = 2.5f;
  const fl32 c120 = std::cos(2 * std::numbers::pi_v<fl32> / 3), s120 = std::sin(2 * std::numbers::pi_v<fl32> / 3);
  for (int k = 0; k < 2; ++k) {
    fl32 phi = k * std::numbers::pi_v<fl32>, cs = std::cos(phi), sn = std::sin(phi);
    auto T = [&](fl32 x, fl32 y) { return TPoint(x * cs + y * sn, -x * sn + y * cs); };
    g->BeginFigure(T(r1 * c120, r1 * s120), fbFilled);
    g->Add(TArSeg(T(r1, 0), r1, 1, 0));
    for (TPoint p : {TPoint(r1 - 0.75f, 0), TPoint(2, 1.5f), TPoint(r2 + 0.75f, 0), TPoint(r2, 0)}) g->Add(T(p.x, p.y));
    g->Add(TArSeg(T(r2 * c120, r2 * s120), r2, 0, 0));
    g->EndFigure(feClosed);
  }
}

void TChUser::PaintBusy() {
  TRectF B = ScaleRect(bsy->Bounds(), Zero().w);
  TSizeF t(cli.x0 + Gaps().w - B.x0, cli.y0 + Gaps().h - B.y0);
  if (!PointIn(cli, TPoint(B.x1 + Gaps().w + t.w, B.y1 + Gaps().h + t.h))) return;
  Chart->SetMatrix(TMtx32{Zero().w, 0, 0, Zero().w, t.w, t.h});
  TBrush* brush = Chart->Brush();
  brush->SetColor(ClrText().Rec());
  brush->SetOpacity(0.5f);
  Chart->Draw(bsy.get(), true);
  brush->SetOpacity(1);
  Chart->SetMatrix(IdentityMtx);
}

}  // namespace zy
