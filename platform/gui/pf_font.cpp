/*
 * Turns checked font settings into a text format and breaks text into positioned lines with
 * QTextLayout, one unit being one device-independent pixel. The constructor and SetMaxSize both
 * run Layout, which rebuilds the line records and the text's extent; drawing and ink measuring
 * then read the finished lines. The minimum width is measured in a layout of its own, so the
 * stored lines stay as they are. Line breaks are unified before layout, and the original text is
 * kept to tell the kinds of break apart.
 */
#include "platform/gui/pf_font.h"

#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <algorithm>

namespace zy::pf {

namespace {

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kInvalidArg = 0x80070057;

// Fonts are sized against a 96 dpi device, so that one unit is one device-independent pixel.
QPaintDevice* DipDevice() {
  // 3780 dots per metre × 0.0254 is 96.012, which Qt rounds to 96 dpi.
  static QImage device = [] {
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
  }();
  return &device;
}

// Indexed by stretch 0 … 9, with 5 the normal width; the range check in NewTextFormat keeps the
// index inside the table.
constexpr int kStretch[] = {QFont::AnyStretch,     QFont::UltraCondensed, QFont::ExtraCondensed,
                            QFont::Condensed,      QFont::SemiCondensed,  QFont::Unstretched,
                            QFont::SemiExpanded,   QFont::Expanded,       QFont::ExtraExpanded,
                            QFont::UltraExpanded};

bool IsBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Line breaks become the one separator QTextLayout breaks at, keeping the length: the CR of a
// CR LF pair turns into a zero-width space, so that the pair ends one line.
QString LayoutText(const std::u16string& text) {
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    // The pair is tested first because IsBreak also accepts a CR, and the pair would then end two
    // lines. So "a", CR, LF, "b" becomes "a", U+200B, U+2028, "b": two lines, starting at 0 and 3.
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') s[i] = QChar(0x200B);
    else if (IsBreak(s[i])) s[i] = QChar::LineSeparator;
  }
  return s;
}

}  // namespace

std::uint32_t NewTextFormat(const std::u16string& family, int weight, int style, int stretch,
                            float size, std::unique_ptr<TextFormat>& out) {
  // !(size > 0) refuses NaN as well as zero and negative sizes. On refusal `out` keeps what it
  // held.
  if (weight < 1 || weight > 999 || style < 0 || style > 2 || stretch < 0 || stretch > 9 ||
      !(size > 0) || size > 1e6f)
    return kInvalidArg;
  auto f = std::make_unique<TextFormat>();
  f->Font.setFamily(QString::fromUtf16(family.data(), static_cast<qsizetype>(family.size())));
  f->Font.setWeight(static_cast<QFont::Weight>(weight));
  f->Font.setStyle(style == 0 ? QFont::StyleNormal : style == 1 ? QFont::StyleOblique : QFont::StyleItalic);
  f->Font.setStretch(kStretch[stretch]);
  // A size of 16 becomes 12 points, which the 96 dpi device turns back into 16 pixels.
  f->Font.setPointSizeF(size * 72.0 / 96.0);
  // Natural measuring: unhinted outlines at fractional positions.
  f->Font.setHintingPreference(QFont::PreferNoHinting);
  f->Size = size;
  f->TabSize = 4 * size;
  out = std::move(f);
  return kOk;
}

TextLayout::TextLayout(const std::u16string& text, const TextFormat& format, float maxWidth,
                       float maxHeight)
    : FLayout(LayoutText(text), format.Font, DipDevice()),
      FText(text),
      FFormat(format),
      FMaxW(maxWidth),
      FMaxH(maxHeight) {
  Layout();
}

void TextLayout::SetMaxSize(float width, float height) {
  FMaxW = width;
  FMaxH = height;
  Layout();
}

