/*
 * Checks the SVG that a canvas records while it paints. Most tests hand a drawing callback to
 * Recording::Paint, which runs it on a canvas that fills a QImage and feeds an SVG canvas at the
 * same time, then returns the written document. The text is compared with expected fragments, and
 * the document is usually rendered by CheckWithTools and held against the painted image through
 * Mismatch, so wrong markup and wrong geometry both show up. Definitions such as brushes, paths,
 * clips and images are numbered from 0 within a document and shared between equal uses, which is
 * why the expected ids depend on the drawing order.
 */
#include "draw/d2d_svg.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <functional>
#include <string>

#include "draw/d2d_bmp.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_geom.h"
#include "draw/d2d_grad.h"
#include "draw/d2d_stroke.h"
#include "draw/d2d_text.h"
#include "draw/wic_bmp.h"
#include "lib/zy_str.h"
#include "svg_tools.h"

namespace zy {
namespace {

using test::CheckWithTools;
using test::Mismatch;

// Narrows the writer's UTF-16 text so that it can be compared with plain string literals.
std::string A(const std::u16string& s) { return WideToAnsi(s); }

// Creates the application object unless one exists already. QGuiApplication keeps references to
// argc and argv for its whole life, so these are static like the object itself; locals would
// dangle after the return.
void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_draw";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// A canvas painting into a white image of w x h pixels at 96 DPI, recording into an SVG canvas.
struct Recording {
  // Declared first and therefore destroyed last: the destructor body deletes the canvas that
  // paints into this image before any member goes.
  QImage image;
  TCanvas* canvas;
  TSVGCanvas svg{1};
  Recording(int w, int h) : image(w, h, QImage::Format_ARGB32_Premultiplied) {
    // White is also the ground on which the rendered document is judged, so pixels that nothing
    // paints agree in both pictures.
    image.fill(Qt::white);
    canvas = new TCanvas(&image);
    // At 96 DPI one drawing unit is one pixel, which lets the tests use pixel positions as SVG
    // coordinates.
    canvas->SetDPI(TPoint(96, 96));
    canvas->SetSVG(&svg);
  }
  ~Recording() { delete canvas; }
  // Paints and returns the SVG document as the chart export writes it.
  std::string Paint(const std::function<void(TCanvas&)>& draw) {
    canvas->Paint([&] { draw(*canvas); });
    // The document is written after painting has finished. 100 is the longest line the writer may
    // produce before it breaks, and the two blanks are one step of indentation; expected strings
    // with line breaks depend on both.
    return A(svg.Write(100, u"  "));
  }
};

// The document from the root's end of its start tag to its end tag, without the prolog.
std::string Body(const std::string& doc) {
  // The viewBox attribute stands on the last line of the root's start tag, so the body begins
  // after the next line break. Without it both searches fail, npos + 1 wraps to 0 and the text is
  // returned from its very beginning.
  std::size_t start = doc.find("viewBox");
  start = doc.find('\n', start) + 1;
  // Searching from the back finds the root's end tag even when embedded images have put nested svg
  // elements into the body.
  return doc.substr(start, doc.rfind("</svg>") - start);
}

class SvgCanvas : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGuiApp(); }
};

// Components are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 80 in hex,
// 0.01 gives 2.55 and so 03, while -1 and 2 end as 00 and FF. Alpha plays no part, as the fully
// transparent black shows; opacity is written separately.
TEST(SvgColor, KeywordsAndHex) {
  struct {
    TColor c;
    const char* want;
  } cases[] = {
      {{1, 1, 1, 1}, "white"},       {{0, 0.392f, 0, 1}, "darkgreen"}, {{0.5f, 0.25f, 0.75f, 0.3f}, "#8040BF"},
      {{0, 1, 1, 1}, "aqua"},        {{1, 0, 1, 1}, "fuchsia"},        {{0.5f, 0.5f, 0.5f, 1}, "gray"},
      {{-1, 2, 0.5f, 1}, "#00FF80"}, {{0, 0, 0, 0}, "black"},           {{0.01f, 0, 0, 1}, "#030000"},
  };
  for (const auto& c : cases) EXPECT_EQ(SVGColor(c.c), c.want) << c.want;
  // The keyword table agrees with the named colours of the drawing layer.
  for (int i = 0; i < NamedColorCount; ++i) {
    std::string name = ColorNames[i] + 2;  // without "cl"
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string got = SVGColor(NamedColors[i]);
    if (got == "aqua" || got == "fuchsia" || got == "lightgray") continue;  // first of two keywords
    EXPECT_EQ(got, name);
  }
}

