// Fonts: a text format (family, weight, style, stretch, size, locale) with its paragraph
// settings (direction, alignment, tabs, wrapping, line spacing, trimming) and drawing options.
// Owned by the factory; owns the text layouts made from it, which are dropped whenever a
// setting of the format changes.
#pragma once

#include <memory>
#include <string>

#include "draw/d2d_fact.h"

namespace zy {

namespace pf {
struct TextFormat;
}

enum TFontStyle { fsNormal, fsOblique, fsItalic };
enum TFontStretch {
  frUndefined, frUltraCondensed, frExtraCondensed, frCondensed, frSemiCondensed, frNormal,
  frSemiExpanded, frExpanded, frExtraExpanded, frUltraExpanded
};
enum TReadDir { rdLeftToRight, rdRightToLeft };
enum TFlowDir { fdTopToBottom };
enum THorzAlign { haLeading, haTrailing, haCenter };
enum TVertAlign { vaNear, vaFar, vaCenter };
enum TWordWrap { wwWrap, wwNoWrap };
enum TLineSpacing { lsDefault, lsUniform };
enum TTrimGran { tgNone, tgCharacter, tgWord };
enum TMeasMode { mmNatural, mmGdiClassic, mmGdiNatural };
enum TPixelGeom { pgFlat, pgRGB, pgBGR };
enum TRendMode { rmDefault, dmAliased, rmGdiClassic, rmGdiNatural, rmNatural, rmNaturalSymmetric, rmOutline };

class TFont : public TD2DPool {
 public:
  ZY_CLASS(TFont)
  // Bits of Known and Written: the paragraph settings.
  enum : ui16 {
    kReadDir = 1, kFlowDir = 2, kHorzPos = 4, kVertPos = 8, kTabSize = 16, kWordWrap = 32,
    kSpacing = 64, kLineDist = 128, kBaseLine = 256, kTrimGran = 512, kTrimChar = 1024, kTrimNum = 2048
  };

  TFont(const std::u16string& family, fl32 size, const std::u16string& locale);
  ~TFont() override;

  // Drops the text layouts, forgets what was read back and releases the format.
  void Drop() override;
  // The platform format, made from the settings when needed.
  pf::TextFormat& I();
  bool HasI() const { return FI != nullptr; }

  // Settings the format is made from: a change re-creates it.
  const std::u16string& Family() const { return FFamily; }
  void SetFamily(const std::u16string& v) { Change(FFamily, v); }
  ui16 Weight() const { return FWeight; }
  void SetWeight(ui16 v) { Change(FWeight, v); }
  TFontStyle Style() const { return FStyle; }
  void SetStyle(TFontStyle v) { Change(FStyle, v); }
  TFontStretch Stretch() const { return FStretch; }
  void SetStretch(TFontStretch v) { Change(FStretch, v); }
  fl32 Size() const { return FSize; }
  void SetSize(fl32 v) { Change(FSize, v); }
  const std::u16string& Locale() const { return FLocale; }
  void SetLocale(const std::u16string& v) { Change(FLocale, v); }

  // Paragraph settings: applied to a live format in place; until set, what the format reports.
  TReadDir ReadDir();
  void SetReadDir(TReadDir v);
  TFlowDir FlowDir();
  void SetFlowDir(TFlowDir v);
  THorzAlign HorzPos();
  void SetHorzPos(THorzAlign v);
  TVertAlign VertPos();
  void SetVertPos(TVertAlign v);
  fl32 TabSize();
  void SetTabSize(fl32 v);
  TWordWrap WordWrap();
  void SetWordWrap(TWordWrap v);
  TLineSpacing Spacing();
  void SetSpacing(TLineSpacing v);
  fl32 LineDist();
  void SetLineDist(fl32 v);
  fl32 BaseLine();
  void SetBaseLine(fl32 v);
  TTrimGran TrimGran();
  void SetTrimGran(TTrimGran v);
  char16_t TrimChar();
  void SetTrimChar(char16_t v);
  ui32 TrimNum();
  void SetTrimNum(ui32 v);

  // Used when the canvas draws text.
  TDrawTextOpt DrawOpt() const { return FDrawOpt; }
  void SetDrawOpt(TDrawTextOpt v) { FDrawOpt = v; }
  TMeasMode Measure() const { return FMeasure; }
  void SetMeasure(TMeasMode v) { FMeasure = v; }

  ui16 Known() const { return FKnown; }
  ui16 Written() const { return FWrite; }

 private:
  template <class T>
  void Change(T& field, const T& v) {
    if (field == v) return;
    Drop();
    field = v;
  }
  bool Has(ui16 bits) const { return ((FKnown | FWrite) & bits) == bits; }
  // Stores a paragraph setting; a live format takes it at once and the layouts are dropped.
  template <class T>
  void SetLive(T& field, T v, ui16 bit);
  // Reads the settings of `bits` that were neither written nor read from the format.
  void ReadBack(ui16 bits);
  // Copies the paragraph settings of `bits` to or from the realised format.
  void Transfer(ui16 bits, bool toFormat);

  std::u16string FFamily;
  ui16 FWeight = 400;
  TFontStyle FStyle = fsNormal;
  TFontStretch FStretch = frNormal;
  fl32 FSize;
  std::u16string FLocale;
  TReadDir FReadDir = rdLeftToRight;
  TFlowDir FFlowDir = fdTopToBottom;
  THorzAlign FHorzPos = haLeading;
  TVertAlign FVertPos = vaNear;
  fl32 FTabSize = 0;
  TWordWrap FWordWrap = wwWrap;
  TLineSpacing FSpacing = lsDefault;
  fl32 FLineDist = 0;
  fl32 FBaseLine = 0;
  TTrimGran FTrimGran = tgNone;
  char16_t FTrimChar = 0;
  ui32 FTrimNum = 0;
  TDrawTextOpt FDrawOpt = toNone;
  TMeasMode FMeasure = mmNatural;
  std::unique_ptr<pf::TextFormat> FI;
  ui16 FKnown = 0;
  ui16 FWrite = 0;
};

}  // namespace zy
