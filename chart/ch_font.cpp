/*
 * Keeps one set of text settings and hands out a font per horizontal alignment, made on first
 * request. Changed pushes the settings into the fonts that exist by then before it runs the
 * callback; later ones get them on creation. Labels report the room they take from their measured
 * text.
 */
#include "chart/ch_font.h"

namespace zy {

TLogFont::TLogFont(TNotify onChange, fl32 size, const std::u16string& name)
    : FSize(size), FFamily(name), FChange(std::move(onChange)) {}

TLogFont::~TLogFont() = default;

// Zero and negative sizes are stored as 0.1.
void TLogFont::SetSize(fl32 v) { Change(FSize, Max<fl32>(0.1f, v)); }

void TLogFont::Changed() {
  for (auto& f : FFonts)
    if (f) ApplyTo(f.get());
  if (FChange) FChange(this);
}

void TLogFont::ApplyTo(TFont* f) const {
  f->SetSize(FSize);
  f->SetFamily(FFamily);
  f->SetLocale(FLocale);
  f->SetStyle(FStyle);
  f->SetWeight(FWeight);
  f->SetReadDir(FReadDir);
  f->SetWordWrap(FWrdWrap);
  int opt = FWrdWrap == wwNoWrap ? toClip : toNone;
  if (!FSnap) opt |= toNoSnap;
  f->SetDrawOpt(TDrawTextOpt(opt));
}

TFont* TLogFont::GetFont(THorzAlign pos) {
  // A reference, so the new font lands in FFonts, which keeps ownership of the returned pointer.
  auto& f = FFonts[pos];
  if (!f) {
    f = std::make_unique<TFont>(u"", 10, u"");
    f->SetHorzPos(pos);
    ApplyTo(f.get());
  }
  return f.get();
}

void TLogFont::AssignTo(TPersistent* dst) const {
  auto* t = dynamic_cast<TLogFont*>(dst);
  if (!t) return TPersistent::AssignTo(dst);
  // Direct writes give the target one Changed for all settings; its callback stays its own.
  t->FSize = FSize;
  t->FSnap = FSnap;
  t->FFamily = FFamily;
  t->FLocale = FLocale;
  t->FStyle = FStyle;
  t->FWeight = FWeight;
  t->FReadDir = FReadDir;
  t->FWrdWrap = FWrdWrap;
  t->Changed();
}

// ---------------------------------------------------------------------------------------------
// Labels

bool TLabel::v() { return fv && !Text().empty() && MinWidth() <= Size().w; }

// A hidden label gives up its gap too: text 40 wide with g.w 4 takes 44, or 0 when hidden.
fl32 TLabel::w() {
  if (!v()) return 0;
  TRectF r = TextRect();
  return r.x1 - r.x0 + g.w;
}

fl32 TLabel::h() {
  if (!v()) return 0;
  TRectF r = TextRect();
  return r.y1 - r.y0 + g.h;
}

}  // namespace zy
