// Text layouts: a text laid out with a font within a maximum size, which the canvas draws and
// the charts measure. Owned by its font; its metrics are worked out once and kept until the
// text, the font or the size changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "draw/d2d_font.h"

namespace zy {

namespace pf {
class TextLayout;
}

// One line of a layout.
struct TLineMetrics {
  ui32 length = 0;              // characters, trailing whitespace and the line break included
  ui32 trailingWhitespace = 0;  // the line break included
  ui32 newline = 0;             // characters of the line break
  fl32 height = 0;
  fl32 baseline = 0;  // from the line's top
};

class TText : public TD2DItem {
 public:
  ZY_CLASS(TText)
  // Bits of Known: the cached metrics.
  enum : ui16 { kMinWidth = 1, kTotWidth = 2, kNumLines = 4, kTextRect = 8, kOverhang = 16 };

  // The size of a layout that nothing bounds.
  static constexpr TSizeF Unbounded{65536, 65536};

  TText(TFont* font, const std::u16string& text);
  ~TText() override;

  // Forgets the metrics and releases the layout.
  void Drop() override;
  // The platform layout, made when needed.
  pf::TextLayout& I();
  bool HasI() const { return FI != nullptr; }

  const std::u16string& Text() const { return FText; }
  void SetText(const std::u16string& v);
  TFont* Font() const { return FFont; }
  // Another font drops the layout and moves it to that font.
  void SetFont(TFont* v);
  TSizeF Size() const { return FSize; }
  void SetSize(TSizeF v);

  // The width below which words would have to be broken.
  fl32 MinWidth();
  // The widest line with its trailing whitespace.
  fl32 TotWidth();
  ui32 NumLines();
  // The lines' box without trailing whitespace.
  TRectF TextRect();
  // The box of the ink, which may stick out of the layout box.
  TRectF Overhang();
  std::vector<TLineMetrics> LineMetrics();
  ui16 Known() const { return FKnown; }

 private:
  void ReadMetrics();

  TFont* FFont;
  std::u16string FText;
  TSizeF FSize = Unbounded;
  fl32 FMinWidth = 0;
  fl32 FTotWidth = 0;
  ui32 FNumLines = 0;
  TRectF FTextRect;
  TRectF FOverhang;
  std::unique_ptr<pf::TextLayout> FI;
  ui16 FKnown = 0;
};

}  // namespace zy
