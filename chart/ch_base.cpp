/*
 * Lays out the plot rectangle between four axes, margins and two texts, then paints everything
 * into Cache. DrawContent drives it: with chAxes set it calls LayoutFrame, which lets FitHorz and
 * FitVert take turns, because the top and bottom axes limit the vertical span and the side axes
 * the horizontal one. The agreed rectangle goes into cli, which PaintItems, PaintRim and
 * WriteTexts then share. The destructor deletes the curves first, while the axes still exist, and
 * then the axes.
 */
#include "chart/ch_base.h"

#include "draw/d2d_brush.h"

namespace zy {

namespace {

// Bounds of the layout loops, which settle in a few rounds: a safety net, never reached by a
// layout that settles.
constexpr int MaxFrameRounds = 100;
constexpr int MaxPairRounds = 1000;

// Negated so that a NaN coordinate also counts as empty.
bool Empty(const TRectF& r) { return !(r.x0 < r.x1 && r.y0 < r.y1); }

}  // namespace

TChBase::TChBase(QWidget* AOwner)
    : TChCore(AOwner),
      FRadius([this](TObject*) { MarkDirty({chFont}); }, 0.75f, 0.75f, false),
      FMargins([this](TObject*) { MarkDirty({chAxes}); }, 0, 0, 0, 0),
      TxTop(std::make_unique<TLabel>(FFont.GetFont(haCenter), u"")),
      TxBtm(std::make_unique<TLabel>(FFont.GetFont(haCenter), u"")),
      FClrBack([this](TObject*) { MarkDirty({chCache}); }, clWhite, true),
      FClrClip([this](TObject*) { MarkDirty({chCache}); }, clWhite, true),
      FClrRect([this](TObject*) { MarkDirty({chCache}); }, clBlack, true),
      FClrText([this](TObject*) { MarkDirty({chCache}); }, clBlack, false),
      rim(std::make_unique<TGeometry>(TGeoProc())) {
  for (int i = apLft; i <= apRgt; ++i) FAxes[i] = new TAxis(this, TAxPos(i));
}

TChBase::~TChBase() noexcept {
  try {
    Clear(false);
  } catch (...) {
    // Destroying curves raises nothing of its own; a failing destructor must not end the program.
  }
  for (TAxCore*& ax : FAxes) {
    TAxCore* a = ax;
    // The slot is cleared first, so code reached from the axis' destructor finds null there and
    // not a half-destroyed axis.
    ax = nullptr;
    delete a;
  }
}

void TChBase::SetTextPos(THorzAlign v) {
  if (v == FTextPos) return;
  FTextPos = v;
  TxTop->SetFont(FFont.GetFont(v));
  TxBtm->SetFont(FFont.GetFont(v));
  MarkDirty({chCache});
}

void TChBase::SetTextTop(const std::u16string& v) {
  if (v == TxTop->Text()) return;
  TxTop->SetText(v);
  MarkDirty({chAxes});
}

void TChBase::SetTextBtm(const std::u16string& v) {
  if (v == TxBtm->Text()) return;
  TxBtm->SetText(v);
  MarkDirty({chAxes});
}

void TChBase::Clear(bool FullZoom) {
  // Each curve leaves the list as it is destroyed; the others hear of it once.
  {
    TChBatch batch{this};
    while (!FCrvs.empty()) delete static_cast<TCvCore*>(FCrvs.back());
  }
  if (FullZoom) {
    SetViewX({0, 1});
    SetViewY({0, 1});
  }
}

int TChBase::AddCurve(TCvCore* c) {
  c->SetChart(this);
  return ListFind(FCrvs, c);
}

TCvCore* TChBase::GetCurve(int i) const {
  if (i < 0 || i >= Count()) throw NewErrorFmt("index %d out of range (%d..%d)", {i, 0, Count() - 1}, this, "GetCurve");
  return static_cast<TCvCore*>(FCrvs[size_t(i)]);
}

void TChBase::BeginRead() {
  TChCore::BeginRead();
  FRadius.BeginRead();
  FClrBack.BeginRead();
  FClrRect.BeginRead();
  FMargins.BeginRead();
  FClrClip.BeginRead();
  FClrText.BeginRead();
}

// ---------------------------------------------------------------------------------------------
// Layout

bool TChBase::ShrinkPair(fl32& p, fl32& q, TAxis* A, TAxis* B) {
  // Gives up one thing per call, in the order margins, captions, tags, so that the callers can lay
  // out again after each. False means nothing is left to give, which ends their loops.
  if (p > 0) {
    p = 0;
    return true;
  }
  if (q > 0) {
    q = 0;
    return true;
  }
  return A->Shrink(false) || B->Shrink(false) || A->Shrink(true) || B->Shrink(true);
}

// The axes narrow s in turn until a pass moves it by no more than 0.001. An axis that fails drops
// out and the span starts again from in, so that the other one is not held to room given up for
// tags no longer shown.
TSpanF TChBase::LayoutPair(TAxis* A, TAxis* B, TSpanF in, fl32 off, fl32 len) {
  bool okA = true, okB = true, first = true;
  TSpanF s = in, prev = in;
  for (int round = 0; round < MaxPairRounds; ++round) {
    if (okA && !A->Layout(s, len, off)) {
      okA = false;
      s = in;
      first = true;
    }
    TSpanF p = s;
    if (!first && SpanNearF(p, prev, 0.001f)) break;
    if (okB && !B->Layout(s, len, off)) {
      okB = false;
      s = in;
    }
    prev = s;
    if (SpanNearF(s, p, 0.001f)) break;
    first = false;
  }
  // PlaceTags snaps the span for an axis with tags; with none on either side it has to be done
  // here.
  if (!okA && !okB && Snap()) A->SnapIn(s, len, off);
  return s;
}

bool TChBase::FitHorz(TFit& f, TSpanF& cx, TSpanF& vy) {
  TAxis *top = AxisTop(), *btm = AxisBtm();
  TSpanF a;
  fl32 t1, t2;
  do {
    a = LayoutPair(top, btm, cx, frm.x0, f.W);
    t1 = Max(top->Thick(), f.mt);
    t2 = Max(btm->Thick(), f.mb);
  } while (f.H / 2 < t1 + t2 && ShrinkPair(f.mt, f.mb, top, btm));
  // Vertical spans count from the bottom, so the bottom axis' thickness is the lower end. The
  // result tells whether the new room lies within the old vy.
  TSpanF b{t2, f.H - t1};
  bool fits = SpanInF(b, vy);
  cx = a;
  vy = b;
  return fits;
}

bool TChBase::FitVert(TFit& f, TSpanF& cy, TSpanF& hx) {
  TAxis *lft = AxisLft(), *rgt = AxisRgt();
  TSpanF a;
  fl32 t1, t2;
  do {
    a = LayoutPair(lft, rgt, cy, frm.y0 + TxTop->h(), f.H);
    t1 = Max(lft->Thick(), f.ml);
    t2 = Max(rgt->Thick(), f.mr);
  } while (f.W / 2 < t1 + t2 && ShrinkPair(f.mr, f.ml, rgt, lft));
  TSpanF b{t1, f.W - t2};
  bool fits = SpanInF(b, hx);
  cy = a;
  hx = b;
  return fits;
}

void TChBase::PlaceTexts(TFit& f) {
  f.W = frm.x1 - frm.x0;
  f.H = frm.y1 - frm.y0;
  TxTop->SetW(f.W);
  TxTop->p = {frm.x0, frm.y0};
  TxTop->fv = true;
  TxBtm->SetW(f.W);
  TxBtm->p = {frm.x0, frm.y1};
  TxBtm->fv = true;
  // The texts take at most half the height; the top one goes first.
  while (f.H / 2 < TxTop->h() + TxBtm->h()) {
    if (TxTop->v())
      TxTop->fv = false;
    else
      TxBtm->fv = false;
  }
  f.H -= TxTop->h() + TxBtm->h();
}

void TChBase::LayoutFrame() {
  for (TAxPos p : {apLft, apRgt, apTop, apBtm}) GetAxis(p)->Reset();
  TFit f;
  PlaceTexts(f);
  const TRectF& m = FMargins.Rec();
  f.ml = m.x0 * FZero.w;
  f.mt = m.y0 * FZero.h;
  f.mr = m.x1 * FZero.w;
  f.mb = m.y1 * FZero.h;
  TSpanF hx{f.ml, f.W - f.mr}, vy{f.mb, f.H - f.mt};
  TSpanF cx = hx, cy = vy;
  FitHorz(f, cx, vy);
  for (int i = 1; i <= MaxFrameRounds; ++i) {
    cy = vy;
    bool r = FitVert(f, cy, hx);
    // The layout is settled when cx still lies in the room the side axes leave and that room has
    // not grown. From the sixth round on growth is tolerated, so that two directions that keep
    // undoing each other come to an end.
    if ((r || i > 5) && SpanInF(cx, hx)) break;
    cx = hx;
    r = FitHorz(f, cx, vy);
    if ((r || i > 5) && SpanInF(cy, vy)) break;
  }
  fl32 y0 = frm.y1 - TxBtm->h();
  // Turns the upward vertical span into device coordinates: with y0 300, a cy of 40..280 becomes
  // 20..260 from the top.
  cli = {frm.x0 + cx.min, y0 - cy.max, frm.x0 + cx.max, y0 - cy.min};
}

// ---------------------------------------------------------------------------------------------
// Painting

void TChBase::PaintItems(TCanvas* c) {
  TList items;
  for (TAxCore* ax : FAxes)
    if (ax->Visible()) ListAdd(items, ax);
  for (size_t i = FCrvs.size(); i-- > 0;)
    if (static_cast<TCvCore*>(FCrvs[i])->Visible()) ListAdd(items, FCrvs[i]);
  // Ascending order, so items with a higher ZOrder are painted later and lie on top.
  ListSort(items, [](pntr a, pntr b) {
    int za = static_cast<TChItem*>(a)->ZOrder(), zb = static_cast<TChItem*>(b)->ZOrder();
    return za < zb ? -1 : za > zb ? 1 : 0;
  });
  TBrush* brush = c->Brush();
  for (pntr item : items) {
    static_cast<TChItem*>(item)->Paint(c, cli);
    // An item may leave its own brush and stroke behind, so both are put back before the next one.
    c->SetBrush(brush);
    c->SetStroke(Solid);
  }
}

void TChBase::PaintRim(TCanvas* c) {
  Solid->SetDashStyl(dsSolid);
  c->Brush()->SetColor(FClrBack.Rec());
  // Covers whatever the items drew outside the rounded plot rectangle, so it has to follow
  // PaintItems.
  c->Draw(rim.get(), true);
  bool full = SpanNear(FViewX, {0, 1}, 1e-6) && SpanNear(FViewY, {0, 1}, 1e-6);
  // A paler outline tells that the chart is zoomed.
  c->Brush()->SetColor(full ? FClrRect.Rec() : MixColor(FClrRect.Rec(), FClrBack.Rec(), 0.75f));
  c->Rect(cli, rad, false);
}

void TChBase::WriteTexts(TCanvas* c) {
  c->Brush()->SetColor(FClrText.Rec());
  for (TAxPos p : {apLft, apRgt, apTop, apBtm}) GetAxis(p)->Write(c, cli);
  if (TxTop->v()) c->Write(TxTop.get(), TxTop->x(), TxTop->y() - TxTop->TextRect().y0);
  if (TxBtm->v()) c->Write(TxBtm.get(), TxBtm->x(), TxBtm->y() - TxBtm->TextRect().y1);
}

void TChBase::DrawContent() {
  TxTop->g.h = FGaps.h;
  TxBtm->g.h = FGaps.h;
  frm = {FGaps.w, FGaps.h, FDims.w - FGaps.w, FDims.h - FGaps.h};
  rad = {FRadius.X() * FZero.w, FRadius.Y() * FZero.w};
  // With an empty frame chAxes stays set, so the layout is made up for at a later draw that has
  // room.
  if (Dirty.Has(chAxes) && !Empty(frm)) {
    LayoutFrame();
    Dirty -= {chAxes};
    rim = std::make_unique<TGeometry>(TRectF(0, 0, FDims.w, FDims.h));
    rim->Combine(TRRect(cli, rad), cmExclude);
  }
  Cache->Clear(FClrClip.Rec());
  // Without a frame no layout happened, so the texts' places are stale: nothing more is drawn.
  if (Empty(frm)) return;
  if (!Empty(cli)) {
    PaintItems(Cache);
    PaintRim(Cache);
  }
  WriteTexts(Cache);
}

}  // namespace zy
