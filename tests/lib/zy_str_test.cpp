/*
 * Checks the exact strings that the formatting and number routines return and the exact messages
 * they raise. Most tests walk a table of inputs with the expected text and hand that text, or the
 * format, to the assertion as its label, so a failing row can be identified. Refusals go through
 * ErrorOf, which runs a callable and gives back the message of what it raised. One test has no
 * fixed table and compares 15-digit output with the C library's rounding over random and
 * hand-picked values. The tests share only constants and helper functions, so they can run in any
 * order.
 */
#include "lib/zy_str.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "zy_test.h"

namespace zy {
namespace {

constexpr Real Inf = std::numeric_limits<Real>::infinity();
// NaN is printed as "NAN" by the number routines, while an infinite value is refused with an
// error; the tables below hold both behaviours.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();

using test::ErrorOf;

// ---------------------------------------------------------------------------------------------
// Format

struct FormatCase {
  const char* fmt;
  // The type stored here matters as much as the value: -1 as an int gives eight hex digits under
  // %x, while an si64 gives sixteen.
  TVarRec arg;
  const char* want;
};

TEST(Format, ConvertsOneArgument) {
  // The value needs more than 32 bits, so the expected "ABCDEF01" shows that %p prints the low 32
  // bits only.
  const void* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x1234ABCDEF01));
  // Some rows fix choices that are easy to lose. A separator needs the dot after it, as in "%,.d".
  // Ties go to the even digit, so 0.5 and 2.5 give "0" and "2" under %.0f, but 0.35 gives "0.3"
  // because its binary value lies just below the tie. A plus sign turns into a blank for zero.
  // -0.004 keeps its minus sign as "-0.00". A null pointer is "Nil" with the dot and eight zeros
  // without it.
  const FormatCase cases[] = {
      // SI notation, the prefix after a blank and the unit as literal text
      {"%.6Qs", 0.0125, "12.5 ms"},
      {"%.6Qs", 2.5, "2.5 s"},
      {"%.6Qs", 0.0, "0s"},
      {"%.6Qs", 1500.0, "1.5 ks"},
      {"%.6Qs", 0.5, "0.5 s"},
      {"%.12QHz", 44100.0, "44.1 kHz"},
      {"%.12QHz", 1000000, "1 MHz"},
      {"%.12QHz", 1e15, "1e+015 Hz"},
      {"%.3q", -0.000047, "-47\xC2\xB5"},
      {"%+q", 2000.0, "+2k"},
      // integers: separators, width, sides, signs, minimum digits
      {"%,.d", 1048576, "1,048,576"},
      {"%,.d", -1234567, "-1,234,567"},
      {"%,.d", 123, "123"},
      {"%.d", 42, "42"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%+d", 0, " 0"},
      {"%+d", 7, "+7"},
      {"%.5d", -42, "-00042"},
      {"%d", si64(-9000000000), "-9000000000"},
      {"%d", INT_MIN, "-2147483648"},
      // fixed decimals
      {"%.2f dB", -3.0103, "-3.01 dB"},
      {"%.0f", 0.5, "0"},
      {"%.0f", 1.5, "2"},
      {"%.0f", 2.5, "2"},
      {"%.2f", -0.004, "-0.00"},
      {"%,.2f", 1234567.891, "1,234,567.89"},
      {"%.1f", 3, "3.0"},
      {"%+.1f", 0.0, " 0.0"},
      // hexadecimal
      {"0x%.8x", 123456, "0x0001E240"},
      {"%x", -1, "FFFFFFFF"},
      {"%.10x", -1, "00FFFFFFFF"},
      {"%x", si64(-2), "FFFFFFFFFFFFFFFE"},
      {"%x", INT_MIN, "80000000"},
      {"%+x", 255, "+FF"},
      {"%,.x", 1048576, "100000"},
      // general notation
      {"%.3g", 0.00012345, "1.23e-004"},
      {"%.3g", 0.001, "0.001"},
      {"%g", 99.7, "99.7"},
      {"%.4g", 1234567, "1.235e+006"},
      {"%,.15g", 1234.5, "1,234.5"},
      {"%,.3g", 1234567, "1.23e+006"},
      {"%8.3g", 3.14159, "    3.14"},
      // pointers
      {"item %.p not found", nullptr, "item Nil not found"},
      {"%p", nullptr, "00000000"},
      {"%p", pointer, "ABCDEF01"},
      {"%.p", pointer, "ABCDEF01"},
      // texts and characters; prec and width count characters, not UTF-8 bytes
      {"%.3s", "abcdef", "abc"},
      {"%s", 'c', "c"},
      {"%s", u'\u00B5', "\xC2\xB5"},
      {"[%s]", u"wide", "[wide]"},
      {"%.1s", "\xC2\xB5s", "\xC2\xB5"},
      {"%4s|", "\xC2\xB5s", "  \xC2\xB5s|"},
      {"%-4s|", "ab", "ab  |"},
      {"%6q", 0.000047, "   47\xC2\xB5"},
      {"%1s", "abc", "abc"},
      {"%,.s", "1234", ""},
      // literal "%"
      {"%d%%", 5, "5%"},
      {"%%%d", 5, "%5"},
      {"%%%%%d", 5, "%%5"},
      {"a%%b%%%.1f%%", 0.25, "a%b%0.2%"},
      {"%.1f", 0.35, "0.3"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.fmt, {c.arg}), c.want) << c.fmt;
}

// An empty argument list is valid as long as the format holds nothing but literal text and doubled
// percent signs, each pair of which becomes one.
TEST(Format, LiteralTextAndSeveralArguments) {
  EXPECT_EQ(Format("100%%", {}), "100%");
  EXPECT_EQ(Format("%%%%", {}), "%%");
  EXPECT_EQ(Format("", {}), "");
  // Arguments are taken from left to right, one for each conversion, and a doubled percent sign
  // would take none.
  EXPECT_EQ(Format("%s has %d samples at %.6QHz", {"a.wav", 1024, 44100.0}),
            "a.wav has 1024 samples at 44.1 kHz");
  EXPECT_EQ(Format("%d%d%d", {1, 2, 3}), "123");
}

// Formats and arguments are counted from 0 in the messages, so "%d %d" with one argument reports
// format 1. The bracketed text is the piece of the format read so far, which can reach one
// character past the conversion letter, as in "%d|".
TEST(Format, RefusesBadFormatsAndArguments) {
  // Each call is wrapped in a lambda so that it raises inside ErrorOf and not while the table is
  // being built. The digit counts in the rows matter: nine digits are read as a number and then
  // fail the limit, so the whole format is quoted, whereas ten digits are refused early and only
  // "%1" is quoted.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { Format("%d %d", {1}); }, "Format: no argument for format 1"},
      {[] { Format("%d", {1, 2}); }, "Format: no format for argument 1"},
      {[] { Format("x", {1}); }, "Format: no format for argument 0"},
      {[] { Format("%y", {1}); }, "Format: invalid or incompatible format 0 (%y)"},
      {[] { Format("%d", {"text"}); }, "Format: invalid or incompatible format 0 (%d)"},
      {[] { Format("%d|", {"text"}); }, "Format: invalid or incompatible format 0 (%d|)"},
      {[] { Format("%s %dx", {"a", 1.5}); }, "Format: invalid or incompatible format 1 (%dx)"},
      {[] { Format("%x", {2.0}); }, "Format: invalid or incompatible format 0 (%x)"},
      {[] { Format("%p", {1}); }, "Format: invalid or incompatible format 0 (%p)"},
      {[] { Format("%s", {1}); }, "Format: invalid or incompatible format 0 (%s)"},
      {[] { Format("%g", {true}); }, "Format: invalid or incompatible format 0 (%g)"},
      {[] { Format("%f", {"1.5"}); }, "Format: invalid or incompatible format 0 (%f)"},
      {[] { Format("%", {1}); }, "Format: invalid or incompatible format 0 (%)"},
      {[] { Format("%5", {1}); }, "Format: invalid or incompatible format 0 (%5)"},
      {[] { Format("%,d", {1}); }, "Format: invalid or incompatible format 0 (%,)"},
      {[] { Format("%+-d", {1}); }, "Format: invalid or incompatible format 0 (%+-)"},
      {[] { Format("%1234567890d", {1}); }, "Format: invalid or incompatible format 0 (%1)"},
      {[] { Format("%.1234567890d", {1}); }, "Format: invalid or incompatible format 0 (%.1)"},
      // a width or precision beyond MaxFieldWidth fails instead of allocating it
      {[] { Format("%999999999d", {1}); }, "Format: invalid or incompatible format 0 (%999999999d)"},
      {[] { Format("%.65537d", {1}); }, "Format: invalid or incompatible format 0 (%.65537d)"},
      {[] { Format("%,.999999999x", {1}); }, "Format: invalid or incompatible format 0 (%,.999999999x)"},
      // errors of the conversions pass through
      {[] { Format("%d", {si64(INT64_MIN)}); }, "IntToStr: si64 overflow"},
      {[] { Format("%g", {Inf}); }, "FltToStr: infinite value"},
      {[] { Format("%f", {-Inf}); }, "FixToStr: infinite value"},
      {[] { Format("%Q", {Inf}); }, "SIToStr: infinite value"},
      {[] { FormatW(u"%y", {1}); }, "FormatW: invalid or incompatible format 0 (%y)"},
      {[] { FormatW(u"\u00B5%d", {1, 2}); }, "FormatW: no format for argument 1"},
      {[] { FormatW(u"%d %s", {1}); }, "FormatW: no argument for format 1"},
      {[] { FormatW(u"%\u00B5d", {1}); }, "FormatW: invalid or incompatible format 0 (%\xC2\xB5)"},
  };
  // A call that raises nothing yields a text that differs from the expected message, so a refusal
  // that got lost fails here too.
  for (const auto& [f, want] : cases) EXPECT_EQ(ErrorOf(f), want);
}

