#include "files/file_isf.h"

#include <cmath>

#include "tests/files/isf_bytes.h"

namespace zy {
namespace {

using test::ErrorOf;

using IsfTest = test::FileTest;
using namespace test;

TEST_F(IsfTest, ScalesCodesToValuesAndTimes) {
  TIsfFile f(Write("a.isf", Isf(LongPreamble(), Words({-32768, -1, 0, 1000, 32767}, true))));
  EXPECT_EQ(f.Size(), 5);
  EXPECT_DOUBLE_EQ(f.Rate(), 1e6);
  EXPECT_DOUBLE_EQ(f.Time0(), -1e-3 - 100 * 1e-6);
  EXPECT_EQ(f.TimeUnit(), "s");
  EXPECT_EQ(f.ValueUnit(), "V");
  EXPECT_EQ(f.Wfid(), "Ch1, DC coupling, 2.0E-1 V/div");
  const RSig v = f.Load(3);
  const RSig rest = f.Load(10);
  ASSERT_EQ(v.Length(), 3);
  ASSERT_EQ(rest.Length(), 2);
  EXPECT_DOUBLE_EQ(v[0], (-32768 - 10) * 1e-3 + 0.5);
  EXPECT_DOUBLE_EQ(v[1], (-1 - 10) * 1e-3 + 0.5);
  EXPECT_DOUBLE_EQ(v[2], -10 * 1e-3 + 0.5);
  EXPECT_DOUBLE_EQ(rest[0], 990 * 1e-3 + 0.5);
  EXPECT_DOUBLE_EQ(rest[1], 32757 * 1e-3 + 0.5);
  EXPECT_EQ(f.Pos(), 5);
  EXPECT_EQ(f.Load(1).Length(), 0);
}

// Each width, format and byte order: codes read as they are with a unit scale.
TEST_F(IsfTest, EveryEncoding) {
  const std::string unit = "XINCR 1;PT_OFF 0;XZERO 0;YMULT 1;YZERO 0;YOFF 0;";
  const struct {
    const char *bytes, *fmt, *order;
    std::string data;
    std::vector<Real> want;
  } cases[] = {
      {"1", "RI", "MSB", std::string("\x80\xFF\x7F", 3), {-128, -1, 127}},
      {"1", "RP", "LSB", std::string("\x80\xFF\x00", 3), {128, 255, 0}},
      {"2", "RI", "LSB", Words({-2, 300, -32768}, false), {-2, 300, -32768}},
      {"2", "RP", "MSB", Words({0xFFFE, 300, 0x8000}, true), {65534, 300, 32768}},
      {"2", "rp", "lsb", Words({0xFFFE, 1, 2}, false), {65534, 1, 2}},
  };
  for (const auto& c : cases) {
    TIsfFile f(Write("e.isf", Isf(LongPreamble(c.bytes, c.fmt, c.order, unit), c.data)));
    const RSig v = f.Load(3);
    ASSERT_EQ(v.Length(), 3) << c.bytes << c.fmt << c.order;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], c.want[i]) << c.bytes << c.fmt << c.order << " " << i;
  }
}