QTextOption TextLayout::Option(QTextOption::WrapMode wrap) const {
  QTextOption opt;
  opt.setTextDirection(FFormat.ReadDir == 1 ? Qt::RightToLeft : Qt::LeftToRight);
  // Leading and trailing follow the reading direction (no AlignAbsolute).
  opt.setAlignment(FFormat.TextAlign == 1 ? Qt::AlignRight : FFormat.TextAlign == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
  opt.setWrapMode(wrap);
  opt.setTabStopDistance(FFormat.TabSize > 0 ? FFormat.TabSize : 4 * FFormat.Size);
  opt.setUseDesignMetrics(true);
  return opt;
}

// Works in two passes: the first breaks the lines and stacks them from y = 0, the second shifts
// them by the paragraph alignment, which needs the total height, and completes the records by line
// index.
void TextLayout::Layout() {
  // Words too long for a line are broken rather than left sticking out.
  FLayout.setTextOption(Option(FFormat.WordWrap == 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                     : QTextOption::NoWrap));
  bool uniform = FFormat.Spacing == 1;
  FLines.clear();
  float y = 0;
  FLayout.beginLayout();
  for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
    // Set before height() is read, so that the height includes the leading.
    line.setLeadingIncluded(true);
    line.setLineWidth(std::max(FMaxW, 0.0f));
    float height = uniform ? FFormat.LineDist : static_cast<float>(line.height());
    float baseline = uniform ? FFormat.BaseLine : static_cast<float>(line.ascent());
    // Puts the line's own baseline at y + baseline: with y = 20, baseline 16 and ascent 12 the top
    // goes to 24 and the baseline to 36. Without uniform spacing the top is simply y.
    line.setPosition(QPointF(0, y + baseline - line.ascent()));
    LineInfo info;
    info.Height = height;
    info.Baseline = baseline;
    FLines.push_back(info);
    y += height;
  }
  FLayout.endLayout();

  // The paragraph sits at the top, bottom or middle of the maximum height.
  float shift = FFormat.ParaAlign == 1 ? FMaxH - y : FFormat.ParaAlign == 2 ? (FMaxH - y) / 2 : 0;
  const QString& text = FLayout.text();
  auto isBlank = [&](int i) { return text[i].isSpace() || text[i] == QChar(0x200B); };
  float left = 0, right = 0;
  FWidthTrailing = 0;
  for (int i = 0; i < FLayout.lineCount(); ++i) {
    QTextLine line = FLayout.lineAt(i);
    // The shift is negative when the lines are taller than the maximum: 120 in 100 gives -20 at
    // the bottom, -10 in the middle.
    line.setPosition(line.position() + QPointF(0, shift));
    int start = line.textStart();
    // A line runs up to the next one's start, so its length counts trailing blanks and the break.
    // "ab", space, CR, LF, "c" gives the first line length 5, Newline 2 and Trailing 3.
    int end = i + 1 < FLayout.lineCount() ? FLayout.lineAt(i + 1).textStart() : static_cast<int>(text.size());
    LineInfo& info = FLines[i];
    info.Length = end - start;
    info.Newline = end > start && text[end - 1] == QChar::LineSeparator ? 1 : 0;
    // The original text is consulted because a zero-width space may also have been in the input; a
    // CR there proves the pair.
    if (info.Newline && end - 2 >= start && text[end - 2] == QChar(0x200B) && FText[end - 2] == u'\r')
      info.Newline = 2;
    info.Trailing = 0;
    while (info.Trailing < info.Length && isBlank(end - 1 - info.Trailing)) ++info.Trailing;
    // The line's extent without trailing whitespace (either way round, for right-to-left).
    float a = static_cast<float>(line.cursorToX(start));
    // For a line of blanks alone this is the same position as the start, so it adds no width.
    float b = static_cast<float>(line.cursorToX(end - info.Trailing));
    left = i == 0 ? std::min(a, b) : std::min({left, a, b});
    right = i == 0 ? std::max(a, b) : std::max({right, a, b});
    FWidthTrailing = std::max(FWidthTrailing, static_cast<float>(line.horizontalAdvance()));
  }
  FTextRect = QRectF(left, shift, right - left, y);
}

// At width 0 lines still break only between words, so the widest line is the longest unbreakable
// piece. Layout's wrap mode would split words here.
float TextLayout::MinWidth() {
  QTextLayout words(FLayout.text(), FFormat.Font, DipDevice());
  words.setTextOption(Option(QTextOption::WordWrap));
  float widest = 0;
  words.beginLayout();
  for (QTextLine line = words.createLine(); line.isValid(); line = words.createLine()) {
    line.setLineWidth(0);
    widest = std::max(widest, static_cast<float>(line.naturalTextWidth()));
  }
  words.endLayout();
  return widest;
}

// Unites the glyphs' outline boxes at their laid-out positions. Glyphs without ink, such as
// spaces, are skipped, so blank text returns a null rectangle.
QRectF TextLayout::InkRect() const {
  QRectF ink;
  for (const QGlyphRun& run : FLayout.glyphRuns()) {
    QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      QRectF box = font.boundingRect(glyphs[i]).translated(at[i]);
      if (!box.isEmpty()) ink = ink.isNull() ? box : ink.united(box);
    }
  }
  return ink;
}

// The lines already contain the alignment shift, so `at` is the layout's origin, not the first
// baseline.
void TextLayout::Draw(QPainter& painter, QPointF at) const { FLayout.draw(&painter, at); }

}  // namespace zy::pf
