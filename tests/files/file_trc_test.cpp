#include "files/file_trc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/files/trc_bytes.h"

namespace zy {
namespace {

using test::ErrorOf;

using TrcTest = test::FileTest;
using namespace test;

TEST_F(TrcTest, ScalesCodesInEitherOrderAndWidth) {
  const struct {
    bool big, words, prefix;
  } cases[] = {{false, true, false}, {true, true, false}, {false, false, true}, {true, false, true}};
  for (const auto& c : cases) {
    Trc t(c.big, c.words);
    t.prefix = c.prefix;
    t.userText = "notes of the bench";
    t.trigTimes = std::string(16, '\x55');
    if (c.words) t.Codes({-32768, -1, 0, 300, 32767});
    else t.Codes({-128, -1, 0, 100, 127});
    TTrcFile f(Write("a.trc", t.Bytes()));
    const std::string which = std::string(c.big ? "big" : "little") + (c.words ? " words" : " bytes");
    EXPECT_EQ(f.Size(), 5) << which;
    EXPECT_DOUBLE_EQ(f.Rate(), 1 / Real(1e-6f)) << which;
    EXPECT_DOUBLE_EQ(f.Time0(), -2.5e-4);
    EXPECT_EQ(f.ValueUnit(), "V");
    EXPECT_EQ(f.TimeUnit(), "S");
    EXPECT_EQ(f.Instrument(), "LECROYWR104XI");
    const RSig v = f.Load(10);
    ASSERT_EQ(v.Length(), 5);
    const std::vector<int> codes = c.words ? std::vector<int>{-32768, -1, 0, 300, 32767} : std::vector<int>{-128, -1, 0, 100, 127};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(v[i], codes[i] * 0.25 - 1.5) << which << " " << i;
  }
}

// The whole-file source gives what the load gives, in place, and its block extremes follow a
// negative gain.
TEST_F(TrcTest, SourceInPlace) {
  Trc t;
  t.Set<fl32>(156, -0.5f).Set<fl32>(160, 0);
  t.Codes({2, -4, 6, 8, 1, -2});
  TTrcFile f(Write("s.trc", t.Bytes()));
  const TSourcePtr src = f.Source();
  ASSERT_EQ(src->Frames(), 6);
  Real x[6];
  src->Read(0, 0, 6, x);
  const RSig a = f.Load(4), b = f.Load(4);
  ASSERT_EQ(b.Length(), 2);
  EXPECT_EQ(x[3], a[3]);
  EXPECT_EQ(x[5], b[1]);
  EXPECT_EQ(x[5], 1);
  Span blocks[2];
  Span* out[] = {blocks};
  ASSERT_TRUE(src->BlockExtremes({0}, 0, 2, 3, out));
  EXPECT_EQ(blocks[0], (Span{-3, 2}));
  EXPECT_EQ(blocks[1], (Span{-4, 1}));
}

TEST_F(TrcTest, DetailsNameTheRecord) {
  Trc t(true);
  t.Codes({1, 2});
  TTrcFile f(Write("d.trc", t.Set<si32>(124, 0).Set<si32>(128, 1).Bytes()));
  const TRecordProps want = {{"Format", "LeCroy TRC (LECROY_2_3)"},
                             {"Instrument", "LECROYWR104XI #5678"},
                             {"Source", "C2"},
                             {"Trace Label", "Ch1 trace"},
                             {"Record Type", "single sweep"},
                             {"Segments", "1"},
                             {"Coding", "16-bit, big-endian, 8 nominal bits"},
                             {"Coupling", "DC 1 MΩ"},
                             {"Probe", "10x"},
                             {"Valid Points", "0 … 1"},
                             {"Trigger Time", "2027-01-04 13:07:12.500"},
                             {"Vertical Gain", "0.25V per code"},
                             {"Vertical Offset", "1.5V"},
                             {"Horiz Interval", "1µS"},
                             {"Horiz Offset", "-250µS"}};
  EXPECT_EQ(f.Details(), want);
}

TEST_F(TrcTest, RefusesMalformedFiles) {
  const std::string p = "TTrcFile.Create: ";
  const auto good = [] {
    Trc t;
    t.Codes({1, 2, 3});
    return t;
  };
  const auto with = [&](auto change) {
    Trc t = good();
    change(t);
    return t.Bytes();
  };
  const Real inf = std::numeric_limits<Real>::infinity();
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"empty", "", p + "no WAVEDESC block"},
      {"other block", with([](Trc& t) { t.Text(0, "WAVEDESK"); }), p + "no WAVEDESC block"},
      {"short", good().Bytes().substr(0, 200), p + "file too short for its WAVEDESC block"},
      {"prefix digits", "#9000x00400" + good().Bytes(), p + "invalid block length before WAVEDESC"},
      {"prefix count", "#A" + good().Bytes(), p + "invalid block length before WAVEDESC"},
      {"template", with([](Trc& t) { t.Text(16, "LECROY_2_2"); }), p + "unsupported template \"LECROY_2_2\""},
      {"order", with([](Trc& t) { t.Set<si16>(34, 2); }), p + "unknown COMM_ORDER (2)"},
      {"type", with([](Trc& t) { t.Set<si16>(32, 2); }), p + "unknown COMM_TYPE (2)"},
      {"gain zero", with([](Trc& t) { t.Set<fl32>(156, 0); }), p + "invalid VERTICAL_GAIN (0)"},
      {"gain NaN", with([](Trc& t) { t.Set<fl32>(156, NAN); }), p + "invalid VERTICAL_GAIN (NAN)"},
      {"offset infinite", with([&](Trc& t) { t.Set<fl32>(160, fl32(inf)); }), p + "invalid VERTICAL_OFFSET (INF)"},
      {"interval zero", with([](Trc& t) { t.Set<fl32>(176, 0); }), p + "invalid HORIZ_INTERVAL (0)"},
      {"interval negative", with([](Trc& t) { t.Set<fl32>(176, -1e-6f); }), p + "invalid HORIZ_INTERVAL (-1e-06)"},
      {"interval tiny", with([](Trc& t) { t.Set<fl32>(176, 1e-30f); }), p + "invalid HORIZ_INTERVAL (1e-30)"},
      {"time infinite", with([&](Trc& t) { t.Set<double>(180, -inf); }), p + "invalid HORIZ_OFFSET (-INF)"},
      {"descriptor short", with([](Trc& t) { t.Set<si32>(36, 100); }), p + "invalid WAVE_DESCRIPTOR (100)"},
      {"negative text", [&] { Trc t = good(); t.Bytes(); t.Set<si32>(40, -5); return t.Bytes(true); }(),
       p + "invalid USER_TEXT (-5)"},
      {"array past the end", [&] { Trc t = good(); t.Bytes(); t.Set<si32>(60, 1000); t.Set<si32>(116, 500); return t.Bytes(true); }(),
       p + "WAVE_ARRAY_1 of 1000 bytes runs past the end of the file (6 bytes from its start)"},
      {"times past the end", [&] { Trc t = good(); t.Bytes(); t.Set<si32>(48, 1 << 30); return t.Bytes(true); }(),
       p + "WAVE_ARRAY_1 of 6 bytes runs past the end of the file (0 bytes from its start)"},
      {"odd array", [&] { Trc t = good(); t.data += 'x'; t.Bytes(); return t.Bytes(true); }(),
       p + "WAVE_ARRAY_1 of 7 bytes is no whole number of 2-byte points"},
      {"count", [&] { Trc t = good(); t.Bytes(); t.Set<si32>(116, 4); return t.Bytes(true); }(),
       p + "WAVE_ARRAY_COUNT (4) does not match WAVE_ARRAY_1 (3 points)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TTrcFile(Write("bad.trc", c.bytes)); }), c.err) << c.what;
}

}  // namespace
}  // namespace zy