// The same waveform in the spellings scopes write: abbreviated keys, a prefix on every key or on
// none, the newer output preamble, and single quotes.
TEST_F(IsfTest, LongAndShortSpellings) {
  const std::string data = Words({4, -2}, false);
  const char* const preambles[] = {
      ":WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;NR_P 2;WFI \"say \"\"hi\"\"\";PT_F Y;XIN 2.0E-3;PT_O 1;"
      "XZE 0.0E0;XUN \"s\";YMU 0.5;YZE +1.0E+0;YOF 2;YUN \"V\";:CURV #14",
      "WFMPRE:BYT_NR 2;BIT_NR 16;ENCDG BINARY;BN_FMT RI;BYT_OR LSB;WFID 'say \"hi\"';XINCR 2.0E-3;PT_OFF 1;XZERO 0;"
      "XUNIT \"s\";YMULT 0.5;YZERO 1;YOFF 2;YUNIT \"V\";CURVE #14",
      ":WFMPRE:BYT_NR 2;:WFMPRE:ENCDG BIN;:WFMPRE:BN_FMT RI;:WFMPRE:BYT_OR LSB;:WFMPRE:WFID \"say \"\"hi\"\"\";"
      ":WFMPRE:XINCR 2.0E-3;:WFMPRE:PT_OFF 1;:WFMPRE:XZERO 0;:WFMPRE:XUNIT \"s\";:WFMPRE:YMULT 0.5;"
      ":WFMPRE:YZERO 1;:WFMPRE:YOFF 2;:WFMPRE:YUNIT \"V\"\n:CURVE #14",
      ":WFMOUTPRE:BYT_NR 2;BIT_NR 16;ENCDG BIN;BN_FMT RI;BYT_OR LSB;WFID \"say \"\"hi\"\"\";NR_PT 2;PT_FMT Y;"
      "PT_ORDER LINEAR;XUNIT \"s\";XINCR 2.0000E-3;XZERO 0.0E+0;PT_OFF 1;YUNIT \"V\";YMULT 500.0E-3;YOFF 2.0E+0;"
      "YZERO 1.0E+0;:CURVE #14",
      ":wfmpre:byt_n 2;enc bin;bn_f ri;byt_o lsb;wfi \"say \"\"hi\"\"\";xin 2e-3;pt_o 1;xze 0;xun \"s\";ymu .5;"
      "yze 1;yof 2;yun \"V\";:curv #14",
  };
  for (const char* p : preambles) {
    TIsfFile f(Write("s.isf", Isf("", data, p)));
    EXPECT_EQ(f.Size(), 2) << p;
    EXPECT_DOUBLE_EQ(f.Rate(), 500) << p;
    EXPECT_DOUBLE_EQ(f.Time0(), -2e-3) << p;
    EXPECT_EQ(f.ValueUnit(), "V") << p;
    EXPECT_EQ(f.Wfid(), "say \"hi\"") << p;
    const RSig v = f.Load(2);
    EXPECT_DOUBLE_EQ(v[0], (4 - 2) * 0.5 + 1) << p;
    EXPECT_DOUBLE_EQ(v[1], (-2 - 2) * 0.5 + 1) << p;
  }
}