// The size in millimetres follows from 96 DPI: 100 / 96 * 25.4 = 26.46 and 50 / 96 * 25.4 = 13.23.
TEST_F(SvgCanvas, EmptyDrawingLeavesOutDefsAndStyle) {
  Recording r(100, 50);
  EXPECT_EQ(r.Paint([](TCanvas&) {}),
            "<?xml version=\"1.0\" standalone=\"no\"?>\n"
            "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
            "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
            "  width=\"26.46mm\" height=\"13.23mm\" viewBox=\"0.00 0.00 100.00 50.00\">\n"
            "\n"
            "</svg>\n");
}

// SVG paints the fill of an element first and its stroke on top. A fill followed by the outline of
// the same shape can therefore become one element with both classes, but an outline followed by
// the fill must stay two, or the inner half of the line would no longer be covered. The outline
// alone needs a class with fill: none, since SVG fills shapes black by default.
TEST_F(SvgCanvas, FillThenOutlineMergeButNotTheOtherWayRound) {
  Recording r(100, 50);
  std::string doc = r.Paint([](TCanvas& c) {
    c.Brush()->SetColor(clRed);
    c.Rect(TRectF(10, 10, 30, 20), true);
    c.Rect(TRectF(10, 10, 30, 20), false);
    c.Rect(TRectF(40, 10, 60, 20), false);
    c.Rect(TRectF(40, 10, 60, 20), true);
    c.Line(TPoint(0, 0), TPoint(5, 5));
  });
  EXPECT_EQ(Body(doc),
            "  <defs>\n"
            "    <style type=\"text/css\">\n"
            "      .br0 {fill: red}\n"
            "      .br1 {fill: none}\n"
            "      .st0 {stroke: red; stroke-miterlimit: 1.00}\n"
            "    </style>\n"
            "  </defs>\n"
            "  <rect class=\"st0 br0\" x=\"10.00\" y=\"10.00\" width=\"20.00\" height=\"10.00\" />\n"
            "  <rect class=\"st0 br1\" x=\"40.00\" y=\"10.00\" width=\"20.00\" height=\"10.00\" />\n"
            "  <rect class=\"br0\" x=\"40.00\" y=\"10.00\" width=\"20.00\" height=\"10.00\" />\n"
            "  <line class=\"st0\" x1=\"0.00\" y1=\"0.00\" x2=\"5.00\" y2=\"5.00\" />\n");
  EXPECT_LT(Mismatch(CheckWithTools(doc, 100, 50), r.image), 0.005);
}

// The declarations of the rule `name` in the document, its line breaks and indentation undone.
std::string RuleOf(const std::string& doc, const std::string& name) {
  // The blank and brace after the name keep br1 from matching br10. Tests compare with the word
  // returned for an absent rule to prove that no further class was made.
  std::size_t a = doc.find("." + name + " {");
  if (a == std::string::npos) return "missing";
  std::string rule, raw = doc.substr(a, doc.find('}', a) + 1 - a);
  // The writer may wrap a long rule. A line break turns into one blank and the indentation behind
  // it is skipped, so the result does not depend on where the rule was broken.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\n') {
      rule += raw[i];
      continue;
    }
    rule += ' ';
    while (i + 1 < raw.size() && raw[i + 1] == ' ') ++i;
  }
  return rule;
}

TEST_F(SvgCanvas, ColoursAndOpacityInBrushClasses) {
  Recording r(100, 50);
  std::string doc = r.Paint([](TCanvas& c) {
    c.Brush()->SetColor(TColor(0, 0.392f, 0, 1));
    c.Rect(TRectF(0, 0, 10, 10), true);
    c.Rect(TRectF(20, 0, 30, 10), true);
    c.Brush()->SetColor(TColor(0.5f, 0.25f, 0.75f, 0.5f));
    // The alpha of the colour and the opacity of the brush multiply: 0.5 * 0.5 gives the
    // fill-opacity of 0.25.
    c.Brush()->SetOpacity(0.5f);
    c.Ellip(TPoint(50, 25), TPoint(10, 5), true);
  });
  EXPECT_EQ(RuleOf(doc, "br0"), ".br0 {fill: darkgreen}");
  EXPECT_EQ(RuleOf(doc, "br1"), ".br1 {fill: #8040BF; fill-opacity: 0.25}");
  EXPECT_EQ(RuleOf(doc, "br2"), "missing");
  EXPECT_NE(doc.find("<ellipse class=\"br1\" cx=\"50.00\" cy=\"25.00\" rx=\"10.00\" ry=\"5.00\" />"),
            std::string::npos);
  EXPECT_EQ(Mismatch(CheckWithTools(doc, 100, 50), r.image), 0) << doc;
}

