/*
 * Chooses round tag values for an axis, fits their labels along it and draws grid lines, tags and
 * caption. Reset takes the chart's metrics, then Layout starts a TTagPlan with a fine step and
 * SearchTags coarsens it until PlaceTags finds room. The outcome is kept in the tags' positions
 * and thi, which Thick, Paint and Write read, so a layout has to come before them. Labels dropped
 * on the way go through FSpare and FSpareOld, where TakeTag finds them again by text.
 */
#include "chart/ch_axis.h"

#include <cmath>

#include "draw/d2d_brush.h"
#include "lib/zy_str.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Tags

TAxTag::TAxTag(TAxis* Axis, fl32 Rel, Real Val) : TLabel(Axis->LeadingFont(), Axis->TagText(Val)) {
  r = Clamp<fl32>(Rel, 0, 1);
}

TAxTag::TAxTag(TAxis* Axis, const std::u16string& Text) : TLabel(Axis->LeadingFont(), Text) {}

// ---------------------------------------------------------------------------------------------
// Plans

void TTagPlan::Init(const zy::Span& span, int n) {
  Span = span;
  n = Max(n, 1);
  // The 0.001 keeps b just under an exact mantissa. For a span 0..10 and n = 4, b is 2.4994, e
  // becomes 1 and b 0.24994, so m = 1 and the step is 2.5; rounding to just above 0.25 would skip
  // on to 5.
  Real b = SpanLen(span) / (n + 0.001);
  if (!(b > 0) || !std::isfinite(b)) {
    Clear();
    return;
  }
  e = int(Ceil(Log10(b)));
  b *= Pow10(-e);
  m = 0;
  while (m < 3 && b > Mantissa[m]) ++m;
}

void TTagPlan::Coarser() {
  // With a single tag nothing is left to thin out; the cleared plan makes the next Compute give no
  // tags, which ends SearchTags.
  if (Tags == 1) {
    Clear();
    return;
  }
  if (WrapAdd(m, 1, 4)) ++e;
}

void TTagPlan::Compute() {
  Tags = 0;
  if (!Valid()) return;
  Step = Pow10(e) * Mantissa[m];
  // The first multiple of Step in the span, where one up to 0.001 steps outside still counts. A
  // span 0.3..10 with step 2.5 gives Base 2.5 and, on the next line, four tags up to 10.
  Base = CeilR(Span.min / Step - 0.001) * Step;
  Real count = std::floor((Span.max - Base) / Step + 0.001) + 1;
  // Steps that under- or overflow give no tags rather than a flood of them.
  if (!(Step > 0) || !std::isfinite(Step) || !std::isfinite(Base) || !(count >= 0) || count > 1e6) return;
  Tags = int(count);
  Real l = Max(std::fabs((Tags - 1) * Step + Base), std::fabs(Base));
  int q = e - LastDigit[m];
  FFix = l > 0.00099 && q < 6;
  // Counts the digits from the leading one of the largest value down to the step's last one. Step
  // 2.5 has q = -1, so tags up to 7.5 need two digits and tags up to 12.5 three.
  Prec = l == 0 ? 0 : int(Ceil(Log10(l))) - q;
}

// ---------------------------------------------------------------------------------------------
// The axis

TAxis::TAxis(TChCore* Chart, TAxPos AxPos)
    : TAxCore(Chart, AxPos),
      FGridClr([this](TObject*) { MarkDirty({axPaint}); }, WithAlpha(clSilver, 0.5f), false),
      FGridDsh([this](TObject*) { MarkDirty({axPaint}); }, {}, 0),
      Capt(std::make_unique<TLabel>(Chart->Font().GetFont(haCenter), u"")),
      UTag(std::make_unique<TAxTag>(this, u"")) {}

TAxis::~TAxis() = default;

TFont* TAxis::LeadingFont() const { return FChart->Font().GetFont(haLeading); }

std::u16string TAxis::TagText(Real v) const {
  if (FPrefix) return AnsiToWide(SIToStr(v, FPlan.Prec, "", false, -4, 4));
  return AnsiToWide(FltToStr(v, FPlan.Prec, FPlan.FFix, false));
}

void TAxis::SetCaption(const std::u16string& v) {
  if (v == Capt->Text()) return;
  Capt->SetText(v);
  MarkDirty({axCapt});
}

