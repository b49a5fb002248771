/*
 * Pins down the exact results of the base library: error text, integer and real conversions,
 * spans, pointer and line lists, and signal arrays. Most checks compare without tolerance, because
 * callers may rely on exact limits, saturation and treatment of NaN. Errors are compared by their
 * full text, taken with Msg from a caught exception or with ErrorOf from a lambda. The figure set
 * through SetAvailMemory outlives the test that sets it, so that test has to reset it before later
 * size checks run.
 */
#include "lib/zy_lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "zy_test.h"

namespace zy {
namespace {

// Has no behaviour of its own; its address is passed as the object so that error text has a class
// name to put before the routine.
class TWavFile : public TObject {
 public:
  ZY_CLASS(TWavFile)
};

using test::Msg;

// Each part may be absent. The dot stands only between class and routine, the colon only before a
// message, and with all three absent the text falls back to "unknown error".
TEST(NewError, JoinsClassRoutineAndMessage) {
  TWavFile wav;
  struct Case {
    const char* msg;
    const char* routine;
    const TObject* obj;
    const char* want;
  } cases[] = {
      {"end of file", "Load", &wav, "TWavFile.Load: end of file"},
      {"end of file", "", &wav, "TWavFile: end of file"},
      {"", "Load", &wav, "TWavFile.Load"},
      {"alone", "", nullptr, "alone"},
      {"", "Seek", nullptr, "Seek"},
      {"", "", nullptr, "unknown error"},
      {"bad", "Seek", nullptr, "Seek: bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(Msg(NewError(c.msg, c.routine, c.obj)), c.want) << c.want;
}

TEST(NewError, FormatsArgumentsAndKeepsUtf8) {
  EXPECT_EQ(Msg(NewErrorFmt("%d not divisible by %d", {7, 2}, nullptr, "IntDiv")), "IntDiv: 7 not divisible by 2");
  // The micro sign is one UTF-16 unit but two UTF-8 bytes, so Message() and what() must each give
  // the text in their own encoding.
  Exception e = NewError("µs", "", nullptr);
  EXPECT_EQ(e.Message(), u"µs");
  EXPECT_STREQ(e.what(), "µs");
}

TEST(Integers, DivisionWrapAndClamp) {
  EXPECT_EQ(IntDiv(8, 2), 4);
  try {
    IntDiv(7, 2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "IntDiv: 7 not divisible by 2");
  }
  int i = 9;
  // 9 + 2 = 11 leaves the range 0..9 and comes back as 1; the result reports that a wrap took
  // place. Below, 9 - 3 = 6 stays in range and gives false.
  EXPECT_TRUE(WrapAdd(i, 2, 10));
  EXPECT_EQ(i, 1);
  i = 0;
  EXPECT_TRUE(WrapAdd(i, -1, 10));
  EXPECT_EQ(i, 9);
  EXPECT_FALSE(WrapAdd(i, -3, 10));
  EXPECT_EQ(i, 6);
  // With crossed limits the upper one wins, so the result is 0 and not 10. NaN, on the next line,
  // lands on the lower limit.
  EXPECT_EQ(Clamp(5, 10, 0), 0);
  EXPECT_EQ(Clamp(std::nan(""), 1.0, 2.0), 1.0);
  struct {
    Real x;
    si64 floor, ceil;
  } rounding[] = {{1.5, 1, 2}, {-1.5, -2, -1}, {2.0, 2, 2}, {-0.0, 0, 0}, {-2.0, -2, -2}};
  for (auto& r : rounding) {
    EXPECT_EQ(Floor(r.x), r.floor) << r.x;
    EXPECT_EQ(Ceil(r.x), r.ceil) << r.x;
  }
}

// Floor and Ceil saturate at both ends of the si64 range; NaN gives 0.
TEST(Integers, RealConversionsAreDefinedForEveryInput) {
  constexpr si64 lo = std::numeric_limits<si64>::min(), hi = std::numeric_limits<si64>::max();
  const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
  // 9.3e18 already lies past the si64 maximum of about 9.22e18, while -2^63 is representable in
  // both types. The last row is 2^63 - 1024, the largest double below 2^63, which must convert
  // exactly and not saturate.
  struct {
    Real x;
    si64 floor, ceil;
  } ends[] = {{nan, 0, 0},       {inf, hi, hi},      {-inf, lo, lo},    {1e300, hi, hi},
              {-1e300, lo, lo},  {9.3e18, hi, hi},   {-9.3e18, lo, lo}, {-9223372036854775808.0, lo, lo},
              {9223372036854774784.0, 9223372036854774784, 9223372036854774784}};
  for (auto& e : ends) {
    EXPECT_EQ(Floor(e.x), e.floor) << e.x;
    EXPECT_EQ(Ceil(e.x), e.ceil) << e.x;
  }
  // CeilR stays in floating point, so NaN, infinities and huge values pass through where Ceil
  // would saturate.
  EXPECT_TRUE(std::isnan(CeilR(nan)));
  EXPECT_EQ(CeilR(-inf), -inf);
  EXPECT_EQ(CeilR(1e300), 1e300);
  EXPECT_EQ(CeilR(-1.5), -1.0);

  // Saturating: for sizes and pixel counts that a later check limits.
  EXPECT_EQ(SatInt<si32>(nan), 0);
  EXPECT_EQ(SatInt<si32>(3e9), std::numeric_limits<si32>::max());
  EXPECT_EQ(SatInt<si32>(-inf), std::numeric_limits<si32>::min());
  // The fraction is cut towards zero; rounding down would give -3.
  EXPECT_EQ(SatInt<si32>(-2.7), -2);
  EXPECT_EQ(SatInt<ui16>(-1), 0);
  EXPECT_EQ(SatInt<ui16>(70000.5), 65535);
  EXPECT_EQ(SatInt<ui64>(1e20), std::numeric_limits<ui64>::max());

  // Checked: raises at both ends and for NaN.
  EXPECT_EQ(CheckInt<si32>(-2147483648.9, "T"), std::numeric_limits<si32>::min());
  // The fraction is dropped before the range is judged: 2147483647.9 still fits as 2147483647,
  // while 2147483648.0 below raises.
  EXPECT_EQ(CheckInt<si32>(2147483647.9, "T"), std::numeric_limits<si32>::max());
  EXPECT_EQ(CheckInt<ui08>(255.5, "T"), 255);
  for (Real bad : {nan, inf, -inf, 2147483648.0, -2147483649.0})
    EXPECT_EQ(test::ErrorOf([&] { CheckInt<si32>(bad, "Convert"); }), "Convert: value out of range") << bad;
  EXPECT_EQ(test::ErrorOf([&] { CheckInt<ui08>(-1, "Convert"); }), "Convert: value out of range");
  EXPECT_EQ(test::ErrorOf([&] { CheckInt<ui08>(256, "Convert"); }), "Convert: value out of range");
}

// A NaN operand is passed over by Min, Max and SpanInc; infinities are ordered values.
TEST(Reals, MinMaxAndSpansPassOverNaN) {
  const Real inf = std::numeric_limits<Real>::infinity(), nan = std::numeric_limits<Real>::quiet_NaN();
  EXPECT_EQ(Min(nan, 1.0), 1.0);
  EXPECT_EQ(Min(1.0, nan), 1.0);
  EXPECT_EQ(Max(nan, 1.0), 1.0);
  EXPECT_EQ(Max(1.0, nan), 1.0);
  // With no number to prefer, the NaN remains.
  EXPECT_TRUE(std::isnan(Max(nan, nan)));
  EXPECT_EQ(Max(-inf, 1.0), 1.0);
  EXPECT_EQ(Min(-inf, 1.0), -inf);
  EXPECT_EQ(Max(fl32(1), std::numeric_limits<fl32>::quiet_NaN()), 1.0f);

  Span s = SpanVoid;
  for (Real x : {nan, 2.0, nan, -1.0, nan}) SpanInc(s, x);
  EXPECT_EQ(s, SpanOf(-1, 2));
  Span only = SpanVoid;
  // A NaN must not turn the void span into one that looks filled.
  SpanInc(only, nan);
  EXPECT_EQ(only, SpanVoid);
  SpanInc(s, inf);
  SpanInc(s, -inf);
  EXPECT_EQ(s, SpanOf(-inf, inf));
}

// Equality without tolerance: powers of ten must be the doubles that parsing "1e-20" to "1e22"
// yields, and Log10 must return the whole exponent with no rounding residue.
TEST(Reals, IntegerPowersAreExact) {
  for (int e = -20; e <= 22; ++e) EXPECT_EQ(Pow10(e), std::stod("1e" + std::to_string(e))) << e;
  for (int e = -30; e <= 60; ++e) EXPECT_EQ(Pow2(e), std::ldexp(1.0, e)) << e;
  for (int e = -20; e <= 22; ++e) EXPECT_EQ(Log10(Pow10(e)), e) << e;
}

TEST(Reals, SpecialValues) {
  EXPECT_EQ(Sinc(0), 1.0);
  // The true value is about 1 + 5e-27, far below the spacing of doubles near 1, so exactly 1 is
  // right.
  EXPECT_EQ(Cosh(1e-13), 1.0);
  EXPECT_NEAR(Cosh(1), std::cosh(1.0), 1e-15);
  EXPECT_NEAR(ArcCosh(Cosh(2)), 2.0, 1e-12);
  EXPECT_TRUE(IsNaN(std::nan("")));
  EXPECT_FALSE(IsNaN(INFINITY));
  // A value too large for fl32 is held at 3.4e38 and does not become infinity.
  EXPECT_EQ(ToF32(1e300), 3.4e38f);
}

TEST(Spans, AccumulateFromVoid) {
  Span s = SpanVoid;
  SpanInc(s, 3);
  EXPECT_EQ(s, SpanOf(3, 3));
  // One value gives a span of zero width, which SpanOk refuses although it is no longer void.
  EXPECT_FALSE(SpanOk(s));
  Span t = SpanVoid;
  SpanJoin(t, SpanOf(-1, 4));
  EXPECT_EQ(t, SpanOf(-1, 4));
  SpanCut(t, SpanOf(0, 2));
  EXPECT_EQ(t, SpanOf(0, 2));
  // The second span is expressed as fractions of the first: 2 and 5 within 0..10 become 0.2 and
  // 0.5.
  EXPECT_EQ(SpanRel(SpanOf(0, 10), SpanOf(2, 5)), SpanOf(0.2, 0.5));
}

TEST(Lists, DeleteFindsTheLastOccurrence) {
  int a = 0, b = 0;
  TList l;
  ListAdd(l, &a);
  ListAdd(l, &b);
  ListAdd(l, &a);
  // The item stands at 0 and 2; the later one goes, and its index is returned. The find below
  // shows that the one at 0 remains.
  EXPECT_EQ(ListDel(l, &a), 2);
  EXPECT_EQ(l.size(), 2u);
  EXPECT_EQ(ListFind(l, &a), 0);
  try {
    ListDel(l, nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "ListDel: item Nil not found");
  }
}

TEST(Lists, SortsLargeSortedInputWithoutDeepRecursion) {
  std::vector<int> v(20000);
  TList l;
  for (int i = 0; i < (int)v.size(); ++i) {
    v[i] = i;
    l.push_back(&v[i]);
  }
  ListSort(l, [](pntr x, pntr y) { return *(int*)x - *(int*)y; });
  for (int i = 0; i < (int)v.size(); ++i) ASSERT_EQ(*(int*)l[i], i);
}

TEST(LineLists, SplitTable) {
  TCharSet lf{10}, cr{13}, comma{','};
  // A separator at the end opens one more, empty line, so "\n" gives two lines, yet empty text
  // gives none. Skipped characters vanish even inside a line: "a\rb" becomes "ab". With blanks as
  // both separators and skips, a run of blanks separates once.
  struct Case {
    std::string text;
    TCharSet seps, skips;
    std::vector<std::string> want;
  } cases[] = {
      {"a\r\nb\r\n", lf, cr, {"a", "b", ""}},
      {"a\r\nb", lf, cr, {"a", "b"}},
      {"\n", lf, cr, {"", ""}},
      {"", lf, cr, {}},
      {"ab cd", BlankSet, BlankSet, {"ab", "cd"}},
      {"  ab  cd ", BlankSet, BlankSet, {"", "ab", "cd", ""}},
      {"a,b,,c", comma, cr, {"a", "b", "", "c"}},
      {"a\rb,c", comma, cr, {"ab", "c"}},
  };
  for (auto& c : cases) {
    Ansis l;
    EXPECT_EQ(l.Split(c.text, c.seps, c.skips), (int)c.want.size()) << c.text;
    // FLines may hold spare entries past Count(), so only the counted part is compared.
    std::vector<std::string> got(l.FLines.begin(), l.FLines.begin() + l.Count());
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(LineLists, JoinGetLineAndCapacity) {
  Wides w;
  EXPECT_EQ(w.Join(u", ", u"."), u"");
  w.Add(u"a");
  w.Add(u"b");
  EXPECT_EQ(w.Join(u", ", u"."), u"a, b.");
  // Storage grows ahead of the count: two lines occupy 16 entries.
  EXPECT_EQ(w.FLines.size(), 16u);
  w.Add(u"c");
  try {
    w.GetLine(3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "Wides.GetLine: index 3 out of range (0..2)");
  }
  // Shrinking keeps the storage but must empty the dropped entries, so that old text does not show
  // up again.
  w.SetCount(1);
  EXPECT_EQ(w.Count(), 1);
  EXPECT_EQ(w.FLines[1], u"");
  // Clear(false) keeps the 16 entries for reuse; Clear(true) releases them.
  w.Clear(false);
  EXPECT_EQ(w.FLines.size(), 16u);
  w.Clear(true);
  EXPECT_TRUE(w.FLines.empty());
}

// Digit runs compare by value, so 2 comes before 10, where a plain character comparison would put
// "file10" first. Find demands the same case only when its second argument is true, and gives -1
// when nothing matches.
TEST(LineLists, NaturalSortAndFind) {
  Wides w;
  for (auto s : {u"file10.wav", u"file2.wav", u"File1.wav", u""}) w.Add(s);
  w.Sort(true);
  ASSERT_EQ(w.Count(), 4);
  EXPECT_EQ(w[0], u"");
  EXPECT_EQ(w[1], u"File1.wav");
  EXPECT_EQ(w[2], u"file2.wav");
  EXPECT_EQ(w[3], u"file10.wav");
  EXPECT_EQ(w.Find(u"FILE2.WAV", false), 2);
  EXPECT_EQ(w.Find(u"FILE2.WAV", true), -1);
}

TEST(SignalArrays, AssignmentSharesAndSetLengthSeparates) {
  RSig a(4);
  EXPECT_EQ(a[3], 0.0);
  // Assignment copies no samples: the write through b shows in a. SetLength gives b a block of its
  // own, keeps the old samples and fills the added ones with zero.
  RSig b = a;
  b[1] = 5;
  EXPECT_EQ(a[1], 5.0);
  EXPECT_TRUE(a.Shares(b));
  b.SetLength(6);
  EXPECT_FALSE(a.Shares(b));
  EXPECT_EQ(b[1], 5.0);
  EXPECT_EQ(b[5], 0.0);
  RSet set(2);
  set[0] = a;
  EXPECT_TRUE(set[0].Shares(a));
  RSig big = RSig::Uninit(8 << 20);
  big[(8 << 20) - 1] = 1;
  EXPECT_EQ(big.size(), size_t(8) << 20);
}

// The FFT's 64-byte loads are far slower across two cache lines; arrays of every size start on one,
// zero-filled unless asked otherwise.
TEST(SignalArrays, StartOnACacheLine) {
  for (std::size_t n : {1, 3, 100, 1000, 65535, 1 << 20}) {
    CSig z(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(z.data()) % 64, 0u) << n;
    EXPECT_EQ(z[n - 1].re, 0.0) << n;
    // Only the address is checked, since the contents of an uninitialised array are unspecified.
    RSig u = RSig::Uninit(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(u.data()) % 64, 0u) << n;
  }
}

// A big array's freed block serves the next array of its size, so that loading file after file
// of one length writes into pages already there; it comes back zero-filled when asked. While it
// waits, a use after free still faults.
TEST(SignalArrays, AFreedBigBlockServesTheNextOfItsSize) {
  const std::size_t n = std::size_t(3) << 18;  // 6 MiB
  // Kept past the life of the array on purpose: it serves the faulting read and the comparison of
  // addresses below.
  const Real* first;
  {
    RSig a = RSig::Uninit(n);
    // Non-zero contents, so that a reused block that was not cleared would fail the count of zeros
    // at the end.
    std::fill(a.begin(), a.end(), 7.0);
    first = a.data();
  }
  // In this style the child process runs the test again from its start, so it makes its own block
  // and its own address before the read. The volatile access keeps the compiler from dropping that
  // read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::printf("%g\n", *static_cast<const volatile Real*>(first)), "");
  RSig b(n);
  EXPECT_EQ(b.data(), first);
  EXPECT_EQ(std::count(b.begin(), b.end(), 0.0), std::ptrdiff_t(n));
}

// SigCheck compares with the figure of available memory, which a test can set.
TEST(SignalArrays, CheckComparesWithTheAvailableMemory) {
  TWavFile wav;
  SetAvailMemory(4096);
  EXPECT_EQ(AvailMemory(), 4096u);
  // A request equal to the available figure still passes; one byte more raises. ErrorOf gives
  // empty text when nothing was raised.
  EXPECT_EQ(test::ErrorOf([&] { SigCheck(4096, "Load", &wav); }), "");
  EXPECT_EQ(test::ErrorOf([&] { SigCheck(4097, "Load", &wav); }), "TWavFile.Load: out of memory");
  // Zero ends the override and brings back a measured figure. Left at 4096, it would make the 1
  // MiB check in the next test fail.
  SetAvailMemory(0);
  EXPECT_GT(AvailMemory(), 4096u);
}

TEST(SignalArrays, RefusesWhatNoMachineHolds) {
  EXPECT_THROW(RSig::Uninit(size_t(1) << 60), Exception);
  TWavFile wav;
  EXPECT_NO_THROW(SigCheck(1 << 20, "Load", &wav));
  try {
    SigCheck(ui64(1) << 60, "Load", &wav);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Msg(e), "TWavFile.Load: out of memory");
  }
}

}  // namespace
}  // namespace zy