// Properties equal to the SVG default are left out. The SVG miter limit is 4 by default, so a
// limit of 4 disappears, whereas the stroke's own default of 1 has to be written. Round and bevel
// joins have no miter and carry no limit.
TEST_F(SvgCanvas, StrokeRules) {
  struct {
    std::function<void(TStroke&, TBrush&)> set;
    const char* want;
  } cases[] = {
      {[](TStroke&, TBrush&) {}, ".st0 {stroke: black; stroke-miterlimit: 1.00}"},
      {[](TStroke& s, TBrush& b) {
         s.SetMiterLim(4);
         b.SetOpacity(0.5f);
       },
       ".st0 {stroke: black; stroke-opacity: 0.50}"},
      {[](TStroke& s, TBrush&) {
         s.SetWidth(2);
         s.SetDashCap(csRound);
         s.SetLineJoin(ljBevel);
         s.SetDashStyl(dsCustom);
         // SVG measures dashes in user units, so the values are multiplied by the width of 2: 2.5
         // becomes 5, 0.3333 becomes 0.667 and 600 becomes 1.2e+003. The offset of 1 turns into
         // 2.00 the same way.
         s.SetDashes({1, 2.5f, 0.3333f, 600});
         s.SetDashOff(1);
       },
       ".st0 {stroke: black; stroke-width: 2.00; stroke-linecap: round; stroke-linejoin: bevel; "
       "stroke-dasharray: 2 5 0.667 1.2e+003; stroke-dashoffset: 2.00}"},
      {[](TStroke& s, TBrush&) {
         s.SetDashCap(csSquare);
         s.SetLineJoin(ljMiterOrBevel);
         // SVG does not allow a miter limit below 1, hence 0.5 is raised to 1.00.
         s.SetMiterLim(0.5f);
       },
       ".st0 {stroke: black; stroke-linecap: square; stroke-miterlimit: 1.00}"},
      {[](TStroke& s, TBrush&) {
         // SVG has one cap for the whole line and no triangle. The dash cap decides, with butt in
         // place of the triangle, and the round start and end caps leave no trace in the rule.
         s.SetDashCap(csTriangle);
         s.SetLineJoin(ljRound);
         s.SetStartCap(csRound);
         s.SetEndCap(csRound);
       },
       ".st0 {stroke: black; stroke-linecap: butt; stroke-linejoin: round}"},
  };
  for (const auto& c : cases) {
    // A fresh recording for every case starts the numbering again, so the rule under test is st0
    // throughout.
    Recording r(20, 20);
    TStroke stroke;
    std::string doc = r.Paint([&](TCanvas& cv) {
      cv.Brush()->SetColor(clBlack);
      c.set(stroke, *cv.Brush());
      cv.SetStroke(&stroke);
      cv.Line(TPoint(2, 2), TPoint(18, 18));
    });
    EXPECT_EQ(RuleOf(doc, "st0"), c.want);
    EXPECT_LT(Mismatch(CheckWithTools(doc, 20, 20), r.image), 0.01) << c.want;
  }
}

TEST_F(SvgCanvas, TransformOnlyWhenNotIdentity) {
  Recording r(60, 40);
  std::string doc = r.Paint([](TCanvas& c) {
    c.Brush()->SetColor(clNavy);
    c.Rect(TRectF(0, 0, 5, 5), true);
    // The rectangle keeps its own coordinates and the matrix goes into the transform attribute.
    // Scaled by 2 and 1.5 and moved by (10, 20), the 5 x 5 square covers x 10 to 20 and y 20 to
    // 27.5.
    c.SetMatrix(TMtx32(2, 0, 0, 1.5f, 10, 20));
    c.Rect(TRectF(0, 0, 5, 5), TPoint(1, 0), true);
    c.SetMatrix(IdentityMtx);
  });
  EXPECT_NE(doc.find("<rect class=\"br0\" x=\"0.00\" y=\"0.00\" width=\"5.00\" height=\"5.00\" />"),
            std::string::npos);
  EXPECT_NE(doc.find("<rect class=\"br0\" x=\"0.00\" y=\"0.00\" width=\"5.00\" height=\"5.00\" rx=\"1.00\"\n"
                     "    transform=\"matrix(2 0 0 1.5 10 20)\" />"),
            std::string::npos)
      << doc;
  EXPECT_LT(Mismatch(CheckWithTools(doc, 60, 40), r.image), 0.01);
}

