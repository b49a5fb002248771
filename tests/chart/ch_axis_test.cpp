#include "chart/ch_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chart_test.h"
#include "lib/zy_str.h"

namespace zy {
namespace {

using test::TTestChart;

TEST(TagPlan, StartsAtTheFinestStepThatCouldFitAndGrowsCoarser) {
  // The 400-DIP axis with 16 DIPs per tag: 25 tags could fit into (-0.05, 1.05).
  TTagPlan p;
  p.Init({-0.05, 1.05}, 25);
  std::vector<Real> steps;
  while (p.Valid() && steps.size() < 10) {
    p.Compute();
    steps.push_back(p.Step);
    p.Coarser();
  }
  // Step 2 leaves one tag (0), after which nothing coarser is tried.
  const Real expect[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2};
  ASSERT_EQ(steps.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(steps[i], expect[i], 1e-12) << i;

  struct Case {
    Span span;
    int n;
    bool valid;
  } invalid[] = {{{0, 0}, 5, false}, {{1, 0}, 5, false}, {SpanVoid, 5, false}, {{0, 1}, 0, true}, {{0, 1}, -7, true}};
  for (const Case& c : invalid) {
    p.Init(c.span, c.n);
    EXPECT_EQ(p.Valid(), c.valid) << c.span.min << ".." << c.span.max;
  }
  // Fewer than one tag counts as one: the step is at least the whole span.
  p.Init({0, 1}, 0);
  p.Compute();
  EXPECT_EQ(p.Step, 1);
  // A one-tag plan has nothing coarser.
  p.Init({0.3, 0.7}, 1);
  p.Compute();
  EXPECT_EQ(p.Tags, 1);
  p.Coarser();
  EXPECT_FALSE(p.Valid());
  p.Compute();
  EXPECT_EQ(p.Tags, 0);
}

TEST(TagPlan, ComputesTagsPrecisionAndFixedNotation) {
  struct Case {
    Span span;
    int m, e;
    Real base;
    int tags, prec;
    bool fix;
  } cases[] = {
      {{0, 1}, 0, 0, 0, 6, 1, true},
      {{-0.05, 1.05}, 2, -1, -0.05, 23, 3, true},
      {{-1.05, 0.05}, 2, 0, -1, 3, 1, true},
      {{0.11, 0.52}, 0, 0, 0.2, 2, 1, true},
      // Largest tag below 0.00099: exponent form allowed.
      {{0, 0.0005}, 0, -3, 0, 3, 1, false},
      // The step's last digit at 10^6: exponent form allowed; at 10^5 not.
      {{0, 1e7}, 0, 7, 0, 6, 1, false},
      {{0, 1e6}, 0, 6, 0, 6, 1, true},
      {{0, 0}, -1, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    TTagPlan p;
    p.Span = c.span;
    p.m = c.m;
    p.e = c.e;
    p.Compute();
    EXPECT_NEAR(p.Base, c.base, 1e-12) << c.span.min << ".." << c.span.max;
    EXPECT_EQ(p.Tags, c.tags) << c.span.min << ".." << c.span.max;
    if (c.tags == 0) continue;
    EXPECT_EQ(p.Prec, c.prec) << c.span.min << ".." << c.span.max;
    EXPECT_EQ(p.FFix, c.fix) << c.span.min << ".." << c.span.max;
  }
}

TEST(TagPlan, StepsBeyondTheRealRangeGiveNoTags) {
  TTagPlan p;
  p.Span = {0, 1};
  p.m = 3;
  p.e = 400;  // infinite step
  p.Compute();
  EXPECT_EQ(p.Tags, 0);
  p.e = -400;  // zero step
  p.Compute();
  EXPECT_EQ(p.Tags, 0);
  p.Init({-1e308, 1e308}, 10);
  p.Compute();
  EXPECT_EQ(p.Tags, 0);
}

TEST(FitTags, ShrinksTheSpanUntilTheOuterTagsFit) {
  struct Case {
    fl32 min, max, cln, hf, hl, rf, rl;
    bool ok;
    fl32 omin, omax;
  } cases[] = {
      // Room enough: unchanged.
      {10, 90, 100, 5, 5, 0, 1, true, 10, 90},
      // The first tag sticks out on the left only.
      {2, 90, 100, 5, 5, 0, 1, true, 5, 90},
      // Both stick out: both ends move.
      {0, 100, 100, 5, 8, 0, 1, true, 5, 92},
      // Inner tags: the span may reach beyond the room.
      {0, 100, 100, 5, 5, 0.1f, 0.9f, true, 0, 100},
      {0, 100, 100, 20, 20, 0.1f, 0.9f, true, 12.5f, 87.5f},
      // Tags wider than the room.
      {0, 10, 10, 8, 8, 0, 1, false, 0, 0},
      // A single tag position for both ends cannot be solved.
      {0, 10, 10, 6, 6, 0.5f, 0.5f, false, 0, 0},
  };
  for (const Case& c : cases) {
    fl32 mn = c.min, mx = c.max;
    bool ok = TAxis::FitTags(mn, mx, c.cln, c.hf, c.hl, c.rf, c.rl);
    EXPECT_EQ(ok, c.ok) << c.min << ".." << c.max << " " << c.hf;
    if (!ok) continue;
    EXPECT_NEAR(mn, c.omin, 1e-4) << c.min << ".." << c.max << " " << c.hf;
    EXPECT_NEAR(mx, c.omax, 1e-4) << c.min << ".." << c.max << " " << c.hf;
    // The outer tags lie inside the room.
    EXPECT_GE(mn + (mx - mn) * c.rf - c.hf, -0.001f);
    EXPECT_LE(mn + (mx - mn) * c.rl + c.hl, c.cln + 0.001f);
  }
}

class AxisLayout : public test::AppTest {
 protected:
  AxisLayout() {
    chart.ViewExtX().SetRec({0, 1});
    chart.ViewExtY().SetRec({0, 1});
  }
  // Lays the axis out alone on (0, len), the chart's metrics taken as a paint would.
  bool Lay(TAxis* ax, fl32 len, fl32 off = 0) {
    chart.Measure();
    ax->Reset();
    cli = {0, len};
    return ax->Layout(cli, len, off);
  }
  // Room for about n tags by the planner's estimate.
  fl32 RoomFor(TAxis* ax, fl32 n) {
    chart.Measure();
    TSizeF z = chart.Zero();
    return ax->Horz() ? n * 2 * z.w : n * 1.75f * z.h;
  }
  std::vector<std::u16string> Texts(TAxis* ax) {
    std::vector<std::u16string> t;
    for (const auto& tag : ax->Tags())
      if (tag->v()) t.push_back(tag->Text());
    return t;
  }
  TTestChart chart;
  TSpanF cli;
};

TEST_F(AxisLayout, TagTextsFollowThePlan) {
  using T = std::vector<std::u16string>;
  struct Case {
    Span span;
    bool prefix;
    fl32 room;
    T texts;
  } cases[] = {
      {{0, 1}, false, 9.9f, {u"0", u"0.2", u"0.4", u"0.6", u"0.8", u"1"}},
      {{-1, 0}, false, 9.9f, {u"-1", u"-0.8", u"-0.6", u"-0.4", u"-0.2", u"0"}},
      // The middle tag's rounding residue (about 5e-17) is written as 0.
      {{-0.3, 0.3}, false, 9.9f, {u"-0.3", u"-0.2", u"-0.1", u"0", u"0.1", u"0.2", u"0.3"}},
      {{0, 0.001}, true, 3.5f, {u"0", u"500µ", u"1m"}},
      {{1, 1 + 1e-9}, false, 9.9f,
       {u"1", u"1.0000000002", u"1.0000000004", u"1.0000000006", u"1.0000000008", u"1.000000001"}},
      {{0, 0.0005}, false, 3.5f, {u"0", u"2e-004", u"4e-004"}},
      {{0, 1e7}, false, 3.5f, {u"0", u"5e+006", u"1e+007"}},
      {{0, 1e6}, false, 3.5f, {u"0", u"500000", u"1000000"}},
  };
  TAxis* ax = chart.AxisLft();
  for (const Case& c : cases) {
    ax->Span().SetRec(c.span);
    ax->SetPrefix(c.prefix);
    fl32 len = RoomFor(ax, c.room);
    EXPECT_TRUE(Lay(ax, len)) << c.span.min;
    EXPECT_EQ(Texts(ax), c.texts) << c.span.min << ".." << c.span.max;
  }
}

TEST_F(AxisLayout, ImproperSpansShowNothing) {
  TAxis* ax = chart.AxisBtm();
  ax->SetUnitTag(u"s");
  for (Span s : {Span{0, 0}, Span{2, 2}}) {
    ax->Span().SetRec(s);
    EXPECT_FALSE(Lay(ax, 400));
    EXPECT_TRUE(ax->Tags().empty());
    EXPECT_FALSE(ax->Unit()->v());
    EXPECT_FALSE(ax->TagsOn());
    EXPECT_EQ(cli, TSpanF(0, 400));
  }
  // No room even for one tag.
  ax->Span().SetRec({0, 1});
  EXPECT_FALSE(Lay(ax, 3));
  EXPECT_TRUE(ax->Tags().empty());
  EXPECT_FALSE(ax->Plan().Valid());
  EXPECT_EQ(ax->Thick(), 0);
}

// What every successful layout must give: tags inside the room, apart by at least the tag gap,
// in ascending order, with a step of the series.
void CheckPlacement(TAxis* ax, TTestChart& chart, const TSpanF& cli, fl32 len, fl32 off) {
  ASSERT_FALSE(ax->Tags().empty());
  Real mant = ax->Plan().Step / Pow10(ax->Plan().e);
  EXPECT_TRUE(std::fabs(mant - 0.2) < 1e-9 || std::fabs(mant - 0.25) < 1e-9 || std::fabs(mant - 0.5) < 1e-9 ||
              std::fabs(mant - 1) < 1e-9)
      << mant;
  bool horz = ax->Horz();
  fl32 gapAlong = horz ? chart.Zero().w : 0.75f * chart.Zero().h;
  TAxTag* prev = nullptr;
  for (const auto& t : ax->Tags()) {
    if (!t->v()) continue;
    fl32 lo = horz ? t->x() : t->y(), size = horz ? t->w() : t->h();
    EXPECT_GE(lo, off - 0.01f);
    EXPECT_LE(lo + size, off + len + 0.01f);
    if (prev) {
      if (horz)
        EXPECT_GE(t->x(), prev->x() + prev->w() + gapAlong - 0.01f);
      else
        EXPECT_LE(t->y() + t->h() + gapAlong, prev->y() + 0.01f);
    }
    prev = t.get();
  }
  EXPECT_GE(cli.min, -0.01f);
  EXPECT_LE(cli.max, len + 0.01f);
}

TEST_F(AxisLayout, TagsFitTheRoomWithoutOverlapAtAnyResolution) {
  struct Case {
    TAxPos pos;
    Span span;
    fl32 len, dpi;
  } cases[] = {
      {apBtm, {-0.05, 1.05}, 400, 96}, {apBtm, {0, 12345.678}, 250, 96}, {apLft, {-3e-7, 8e-7}, 300, 96},
      {apRgt, {-100, -99.5}, 120, 144}, {apTop, {0, 1}, 47, 192}, {apLft, {1e300, 1.5e300}, 200, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << " " << c.span.min << ".." << c.span.max << " @" << c.dpi);
    chart.SetDPI({c.dpi, c.dpi});
    TAxis* ax = chart.GetAxis(c.pos);
    ax->Span().SetRec(c.span);
    fl32 off = 3.25f;
    chart.Measure();
    ax->Reset();
    cli = {0, c.len};
    ASSERT_TRUE(ax->Layout(cli, c.len, off));
    CheckPlacement(ax, chart, cli, c.len, off);
    // Below the snap limit the span's ends and the grid lines lie on device pixel centres.
    fl32 pix = 96 / c.dpi;
    auto centred = [&](fl32 v) { return std::fabs(v / pix - std::floor(v / pix) - 0.5f) < 1e-3f; };
    if (chart.Snap()) {
      fl32 dev = ax->Horz() ? off : off + c.len;
      EXPECT_TRUE(centred(ax->Horz() ? cli.min + dev : dev - cli.min)) << cli.min;
      for (const auto& t : ax->Tags()) EXPECT_TRUE(centred(t->g)) << t->g;
    }
  }
}

TEST_F(AxisLayout, UnitTagHidesTheTagsItCollidesWith) {
  TAxis* ax = chart.AxisBtm();
  ax->Span().SetRec({0, 10});
  fl32 len = RoomFor(ax, 12);
  ASSERT_TRUE(Lay(ax, len));
  size_t shownWithout = Texts(ax).size();
  ax->SetUnitTag(u"seconds");
  ASSERT_TRUE(Lay(ax, len));
  TAxTag* unit = ax->Unit();
  ASSERT_TRUE(unit->v());
  EXPECT_TRUE(ax->Tags().front()->v());
  int hidden = 0;
  for (const auto& t : ax->Tags()) {
    if (t->v())
      EXPECT_LE(t->x() + t->w() + chart.Zero().w, unit->x() + 0.01f);
    else
      ++hidden;
  }
  EXPECT_GT(hidden + int(shownWithout) - int(Texts(ax).size()), 0);

  // A unit that would collide with the first tag forces coarser steps, down to no tags at all.
  ax->SetUnitTag(u"a unit text far too long for this axis");
  bool shown = Lay(ax, 150);
  for (const auto& t : ax->Tags()) EXPECT_LE(t->x() + t->w() + chart.Zero().w, unit->x() + 0.01f);
  if (!shown) {
    EXPECT_TRUE(ax->Tags().empty());
  }
}

TEST_F(AxisLayout, APlanSurvivesWhileTheRoomShrinks) {
  TAxis* ax = chart.AxisBtm();
  ax->Span().SetRec({0, 1});
  ASSERT_TRUE(Lay(ax, 400));
  // A mark on the first tag tells whether the tags were made again.
  auto marked = [&] { return ax->Tags().front()->Size().w == 60000; };
  ax->Tags().front()->SetW(60000);
  TSpanF room = cli;
  room.max -= 1;
  ASSERT_TRUE(ax->Layout(room, 400, 0));
  EXPECT_TRUE(marked());
  // A grown room plans afresh, as does a new length.
  room = {-10, 400};
  ASSERT_TRUE(ax->Layout(room, 400, 0));
  EXPECT_FALSE(marked());
  ax->Tags().front()->SetW(60000);
  room = {0, 390};
  ASSERT_TRUE(ax->Layout(room, 390, 0));
  EXPECT_FALSE(marked());
}

// Tags of earlier plans are taken again by their text: whatever an earlier layout or a font left
// on them, a layout must come out as it does on an axis that never laid out before.
TEST_F(AxisLayout, TagsOfEarlierPlansLayOutLikeNewOnes) {
  struct Tag {
    std::u16string text;
    fl32 x, y, w, h, g;
    bool shown;
    bool operator==(const Tag&) const = default;
  };
  auto tags = [](TAxis* ax) {
    std::vector<Tag> out;
    for (const auto& t : ax->Tags()) out.push_back({t->Text(), t->x(), t->y(), t->w(), t->h(), t->g, t->v()});
    return out;
  };
  struct Step {
    Span span;
    fl32 len, font;
    const char* unit;
  } steps[] = {
      {{0, 10}, 400, 10, ""},   {{0, 10}, 150, 10, "seconds"}, {{0, 10}, 400, 10, ""},
      {{2, 12}, 400, 10, ""},   {{0, 10}, 400, 16, ""},        {{0, 10}, 400, 10, ""},
  };
  for (TAxPos pos : {apBtm, apLft}) {
    TAxis* ax = chart.GetAxis(pos);
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << pos << " " << s.span.min << " " << s.len << " " << s.font << " " << s.unit);
      ax->Span().SetRec(s.span);
      ax->SetUnitTag(AnsiToWide(s.unit));
      chart.Font().SetSize(s.font);
      Lay(ax, s.len, 2);
      if (!ax->Tags().empty()) ax->Tags().front()->SetW(5);  // a mark a new layout must not keep
      Lay(ax, s.len, 2);
      TTestChart fresh;
      fresh.ViewExtX().SetRec({0, 1});
      fresh.ViewExtY().SetRec({0, 1});
      TAxis* other = fresh.GetAxis(pos);
      other->Span().SetRec(s.span);
      other->SetUnitTag(AnsiToWide(s.unit));
      fresh.Font().SetSize(s.font);
      fresh.Measure();
      other->Reset();
      TSpanF room{0, s.len};
      other->Layout(room, s.len, 2);
      EXPECT_EQ(tags(ax), tags(other));
      EXPECT_EQ(cli, room);
    }
  }
}

TEST_F(AxisLayout, ShrinkGivesUpCaptionThenTags) {
  TAxis* ax = chart.AxisBtm();
  ax->Span().SetRec({0, 1});
  ax->SetCaption(u"Time");
  ASSERT_TRUE(Lay(ax, 400));
  fl32 full = ax->Thick();
  EXPECT_GT(full, ax->CaptionLabel()->h());
  EXPECT_TRUE(ax->Shrink(false));
  EXPECT_FALSE(ax->Shrink(false));
  EXPECT_LT(ax->Thick(), full);
  EXPECT_TRUE(ax->Shrink(true));
  EXPECT_FALSE(ax->Shrink(true));
  EXPECT_EQ(ax->Thick(), 0);
  // The next layout starts with everything again.
  ax->Reset();
  EXPECT_TRUE(ax->TagsOn());
  EXPECT_TRUE(ax->CaptionLabel()->v());
}

}  // namespace
}  // namespace zy
