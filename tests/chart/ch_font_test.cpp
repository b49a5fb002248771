/*
 * Checks that TLogFont passes its settings on to the fonts it hands out, one per alignment, and
 * that TLabel shows or hides itself by permission, text and width. Fonts fetched once are kept and
 * read again after later changes, so the tests depend on those pointers staying valid.
 */
#include "chart/ch_font.h"

#include <gtest/gtest.h>

#include "chart_test.h"

namespace zy {
namespace {

TEST(LogFont, AppliesToItsFontsAndNotifiesOncePerChange) {
  test::EnsureApp();
  int changes = 0;
  TLogFont f([&](TObject*) { ++changes; }, 11, u"Verdana");
  TFont* lead = f.GetFont(haLeading);
  EXPECT_EQ(f.GetFont(haLeading), lead);
  EXPECT_EQ(lead->Size(), 11);
  EXPECT_EQ(lead->Family(), u"Verdana");
  EXPECT_EQ(lead->HorzPos(), haLeading);
  EXPECT_EQ(f.GetFont(haCenter)->HorzPos(), haCenter);

  f.SetSize(14);
  f.SetSize(14);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(lead->Size(), 14);
  // Sizes that are not positive end at the lower limit of 0.1.
  f.SetSize(-3);
  EXPECT_FLOAT_EQ(f.Size(), 0.1f);

  // Drawing options: clip without wrapping, no snapping when asked.
  f.SetWordWrap(wwNoWrap);
  f.SetSnap(false);
  EXPECT_EQ(int(lead->DrawOpt()), toClip | toNoSnap);
  f.SetSnap(true);
  EXPECT_EQ(lead->DrawOpt(), toClip);

  changes = 0;
  TLogFont g(nullptr, 8, u"Other");
  g.SetWeight(700);
  // Several settings change at once but notify once; word wrap also returns to g's wwWrap.
  f.Assign(g);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(f.Family(), u"Other");
  EXPECT_EQ(lead->Weight(), 700);
  EXPECT_EQ(lead->WordWrap(), wwWrap);
}

TEST(Label, ShowsOnlyAllowedNonEmptyTextsThatFit) {
  test::EnsureApp();
  TLogFont f(nullptr, 11, u"Verdana");
  TLabel l(f.GetFont(haLeading), u"0.25");
  EXPECT_TRUE(l.v());
  TRectF r = l.TextRect();
  l.g = {2, 3};
  EXPECT_FLOAT_EQ(l.w(), r.x1 - r.x0 + 2);
  EXPECT_FLOAT_EQ(l.h(), r.y1 - r.y0 + 3);

  l.SetV(false);
  EXPECT_EQ(l.w(), 0);
  EXPECT_EQ(l.h(), 0);
  l.SetV(true);
  // Narrower than its shortest piece: hidden.
  l.SetW(l.MinWidth() / 2);
  EXPECT_FALSE(l.v());
  // Height can be set while the label is hidden.
  l.SetH(50);
  EXPECT_EQ(l.Size().h, 50);
  l.SetW(1000);
  EXPECT_TRUE(l.v());
  l.SetText(u"");
  EXPECT_FALSE(l.v());
}

}  // namespace
}  // namespace zy
