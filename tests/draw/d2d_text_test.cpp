/*
 * Checks fonts, text layouts and drawn text, from the settings of a TFont down to the pixels a
 * TCanvas leaves in a QImage. A TText is laid out over a font it points to, and the font in turn
 * keeps track of its texts, so a changed font setting drops the layouts, while the font's own
 * format is either updated in place or dropped with them. The first tests follow that through
 * HasI, Known and Written, the next compare layout metrics, and the last ones draw and measure the
 * ink against those metrics.
 */
#include "draw/d2d_text.h"

#include "draw/d2d_brush.h"
#include "draw/d2d_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "draw_test.h"
#include "platform/gui/pf_font.h"

namespace zy {
namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before the font is made, since text needs a GUI application.
    test::EnsureGuiApp();
    font = std::make_unique<TFont>(u"Verdana", 16, u"");
  }
  // Texts hold this as a raw pointer. As a fixture member it outlives the locals of a test body,
  // so a TText is gone before its font.
  std::unique_ptr<TFont> font;
};

// ---------------------------------------------------------------------------------------------
// Fonts

TEST_F(TextTest, ReadingAParagraphSettingRealisesAndSettingItAppliesInPlace) {
  // Building a text over the font does not realise the font: HasI is still false on the next line.
  TText text(font.get(), u"abc");
  EXPECT_FALSE(font->HasI());
  // The getter has to ask the live format for a value nobody set, so this read creates the format
  // and marks the value as known.
  EXPECT_EQ(font->HorzPos(), haLeading);
  EXPECT_TRUE(font->HasI());
  EXPECT_TRUE(font->Known() & TFont::kHorzPos);
  // Builds the layout, so that the HasI checks below have something to lose.
  text.I();

  font->SetHorzPos(haLeading);  // the same: nothing changes
  EXPECT_TRUE(text.HasI());
  // The bit is set although the value was already haLeading: an explicit setting is recorded even
  // when it changes nothing.
  EXPECT_TRUE(font->Written() & TFont::kHorzPos);

  font->SetHorzPos(haCenter);  // the live format takes it, the layouts go
  EXPECT_TRUE(font->HasI());
  EXPECT_FALSE(text.HasI());
  EXPECT_EQ(font->I().TextAlign, haCenter);
}

TEST_F(TextTest, SettingOnlyLineDistKeepsTheRestOfItsGroup) {
  // The format is made first, so that the setter below has to work on a live one.
  font->I();
  // DirectWrite sets line spacing as one group of method, distance and baseline. With only the
  // distance given, the other two must be carried over from the live format, which is why they
  // become known as well.
  font->SetLineDist(30);
  EXPECT_EQ(font->I().Spacing, lsDefault);
  EXPECT_EQ(font->I().LineDist, 30);
  EXPECT_EQ(font->I().BaseLine, 0);
  EXPECT_EQ(font->Spacing(), lsDefault);
  EXPECT_EQ(font->Known() & (TFont::kSpacing | TFont::kBaseLine), TFont::kSpacing | TFont::kBaseLine);
}

TEST_F(TextTest, WrittenSettingsOutliveReCreation) {
  font->SetWordWrap(wwNoWrap);
  font->SetTabSize(50);
  EXPECT_FALSE(font->HasI());  // nothing to apply to yet
  TText text(font.get(), u"x");
  text.I();
  font->SetSize(20);  // cannot change in place: format and layouts go
  EXPECT_FALSE(font->HasI());
  EXPECT_FALSE(text.HasI());
  // The second format is built from the written settings, so 50 and wwNoWrap come back although
  // the first format is gone.
  EXPECT_EQ(font->I().WordWrap, wwNoWrap);
  EXPECT_EQ(font->I().TabSize, 50);
  EXPECT_EQ(font->I().Size, 20);
  // What was known belonged to the dropped format. The reads above take fields straight from I()
  // and not through the getters, so no bit is set again.
  EXPECT_EQ(font->Known(), 0);
}

TEST_F(TextTest, DefaultsOfAFreshFormat) {
  EXPECT_EQ(font->TabSize(), 64);  // four times the size
  EXPECT_EQ(font->WordWrap(), wwWrap);
  EXPECT_EQ(font->VertPos(), vaNear);
  EXPECT_EQ(font->ReadDir(), rdLeftToRight);
  EXPECT_EQ(font->TrimGran(), tgNone);
}

TEST_F(TextTest, InvalidFormatSettingsRaise) {
  for (fl32 size : {0.0f, -3.0f}) {
    TFont bad(u"Verdana", size, u"");
    // The constructor accepts a size of 0 or -3; the refusal comes when I() creates the format.
    EXPECT_EQ(test::ErrorOf([&] { bad.I(); }), "Win32: One or more arguments are invalid");
  }
  // One above 999, the highest weight DirectWrite takes. The setter stores it without complaint
  // and I() raises.
  font->SetWeight(1000);
  EXPECT_EQ(test::ErrorOf([&] { font->I(); }), "Win32: One or more arguments are invalid");
}