// The whole-file source gives the loaded values, and its block extremes follow a negative scale.
TEST_F(IsfTest, SourceInPlace) {
  const std::string scales = "XINCR 1.0E-3;PT_OFF 0;XZERO 0;YMULT -2;YZERO 0;YOFF 0;";
  TIsfFile f(Write("src.isf", Isf(LongPreamble("2", "RI", "MSB", scales), Words({1, -3, 5, 7, -1, 0}, true))));
  const TSourcePtr src = f.Source();
  EXPECT_EQ(src->Frames(), 6);
  EXPECT_EQ(src->Chan(), 1);
  EXPECT_DOUBLE_EQ(src->Rate(), 1000);
  Real x[6];
  src->Read(0, 0, 6, x);
  const RSig loaded = f.Load(6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(x[i], loaded[i]) << i;
  Span blocks[2];
  Span* out[] = {blocks};
  ASSERT_TRUE(src->BlockExtremes({0}, 0, 2, 3, out));
  EXPECT_EQ(blocks[0], (Span{-10, 6}));
  EXPECT_EQ(blocks[1], (Span{-14, 2}));
}

TEST_F(IsfTest, DetailsNameTheRecord) {
  TIsfFile f(Write("d.isf", Isf(LongPreamble(), Words({0, 0, 0, 0, 0}, true))));
  const TRecordProps want = {{"Format", "Tektronix ISF"},
                             {"Waveform", "Ch1, DC coupling, 2.0E-1 V/div"},
                             {"Encoding", "BIN, 2-byte RI, MSB first"},
                             {"Points", "5"},
                             {"X Increment", "1µs"},
                             {"First Point", "-1.1ms"},
                             {"Y Scale", "1mV per code"},
                             {"Y Offset", "0.49V"}};
  EXPECT_EQ(f.Details(), want);
}

TEST_F(IsfTest, RefusesMalformedFiles) {
  const std::string two = Words({1, 2}, true);
  const std::string p = "TIsfFile.Create: ";
  const auto without = [](std::string s, const std::string& entry) { return s.erase(s.find(entry), entry.size()); };
  const auto with = [](std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
  };
  const std::string good = LongPreamble();
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"empty", "", p + "no CURVE in the preamble"},
      {"no curve", good, p + "no CURVE in the preamble"},
      {"no BYT_NR", Isf(without(good, "BYT_NR 2;"), two), p + "missing BYT_NR"},
      {"no ENCDG", Isf(without(good, "ENCDG BIN;"), two), p + "missing ENCDG"},
      {"no XINCR", Isf(without(good, "XINCR 1.0E-6;"), two), p + "missing XINCR"},
      {"no YMULT", Isf(without(good, "YMULT 1.0E-3;"), two), p + "missing YMULT"},
      {"no YOFF", Isf(without(good, "YOFF 1.0E1;"), two), p + "missing YOFF"},
      {"no PT_OFF", Isf(without(good, "PT_OFF 100;"), two), p + "missing PT_OFF"},
      {"XINCR zero", Isf(with(good, "XINCR 1.0E-6", "XINCR 0.0E0"), two), p + "invalid XINCR (0.0E0)"},
      {"XINCR negative", Isf(with(good, "XINCR 1.0E-6", "XINCR -1.0E-6"), two), p + "invalid XINCR (-1.0E-6)"},
      {"XINCR NaN", Isf(with(good, "XINCR 1.0E-6", "XINCR NAN"), two), p + "invalid XINCR (NAN)"},
      {"XINCR text", Isf(with(good, "XINCR 1.0E-6", "XINCR fast"), two), p + "invalid XINCR (fast)"},
      {"XINCR tiny", Isf(with(good, "XINCR 1.0E-6", "XINCR 1.0E-300"), two), p + "invalid XINCR (1.0E-300)"},
      {"YMULT zero", Isf(with(good, "YMULT 1.0E-3", "YMULT 0"), two), p + "invalid YMULT (0)"},
      {"YMULT infinite", Isf(with(good, "YMULT 1.0E-3", "YMULT 1E999"), two), p + "invalid YMULT (1E999)"},
      {"YZERO infinite", Isf(with(good, "YZERO 5.0E-1", "YZERO INF"), two), p + "invalid YZERO (INF)"},
      {"first point beyond reals",
       Isf(LongPreamble("2", "RI", "MSB", "XINCR 1.0E3;PT_OFF -1.0E306;XZERO 1.7E308;YMULT 1;YZERO 0;YOFF 0;"), two),
       p + "invalid PT_OFF (-1.0E306)"},
      {"offset beyond reals", Isf(with(with(good, "YMULT 1.0E-3", "YMULT 1E10"), "YOFF 1.0E1", "YOFF 1E300"), two),
       p + "invalid YOFF (1E300)"},
      {"ASCII", Isf(with(good, "ENCDG BIN", "ENCDG ASC"), two), p + "unsupported encoding ASC"},
      {"float points", Isf(with(good, "BN_FMT RI", "BN_FMT FP"), two), p + "unsupported BN_FMT FP"},
      {"byte order", Isf(with(good, "BYT_OR MSB", "BYT_OR NET"), two), p + "unsupported BYT_OR NET"},
      {"width", Isf(with(good, "BYT_NR 2", "BYT_NR 4"), two + two), p + "unsupported BYT_NR 4"},
      {"envelope", Isf(with(good, "PT_FMT Y", "PT_FMT ENV"), two), p + "unsupported PT_FMT ENV"},
      {"no block", Isf(good, two, ":CURVE 1,2,3"), p + "no binary block after CURVE"},
      {"indefinite", Isf(good, two, ":CURVE #0"), p + "indefinite-length CURVE block"},
      {"bad digits", Isf(good, two, ":CURVE #2x4"), p + "invalid CURVE block header"},
      {"bad count", Isf(good, two, ":CURVE #A"), p + "invalid CURVE block header"},
      {"past the end", Isf(good, two, ":CURVE #3100"), p + "the curve of 100 bytes runs past the end of the file (5 bytes after its header)"},
      {"odd length", Isf(good, two, ":CURVE #13"), p + "the curve of 3 bytes is no whole number of 2-byte points"},
      {"unterminated", ":WFMPRE:BYT_NR 2;WFID \"Ch1;:CURVE #14", p + "unterminated string in the preamble"},
      {"NR_PT", Isf(with(good, "NR_PT 5", "NR_PT many"), two), p + "invalid NR_PT (many)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TIsfFile(Write("bad.isf", c.bytes)); }), c.err) << c.what;
}

}  // namespace
}  // namespace zy