void TAxis::SetUnitTag(const std::u16string& v) {
  if (v == UTag->Text()) return;
  UTag->SetText(v);
  // The unit tag shares the row with the value tags, so axTags makes the next Layout drop the plan
  // and search afresh.
  MarkDirty({axTags});
}

void TAxis::AssignTo(TPersistent* dst) const {
  auto* t = dynamic_cast<TAxis*>(dst);
  if (!t) return TPersistent::AssignTo(dst);
  t->SetCaption(Caption());
  t->SetUnitTag(UnitTag());
  t->Color().Assign(FGridClr);
  t->Dashes().Assign(FGridDsh);
  t->Span().Assign(FSpan);
  t->SetLocked(FLocked);
  t->SetPrefix(FPrefix);
  t->SetAnPrec(FAnPrec);
  t->SetVisible(FShown);
  t->SetZOrder(FOrder);
}

void TAxis::BeginRead() {
  TAxCore::BeginRead();
  FGridClr.BeginRead();
  FGridDsh.BeginRead();
}

void TAxis::Reset() {
  TSizeF pixs = FChart->Pixs(), gaps = FChart->Gaps(), zero = FChart->Zero();
  if (Horz()) {
    pix = pixs.w;
    gap = gaps.h;
    mtl = zero.w;
    tgp = zero.w;
  } else {
    pix = pixs.h;
    gap = gaps.w;
    mtl = zero.h;
    tgp = 0.75f * zero.h;
  }
  vis = Visible();
  // Spares not taken during the last layout move to FSpareOld and those already there are dropped,
  // so an unused label lives through one more layout.
  FSpareOld = std::move(FSpare);
  FSpare.clear();
  Capt->fv = true;
  Capt->g.h = gap;
  Dirty -= {axFont};
}

namespace {

// More spare tags than this in one layout are all dropped (a layout tries far fewer plans).
constexpr std::size_t MaxSpareTags = 1024;

}  // namespace

void TAxis::FreeTags() {
  if (FSpare.size() + FTags.size() > MaxSpareTags) FSpare.clear();
  for (auto& t : FTags) {
    std::u16string text = t->Text();
    FSpare.insert_or_assign(std::move(text), std::move(t));
  }
  FTags.clear();
}

std::unique_ptr<TAxTag> TAxis::TakeTag(fl32 r, Real v) {
  std::u16string text = TagText(v);
  std::unique_ptr<TAxTag> t;
  for (TTagsByText* spares : {&FSpare, &FSpareOld}) {
    auto it = spares->find(text);
    if (it == spares->end()) continue;
    t = std::move(it->second);
    spares->erase(it);
    // A spare may still have the font, size, place and visibility of its former use, so all of it
    // is reset before PlaceTags works with it.
    t->SetFont(LeadingFont());
    t->SetSize(TText::Unbounded);
    t->g = 0;
    t->p = {};
    t->fv = true;
    break;
  }
  if (!t) t = std::make_unique<TAxTag>(this, text);
  t->r = Clamp<fl32>(r, 0, 1);
  return t;
}

bool TAxis::MakeTags() {
  FPlan.Compute();
  FreeTags();
  Real len = SpanLen(FPlan.Span);
  for (int i = 0; i < FPlan.Tags; ++i) {
    // Counted from the base, so that no sum of steps drifts.
    Real v = FPlan.Base + i * FPlan.Step;
    // Tags are multiples of Step, so this meets just the one at zero, where a rounding leftover
    // such as 1e-17 would otherwise be turned into text.
    if (std::fabs(v) < FPlan.Step / 2) v = 0;
    FTags.push_back(TakeTag(fl32((v - FPlan.Span.min) / len), v));
  }
  return FPlan.Tags > 0;
}