// ---------------------------------------------------------------------------------------------
// Layout metrics

TEST_F(TextTest, TrailingWhitespaceCountsInTotWidthOnly) {
  TText bare(font.get(), u"label");
  TText spaced(font.get(), u"label   ");
  EXPECT_FLOAT_EQ(spaced.TextRect().x1 - spaced.TextRect().x0, bare.TextRect().x1 - bare.TextRect().x0);
  EXPECT_GT(spaced.TotWidth(), bare.TotWidth() + 10);
  EXPECT_NEAR(bare.TotWidth(), bare.TextRect().x1 - bare.TextRect().x0, 0.01);
}

TEST_F(TextTest, LinesWrapInTheWidthAndMetricsFollowTheSize) {
  TText text(font.get(), u"alpha beta gamma");
  EXPECT_EQ(text.NumLines(), 1u);
  fl32 oneLine = text.TextRect().y1 - text.TextRect().y0;
  // One unit more than the widest word leaves no room for a second word, so three words take three
  // lines.
  text.SetSize(TSizeF(text.MinWidth() + 1, 1000));
  // The line count cached for the old size must be forgotten, or NumLines would still answer 1.
  EXPECT_FALSE(text.Known() & TText::kNumLines);
  EXPECT_EQ(text.NumLines(), 3u);
  EXPECT_NEAR(text.TextRect().y1 - text.TextRect().y0, 3 * oneLine, 0.01);
  EXPECT_LE(text.TextRect().x1 - text.TextRect().x0, text.MinWidth() + 1);
  text.SetSize(TSizeF(2000, 1000));
  EXPECT_EQ(text.NumLines(), 1u);
}

TEST_F(TextTest, MinWidthIsTheWidestWord) {
  TText text(font.get(), u"aa bbbbbbbb c");
  TText word(font.get(), u"bbbbbbbb");
  EXPECT_NEAR(text.MinWidth(), word.TotWidth(), 0.01);
  EXPECT_LT(text.MinWidth(), text.TotWidth());
}

TEST_F(TextTest, LineMetricsCountBreaksAndTrailingWhitespace) {
  // Trailing whitespace includes the line break. In the second line "cd", two spaces and CR LF
  // make length 6, of which 4 are trailing and 2 are the break. The final CR opens an empty fourth
  // line, which still has a height and a baseline.
  TText text(font.get(), u"ab\ncd  \r\nef\r");
  std::vector<TLineMetrics> lines = text.LineMetrics();
  ASSERT_EQ(lines.size(), 4u);
  struct Want {
    ui32 length, trailing, newline;
  } want[] = {{3, 1, 1}, {6, 4, 2}, {3, 1, 1}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].length, want[i].length) << i;
    EXPECT_EQ(lines[i].trailingWhitespace, want[i].trailing) << i;
    EXPECT_EQ(lines[i].newline, want[i].newline) << i;
    EXPECT_GT(lines[i].height, lines[i].baseline);
    EXPECT_GT(lines[i].baseline, 0);
  }
}

TEST_F(TextTest, AlignmentPlacesTheLinesInTheBox) {
  TText text(font.get(), u"middle");
  text.SetSize(TSizeF(300, 200));
  // Measured once, under the default alignment: aligning moves the text in its box but does not
  // resize it.
  fl32 w = text.TotWidth();
  fl32 h = text.TextRect().y1 - text.TextRect().y0;
  struct Case {
    THorzAlign horz;
    TVertAlign vert;
    fl32 x0, y0;
  } cases[] = {
      {haLeading, vaNear, 0, 0},
      {haTrailing, vaFar, 300 - w, 200 - h},
      {haCenter, vaCenter, (300 - w) / 2, (200 - h) / 2},
  };
  for (const Case& c : cases) {
    // Only the font is touched. The next TextRect sees the new alignment because the setters
    // dropped the old layout.
    font->SetHorzPos(c.horz);
    font->SetVertPos(c.vert);
    EXPECT_NEAR(text.TextRect().x0, c.x0, 0.5) << c.horz;
    EXPECT_NEAR(text.TextRect().y0, c.y0, 0.5) << c.vert;
  }
}

TEST_F(TextTest, UniformSpacingSetsHeightAndBaseline) {
  font->SetSpacing(lsUniform);
  font->SetLineDist(30);
  font->SetBaseLine(20);
  TText text(font.get(), u"a\nb\nc");
  for (const TLineMetrics& l : text.LineMetrics()) {
    EXPECT_EQ(l.height, 30);
    EXPECT_EQ(l.baseline, 20);
  }
  // Three lines of 30 each.
  EXPECT_NEAR(text.TextRect().y1 - text.TextRect().y0, 90, 0.01);
}

