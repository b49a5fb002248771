#include "files/file_tekwfm.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "files/files_fixture.h"

namespace zy {
namespace {

using test::ErrorOf;

using TekWfmTest = test::FileTest;

// A single-waveform file as the scopes save it: the header in the order that its first field
// names, then the curve buffer of `pre` precharge codes, the record and `post` postcharge codes.
struct Tek {
  bool big;
  int format, bytes;
  std::string head = std::string(838, '\0');
  std::string curve;
  int pre = 2, post = 3;

  Tek(bool bigEndian, int fmt, int size) : big(bigEndian), format(fmt), bytes(size) {
    // The marker's bytes are what tell the order: 0F 0F little-endian, F0 F0 big-endian.
    head[0] = head[1] = char(big ? 0xF0 : 0x0F);
    std::memcpy(&head[2], ":WFM#003", 8);
    Set<ui08>(15, ui08(size)).Set<si32>(16, 838);
    std::memcpy(&head[40], "Ch1 probe", 9);
    Set<ui16>(76, 760).Set<si32>(122, 2).Set<ui64>(86, 42);
    Set<double>(168, 0.5).Set<double>(176, -1.0).Set<si32>(240, fmt).Set<si32>(244, 0);
    std::memcpy(&head[188], "V", 1);
    Set<double>(488, 2e-9).Set<double>(496, -1e-7);
    std::memcpy(&head[508], "s", 1);
    Set<double>(796, 0.25).Set<si32>(804, 1798989232);
  }
  template <class T>
  Tek& Set(int off, T v) {
    test::PutAt(head, std::size_t(off), v, big);
    return *this;
  }
  // The record's codes in the header's format; charge codes around them.
  Tek& Codes(std::initializer_list<double> codes) {
    const auto put = [&](double c) {
      char b[8];
      switch (format) {
        case 0: { si16 v = si16(c); std::memcpy(b, &v, 2); break; }
        case 1: { si32 v = si32(c); std::memcpy(b, &v, 4); break; }
        case 4: { fl32 v = fl32(c); std::memcpy(b, &v, 4); break; }
        case 5: std::memcpy(b, &c, 8); break;
        case 6: b[0] = char(ui08(c)); break;
        default: b[0] = char(std::int8_t(c)); break;
      }
      if (big) std::reverse(b, b + bytes);
      curve.append(b, std::size_t(bytes));
    };
    for (int i = 0; i < pre; ++i) put(99);
    for (double c : codes) put(c);
    for (int i = 0; i < post; ++i) put(99);
    const ui32 data = ui32(pre * bytes), postStart = ui32(curve.size() - post * bytes);
    Set<ui32>(818, 0).Set<ui32>(822, data).Set<ui32>(826, postStart).Set<ui32>(830, ui32(curve.size()));
    return Set<ui32>(834, ui32(curve.size()));
  }
  std::string Bytes() const { return head + curve; }
};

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
