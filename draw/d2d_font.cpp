/*
 * Keeps a font's settings apart from the platform format built from them, so that the format can
 * be released and rebuilt. FWrite marks the paragraph settings that were set, FKnown those read
 * from the present format; a field with neither bit holds no valid answer yet. I() builds the
 * format and copies the written settings in, getters fill gaps through ReadBack, and setters go
 * through SetLive, which also drops the text layouts made from a live format.
 */
#include "draw/d2d_font.h"

#include "draw/d2d_text.h"
#include "lib/zy_com.h"
#include "platform/gui/pf_font.h"

namespace zy {

namespace {

constexpr ui16 kSpacingGroup = TFont::kSpacing | TFont::kLineDist | TFont::kBaseLine;
constexpr ui16 kTrimGroup = TFont::kTrimGran | TFont::kTrimChar | TFont::kTrimNum;

// The settings the format takes and reports together with `bit`.
ui16 GroupOf(ui16 bit) {
  if (bit & kSpacingGroup) return kSpacingGroup;
  if (bit & kTrimGroup) return kTrimGroup;
  return bit;
}

// Copies between a field and the format's value, in the direction asked.
template <class F, class P>
void Exchange(bool toFormat, F& field, P& format) {
  if (toFormat) format = static_cast<P>(field);
  else field = static_cast<F>(format);
}

}  // namespace

TFont::TFont(const std::u16string& family, fl32 size, const std::u16string& locale)
    : TD2DPool(Factory()), FFamily(family), FSize(size), FLocale(locale) {}

TFont::~TFont() { Clear(); }

void TFont::Drop() {
  TD2DPool::Drop();
  // What was read belongs to the format now released; FWrite stays, so that I() can put the
  // written settings into the next one.
  FKnown = 0;
  FI.reset();
}

pf::TextFormat& TFont::I() {
  if (!FI) {
    std::unique_ptr<pf::TextFormat> format;
    CheckHR(pf::NewTextFormat(FFamily, FWeight, FStyle, FStretch, FSize, format));
    FI = std::move(format);
    // Transfer works on *FI, so the format must be in place first.
    Transfer(FWrite, true);
  }
  return *FI;
}

void TFont::Transfer(ui16 bits, bool toFormat) {
  pf::TextFormat& f = *FI;
  if (bits & kReadDir) Exchange(toFormat, FReadDir, f.ReadDir);
  if (bits & kFlowDir) Exchange(toFormat, FFlowDir, f.FlowDir);
  if (bits & kHorzPos) Exchange(toFormat, FHorzPos, f.TextAlign);
  if (bits & kVertPos) Exchange(toFormat, FVertPos, f.ParaAlign);
  if (bits & kTabSize) Exchange(toFormat, FTabSize, f.TabSize);
  if (bits & kWordWrap) Exchange(toFormat, FWordWrap, f.WordWrap);
  if (bits & kSpacing) Exchange(toFormat, FSpacing, f.Spacing);
  if (bits & kLineDist) Exchange(toFormat, FLineDist, f.LineDist);
  if (bits & kBaseLine) Exchange(toFormat, FBaseLine, f.BaseLine);
  if (bits & kTrimGran) Exchange(toFormat, FTrimGran, f.TrimGran);
  if (bits & kTrimChar) Exchange(toFormat, FTrimChar, f.TrimChar);
  if (bits & kTrimNum) Exchange(toFormat, FTrimNum, f.TrimNum);
}

void TFont::ReadBack(ui16 bits) {
  // Written values are left out, since the format's would overwrite them.
  bits &= ~(FKnown | FWrite);
  if (!bits) return;
  I();
  Transfer(bits, false);
  FKnown |= bits;
}

template <class T>
void TFont::SetLive(T& field, T v, ui16 bit) {
  // An unknown field holds just its initial value, so even an equal v is passed on.
  if (!Has(bit) || field != v) {
    field = v;
    // With nothing written or read yet, SetLineDist(20) on a live format reads Spacing and
    // BaseLine (448 & ~128 = 320), then writes only LineDist (128).
    if (FI) {
      // A group goes to the format as a whole: what was not written comes from the format.
      ReadBack(GroupOf(bit) & ~bit);
      Transfer(GroupOf(bit) & (FWrite | bit), true);
      DropOf<TText>();
    }
  }
  // Marked even when the value was equal: a setting that was only read back before now outlives
  // Drop.
  FWrite |= bit;
}

#define ZY_FONT_SETTING(Type, Name, Bit)   \
  Type TFont::Name() {                     \
    if (!Has(Bit)) ReadBack(GroupOf(Bit)); \
    return F##Name;                        \
  }                                        \
  void TFont::Set##Name(Type v) { SetLive(F##Name, v, Bit); }

ZY_FONT_SETTING(TReadDir, ReadDir, kReadDir)
ZY_FONT_SETTING(TFlowDir, FlowDir, kFlowDir)
ZY_FONT_SETTING(THorzAlign, HorzPos, kHorzPos)
ZY_FONT_SETTING(TVertAlign, VertPos, kVertPos)
ZY_FONT_SETTING(fl32, TabSize, kTabSize)
ZY_FONT_SETTING(TWordWrap, WordWrap, kWordWrap)
ZY_FONT_SETTING(TLineSpacing, Spacing, kSpacing)
ZY_FONT_SETTING(fl32, LineDist, kLineDist)
ZY_FONT_SETTING(fl32, BaseLine, kBaseLine)
ZY_FONT_SETTING(TTrimGran, TrimGran, kTrimGran)
ZY_FONT_SETTING(char16_t, TrimChar, kTrimChar)
ZY_FONT_SETTING(ui32, TrimNum, kTrimNum)

#undef ZY_FONT_SETTING

}  // namespace zy