TEST_F(TextTest, InkAndSize) {
  TText text(font.get(), u"Hg");
  TRectF box = text.TextRect();
  TRectF ink = text.Overhang();
  // Ink lies inside the line box vertically, from above the baseline to below it.
  fl32 baseline = text.LineMetrics()[0].baseline;
  EXPECT_GE(ink.y0, box.y0);
  EXPECT_LT(ink.y0, baseline - 8);
  EXPECT_GT(ink.y1, baseline + 1);  // the descender of g
  EXPECT_LE(ink.y1, box.y1);
  EXPECT_GT(ink.x1 - ink.x0, 0.5 * (box.x1 - box.x0));

  TFont big(u"Verdana", 32, u"");
  TText twice(&big, u"Hg");
  EXPECT_NEAR(twice.TotWidth() / text.TotWidth(), 2, 0.1);
  EXPECT_TRUE(TText(font.get(), u"").Overhang() == TRectF());
}

TEST_F(TextTest, ALayoutMovesToAnotherFont) {
  TFont other(u"Courier New", 16, u"");
  TText text(font.get(), u"iiii");
  fl32 narrow = text.TotWidth();
  // Drops the layout and moves the text from the item list of the old font to the end of the new
  // one's.
  text.SetFont(&other);
  EXPECT_FALSE(text.HasI());
  EXPECT_EQ(other.Items().back(), &text);
  EXPECT_TRUE(font->Items().empty());
  // A monospaced face gives the i its full cell.
  EXPECT_GT(text.TotWidth(), narrow);
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The box of the pixels darker than mid-grey, in image pixels.
QRect InkBox(const QImage& img) {
  // Starts as a null rectangle, which Qt's union ignores, so an image without dark pixels returns
  // an empty box.
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(TextTest, TextIsDrawnWhereItsMetricsSay) {
  for (fl32 dpi : {96.0f, 192.0f}) {
    QImage img(int(120 * dpi / 96), int(60 * dpi / 96), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    TCanvas canvas(&img);
    canvas.SetDPI(TPoint(dpi, dpi));
    canvas.Brush()->SetColor(clBlack);
    TText text(font.get(), u"Hg");
    TPoint at(10, 20);
    canvas.Paint([&] { canvas.Write(&text, at); });
    TRectF ink = text.Overhang();
    // Pixels per unit: at 192 dpi k is 2, so the text placed at x = 10 starts near pixel 20.
    fl32 k = dpi / 96;
    QRect box = InkBox(img);
    SCOPED_TRACE(dpi);
    ASSERT_FALSE(box.isEmpty());
    // Anti-aliased edges may reach one pixel beyond the glyph boxes, or stay short of them.
    EXPECT_NEAR(box.left(), (at.x + ink.x0) * k, 1.5);
    // QRect::right() is the last column inside the box, so 1 is added to get the outer edge.
    EXPECT_NEAR(box.right() + 1, (at.x + ink.x1) * k, 1.5);
    EXPECT_NEAR(box.top(), (at.y + ink.y0) * k, 1.5);
    EXPECT_NEAR(box.bottom() + 1, (at.y + ink.y1) * k, 1.5);
  }
}

TEST_F(TextTest, WriteInARectangleFollowsTheFontsAlignmentAndClip) {
  QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  TCanvas canvas(&img);
  canvas.Brush()->SetColor(clBlack);
  canvas.SetFont(font.get());
  font->SetHorzPos(haCenter);
  font->SetVertPos(vaCenter);
  canvas.Paint([&] { canvas.Write(u"centre", TRectF(0, 0, 200, 100)); });
  QRect box = InkBox(img);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_NEAR((box.left() + box.right() + 1) / 2.0, 100, 2);
  // The tolerance is wider than across, because the line box is centred and the ink need not lie
  // in its middle.
  EXPECT_NEAR((box.top() + box.bottom() + 1) / 2.0, 50, 4);

  // Clipped to the rectangle: nothing of the long text reaches past it.
  img.fill(Qt::white);
  font->SetHorzPos(haLeading);
  font->SetVertPos(vaNear);
  // Without wrapping the line is far longer than the 50 units of the rectangle, so only toClip can
  // stop it.
  font->SetWordWrap(wwNoWrap);
  font->SetDrawOpt(toClip);
  canvas.Paint([&] { canvas.Write(u"a rather long line of text", TRectF(10, 10, 60, 90)); });
  box = InkBox(img);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_LT(box.right(), 60);
}

TEST_F(TextTest, ACanvasMakesADefaultFont) {
  QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
  TCanvas canvas(&img);
  TFont* f = canvas.Font();
  EXPECT_EQ(f->Size(), 10);
  EXPECT_EQ(f->Family(), u"");
  // The default font belongs to the factory and not to the canvas; asking again returns the same
  // object.
  EXPECT_EQ(f->Owner(), TD2DItem::Factory());
  EXPECT_EQ(canvas.Font(), f);
  delete f;
}

}  // namespace
}  // namespace zy
