/*
 * Holds a text and builds the platform layout from it on first need, then measures from that
 * layout. Widths, line count and boxes are cached behind bits in FKnown, which a change of text,
 * font or size clears; LineMetrics reads the lines afresh.
 */
#include "draw/d2d_text.h"

#include "platform/gui/pf_font.h"

namespace zy {

TText::TText(TFont* font, const std::u16string& text) : TD2DItem(font), FFont(font), FText(text) {}

TText::~TText() { Drop(); }

void TText::Drop() {
  FKnown = 0;
  FI.reset();
}

pf::TextLayout& TText::I() {
  if (!FI) FI = std::make_unique<pf::TextLayout>(FText, FFont->I(), FSize.w, FSize.h);
  return *FI;
}

void TText::SetText(const std::u16string& v) {
  Drop();
  FText = v;
}

void TText::SetFont(TFont* v) {
  if (v == FFont) return;
  Drop();
  FFont = v;
  SetOwner(v);
}

void TText::SetSize(TSizeF v) {
  if (v == FSize) return;
  FSize = v;
  FKnown = 0;
  // An existing layout survives a resize and just gets the new limits; the cached figures went
  // above, because line breaks may move.
  if (FI) FI->SetMaxSize(FSize.w, FSize.h);
}

void TText::ReadMetrics() {
  pf::TextLayout& layout = I();
  FTotWidth = layout.WidthWithTrailing();
  FNumLines = static_cast<ui32>(layout.Lines().size());
  FTextRect = RectOf(layout.TextRect());
  // One reading settles three figures, so TotWidth followed by NumLines goes to the layout once.
  FKnown |= kTotWidth | kNumLines | kTextRect;
}

fl32 TText::MinWidth() {
  if (!(FKnown & kMinWidth)) {
    FMinWidth = I().MinWidth();
    FKnown |= kMinWidth;
  }
  return FMinWidth;
}

fl32 TText::TotWidth() {
  if (!(FKnown & kTotWidth)) ReadMetrics();
  return FTotWidth;
}

ui32 TText::NumLines() {
  if (!(FKnown & kNumLines)) ReadMetrics();
  return FNumLines;
}

TRectF TText::TextRect() {
  if (!(FKnown & kTextRect)) ReadMetrics();
  return FTextRect;
}

TRectF TText::Overhang() {
  if (!(FKnown & kOverhang)) {
    FOverhang = RectOf(I().InkRect());
    FKnown |= kOverhang;
  }
  return FOverhang;
}

std::vector<TLineMetrics> TText::LineMetrics() {
  std::vector<TLineMetrics> out;
  for (const pf::LineInfo& l : I().Lines())
    out.push_back({static_cast<ui32>(l.Length), static_cast<ui32>(l.Trailing), static_cast<ui32>(l.Newline),
                   l.Height, l.Baseline});
  return out;
}

}  // namespace zy
