// Text formats and text layouts over QFont and QTextLayout. Sizes and positions are
// device-independent pixels (1/96 inch); enumerations carry the drawing layer's ordinals.
// Nothing here raises.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zy::pf {

// A font with its paragraph settings, as a text format holds them. The defaults are those a
// fresh format reports.
struct TextFormat {
  QFont Font;
  float Size = 0;
  int ReadDir = 0;    // left to right, right to left
  int FlowDir = 0;    // top to bottom
  int TextAlign = 0;  // leading, trailing, centre
  int ParaAlign = 0;  // near, far, centre
  float TabSize = 0;  // incremental tab stop; four times the size when made
  int WordWrap = 0;   // wrap, no wrap
  int Spacing = 0;    // default, uniform
  float LineDist = 0;
  float BaseLine = 0;
  int TrimGran = 0;  // none, character, word
  char16_t TrimChar = 0;
  unsigned TrimNum = 0;
};

// weight 1..999; style normal, oblique, italic; stretch undefined .. ultra-expanded; a positive
// size. Fails (invalid argument) otherwise.
std::uint32_t NewTextFormat(const std::u16string& family, int weight, int style, int stretch,
                            float size, std::unique_ptr<TextFormat>& out);

// One line of a layout.
struct LineInfo {
  int Length = 0;    // characters, trailing whitespace and the line break included
  int Trailing = 0;  // trailing whitespace characters, the line break included
  int Newline = 0;   // line-break characters
  float Height = 0;
  float Baseline = 0;  // from the line's top
};

// A text laid out with a format within a maximum size.
class TextLayout {
 public:
  TextLayout(const std::u16string& text, const TextFormat& format, float maxWidth, float maxHeight);
  void SetMaxSize(float width, float height);

  const std::vector<LineInfo>& Lines() const { return FLines; }
  // The lines' box without trailing whitespace (left, top, width, height).
  QRectF TextRect() const { return FTextRect; }
  // Widest line with its trailing whitespace.
  float WidthWithTrailing() const { return FWidthTrailing; }
  // The width below which words would have to be broken.
  float MinWidth();
  // The bounding box of the glyphs' ink, in layout coordinates; empty without glyphs.
  QRectF InkRect() const;
  // Draws the layout with its top-left corner at `at`, in the painter's pen.
  void Draw(QPainter& painter, QPointF at) const;

 private:
  void Layout();
  QTextOption Option(QTextOption::WrapMode wrap) const;

  QTextLayout FLayout;
  const std::u16string FText;  // as given, before line breaks were unified
  const TextFormat FFormat;
  float FMaxW, FMaxH;
  std::vector<LineInfo> FLines;
  QRectF FTextRect;
  float FWidthTrailing = 0;
};

}  // namespace zy::pf