// The limit itself is still allowed: 65536 passes here, while 65537 is refused in the table above.
TEST(Format, WidthUpToTheLimit) {
  std::string s = Format("%65536d", {7});
  EXPECT_EQ(s.size(), 65536u);
  // The 65536 characters are 65535 blanks and the digit, so the digit sits at index 65535.
  EXPECT_EQ(s.find_first_not_of(' '), 65535u);
  // For a text the precision is an upper bound that cuts and never pads, so a huge one leaves "ab"
  // as it is.
  EXPECT_EQ(Format("%.65536s", {"ab"}), "ab");
}

// Numbers and UTF-8 arguments have to arrive as UTF-16, so the two bytes C2 B5 become the single
// unit U+00B5 and count as one character for the width.
TEST(FormatW, WideTextAndWidenedNumbers) {
  EXPECT_EQ(FormatW(u"%s: %.6Qs", {u"Datei\u00E4.wav", 0.0000125}), u"Datei\u00E4.wav: 12.5 \u00B5s");
  EXPECT_EQ(FormatW(u"\u03A9%d %s", {5, "\xC2\xB5"}), u"\u03A95 \u00B5");
  EXPECT_EQ(FormatW(u"%6q|", {0.000047}), u"   47\u00B5|");
  // The separator may be a character outside ASCII, here a thin space, and is repeated between
  // each group of three digits.
  EXPECT_EQ(FormatW(u"%\u2009.d", {1048576}), u"1\u2009048\u2009576");
  // U+1F600 takes two UTF-16 units, but a precision of 1 keeps both: counting units would cut the
  // pair in half.
  EXPECT_EQ(FormatW(u"%.1s|%s", {u"\U0001F600x", u'w'}), u"\U0001F600|w");
  EXPECT_EQ(FormatW(u"100%% %.p", {nullptr}), u"100% Nil");
}

