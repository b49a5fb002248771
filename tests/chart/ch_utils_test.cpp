/*
 * Checks the small value helpers of the chart: snapping spans to pixels, mapping spans to and from
 * relative ones, flag sets, and the property records that hold a value and call a handler when it
 * changes. The record tests share a pattern: a counter is handed to a record as its handler,
 * setters run, and the running count shows which calls really notified. Since counts accumulate
 * within a test, the order of the calls matters.
 */
#include "chart/ch_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart_test.h"
#include "draw/d2d_stroke.h"

namespace zy {
namespace {

TEST(SnapSpan, MovesEndsInwardToPixelCentres) {
  // ok is false when no pixel centre lies inside the span; both ends then land on the next centre
  // above min, as 10.6..10.9 gives 11.5. With off 0.25, 0..10 becomes 0.25..10.25, snaps to
  // 0.5..9.5 and returns as 0.25..9.25.
  struct Case {
    TSpanF in;
    fl32 pix, off;
    TSpanF out;
    bool ok;
  } cases[] = {
      {{10.2f, 20.9f}, 1, 0, {10.5f, 20.5f}, true},
      {{10.45f, 10.55f}, 1, 0, {10.5f, 10.5f}, true},
      {{10.6f, 10.9f}, 1, 0, {11.5f, 11.5f}, false},
      // Within a thousandth of a pixel of a centre stays there.
      {{10.5004f, 20.4996f}, 1, 0, {10.5f, 20.5f}, true},
      // The offset shifts to device coordinates and back.
      {{0, 10}, 1, 0.25f, {0.25f, 9.25f}, true},
      // Half-DIP pixels (192 DPI).
      {{1.1f, 3.1f}, 0.5f, 0, {1.25f, 2.75f}, true},
  };
  for (const Case& c : cases) {
    // SnapSpan changes its argument in place, so it works on a copy and the messages can still
    // show the input.
    TSpanF s = c.in;
    EXPECT_EQ(SnapSpan(s, c.pix, c.off), c.ok) << c.in.min << ".." << c.in.max;
    EXPECT_NEAR(s.min, c.out.min, 1e-5) << c.in.min << ".." << c.in.max;
    EXPECT_NEAR(s.max, c.out.max, 1e-5) << c.in.min << ".." << c.in.max;
  }
}

TEST(SpanMapping, MapsRelativeSpansAndLeavesImproperOnesAlone) {
  EXPECT_EQ(SpanMap({0, 10}, {0.25, 0.5}), Span(2.5, 5));
  // The length is 2, so the ends are -1 - 0.05 * 2 and -1 + 1.05 * 2.
  EXPECT_EQ(SpanMap({-1, 1}, {-0.05, 1.05}), Span(-1.1, 1.1));
  EXPECT_EQ(SpanMap({3, 3}, {0, 0.5}), Span(3, 3));
  EXPECT_EQ(SpanMap({0, 10}, {1, 1}), Span(0, 10));
  EXPECT_EQ(RelSpan({0, 10}, {2.5, 5}), Span(0.25, 0.5));
  // An improper span on either side gives a result whose min lies above its max.
  EXPECT_EQ(RelSpan({0, 10}, {5, 5}), Span(0, -1));
  EXPECT_EQ(RelSpan(SpanVoid, {0, 1}), Span(0, -1));
}

TEST(FlagSet, SetOperationsAndNames) {
  enum E { a, b, c };
  using S = TFlagSet<E, ui08>;
  const char* const names[] = {"A", "B", "C"};
  S s{a, c};
  EXPECT_TRUE(s.Has(a));
  EXPECT_FALSE(s.Has(b));
  // Enumerators are bit numbers: a and c give 1 + 4, and taking a away leaves 4.
  EXPECT_EQ((s - S{a}).Bits(), 4);
  EXPECT_EQ((s * S{b, c}), S{c});
  EXPECT_EQ(FlagNames(s, names), "A, C");
  EXPECT_EQ(FlagNames(S{}, names), "");
}

// Counts the notifications of one record.
struct Counter {
  int n = 0;
  // The handler captures this, so the counter must outlive the record and stay where it is.
  TNotify Handler() {
    return [this](TObject*) { ++n; };
  }
};

TEST(PropRecords, NotifyOnlyWhenTheValueReallyChanges) {
  Counter k;
  TSpanRRec s(k.Handler(), {0, 1});
  s.SetMin(0);
  s.SetRec({0, 1});
  EXPECT_EQ(k.n, 0);
  s.SetMax(2);
  s.SetRec({-1, 2});
  EXPECT_EQ(k.n, 2);
  // A NaN never changes a sub-property.
  s.SetMin(std::numeric_limits<Real>::quiet_NaN());
  EXPECT_EQ(k.n, 2);
  EXPECT_EQ(s.Rec(), Span(-1, 2));
  s.BeginRead();
  EXPECT_EQ(s.Rec(), Span(0, 0));
}

TEST(PropRecords, RelativePointsClampAndFixedColoursKeepAlpha) {
  Counter k;
  TPointRec p(k.Handler(), 1.7f, -2, true);
  EXPECT_EQ(p.Rec(), TPoint(1, 0));
  // Clamping comes before the comparison: 1.7 becomes 1, which is already stored.
  p.SetX(1.7f);
  EXPECT_EQ(k.n, 0);
  p.SetY(0.5f);
  EXPECT_EQ(p.Y(), 0.5f);
  TPointRec free(k.Handler(), 1.7f, -2, false);
  EXPECT_EQ(free.Rec(), TPoint(1.7f, -2));

  TColorRec c(k.Handler(), TColor(1, 0, 0, 0.3f), true);
  EXPECT_EQ(c.Alpha(), 1);
  k.n = 0;
  c.SetAlpha(0.5f);
  EXPECT_EQ(c.Alpha(), 1);
  EXPECT_EQ(k.n, 0);
  // Alpha is forced to 1 before comparing, so this equals the stored red.
  c.SetRec(TColor(1, 0, 0, 0.2f));
  EXPECT_EQ(k.n, 0);
  c.SetRec(TColor(0, 0, 1, 0.2f));
  EXPECT_EQ(c.Rec(), TColor(0, 0, 1, 1));
  EXPECT_EQ(k.n, 1);
}

TEST(PropRecords, AssignCopiesThroughTheTargetsSetterAndRefusesOtherClasses) {
  Counter ka, kb;
  TRectFRec a(ka.Handler(), 1, 2, 3, 4), b(kb.Handler(), 0, 0, 0, 0);
  b.Assign(a);
  EXPECT_EQ(b.Rec(), TRectF(1, 2, 3, 4));
  EXPECT_EQ(kb.n, 1);
  b.Assign(a);
  EXPECT_EQ(kb.n, 1);
  TSpanRRec s(nullptr, {0, 1});
  EXPECT_EQ(test::ErrorOf([&] { s.Assign(a); }), "TSpanRRec.Assign: cannot assign a TRectFRec to a TSpanRRec");
}

TEST(DashRecord, StoresStreamsAndAppliesDashes) {
  Counter k;
  TDashFRec d(k.Handler(), {}, 0);
  EXPECT_FALSE(d.HasBlock());
  d.SetRec({});
  EXPECT_EQ(k.n, 1);  // the list always notifies
  d.SetRec({3, 1.5f});
  d.SetOffset(2);
  EXPECT_EQ(k.n, 3);

  TDashFRec e(k.Handler(), {}, 0);
  e.ReadDashes(d.WriteDashes());
  EXPECT_EQ(e.Rec(), TDashList({3, 1.5f}));
  Bytes negative = {0xFF, 0xFF, 0xFF, 0xFF};
  // e still holds two dashes here, so the empty result shows that reading replaces the list.
  e.ReadDashes(negative);
  EXPECT_TRUE(e.Rec().empty());
  Bytes shortBlock = {5, 0, 0, 0, 0, 0, 0x80, 0x3F};
  EXPECT_EQ(test::ErrorOf([&] { e.ReadDashes(shortBlock); }), "TDashFRec.ReadDashes: invalid dash list");

  TStroke stroke;
  d.Apply(&stroke);
  EXPECT_EQ(stroke.DashStyl(), dsCustom);
  EXPECT_EQ(stroke.Dashes(), TDashList({3, 1.5f}));
  EXPECT_EQ(stroke.DashOff(), 2);
  TDashFRec copy(nullptr, {}, 0);
  copy.Assign(d);
  EXPECT_EQ(copy.Offset(), 2);
  // Clears dashes and offset, so applying the record again must undo the custom style already set
  // on the stroke.
  copy.BeginRead();
  copy.Apply(&stroke);
  EXPECT_EQ(stroke.DashStyl(), dsSolid);
  EXPECT_EQ(stroke.DashOff(), 0);
}

}  // namespace
}  // namespace zy