TEST_F(SvgCanvas, PathsFromGeometriesAreSharedAndBreakBetweenCommands) {
  Recording r(100, 50);
  TGeometry shapes([](TGeometry* g) {
    g->BeginFigure(TPoint(10, 10), fbFilled);
    g->Add(TPoint(40, 10));
    // Path commands are written relative to the current point. From (40, 10) the control points
    // become (5, 10) and (-5, 20), and the end (0.004, 30) shows as 0.00 30.00.
    g->Add(TB3Seg{TPoint(45, 20), TPoint(35, 30), TPoint(40.004f, 40)});
    g->Add(TPoint(10, 40));
    g->EndFigure(feClosed);
    g->BeginFigure(TPoint(60, 10), fbFilled);
    g->Add(TPoint(90, 10));
    g->Add(TPoint(75, 40));
    g->EndFigure(feClosed);
  });
  TGeometry other(TRectF(0, 0, 4, 4));
  std::string doc = r.Paint([&](TCanvas& c) {
    c.Brush()->SetColor(clTeal);
    // Fill and outline of the same geometry merge into one use element. Drawing it again later
    // refers to ph0 once more instead of writing the path a second time.
    c.Draw(&shapes, true);
    c.Draw(&shapes, false);
    c.Draw(&other, true);
    c.Draw(&shapes, true);
  });
  // The first line is exactly 100 characters long; the unrounded end point carries on.
  EXPECT_NE(doc.find("    <path id=\"ph0\" d=\"M 10.00 10.00 l 30.00 0.00 c 5.00 10.00 -5.00 20.00 0.00 30.00 "
                     "l -30.00 0.00 Z\n"
                     "      M 60.00 10.00 l 30.00 0.00 l -15.00 30.00 Z\" fill-rule=\"evenodd\" />\n"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<path id=\"ph1\" d=\"M 0.00 0.00"), std::string::npos);
  EXPECT_EQ(doc.find("ph2"), std::string::npos);
  EXPECT_NE(doc.find("  <use class=\"st0 br0\" xlink:href=\"#ph0\" />\n"
                     "  <use class=\"br0\" xlink:href=\"#ph1\" />\n"
                     "  <use class=\"br0\" xlink:href=\"#ph0\" />\n"),
            std::string::npos);
  EXPECT_LT(Mismatch(CheckWithTools(doc, 100, 50), r.image), 0.01);
}

TEST_F(SvgCanvas, ClipGroupsNestAndShareTheirRectangles) {
  Recording r(40, 20);
  std::string doc = r.Paint([](TCanvas& c) {
    c.Brush()->SetColor(clMaroon);
    c.PushClip(TRectF(0, 0, 10, 10), daAliased);
    c.Rect(TRectF(0, 0, 40, 20), true);
    c.PopClip();
    // The corners are given in reverse. Once ordered, they are the rectangle of the first clip, so
    // the group refers to cp0 again and no new clipPath appears.
    c.PushClip(TRectF(10, 10, 0, 0), daAliased);
    c.PushClip(TRectF(20, 0, 30, 20), daAliased);
    // The two nested clips span x 0 to 10 and 20 to 30 and have no common area, so this rectangle
    // is in the document but shows nothing.
    c.Rect(TRectF(0, 5, 40, 15), true);
    c.PopClip();
    c.PopClip();
    c.Rect(TRectF(35, 0, 40, 5), true);
  });
  EXPECT_EQ(Body(doc),
            "  <defs>\n"
            "    <clipPath id=\"cp0\">\n"
            "      <rect x=\"0.00\" y=\"0.00\" width=\"10.00\" height=\"10.00\" />\n"
            "    </clipPath>\n"
            "    <clipPath id=\"cp1\">\n"
            "      <rect x=\"20.00\" y=\"0.00\" width=\"10.00\" height=\"20.00\" />\n"
            "    </clipPath>\n"
            "    <style type=\"text/css\">\n"
            "      .br0 {fill: maroon}\n"
            "    </style>\n"
            "  </defs>\n"
            "  <g clip-path=\"url(#cp0)\">\n"
            "    <rect class=\"br0\" x=\"0.00\" y=\"0.00\" width=\"40.00\" height=\"20.00\" />\n"
            "  </g>\n"
            "  <g clip-path=\"url(#cp0)\">\n"
            "    <g clip-path=\"url(#cp1)\">\n"
            "      <rect class=\"br0\" x=\"0.00\" y=\"5.00\" width=\"40.00\" height=\"10.00\" />\n"
            "    </g>\n"
            "  </g>\n"
            "  <rect class=\"br0\" x=\"35.00\" y=\"0.00\" width=\"5.00\" height=\"5.00\" />\n");
  EXPECT_EQ(Mismatch(CheckWithTools(doc, 40, 20), r.image), 0);
  r.svg.PopClip();  // unbalanced: stays at the root
  EXPECT_EQ(r.svg.CUR, r.svg.Root());
}