// A tag's centre lies at min + (max - min) * r. When only one end overhangs, moving it shifts the
// other tag too, so that one is tested again before both are solved together. With cln 100, half
// sizes 20, positions 0.1 and 0.9 and the span 0..100, both overhang; min becomes 12.5 and max
// 87.5, which puts the centres at 20 and 80.
bool TAxis::FitTags(fl32& min, fl32& max, fl32 cln, fl32 hf, fl32 hl, fl32 rf, fl32 rl) {
  // The min that puts the first tag's start at 0, the max that puts the last one's end at cln.
  auto first = [&] { return 1 - rf < 1e-6f ? min : (hf - max * rf) / (1 - rf); };
  auto last = [&] { return rl < 1e-6f ? max : (cln - hl + (rl - 1) * min) / rl; };
  fl32 t = first(), u = last();
  bool A = t > min, B = u < max;
  if (A && !B) {
    min = t;
    u = last();
    B = u < max;
  } else if (B && !A) {
    max = u;
    t = first();
    A = t > min;
  }
  if (A && B) {
    // With one shared position the two conditions cannot both be met by solving, and the division
    // below would blow up.
    if (rl - rf < 1e-6f) return false;
    min = (hf * rl + hl * rf - cln * rf) / (rl - rf);
    max = last();
  }
  if (!(max > min)) return false;
  if ((max - min) * rl + min - hl < -0.001f) return false;
  if ((max - min) * rf + min + hf > cln + 0.001f) return false;
  return true;
}

void TAxis::SnapTag(fl32& g) const {
  // Below 144 DPI the grid line goes onto a pixel centre.
  if (pix > 2.0f / 3) g = fl32((std::nearbyint(g / pix + 0.5) - 0.5) * pix);
}

bool TAxis::PlaceHorz(TSpanF s, fl32 off) {
  bool snap = FChart->Snap();
  bool unit = UTag->v();
  if (unit) {
    fl32 c = off + s.min + SpanLenF(s) * UTag->r;
    UTag->SetX(c - UTag->w() / 2);
    thi = UTag->h();
  }
  for (size_t i = 0; i < FTags.size(); ++i) {
    TAxTag& t = *FTags[i];
    t.fv = true;
    fl32 g = off + s.min + SpanLenF(s) * t.r;
    t.SetX(g - t.w() / 2);
    if (snap) SnapTag(g);
    t.g = g;
    if (unit && t.x() + t.w() + tgp > UTag->x()) {
      if (i == 0) return false;
      // Hides only the text that runs into the unit tag; Paint still draws its grid line.
      t.fv = false;
    }
    if (i > 0) {
      TAxTag& p = *FTags[i - 1];
      if (p.x() + p.w() + tgp > t.x()) return false;
    }
    thi = Max(thi, t.h());
  }
  return true;
}

bool TAxis::PlaceVert(TSpanF s, fl32 off) {
  bool snap = FChart->Snap();
  bool unit = UTag->v();
  if (unit) {
    fl32 c = off + cln - s.min - SpanLenF(s) * UTag->r;
    UTag->SetY(c - UTag->h() / 2);
    thi = UTag->w();
  }
  for (size_t i = 0; i < FTags.size(); ++i) {
    TAxTag& t = *FTags[i];
    t.fv = true;
    // Spans count upward from the axis' lower end while device y grows downward, hence the
    // subtraction; the unit tag therefore sits at the top.
    fl32 g = off + cln - s.min - SpanLenF(s) * t.r;
    t.SetY(g - t.h() / 2);
    if (snap) SnapTag(g);
    t.g = g;
    if (unit && t.y() - tgp < UTag->y() + UTag->h()) {
      if (i == 0) return false;
      t.fv = false;
    }
    if (i > 0) {
      TAxTag& p = *FTags[i - 1];
      if (p.y() - tgp < t.y() + t.h()) return false;
    }
    thi = Max(thi, t.w());
  }
  return true;
}

bool TAxis::PlaceTags(fl32 off) {
  TSpanF s = ccl;
  thi = 0;
  UTag->fv = true;
  // Needs at least one tag; both callers see to that.
  TAxTag* first = FTags.front().get();
  TAxTag* last = UTag->v() ? UTag.get() : FTags.back().get();
  auto half = [this](TAxTag* t) { return (Horz() ? t->w() : t->h()) / 2; };
  bool ok = FitTags(s.min, s.max, cln, half(first), half(last), first->r, last->r);
  if (ok && FChart->Snap()) ok = SnapSpan(s, pix, Horz() ? off : -off - cln);
  if (ok) ok = Horz() ? PlaceHorz(s, off) : PlaceVert(s, off);
  if (ok) {
    // ccl changes only on success, so each coarser plan starts from the same room.
    ccl = s;
    if (thi != 0) thi += gap;
    return true;
  }
  thi = 0;
  FreeTags();
  UTag->fv = false;
  return false;
}

bool TAxis::SearchTags(fl32 off) {
  FreeTags();
  while (MakeTags()) {
    if (PlaceTags(off)) return true;
    FPlan.Coarser();
  }
  return false;
}

