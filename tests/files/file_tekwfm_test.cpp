#include "files/file_tekwfm.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tests/files/tekwfm_bytes.h"

namespace zy {
namespace {

using test::ErrorOf;

using TekWfmTest = test::FileTest;
using namespace test;

TEST_F(TekWfmTest, ScalesTheRecordWithoutItsChargePoints) {
  const struct {
    int format, bytes;
  } formats[] = {{0, 2}, {1, 4}, {4, 4}, {5, 8}, {6, 1}, {7, 1}};
  for (bool big : {false, true})
    for (const auto& c : formats) {
      Tek t(big, c.format, c.bytes);
      const bool sign = c.format != 6;
      t.Codes({sign ? -100.0 : 100.0, 0, 7, 120});
      TTekWfmFile f(Write("a.wfm", t.Bytes()));
      const std::string which = std::to_string(c.format) + (big ? " big" : " little");
      ASSERT_EQ(f.Size(), 4) << which;
      EXPECT_DOUBLE_EQ(f.Rate(), 5e8) << which;
      EXPECT_DOUBLE_EQ(f.Time0(), -1e-7);
      EXPECT_EQ(f.ValueUnit(), "V");
      EXPECT_EQ(f.TimeUnit(), "s");
      EXPECT_EQ(f.Label(), "Ch1 probe");
      const RSig v = f.Load(10);
      ASSERT_EQ(v.Length(), 4);
      EXPECT_DOUBLE_EQ(v[0], (sign ? -100 : 100) * 0.5 - 1) << which;
      EXPECT_DOUBLE_EQ(v[3], 120 * 0.5 - 1) << which;
      Real x[4];
      f.Source()->Read(0, 0, 4, x);
      EXPECT_EQ(x[2], 2.5) << which;
    }
}

// Tektronix files of any revision are told apart from the Rigol ones by their first bytes.
TEST_F(TekWfmTest, SniffsByContent) {
  const std::string le = Tek(false, 0, 2).head, be = Tek(true, 0, 2).head;
  std::string old = le;
  std::memcpy(&old[2], ":WFM#001", 8);
  const struct {
    const char* what;
    std::string bytes;
    bool tek;
  } cases[] = {{"little", le, true},
               {"big", be, true},
               {"older revision", old, true},
               {"Rigol", std::string("\xA5\xA5\x00\x00", 4) + le.substr(4), false},
               {"marker only", le.substr(0, 4), false},
               {"other text", std::string("\x0F\x0F:WAV#003", 10), false}};
  for (const auto& c : cases) EXPECT_EQ(TTekWfmFile::Sniff(c.bytes), c.tek) << c.what;
}

TEST_F(TekWfmTest, DetailsNameTheRecord) {
  Tek t(true, 0, 2);
  t.Set<ui32>(72, 3);
  t.Codes({1, 2});
  TTekWfmFile f(Write("d.wfm", t.Bytes()));
  const TRecordProps want = {{"Format", "Tektronix WFM (:WFM#003)"},
                             {"Label", "Ch1 probe"},
                             {"Byte Order", "big-endian"},
                             {"Curve Format", "int16"},
                             {"Frames", "4 FastFrames, the first shown"},
                             {"Acquisitions", "42"},
                             {"Charge Points", "2 before, 3 after"},
                             {"Trigger Time", "2027-01-03 15:13:52 + 0.25s"},
                             {"Vertical Scale", "0.5V per code"},
                             {"Vertical Offset", "-1V"},
                             {"Horizontal Scale", "2ns"},
                             {"Horizontal Offset", "-100ns"}};
  EXPECT_EQ(f.Details(), want);
}

TEST_F(TekWfmTest, RefusesMalformedFiles) {
  const std::string p = "TTekWfmFile.Create: ";
  const auto with = [](auto change) {
    Tek t(false, 0, 2);
    t.Codes({1, 2, 3});
    change(t);
    return t.Bytes();
  };
  const std::string good = with([](Tek&) {});
  const Real inf = std::numeric_limits<Real>::infinity();
  const struct {
    const char* what;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"empty", "", p + "not a Tektronix waveform file"},
      {"Rigol", "\xA5\xA5" + good.substr(2), p + "not a Tektronix waveform file"},
      {"revision", with([](Tek& t) { std::memcpy(&t.head[2], ":WFM#002", 8); }), p + "unsupported file format \":WFM#002\""},
      {"short", good.substr(0, 500), p + "file too short for its header"},
      {"format", with([](Tek& t) { t.Set<si32>(240, 8); }), p + "unknown curve format (8)"},
      {"storage", with([](Tek& t) { t.Set<si32>(244, 1); }), p + "unsupported storage type (1)"},
      {"bytes a point", with([](Tek& t) { t.Set<ui08>(15, 4); }), p + "4 bytes a point in a int16 curve"},
      {"scale zero", with([](Tek& t) { t.Set<double>(168, 0); }), p + "invalid vertical scale (0)"},
      {"offset NaN", with([](Tek& t) { t.Set<double>(176, NAN); }), p + "invalid vertical offset (NAN)"},
      {"interval zero", with([](Tek& t) { t.Set<double>(488, 0); }), p + "invalid horizontal scale (0)"},
      {"interval infinite", with([&](Tek& t) { t.Set<double>(488, inf); }), p + "invalid horizontal scale (INF)"},
      {"time NaN", with([](Tek& t) { t.Set<double>(496, NAN); }), p + "invalid horizontal offset (NAN)"},
      {"order", with([](Tek& t) { t.Set<ui32>(822, 100); }), p + "curve offsets out of order (0, 100, 10, 16, 16)"},
      {"curve offset", with([](Tek& t) { t.Set<si32>(16, 100); }), p + "invalid curve buffer offset (100)"},
      {"curve past the end", good.substr(0, 838 + 8), p + "curve of 10 bytes runs past the end of the file (8 bytes from its start)"},
      {"odd points", with([](Tek& t) { t.Set<ui32>(826, 9); }), p + "curve offsets (4, 9) are no whole number of 2-byte points"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TTekWfmFile(Write("bad.wfm", c.bytes)); }), c.err) << c.what;
}

}  // namespace
}  // namespace zy