TEST_F(SvgCanvas, GradientBrushes) {
  Recording r(100, 50);
  TGradient* grad = nullptr;
  std::string doc = r.Paint([&](TCanvas& c) {
    // The collection belongs to the canvas and is made once, even if the callback is run again.
    if (!grad) grad = new TGradient(&c, {{0, clYellow}, {0.5f, TColor(0, 0, 1, 0.5f)}, {1, clRed}});
    TBrush linear(grad, TPoint(0, 0), TPoint(50, 0));
    // An SVG radial gradient has a single radius, so the ellipse is a circle of radius 20 squashed
    // by 10 / 20 = 0.5 in y. The matrix also scales the centre, which is why y = 25 is written as
    // 25 / 0.5 = 50. The focus is the centre plus the offset: 75 + 5 = 80. Both gradients take
    // their stops from gr0 by reference.
    TBrush radial(grad, TPoint(75, 25), TPoint(5, 0), TSizeF(20, 10));
    c.Clear(clWhite);
    c.SetBrush(&linear);
    c.Rect(TRectF(0, 0, 50, 50), true);
    c.SetBrush(&radial);
    c.Rect(TRectF(50, 0, 100, 50), true);
    // The brushes are locals of this callback, so the canvas must let go of them before they are
    // destroyed.
    c.SetBrush(nullptr);
  });
  EXPECT_NE(doc.find("    <linearGradient id=\"gr0\" gradientUnits=\"userSpaceOnUse\">\n"
                     "      <stop offset=\"0.000\" stop-color=\"yellow\" />\n"
                     "      <stop offset=\"0.500\" stop-color=\"blue\" stop-opacity=\"0.50\" />\n"
                     "      <stop offset=\"1.000\" stop-color=\"red\" />\n"
                     "    </linearGradient>\n"
                     "    <linearGradient id=\"lg0\" x1=\"0.00\" y1=\"0.00\" x2=\"50.00\" y2=\"0.00\" xlink:href=\"#gr0\" />\n"
                     "    <radialGradient id=\"rg0\" cx=\"75.00\" cy=\"50.00\" r=\"20.00\" fx=\"80.00\" fy=\"50.00\"\n"
                     "      gradientTransform=\"matrix(1 0 0 0.5 0 0)\" xlink:href=\"#gr0\" />\n"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find(".br0 {fill: url(#lg0)}"), std::string::npos);
  EXPECT_NE(doc.find(".br1 {fill: url(#rg0)}"), std::string::npos);
  double bad = Mismatch(CheckWithTools(doc, 100, 50), r.image);
  EXPECT_LT(bad, 0.02);
}

TEST_F(SvgCanvas, TextLinesWithTheirLayoutWidths) {
  Recording r(200, 60);
  TFont font(u"DejaVu Sans", 12, u"");
  TText text(&font, u"Hello <world> \nsecond");
  std::vector<TLineMetrics> lines = text.LineMetrics();
  // An assertion rather than an expectation, as the code below indexes both lines.
  ASSERT_EQ(lines.size(), 2u);
  // The lines are laid out again one by one to obtain the widths expected in textLength. The
  // trailing blank of the first is missing from the written text, but its width is counted.
  TText first(&font, u"Hello <world> "), second(&font, u"second");
  std::string doc = r.Paint([&](TCanvas& c) {
    c.Brush()->SetColor(clBlack);
    // The text goes straight to the SVG canvas and never reaches the image, so the rendering is
    // searched for ink instead of being compared with r.image.
    r.svg.Write(&text, TPoint(10, 20), true, false);
  });
  auto fix = [](Real x) { return FixToStr(x, 2, 0, false); };
  EXPECT_EQ(Body(doc),
            "  <defs>\n"
            "    <style type=\"text/css\">\n"
            "      .fn0 {font-size: 12.00px; font-family: DejaVu Sans}\n"
            "      .br0 {fill: black}\n"
            "    </style>\n"
            "  </defs>\n"
            "  <text class=\"fn0 br0\" x=\"10.00\" y=\"" + fix(20 + lines[0].baseline) + "\" textLength=\"" +
                fix(first.TotWidth()) + "\">Hello &lt;world></text>\n"
            "  <text class=\"fn0 br0\" x=\"10.00\" y=\"" + fix(20 + lines[0].height + lines[1].baseline) +
                "\" textLength=\"" + fix(second.TotWidth()) + "\">second</text>\n");
  EXPECT_GT(first.TotWidth(), TText(&font, u"Hello <world>").TotWidth());  // the trailing blank counts
  // librsvg puts ink where the lines are, and none above or left of them.
  QImage shown = CheckWithTools(doc, 200, 60);
  // Looks for a pixel darker than mid-grey; the right and bottom bounds are exclusive.
  auto inkIn = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(shown.pixel(x, y)) < 128) return true;
    return false;
  };
  EXPECT_TRUE(inkIn(10, 20, 200, 20 + static_cast<int>(lines[0].height)));
  EXPECT_TRUE(inkIn(10, 20 + static_cast<int>(lines[0].height), 200, 60));
  EXPECT_FALSE(inkIn(0, 0, 200, 19));
  EXPECT_FALSE(inkIn(0, 0, 9, 60));
}