bool TAxis::Layout(TSpanF& cli, fl32 len, fl32 off) {
  bool result = false;
  thi = 0;
  if (vis) {
    // A plan survives only while the room shrinks.
    if (len != cln || !SpanInF(cli, ccl) || Dirty.Has(axTags)) FPlan.Clear();
    ccl = cli;
    cln = len;
    zy::Span ext = ExtSpan();
    if (!SpanOk(ext)) {
      FreeTags();
      UTag->fv = false;
    } else if (!FPlan.Valid()) {
      fl32 room = mtl + tgp;
      int n = room > 0 ? int(Clamp<Real>(std::floor(SpanLenF(ccl) / room), 1, 1e6)) : 1;
      FPlan.Init(ext, n);
      result = SearchTags(off);
    } else {
      // A plan that is still valid is first tried with the tags it has; the test for empty FTags
      // must come before PlaceTags, which reads the front one.
      result = (!FTags.empty() && PlaceTags(off)) || SearchTags(off);
    }
    // When no plan fits, cli is left as it came and the tags stay off until the next Reset.
    if (result)
      cli = ccl;
    else
      vis = false;
    Dirty -= {axTags};
  }
  Capt->SetW(SpanLenF(cli));
  Dirty -= {axCapt};
  return result;
}

void TAxis::SnapIn(TSpanF& cli, fl32 len, fl32 off) { SnapSpan(cli, pix, Horz() ? off : -off - len); }

fl32 TAxis::Thick() { return Capt->h() + (vis ? thi : 0); }

bool TAxis::Shrink(bool Tags) {
  if (Tags) {
    if (!vis) return false;
    vis = false;
    return true;
  }
  if (!Capt->v()) return false;
  Capt->fv = false;
  return true;
}

void TAxis::Paint(TCanvas* Target, const TRectF& c) {
  if (!vis || FGridClr.Rec().a == 0) return;
  Target->Brush()->SetColor(FGridClr.Rec());
  FGridDsh.Apply(Target->Stroke());
  for (const auto& t : FTags) {
    fl32 g = t->g;
    if (Horz()) {
      if (g >= c.x0 + 0.5f && g <= c.x1 - 0.5f) Target->Line({g, c.y0}, {g, c.y1});
    } else {
      if (g >= c.y0 + 0.5f && g <= c.y1 - 0.5f) Target->Line({c.x0, g}, {c.x1, g});
    }
  }
}

void TAxis::Write(TCanvas* Target, const TRectF& c) {
  if (vis) {
    auto put = [&](TAxTag& t) {
      if (!t.v()) return;
      TRectF r = t.TextRect();
      switch (FAxPos) {
        case apLft: Target->Write(&t, c.x0 - gap - r.x1, t.y() - r.y0); break;
        case apTop: Target->Write(&t, t.x() - r.x0, c.y0 - gap - r.y1); break;
        case apBtm: Target->Write(&t, t.x() - r.x0, c.y1 + gap - r.y0); break;
        case apRgt: Target->Write(&t, c.x1 + gap - r.x0, t.y() - r.y0); break;
      }
    };
    for (const auto& t : FTags) put(*t);
    put(*UTag);
  }
  WriteCaption(Target, c);
}

void TAxis::WriteCaption(TCanvas* Target, const TRectF& c) {
  if (!Capt->v()) return;
  TRectF r = Capt->TextRect();
  fl32 t = vis ? thi : 0, h = Capt->h();
  switch (FAxPos) {
    case apTop: Target->Write(Capt.get(), c.x0, c.y0 - t - h - r.y0); break;
    case apBtm: Target->Write(Capt.get(), c.x0, c.y1 + t + h - r.y1); break;
    case apLft:
    case apRgt: {
      // Rotated a quarter turn counter-clockwise, reading upward from the plot's bottom.
      Target->SetMatrix(TMtx32(0, -1, 1, 0, 0, 0));
      // Under this turn a point (a, b) lands at (b, -a), so y here is the device x, and the
      // argument before it is the negated device y.
      fl32 y = FAxPos == apLft ? c.x0 - t - h - r.y0 : c.x1 + t + h - r.y1;
      Target->Write(Capt.get(), r.y0 - c.y1, y);
      Target->SetMatrix(IdentityMtx);
      break;
    }
  }
}

}  // namespace zy
