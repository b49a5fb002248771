// The chart's font description, from which its drawing fonts are made (one per horizontal
// alignment), and the label: a text laid out with such a font and placed on the chart.
#pragma once

#include <memory>
#include <string>

#include "chart/ch_utils.h"
#include "draw/d2d_font.h"
#include "draw/d2d_text.h"

namespace zy {

class TLogFont : public TPersistent {
 public:
  ZY_CLASS(TLogFont)
  TLogFont(TNotify onChange, fl32 size, const std::u16string& name);
  ~TLogFont() override;

  // Every change re-applies the description to the fonts made so far, then notifies.
  fl32 Size() const { return FSize; }
  void SetSize(fl32 v);  // at least 0.1
  bool Snap() const { return FSnap; }
  void SetSnap(bool v) { Change(FSnap, v); }
  const std::u16string& Family() const { return FFamily; }
  void SetFamily(const std::u16string& v) { Change(FFamily, v); }
  const std::u16string& Locale() const { return FLocale; }
  void SetLocale(const std::u16string& v) { Change(FLocale, v); }
  TFontStyle Style() const { return FStyle; }
  void SetStyle(TFontStyle v) { Change(FStyle, v); }
  ui16 Weight() const { return FWeight; }
  void SetWeight(ui16 v) { Change(FWeight, v); }
  TReadDir ReadDir() const { return FReadDir; }
  void SetReadDir(TReadDir v) { Change(FReadDir, v); }
  TWordWrap WordWrap() const { return FWrdWrap; }
  void SetWordWrap(TWordWrap v) { Change(FWrdWrap, v); }

  // The drawing font for one horizontal alignment, made on first use; owned by this object.
  TFont* GetFont(THorzAlign pos);
  // Copies every setting into another TLogFont, which applies and notifies once.
  void AssignTo(TPersistent* dst) const override;

 private:
  template <class T>
  void Change(T& field, const T& v) {
    if (field == v) return;
    field = v;
    Changed();
  }
  void Changed();
  void ApplyTo(TFont* f) const;

  fl32 FSize;
  std::u16string FFamily;
  bool FSnap = true;
  std::u16string FLocale;
  TFontStyle FStyle = fsNormal;
  ui16 FWeight = 400;
  TReadDir FReadDir = rdLeftToRight;
  TWordWrap FWrdWrap = wwWrap;
  TNotify FChange;
  std::unique_ptr<TFont> FFonts[3];
};

// A text with a font, placed on the chart by its top-left corner p, with extra width and height
// g around the text's box. It shows (v) only when allowed (fv), not empty and not narrower than
// its shortest unbreakable piece.
class TLabel : public TText {
 public:
  ZY_CLASS(TLabel)
  TLabel(TFont* font, const std::u16string& text) : TText(font, text) {}

  bool fv = true;
  TPoint p;
  TSizeF g;

  fl32 x() const { return p.x; }
  void SetX(fl32 v) { p.x = v; }
  fl32 y() const { return p.y; }
  void SetY(fl32 v) { p.y = v; }
  bool v();
  void SetV(bool on) { fv = on; }
  // Outer size: the text's box plus g; 0 when not shown.
  fl32 w();
  fl32 h();
  // The layout box width or height.
  void SetW(fl32 v) { SetSize({v, Size().h}); }
  void SetH(fl32 v) { SetSize({Size().w, v}); }
};

}  // namespace zy