TEST_F(SvgCanvas, AlignedLinesStartWhereTheLayoutPutsThem) {
  TFont font(u"DejaVu Sans", 12, u"");
  TText text(&font, u"wide first line\nnarrow");
  text.SetSize(TSizeF(180, 60));
  // The alignment is changed on the font after the text was built, and the layout width of 180
  // leaves room to shift the lines. Comparing the pictures then shows whether the start positions
  // in the document match the layout.
  for (THorzAlign align : {haLeading, haCenter, haTrailing}) {
    SCOPED_TRACE(align);
    font.SetHorzPos(align);
    Recording r(200, 60);
    std::string doc = r.Paint([&](TCanvas& c) {
      c.Brush()->SetColor(clBlack);
      c.Write(&text, TPoint(10, 5));
    });
    EXPECT_LT(Mismatch(CheckWithTools(doc, 200, 60), r.image), 0.01) << doc;
  }
}

// An imaging bitmap of w x h pixels (B, G, R, A per pixel) computed by f(x, y).
std::unique_ptr<TWICBitmap> Pixels(int w, int h, const TGUID& pixf, const std::function<ui32(int, int)>& f) {
  std::vector<ui32> px(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = f(x, y);
  IWICBitmap bmp;
  // Rows are packed without padding: the stride is w * 4 bytes and the buffer w * h * 4.
  EXPECT_EQ(WICFactory().CreateBitmapFromMemory(w, h, pixf, w * 4, w * h * 4, px.data(), bmp), 0u);
  return std::make_unique<TWICBitmap>(bmp);
}

// Opaque noise over a gradient: JPEG keeps it in far fewer bytes than PNG.
ui32 Photo(int x, int y) {
  // The noise is a hash of the coordinates, so two bitmaps built from it are identical pixel for
  // pixel; the sharing test relies on that. Unsigned arithmetic keeps the overflow well defined.
  ui32 h = static_cast<ui32>(x) * 73856093u ^ static_cast<ui32>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  auto channel = [&](int shift, double phase) {
    // Five bits of the hash add -16 to 15 to a wave of 128 +/- 90, so values run from about 22 to
    // 233. The three channels take their bits from different shifts.
    double v = 128 + 90 * std::sin(x / 5.0 + phase) * std::cos(y / 7.0) + static_cast<int>(h >> shift & 31) - 16;
    return static_cast<ui32>(Clamp(v, 0.0, 255.0));
  };
  return 0xFF000000u | channel(0, 0) << 16 | channel(8, 1) << 8 | channel(16, 2);
}

TEST_F(SvgCanvas, ImagesAreEmbeddedOnceAndAsTheSmallerEncoding) {
  auto photo = Pixels(48, 32, GUID_WICPixelFormat32bppBGR, Photo);
  auto same = Pixels(48, 32, GUID_WICPixelFormat32bppBGR, Photo);
  // A checkerboard of opaque blue and full transparency. JPEG has no alpha channel, so this bitmap
  // must come out as PNG even at quality 1.
  auto alpha = Pixels(48, 32, GUID_WICPixelFormat32bppPBGRA, [](int x, int y) { return (x + y) % 2 ? 0xFF0000FFu : 0u; });
  // Qualities outside 0..1, here 2 and -1, rule out JPEG, and a null bitmap yields a PNG
  // placeholder.
  struct {
    fl32 jqual;
    TWICBitmap* wic;
    const char* type;
  } cases[] = {{0.5f, photo.get(), "jpeg"}, {2, photo.get(), "png"}, {-1, photo.get(), "png"},
               {1, alpha.get(), "png"}, {0.5f, nullptr, "png"}};
  for (const auto& c : cases) {
    TXMLElem e;
    auto* img = new TIntImage(&e);
    img->Encode(c.wic, c.jqual);
    EXPECT_EQ(A(img->Text), c.type) << c.jqual;
  }

  TSVGCanvas svg(0.5f);
  svg.SetSize(TSizeF(100, 40));
  // Used without a canvas, the SVG object has to be driven by hand: size and Init before
  // definitions are requested, Done before the document is written.
  svg.Init();
  TSVGDefs* defs = svg.Defs();
  EXPECT_EQ(defs->GetImage(photo.get(), TSizeF(48, 32)), "im0");
  // A different object with equal pixels gets the same id, so images are matched by content and
  // not by address.
  EXPECT_EQ(defs->GetImage(same.get(), TSizeF(48, 32)), "im0");
  EXPECT_EQ(defs->GetImage(alpha.get(), TSizeF(48, 32)), "im1");
  EXPECT_EQ(defs->GetImage(nullptr, TSizeF(48, 32)), "im2");
  EXPECT_EQ(defs->GetPattern("im2", TSizeF(2, 2), IdentityMtx), "bp0");
  // A pattern is reused when image, size and matrix all agree; the shift by 3 is enough for a new
  // one. Masks behave alike: a target height of 5 instead of 4 gives mk1.
  EXPECT_EQ(defs->GetPattern("im2", TSizeF(2, 2), TMtx32(1, 0, 0, 1, 3, 0)), "bp1");
  EXPECT_EQ(defs->GetPattern("im2", TSizeF(2, 2), IdentityMtx), "bp0");
  EXPECT_EQ(A(defs->GetMask("im1", TRectF(0, 0, 48, 32), TRectF(0, 0, 4, 4))), "url(#mk0)");
  EXPECT_EQ(A(defs->GetMask("im1", TRectF(0, 0, 48, 32), TRectF(0, 0, 4, 4))), "url(#mk0)");
  EXPECT_EQ(A(defs->GetMask("im1", TRectF(0, 0, 48, 32), TRectF(0, 0, 4, 5))), "url(#mk1)");
  TSVGElem* tiled = svg.Root()->AddElem(u"rect");
  tiled->Add(TRectF(0, 34, 100, 40));
  tiled->Add(u"url(#bp1)", u"fill");
  defs->AddImage(svg.Root(), "im0", TRectF(0, 0, 48, 32), TRectF(0, 0, 48, 32), 1);
  // The source rectangle has top and bottom swapped, yet the viewBox is written in order as 0 0 48
  // 32. The last argument is the opacity.
  defs->AddImage(svg.Root(), "im1", TRectF(0, 32, 48, 0), TRectF(50, 0, 98, 32), 0.5f);
  svg.Done();
  std::string doc = A(svg.Write(100, u"  "));
  EXPECT_NE(doc.find("    <pattern id=\"bp1\" width=\"2.00\" height=\"2.00\" patternUnits=\"userSpaceOnUse\"\n"
                     "      patternTransform=\"matrix(1 0 0 1 3 0)\">\n"
                     "      <use xlink:href=\"#im2\" />\n"
                     "    </pattern>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("    <mask id=\"mk1\">\n"
                     "      <svg x=\"0.00\" y=\"0.00\" width=\"4.00\" height=\"5.00\" viewBox=\"0.00 0.00 48.00 32.00\"\n"
                     "        preserveAspectRatio=\"none\">\n"
                     "        <use xlink:href=\"#im1\" />\n"
                     "      </svg>\n"
                     "    </mask>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("  <svg x=\"50.00\" y=\"0.00\" width=\"48.00\" height=\"32.00\" viewBox=\"0.00 0.00 48.00 32.00\"\n"
                     "    preserveAspectRatio=\"none\" opacity=\"0.50\">\n"
                     "    <use xlink:href=\"#im1\" />\n"
                     "  </svg>\n"),
            std::string::npos)
      << doc;
  // The Base64 text fills every line of an image to the limit, but its last.
  std::size_t a = doc.find("data:image/jpeg;base64,"), b = doc.find('"', a);
  ASSERT_NE(a, std::string::npos);
  std::size_t start = doc.rfind('\n', a) + 1, lines = 0;
  for (std::size_t end; (end = doc.find('\n', start)) < b; start = end + 1, ++lines) EXPECT_EQ(end - start, 100u);
  // Guards the loop above, which would pass without checking anything if the data sat on a single
  // line.
  EXPECT_GT(lines, 2u);

  QImage shown = CheckWithTools(doc, 100, 40);
  // The expected picture is computed by hand, because nothing was painted on a canvas here. JPEG
  // loses detail, hence the tolerance at the end.
  QImage want(100, 40, QImage::Format_RGB32);
  want.fill(Qt::white);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      want.setPixel(x, y, Photo(x, y));
      // Half of the checkerboard is blue, shown at half opacity over white.
      want.setPixel(50 + x, y, (x + y) % 2 ? qRgb(127, 127, 255) : qRgb(255, 255, 255));
    }
  // Below, the placeholder pixel tiles a strip: magenta at half opacity.
  for (int y = 34; y < 40; ++y)
    for (int x = 0; x < 100; ++x) want.setPixel(x, y, qRgb(255, 127, 255));
  EXPECT_LT(Mismatch(shown, want), 0.02);
}

