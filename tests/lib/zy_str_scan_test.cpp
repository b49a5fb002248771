/*
 * Pins down how text is read and written: numbers with unit prefixes, the TParser scanner, search
 * and trim helpers, date-time formats and text files. The TryStrTo functions report failure and
 * leave the output alone, while the StrTo functions raise with the trimmed text. TParser reads
 * forward from the 1-based position xp, leaves its results in fields such as ir, rr, sr and cr,
 * and goes back when a read fails. Date-time output takes two steps: TimeFmt compiles a format
 * into fields, then TimeStr prints a value through them. The file tests compare raw bytes in a
 * temporary directory.
 */
#include "lib/zy_str_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "zy_test.h"

namespace zy {
namespace {

using test::ErrorOf;
using test::Msg;

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(TryStrToFlt, PrefixesExponentsAndBlanks) {
  // pl and ph bound the accepted prefixes in steps of 1000: -4..4 runs from p to T, so "1P" fails,
  // and 0..0 allows none. A prefix may take the place of the decimal point, so "4k7" is 4700 and
  // "k5" is 500, but then no blank may precede it. A prefix and an exponent exclude each other.
  // Case counts: "1.5m" is 0.0015, "1.5 M" is 1.5e6 and "1K" is refused.
  struct Case {
    const char* x;
    int pl, ph;
    bool ok;
    Real want;
  } cases[] = {
      {"4k7", -4, 4, true, 4700},
      {"2.2u", -4, 4, true, 2.2e-6},
      {"2.2\xC2\xB5", -4, 4, true, 2.2e-6},
      {" 1.5 m ", -4, 4, true, 0.0015},
      {"1.5m", -4, 4, true, 0.0015},
      {"1.5 M", -4, 4, true, 1.5e6},
      {"\t1 T\r\n", -4, 4, true, 1e12},
      {"k5", -4, 4, true, 500},
      {"1.5e3", -4, 4, true, 1500},
      {"1.5e3", 0, 0, true, 1500},
      {"+1E-3", 0, 0, true, 0.001},
      {"-3.25", 0, 0, true, -3.25},
      {".5", 0, 0, true, 0.5},
      {"12.", 0, 0, true, 12},
      {"-0", 0, 0, true, 0},
      // A zero stays zero, and zeros in front cannot turn the value into NaN.
      {"0e999999999", 0, 0, true, 0},
      {"1k5e3", -4, 4, false, 0},
      {"1e3k", -4, 4, false, 0},
      {"1 k5", -4, 4, false, 0},
      {"1k", 0, 0, false, 0},
      {"1.5m", 0, 0, false, 0},
      {"1K", -4, 4, false, 0},
      {"1P", -4, 4, false, 0},
      {"1.5 mm", -4, 4, false, 0},
      {"", 0, 0, false, 0},
      {"  ", 0, 0, false, 0},
      {"-", 0, 0, false, 0},
      {".", 0, 0, false, 0},
      {"e3", 0, 0, false, 0},
      {"1e", 0, 0, false, 0},
      {"1 2", 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    // An impossible result as a marker: a failed conversion must leave it in place.
    Real v = -99;
    EXPECT_EQ(TryStrToFlt(c.x, v, c.pl, c.ph), c.ok) << '"' << c.x << '"';
    EXPECT_DOUBLE_EQ(v, c.ok ? c.want : -99) << '"' << c.x << '"';
  }
}

// Compared without tolerance, unlike the table above: each result must be the very double the
// compiler makes of the literal, with no extra rounding from the scaling.
TEST(TryStrToFlt, ScalesByExactPowersOfTen) {
  struct Case {
    const char* x;
    Real want;
  } cases[] = {
      {"1k", 1000}, {"47k", 47000},  {"3 T", 3e12},    {"1m", 0.001},
      {"5n", 5e-9}, {"1e-3", 0.001}, {"25e20", 25e20},
  };
  for (const auto& c : cases) {
    Real v = 0;
    EXPECT_TRUE(TryStrToFlt(c.x, v, -4, 4)) << c.x;
    EXPECT_EQ(v, c.want) << c.x;
  }
}

// Counting 400 digits as a power of ten would overflow a double, whose limit is about 1.8e308, and
// zero times infinity is NaN. Zeros at either end must therefore not spoil the value.
TEST(TryStrToFlt, LongDigitRunsStayFinite) {
  Real v = 0;
  ASSERT_TRUE(TryStrToFlt(std::string(400, '0') + "1", v));
  EXPECT_DOUBLE_EQ(v, 1);
  ASSERT_TRUE(TryStrToFlt("1." + std::string(400, '0'), v));
  EXPECT_DOUBLE_EQ(v, 1);
}

// br is false when a prefix letter was the last thing read and true when the number ended in a
// digit or its point. A caller can so tell "1k" from "1k5". The blank before a letter is consumed
// only if that letter is a prefix: "1.5 mV" leaves "V", but "1.5 V" leaves " V".
TEST(TParser, RdRealTellsWhetherAPrefixLetterEndedTheNumber) {
  struct Case {
    const char* x;
    Real rr;
    bool br;
    const char* rest;
  } cases[] = {
      {"1k", 1000, false, ""},
      {"1k5", 1500, true, ""},
      {"1.5 m", 0.0015, false, ""},
      {"1.5", 1.5, true, ""},
      {"1.5 mV", 0.0015, false, "V"},
      // Not a prefix: the blank stays for the unit.
      {"1.5 V", 1.5, true, " V"},
      {"2.", 2, true, ""},
  };
  for (const auto& c : cases) {
    TParser p(c.x);
    ASSERT_TRUE(p.RdReal(true, -4, 4)) << c.x;
    EXPECT_DOUBLE_EQ(p.rr, c.rr) << c.x;
    EXPECT_EQ(p.br, c.br) << c.x;
    EXPECT_EQ(p.Rest(), c.rest) << c.x;
  }
}

TEST(TryStrToInt, SignsBasesAndOverflow) {
  // The limit is on the number of digits, not on the value: 18 decimal or 15 hexadecimal digits
  // pass and one more fails, even if all but the last are zeros. Digits past 9 are letters of
  // either case, and bases outside 2..36 fail for any text.
  struct Case {
    const char* x;
    int base;
    bool ok;
    si64 want;
  } cases[] = {
      {" -12 ", 10, true, -12},
      {"+7", 10, true, 7},
      {"ff", 16, true, 255},
      {"FF", 16, true, 255},
      {"z", 36, true, 35},
      {"101", 2, true, 5},
      {"123456789012345678", 10, true, 123456789012345678},
      {"fffffffffffffff", 16, true, 0xfffffffffffffff},
      {"-123456789012345678", 10, true, -123456789012345678},
      // The place value of a further digit no longer fits, whatever the digits are.
      {"1234567890123456789", 10, false, 0},
      {"0000000000000000001", 10, false, 0},
      {"1000000000000000", 16, false, 0},
      {"99999999999999999999999999999", 10, false, 0},
      {"+-1", 10, false, 0},
      {"ff", 10, false, 0},
      {"12a", 10, false, 0},
      {"1 2", 10, false, 0},
      {"2", 2, false, 0},
      {"-", 10, false, 0},
      {"", 10, false, 0},
      {" \t ", 10, false, 0},
      {"1", 1, false, 0},
      {"1", 37, false, 0},
  };
  for (const auto& c : cases) {
    // Shows that a failed conversion does not touch the output.
    si64 v = -99;
    EXPECT_EQ(TryStrToInt(c.x, v, c.base), c.ok) << '"' << c.x << '"';
    EXPECT_EQ(v, c.ok ? c.want : -99) << '"' << c.x << '"';
  }
  si64 v = 0;
  // The same conversion for UTF-16 text.
  EXPECT_TRUE(TryStrToInt(u" -12 ", v, 10));
  EXPECT_EQ(v, -12);
}

TEST(StrToNumber, ValuesAndMessagesWithTheTrimmedText) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_DOUBLE_EQ(StrToFlt("4k7", -4, 4), 4700);
  // The message quotes the text without its outer blanks and names the base only when it is not
  // 10. A base out of range is reported in the same words as a bad digit.
  struct Case {
    std::function<void()> call;
    const char* want;
  } cases[] = {
      {[] { StrToInt("x1", 10); }, "\"x1\" is not a valid integer"},
      {[] { StrToInt("12", 2); }, "\"12\" is not a valid base-2 integer"},
      {[] { StrToInt(" \tab \r\n", 10); }, "\"ab\" is not a valid integer"},
      {[] { StrToInt("1234567890123456789", 10); }, "\"1234567890123456789\" is not a valid integer"},
      {[] { StrToInt("1", 40); }, "\"1\" is not a valid base-40 integer"},
      {[] { StrToFlt(" 1k ", 0, 0); }, "\"1k\" is not a valid float"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.want);
}

// ---------------------------------------------------------------------------------------------
// Scanner operations

TEST(TParser, ReadsIntegersAndRestoresOnFailure) {
  // Nine digits are the most a read accepts, since 999999999 surely fits a 32-bit int. A tenth
  // digit makes the whole read fail instead of stopping after nine. Positions count from 1, so
  // nine digits read leave xp at 10.
  struct Case {
    const char* x;
    bool sint;
    bool ok;
    int ir;
    int xp;
  } cases[] = {
      {"1234567890", false, false, -1, 1},
      {"123456789x", false, true, 123456789, 10},
      {"x", false, false, -1, 1},
      {"-12", true, true, -12, 4},
      {"+5", true, true, 5, 3},
      {"-x", true, false, -1, 1},
      {"-1234567890", true, false, -1, 1},
  };
  for (const auto& c : cases) {
    TParser p(c.x);
    // A marker that a failed read must leave alone. The position must return as well, even when a
    // sign was already taken, as in "-x".
    p.ir = -1;
    EXPECT_EQ(c.sint ? p.RdSint() : p.RdUint(), c.ok) << c.x;
    EXPECT_EQ(p.ir, c.ir) << c.x;
    EXPECT_EQ(p.xp, c.xp) << c.x;
  }
}

// Walks one text from start to end; every step depends on the position the one before it left, so
// reads cannot be reordered or dropped on their own.
TEST(TParser, ReadsAFieldSyntax) {
  TParser p("  size: 12, -3 ; 4k7V ");
  const TCharSet letters = TCharSet::Range('a', 'z');
  const TCharSet skip{',', ' '};
  EXPECT_TRUE(p.Trim(BlankSet));
  EXPECT_EQ(p.Rest(), "size: 12, -3 ; 4k7V");
  // The result tells whether anything was removed, so trimming a second time gives false.
  EXPECT_FALSE(p.Trim(BlankSet));

  EXPECT_TRUE(p.RdWord(letters));
  EXPECT_EQ(p.sr, "size");
  // The position is now at the colon. A word needs at least one character of the set, and failure
  // empties sr where a failed number read keeps ir.
  EXPECT_FALSE(p.RdWord(letters));
  EXPECT_EQ(p.sr, "");
  EXPECT_TRUE(p.RdChar({':'}));
  EXPECT_EQ(p.cr, ':');
  EXPECT_TRUE(p.RdWord(skip));
  // The skip set takes up the ", " between 12 and -3, for which there is no read of its own.
  EXPECT_TRUE(p.RdUint(skip));
  EXPECT_EQ(p.ir, 12);
  EXPECT_TRUE(p.RdSint(skip));
  EXPECT_EQ(p.ir, -3);

  // Seeking moves xi and leaves xp alone. As positions count from 1, the character found is xx[xi
  // - 1].
  EXPECT_TRUE(p.SeekIn({';'}));
  EXPECT_EQ(p.xx[p.xi - 1], ';');
  // A search that finds nothing runs xi to xq, yet the reads further down still go on from ';'
  // because xp has not moved.
  EXPECT_FALSE(p.SeekIn({'#'}));
  EXPECT_EQ(p.xi, p.xq);
  // The current character is not '#', so there is nothing to pass over: xi stays at xp and the
  // result is false.
  EXPECT_FALSE(p.SeekEx({'#'}));
  EXPECT_EQ(p.xi, p.xp);

  EXPECT_TRUE(p.RdChar({';'}));
  EXPECT_TRUE(p.RdWord(skip));
  EXPECT_TRUE(p.RdReal(skip, true, -4, 4));
  EXPECT_DOUBLE_EQ(p.rr, 4700);
  EXPECT_TRUE(p.RdChar({'V'}));
  // The blank that ended the original text was removed by Trim, so the scanner is at its end right
  // after 'V', and a further read fails.
  EXPECT_TRUE(p.Done());
  EXPECT_FALSE(p.RdChar({'V'}));
  // Init goes back to the start of the trimmed text, so Rest() is all of it again. It returns
  // false when there is no text to scan.
  EXPECT_TRUE(p.Init());
  EXPECT_EQ(p.Rest(), p.xx);
  EXPECT_FALSE(TParser("").Init());
}

// ir receives the power of ten, not the group: "m" gives -3 and "M" gives 6. The micro sign takes
// two bytes and moves xp to 3, while its first byte alone is refused. A point counts as a prefix
// of power 0, even with bounds 1..4 that leave out group 0. Bounds of -20..20 shrink to the table,
// which ends at y and Y, powers -24 and 24.
TEST(TParser, RdPrefReadsCaseSensitiveLettersWithinItsGroups) {
  struct Case {
    const char* x;
    int pl, ph;
    bool ok;
    int ir;
    int xp;
  } cases[] = {
      {"m", -4, 4, true, -3, 2},
      {"M", -4, 4, true, 6, 2},
      {"u", -4, 4, true, -6, 2},
      {"\xC2\xB5", -4, 4, true, -6, 3},
      {".", 1, 4, true, 0, 2},
      {"K", -4, 4, false, 99, 1},
      {"f", -4, 4, false, 99, 1},
      {"\xC2", -4, 4, false, 99, 1},
      {"", -4, 4, false, 99, 1},
      // Groups are clamped to the table.
      {"Y", -20, 20, true, 24, 2},
      {"y", -20, 20, true, -24, 2},
  };
  for (const auto& c : cases) {
    TParser p(c.x);
    // A marker, so that a refused letter can be seen to leave ir as it was.
    p.ir = 99;
    EXPECT_EQ(p.RdPref(c.pl, c.ph), c.ok) << c.x;
    EXPECT_EQ(p.ir, c.ir) << c.x;
    EXPECT_EQ(p.xp, c.xp) << c.x;
  }
}

// An 'e' without digits after it is no exponent. Both the letter and the sign are given back, so
// that the next read can take them as text.
TEST(TParser, RdFltERestoresWithoutExponentDigits) {
  TParser p("e+x");
  EXPECT_FALSE(p.RdFltE());
  EXPECT_EQ(p.xp, 1);
  TParser q("E-3");
  EXPECT_TRUE(q.RdFltE());
  EXPECT_EQ(q.ir, -3);
  EXPECT_TRUE(q.Done());
}

// ---------------------------------------------------------------------------------------------
// Text operations

TEST(TextOps, CaseAndSearch) {
  // Bytes outside ASCII pass unchanged; altering one half of the two-byte micro sign would break
  // the UTF-8.
  EXPECT_EQ(UpperAscii("aZ \xC2\xB5z"), "AZ \xC2\xB5Z");
  EXPECT_EQ(LowerAscii("aZ \xC2\xB5Z"), "az \xC2\xB5z");
  struct Case {
    const char* sub;
    const char* s;
    int from, want;
  } cases[] = {
      {"ab", "xabab", 1, 2}, {"ab", "xabab", 3, 4},  {"ab", "xabab", 5, 0},
      {"ab", "xabab", 0, 2}, {"ab", "xabab", 99, 0}, {"", "xabab", 1, 0},
  };
  // Positions count from 1 and 0 means not found. In "xabab" the text "ab" stands at 2 and 4, so a
  // search from 3 gives 4 and one from 5 gives 0. A start of 0 acts like 1, and an empty search
  // text is never found.
  for (const auto& c : cases) EXPECT_EQ(PosFrom(c.sub, c.s, c.from), c.want) << c.s << " " << c.from;
}

TEST(TextOps, RepeatAndTrim) {
  EXPECT_EQ(StrOfChar(3, 'x'), "xxx");
  // A negative count gives empty text, not an error.
  EXPECT_EQ(StrOfChar(-1, 'x'), "");
  EXPECT_EQ(StrOfChar(2, u'\u00B5'), u"\u00B5\u00B5");
  EXPECT_EQ(StrOfStr(3, u"ab"), u"ababab");
  EXPECT_EQ(StrOfStr(0, u"ab"), u"");
  // Only the ends are trimmed; the blank between a and b stays.
  EXPECT_EQ(TrimSet(" \t{a b}\r\n", BlankSet), "{a b}");
  EXPECT_EQ(TrimSet(u"--a-", TCharSet{'-'}), u"a");
  EXPECT_EQ(TrimSet("---", TCharSet{'-'}), "");

  // Positions count from 1 and last is inclusive, so last - first + 1 is the trimmed length. Text
  // of blanks alone gives first = length + 1 and last = length, which makes that 0: three blanks
  // give 4 and 3. FirstNonBlank then returns the largest si32, so a minimum taken over several
  // lines passes over blank ones.
  struct Case {
    const char16_t* s;
    int first, last, firstNonBlank, lenNoTrail;
  } cases[] = {
      {u"  ab c \t", 3, 6, 3, 6},
      {u"ab", 1, 2, 1, 2},
      {u" \r\n", 4, 3, std::numeric_limits<si32>::max(), 0},
      {u"", 1, 0, std::numeric_limits<si32>::max(), 0},
  };
  for (const auto& c : cases) {
    int first = -1, last = -1;
    TrimSpan(c.s, first, last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(FirstNonBlank(c.s), c.firstNonBlank);
    EXPECT_EQ(LenNoTrail(c.s), c.lenNoTrail);
  }
}

// ---------------------------------------------------------------------------------------------
// Date-time formats

// 2012-05-07 14:03:09.1234
constexpr Real kStamp = 41036 + (14 * 3600 + 3 * 60 + 9.1234) / 86400;

// A run of one letter, in either case, becomes one field whose width is the length of the run, and
// the text up to the next letter is stored with the field before it. An empty format stands for
// the full date and time with milliseconds. The letter m means month even after hours, so "hh:mm"
// yields a month; minutes are n.
TEST(TimeFmt, CompilesFieldsAndSeparators) {
  struct Field {
    TTimeFld kind;
    int width;
    const char* text;
  };
  struct Case {
    const char* fmt;
    std::vector<Field> fields;
  } cases[] = {
      {"",
       {{tfY, 4, "-"},
        {tfM, 2, "-"},
        {tfD, 2, " "},
        {tfH, 2, ":"},
        {tfN, 2, ":"},
        {tfS, 2, "."},
        {tfF, 3, ""}}},
      {"yyyy-mm-dd;hh:nn:ss",
       {{tfY, 4, "-"}, {tfM, 2, "-"}, {tfD, 2, ";"}, {tfH, 2, ":"}, {tfN, 2, ":"}, {tfS, 2, ""}}},
      {"hh:mm", {{tfH, 2, ":"}, {tfM, 2, ""}}},
      {"Dd. mmmm xx", {{tfD, 2, ". "}, {tfM, 4, " "}, {tfX, 2, ""}}},
      {"ymd", {{tfY, 1, ""}, {tfM, 1, ""}, {tfD, 1, ""}}},
  };
  for (const auto& c : cases) {
    TTimeFmt tf = TimeFmt(c.fmt);
    // Stops the test on a wrong count, because the loop below indexes both lists with it.
    ASSERT_EQ(tf.num, static_cast<int>(c.fields.size())) << c.fmt;
    for (int i = 0; i < tf.num; ++i) {
      EXPECT_EQ(tf.fmt[i].kind, c.fields[i].kind) << c.fmt << " " << i;
      EXPECT_EQ(tf.fmt[i].width, c.fields[i].width) << c.fmt << " " << i;
      EXPECT_EQ(tf.fmt[i].text, c.fields[i].text) << c.fmt << " " << i;
    }
  }
}

TEST(TimeFmt, MonthNamesAndErrors) {
  // Blanks around a name are dropped, and names after the twelfth are ignored. Fewer than twelve
  // raise, as the list of eleven below shows.
  TTimeFmt tf = TimeFmt("", " a, b ,c,d,e,f,g,h,i,j,k, l ,tail,more");
  EXPECT_EQ(tf.mon[0], "a");
  EXPECT_EQ(tf.mon[1], "b");
  EXPECT_EQ(tf.mon[11], "l");
  EXPECT_EQ(TimeFmt().mon[4], "May");

  // Separator text belongs to the field before it, so a format cannot begin with one: "-yyyy"
  // reports the dash as an unknown code. Letters are reported in upper case.
  struct Case {
    const char* fmt;
    const char* months;
    const char* want;
  } cases[] = {
      {"qq", "", "TimeFmt: unknown code \"Q\" in \"qq\""},
      {"-yyyy", "", "TimeFmt: unknown code \"-\" in \"-yyyy\""},
      {"y.m.d.h.n.s.f.x.y.m", "", "TimeFmt: too many fields in \"y.m.d.h.n.s.f.x.y.m\""},
      {"", "a,b,c,d,e,f,g,h,i,j,k", "TimeFmt: unable to parse \"a,b,c,d,e,f,g,h,i,j,k\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TimeFmt(c.fmt, c.months); }), c.want);
  // Nine fields are the most a format can hold; the ten in the table above raise.
  EXPECT_EQ(TimeFmt("y.m.d.h.n.s.f.x.y").num, 9);
}

TEST(TimeStr, PrintsFieldsOfDatesAndDurations) {
  // Day 0 is 1899-12-30. Dates before year 1 print as zeros. A year is not shortened by "yy",
  // "mmm" and longer print the month name padded on the left, and an x field prints neither itself
  // nor the text after it. Fractions come from whole milliseconds, so six digits end in zeros. A
  // duration rounds its days down and keeps a positive time: -1.25 is -2 days plus 0.75 day,
  // printed "-2 18:00". Its month is 0.
  struct Case {
    const char* fmt;
    bool dur;
    Real x;
    const char* want;
  } cases[] = {
      {"", false, kStamp, "2012-05-07 14:03:09.123"},
      {"dd mmm yy", false, kStamp, "07 May 2012"},
      {"mmmmm", false, kStamp, "  May"},
      {"yyyy-mm-dd;hh:nn:ss", false, kStamp, "2012-05-07;14:03:09"},
      {"s.ff xx|", false, kStamp, "9.12 "},
      {"s.ffffff", false, kStamp, "9.123000"},
      // 999 ms with fewer digits must not carry into one more digit.
      {"s.ff", false, 9.999 / 86400, "9.99"},
      {"s.f", false, 9.999 / 86400, "9.9"},
      {"s.f", false, 9.94 / 86400, "9.9"},
      // Ties round to even.
      {"s.ff", false, 9.125 / 86400, "9.12"},
      {"s.ff", false, 9.135 / 86400, "9.14"},
      {"", false, 36585, "2000-02-29 00:00:00.000"},
      {"", false, 61, "1900-03-01 00:00:00.000"},
      {"", false, -109512, "1600-02-29 00:00:00.000"},
      {"", false, -693593, "0001-01-01 00:00:00.000"},
      {"", false, 2958465.5, "9999-12-31 12:00:00.000"},
      {"", false, -693594, "0000-00-00 00:00:00.000"},
      // A time of day that rounds up to a whole day.
      {"", false, 1 - 1e-10, "1899-12-30 24:00:00.000"},
      {"d hh:nn", true, 3.5, "3 12:00"},
      {"d hh:nn", true, -1.25, "-2 18:00"},
      {"mm d", true, 3.5, "00 3"},
  };
  // Fractions with fewer digits round the milliseconds, ties to even: 125 ms is 12.5 hundredths
  // and prints 12, while 135 ms is 13.5 and prints 14. 999 ms would round to 100 hundredths, so it
  // is held at 99. A day less 1e-10 is about 9 microseconds short of midnight and rounds to 24:00
  // without moving to the next date.
  for (const auto& c : cases) EXPECT_EQ(TimeStr(TimeFmt(c.fmt), c.dur, c.x), c.want) << c.fmt << " " << c.x;
}

TEST(TimeSplit, FieldsAndRangeOfTheDay) {
  TDateRec r = TimeSplit(kStamp, false);
  EXPECT_EQ(r.year, 2012);
  EXPECT_EQ(r.month, 5);
  EXPECT_EQ(r.day, 7);
  EXPECT_EQ(r.hour, 14);
  EXPECT_EQ(r.minute, 3);
  EXPECT_EQ(r.second, 9);
  EXPECT_EQ(r.msec, 123);
  // For a duration, day is the whole number of days rounded down, and it must fit a 32-bit
  // integer.
  EXPECT_EQ(TimeSplit(2147483647.5, true).day, 2147483647);
  EXPECT_EQ(TimeSplit(-2147483648.0, true).day, std::numeric_limits<si32>::min());

  // -2147483648.5 rounds down to one below the smallest si32, so it fails although -2147483648.0
  // passes. Infinity and NaN raise the same error, not a meaningless day.
  for (Real x : {2147483648.0, -2147483648.5, 1e300, std::numeric_limits<Real>::infinity(),
                 std::numeric_limits<Real>::quiet_NaN()})
    EXPECT_EQ(ErrorOf([&] { TimeSplit(x, true); }), "TimeSplit: date-time value out of range") << x;
}

// 1900 is divisible by 100 but not by 400 and has 28 days in February; 2000 is divisible by 400
// and has 29. A month outside 1..12 gives 0 and raises nothing.
TEST(DaysInMonth, LeapYearsAndBadMonths) {
  struct Case {
    int m, y, want;
  } cases[] = {
      {1, 2023, 31}, {2, 2023, 28},  {2, 2024, 29}, {2, 1900, 28}, {2, 2000, 29},
      {4, 2023, 30}, {12, 2023, 31}, {0, 2023, 0},  {13, 2023, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DaysInMonth(c.m, c.y), c.want) << c.m << "/" << c.y;
}

// ---------------------------------------------------------------------------------------------
// Text files

class SaveTextTest : public ::testing::Test {
 protected:
  // The directory must exist before a test runs, as SaveText is expected to fail in a missing one.
  // Its name is built from the run's seed and the address of the fixture.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("zy_scan_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    path = dir / "out.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The temporary stream closes at the end of the statement, so the bytes are on file before
  // SaveText opens it. Binary mode here and in Get keeps line ends from being translated.
  void Put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string Get() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::u16string Name() { return AnsiToWide(path.string()); }

  std::filesystem::path dir, path;
};

TEST_F(SaveTextTest, MarksEncodingsAndAppends) {
  const char* none = nullptr;
  // A new or empty file gets the mark of the requested encoding, and teAnsi writes none. When
  // appending, a mark already in the file outranks enc: after FF FE the text "ab" is written as 61
  // 00 62 00 even if UTF-8 was asked for. UTF-16 is recognised only with an even file size. Empty
  // text writes no mark either: it empties the file, or leaves it alone when appending. Lengths
  // are given explicitly because the UTF-16 bytes contain zeros.
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    std::size_t beforeLen;
    const char16_t* text;
    bool append;
    TTextEnc enc;
    std::string want;
  } cases[] = {
      {"new utf-8", none, 0, u"a\u00B5", false, teUtf8,
       "\xEF\xBB\xBF"
       "a\xC2\xB5"},
      {"new utf-16", none, 0, u"a\u00B5", false, teUtf16,
       std::string("\xFF\xFE"
                   "a\0\xB5\0",
                   6)},
      {"new utf-16be", none, 0, u"a\u00B5", false, teUtf16BE, std::string("\xFE\xFF\0a\0\xB5", 6)},
      {"new ansi", none, 0, u"a\u00B5", false, teAnsi, "a\xC2\xB5"},
      {"longer file cut", "0123456789", 10, u"ab", false, teAnsi, "ab"},
      {"append to empty file", "", 0, u"ab", true, teUtf8,
       "\xEF\xBB\xBF"
       "ab"},
      {"append to missing file", none, 0, u"ab", true, teUtf16BE, std::string("\xFE\xFF\0a\0b", 6)},
      {"append keeps utf-16 mark", "\xFF\xFEx\0", 4, u"ab", true, teUtf8,
       std::string("\xFF\xFEx\0a\0b\0", 8)},
      {"append keeps utf-16be mark", "\xFE\xFF\0x", 4, u"a", true, teUtf16, std::string("\xFE\xFF\0x\0a", 6)},
      {"append keeps utf-8 mark", "\xEF\xBB\xBFx", 4, u"a\u00B5", true, teUtf16,
       "\xEF\xBB\xBFx"
       "a\xC2\xB5"},
      {"append without mark", "x", 1, u"a", true, teAnsi, "xa"},
      {"odd size is no utf-16", "\xFF\xFEx", 3, u"a", true, teAnsi, "\xFF\xFExa"},
      {"empty text empties", "0123", 4, u"", false, teUtf8, ""},
      {"empty text appends nothing", "0123", 4, u"", true, teUtf8, "0123"},
  };
  for (const auto& c : cases) {
    // Each case starts without a file; a null before keeps it so, while an empty string creates a
    // file of zero bytes.
    std::filesystem::remove(path);
    if (c.before) Put(std::string(c.before, c.beforeLen));
    SaveText(c.text, Name(), c.append, c.enc);
    EXPECT_EQ(Get(), c.want) << c.what;
  }
}

TEST_F(SaveTextTest, PassesOnFileErrors) {
  std::u16string inMissingDir = AnsiToWide((dir / "no" / "such.txt").string());
  std::string msg = ErrorOf([&] { SaveText(u"a", inMissingDir, false, teUtf8); });
  // Searching backwards from position 0 tests only for a prefix. The rest of the message is not
  // compared because the path differs between runs.
  EXPECT_EQ(msg.rfind("TFile.Create: cannot open \"", 0), 0u) << msg;
}

}  // namespace
}  // namespace zy