TEST(Format, NewErrorFmtAndAddFmtUseIt) {
  // With nullptr as the object, the prefix is the method name alone, "Run: ", without a class name
  // before it.
  EXPECT_EQ(ErrorOf([] { throw NewErrorFmt("bad %s at %.2f", {"x", 1.5}, nullptr, "Run"); }),
            "Run: bad x at 1.50");
  Wides lines;
  lines.AddFmt(u"%d Hz", {50});
  EXPECT_EQ(lines.GetLine(0), u"50 Hz");
}

// ---------------------------------------------------------------------------------------------
// Number routines

TEST(IntToStr, BasesDigitsAndSigns) {
  // The sign is not counted in minDigits: -5 with three digits gives "-005", four characters.
  struct Case {
    si64 v;
    // A minimum only: missing digits are filled with zeros, longer numbers such as 12345 stay
    // whole, and -1 acts like 0.
    int base, minDigits;
    // Puts "+" before positive values and a blank before zero; negative values have their minus
    // sign either way.
    bool plus;
    const char* want;
  } cases[] = {
      {0, 10, 0, false, "0"},
      {0, 10, 0, true, " 0"},
      {0, 10, 3, false, "000"},
      {255, 16, 0, false, "FF"},
      {255, 2, 0, false, "11111111"},
      {35, 36, 0, false, "Z"},
      {-5, 10, 3, false, "-005"},
      {5, 10, 3, true, "+005"},
      {12345, 10, 3, false, "12345"},
      {42, 10, -1, false, "42"},
      {-1, 16, 0, false, "-1"},
      {INT64_MAX, 10, 0, false, "9223372036854775807"},
      {INT64_MIN + 1, 10, 0, false, "-9223372036854775807"},
      {INT64_MAX, 2, 0, false, "111111111111111111111111111111111111111111111111111111111111111"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntToStr(c.v, c.base, c.minDigits, c.plus), c.want) << c.want;
}

// Bases run from 2 to 36, so 1 and 37 are the nearest values outside. INT64_MIN is refused because
// its magnitude does not fit in si64, while INT64_MIN + 1 still converts in the table above.
TEST(IntToStr, RefusesBadBaseOverflowAndHugePadding) {
  EXPECT_EQ(ErrorOf([] { IntToStr(1, 1); }), "IntToStr: invalid numeric base (1)");
  EXPECT_EQ(ErrorOf([] { IntToStr(1, 37); }), "IntToStr: invalid numeric base (37)");
  EXPECT_EQ(ErrorOf([] { IntToStr(INT64_MIN); }), "IntToStr: si64 overflow");
  EXPECT_EQ(ErrorOf([] { IntToStr(1, 10, 999999999); }), "IntToStr: invalid digit count (999999999)");
}

TEST(FltToStr, SignificantDigitsAndNotation) {
  // The choice of notation follows rounding: with three digits 99.96 becomes "100", but 999.96
  // rounds to 1000, which needs a fourth digit, and so turns into "1e+003". Small values change
  // over between 0.001 and 0.0001.
  struct Case {
    Real x;
    // Out-of-range counts are adjusted rather than refused: 1 acts as 2, giving "1.2e+002" for
    // 123.456, and both -1 and 99 act as 15.
    int digits;
    // With fixed set no exponent is used, whatever the size; places beyond the significant digits
    // are filled with zeros, as in 1.5e20.
    bool fixed, plus;
    const char* want;
  } cases[] = {
      {0, 15, false, false, "0"},
      {-0.0, 15, false, true, " 0"},
      {NaN, 15, false, false, "NAN"},
      {NaN, 15, false, true, " NAN"},
      {-1.5, 15, false, false, "-1.5"},
      {1.5, 15, false, true, "+1.5"},
      {99.7, 15, false, false, "99.7"},
      {0.1 + 0.2, 15, false, false, "0.3"},
      {1 / 3.0, 15, false, false, "0.333333333333333"},
      {2 / 3.0, -1, false, false, "0.666666666666667"},
      {123456789012345.0, 15, false, false, "123456789012345"},
      {1e15, 15, false, false, "1e+015"},
      {0.001, 15, false, false, "0.001"},
      {0.0001, 15, false, false, "1e-004"},
      {-2.5e-7, 3, false, false, "-2.5e-007"},
      {123.456, 1, false, false, "1.2e+002"},
      {123.456, 99, false, false, "123.456"},
      {99.96, 3, false, false, "100"},
      {999.96, 3, false, false, "1e+003"},
      {0.125, 2, false, false, "0.12"},
      {0.375, 2, false, false, "0.38"},
      {1e20, 15, true, false, "100000000000000000000"},
      {1.5e20, 3, true, false, "150000000000000000000"},
      {1e-10, 15, true, false, "0.0000000001"},
      {DBL_MAX, 15, false, false, "1.79769313486232e+308"},
      {DBL_MIN, 15, false, false, "2.2250738585072e-308"},
      {5e-324, 15, false, false, "4.94065645841247e-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(FltToStr(c.x, c.digits, c.fixed, c.plus), c.want) << c.want;
}

// Digits of |x| as the C library prints them, exactly: "d.ddd...e+XX" with n digits after the point.
std::string ExactDigits(Real x, int n) {
  // The longest text needed here has 24 decimals: 26 characters for the digits and point, up to
  // five for the exponent and the closing zero, well within 64.
  char buf[64];
  // Dropping the sign keeps every digit at a fixed index, which NearTie depends on.
  std::snprintf(buf, sizeof buf, "%.*e", n, std::fabs(x));
  return buf;
}

// Within a few units of the 64-bit mantissa from a tie the extended-precision scaling may round
// either way; elsewhere it must agree with the correctly rounded value.
bool NearTie(Real x) {
  std::string d = ExactDigits(x, 24);
  // Index 0 is the first digit, 1 the point and 2 to 15 the next fourteen digits, so index 16 is
  // the 16th significant digit, the first one that gets rounded away.
  std::string after15 = d.substr(16, 4);
  return after15 == "4999" || after15 == "5000";
}

// The 15 significant digits are those of correct rounding all over the range, also just beside
// powers of ten, where Log10 may be off by one.
TEST(FltToStr, MatchesCorrectRoundingAcrossTheRange) {
  std::vector<Real> values;
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(12345);
  while (values.size() < 20000) {
    // Random bit patterns, unlike random numbers from an interval, spread over all exponents and
    // include tiny subnormal values. Infinities, NaN and zero are dropped and drawn again.
    ui64 bits = rng();
    Real x;
    // Copying the bytes is the defined way to read an integer's bits as a floating-point value; a
    // pointer cast would break the aliasing rules.
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x) && x != 0) values.push_back(x);
  }
  for (int k = -307; k <= 308; k += 7) {
    Real p = std::pow(10.0, k);
    Real below = p, above = p;
    for (int i = 0; i < 50; ++i) {
      // The assignment inside the call moves the walk on, so 50 neighbours are collected on each
      // side of the power; the power itself is not added.
      values.push_back(below = std::nextafter(below, 0.0));
      values.push_back(above = std::nextafter(above, DBL_MAX));
    }
  }
  for (Real x : values) {
    if (NearTie(x)) continue;
    std::string s = FltToStr(x, 15);
    // Fourteen digits after the point make 15 significant digits. Both texts are parsed back to
    // numbers, so "1e+015" and "1.00000000000000e+15" compare equal.
    Real want = std::strtod(ExactDigits(x, 14).c_str(), nullptr);
    // The sign is removed because the expected value comes from the magnitude. ASSERT stops at the
    // first mismatch instead of printing thousands.
    ASSERT_EQ(std::fabs(std::strtod(s.c_str(), nullptr)), want) << s;
  }
}

// Decimals of -1 and 16 both give 15. Only 15 significant digits are real and the rest are zeros,
// so 123456789.123 with ten decimals ends in "1230000000".
TEST(FixToStr, DecimalsWidthAndRounding) {
  struct Case {
    Real x;
    // The width includes the sign and fills with blanks on the left, so -1.5 in width 5 gets a
    // single pair of blanks; a number that is too long is not cut.
    int decimals, width;
    bool plus;
    const char* want;
  } cases[] = {
      {0, 0, 0, false, "0"},
      {0, 3, 0, false, "0.000"},
      {0, 2, 0, true, " 0.00"},
      {NaN, 2, 0, true, " NAN"},
      {2.5, 0, 0, false, "2"},
      {3.5, 0, 0, false, "4"},
      {0.4, 0, 0, false, "0"},
      {-3.0103, 2, 0, false, "-3.01"},
      {3.0103, 2, 0, true, "+3.01"},
      {0.001, 2, 0, false, "0.00"},
      {0.05, 3, 0, false, "0.050"},
      {1.5, -1, 0, false, "1.500000000000000"},
      {1.5, 16, 0, false, "1.500000000000000"},
      {123456789.123, 10, 0, false, "123456789.1230000000"},
      {1e20, 2, 0, false, "100000000000000000000.00"},
      {1e-20, 3, 0, false, "0.000"},
      {123.456, 1, 8, false, "   123.5"},
      {-1.5, 1, 5, false, "  -1.5"},
      {12345.6, 1, 3, false, "12345.6"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixToStr(c.x, c.decimals, c.width, c.plus), c.want) << c.want;
  EXPECT_EQ(ErrorOf([] { FixToStr(1, 2, 999999999); }), "FixToStr: invalid width (999999999)");
}

TEST(SIToStr, PrefixesUnitsAndRange) {
  struct Case {
    Real x;
    int digits;
    const char* unit;
    bool plus;
    // The lowest and highest power of 1000 that may become a prefix. Outside them the number takes
    // an exponent and keeps its unit, as 2e5 does with 0 and 0; a limit of 9 still ends at "Y".
    int lo, hi;
    const char* want;
  } cases[] = {
      {1234567, 3, "V", false, -4, 4, "1.23MV"},
      {0, 3, "V", false, -4, 4, "0V"},
      {0, 3, " ", false, -4, 4, "0"},
      {0, 3, " V", true, -4, 4, " 0 V"},
      {NaN, 3, "V", false, -4, 4, "NAN"},
      {-0.000047, 3, "", false, -4, 4, "-47\xC2\xB5"},
      {0.1, 15, " s", false, -4, 4, "0.1 s"},
      {0.09, 15, " s", false, -4, 4, "90 ms"},
      {999.9, 3, "", false, -4, 4, "1k"},
      {1500, 15, " s", true, -4, 4, "+1.5 ks"},
      {1e-24, 15, "", false, -8, 8, "1y"},
      {2.5e25, 15, "", false, -9, 9, "25Y"},
      {1e27, 15, "", false, -8, 8, "1e+027"},
      {1e-13, 15, " F", false, -4, 4, "1e-013 F"},
      {2e5, 15, "Hz", false, 0, 0, "2e+005Hz"},
      {250, 15, "Hz", false, 0, 0, "250Hz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SIToStr(c.x, c.digits, c.unit, c.plus, c.lo, c.hi), c.want) << c.want;
  }
}

TEST(SIPrefix, TableAndOutside) {
  std::string all;
  // The argument is the power of 1000, so -8 is "y" and 8 is "Y". Power 0 yields "." and not an
  // empty text, and the micro sign adds two bytes.
  for (int g = -8; g <= 8; ++g) all += SIPrefix(g);
  EXPECT_EQ(all, "yzafpn\xC2\xB5m.kMGTPEZY");
  EXPECT_EQ(SIPrefix(-9), "");
  EXPECT_EQ(SIPrefix(9), "");
}

// Groups follow each other in memory order, but inside a group the last byte is printed first: 01
// 02 in a group of two gives "0201". A group of 0 takes the whole buffer as one.
TEST(BinToHex, GroupsInMemoryOrder) {
  const ui08 b[] = {0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD};
  struct Case {
    int size, group;
    const char* sep;
    const char* want;
  } cases[] = {
      {6, 0, "", "CDAB04030201"},
      {6, 1, "-", "01-02-03-04-AB-CD"},
      {6, 2, " ", "0201 0403 CDAB"},
      {4, 4, "", "04030201"},
      {0, 0, "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BinToHex(b, c.size, c.group, c.sep), c.want) << c.want;
  EXPECT_EQ(ErrorOf([&] { BinToHex(b, 6, 4, ""); }), "IntDiv: 6 not divisible by 4");
  EXPECT_EQ(ErrorOf([&] { BinToHex(b, 6, 70000, ""); }), "IntDiv: 6 not divisible by 70000");
  // A group of 1 divides any size, so here it is the check of the size itself that has to refuse
  // -2.
  EXPECT_EQ(ErrorOf([&] { BinToHex(b, -2, 1, ""); }), "BinToHex: invalid size (-2)");
}

}  // namespace
}  // namespace zy