TEST_F(SvgCanvas, BitmapsMasksAndTextAsTheCanvasDrawsThem) {
  Recording r(160, 80);
  auto photo = Pixels(48, 32, GUID_WICPixelFormat32bppBGR, Photo);
  auto other = Pixels(48, 32, GUID_WICPixelFormat32bppBGR, [](int x, int y) { return Photo(y, x); });
  // White where the mask lets the brush through: an opacity mask and a luminance mask agree.
  auto ring = Pixels(16, 16, GUID_WICPixelFormat32bppPBGRA, [](int x, int y) {
    int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
    return d < 64 && d > 16 ? 0xFFFFFFFFu : 0u;
  });
  TFont font(u"DejaVu Sans", 14, u"");
  auto* a = new TBitmap(r.canvas, photo->I());
  auto* b = new TBitmap(r.canvas, other->I());
  auto* m = new TBitmap(r.canvas, ring->I());
  std::string doc = r.Paint([&](TCanvas& c) {
    c.Draw(a, 2, 2);
    c.Draw(a, 2, 40, 0.5f);
    // A quarter of the bitmap, 24 x 16, is stretched to 48 x 32.
    TRectF part(0, 0, 24, 16), big(100, 2, 148, 34);
    c.Draw(b, part, big);
    // In SVG 1.1 the svg element takes no transform attribute, so the matrix is put on a group
    // around the image.
    c.SetMatrix(TMtx32(1, 0, 0, 1, 52, 2));
    c.Draw(b, 0.0f, 0.0f);
    c.SetMatrix(IdentityMtx);
    c.Brush()->SetColor(clNavy);
    // The mask becomes a rectangle of the mask's size, 16 x 16, filled with the current brush and
    // cut by mk0.
    c.Mask(m, 140, 60);
    // Repeating in both directions turns the bitmap brush into a pattern. It refers to im0, which
    // the earlier draws already defined, and its shift by 4 ends up in patternTransform.
    TBrush tiles(a);
    tiles.SetExtendX(emWrap);
    tiles.SetExtendY(emWrap);
    tiles.SetMatrix(TMtx32(1, 0, 0, 1, 4, 0));
    c.SetBrush(&tiles);
    c.Rect(TRectF(0, 74, 120, 80), true);
    c.SetBrush(nullptr);
    c.SetFont(&font);
    c.Write(u"Wave 1", TRectF(60, 45, 140, 80));
  });
  EXPECT_NE(doc.find("<image id=\"im0\""), std::string::npos);
  EXPECT_NE(doc.find("<image id=\"im1\""), std::string::npos);
  EXPECT_NE(doc.find("<image id=\"im2\""), std::string::npos);
  EXPECT_EQ(doc.find("<image id=\"im3\""), std::string::npos);
  EXPECT_NE(doc.find("  <g transform=\"matrix(1 0 0 1 52 2)\">\n"
                     "    <svg x=\"0.00\" y=\"0.00\" width=\"48.00\" height=\"32.00\" viewBox=\"0.00 0.00 48.00 32.00\"\n"
                     "      preserveAspectRatio=\"none\">\n"
                     "      <use xlink:href=\"#im1\" />\n"
                     "    </svg>\n"
                     "  </g>\n"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("  <rect class=\"br0\" mask=\"url(#mk0)\" x=\"140.00\" y=\"60.00\" width=\"16.00\" height=\"16.00\" />\n"),
            std::string::npos);
  EXPECT_NE(doc.find(">Wave 1</text>"), std::string::npos);
  EXPECT_NE(doc.find("    <pattern id=\"bp0\" width=\"48.00\" height=\"32.00\" patternUnits=\"userSpaceOnUse\"\n"
                     "      patternTransform=\"matrix(1 0 0 1 4 0)\">\n"
                     "      <use xlink:href=\"#im0\" />\n"),
            std::string::npos);
  EXPECT_NE(doc.find(".br1 {fill: url(#bp0)}"), std::string::npos);
  EXPECT_LT(Mismatch(CheckWithTools(doc, 160, 80), r.image), 0.02);
}

TEST(SvgImage, PlaceholderIsOneHalfTransparentMagentaPixel) {
  QByteArray png = QByteArray::fromBase64(SVGPlaceholderPNG);
  QImage img = QImage::fromData(png, "PNG");
  // Data that cannot be decoded gives a null image of size 0 x 0, so this also stops the test
  // before a pixel is read.
  ASSERT_EQ(img.size(), QSize(1, 1));
  EXPECT_EQ(img.convertToFormat(QImage::Format_ARGB32).pixel(0, 0), qRgba(255, 0, 255, 128));
}

}  // namespace
}  // namespace zy
