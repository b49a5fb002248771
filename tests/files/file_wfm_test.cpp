/*
 * Builds small oscilloscope-style files in memory and checks what TWfmFile makes of them: volts,
 * per-channel statistics, error texts and the printed table. Each test takes a default header from
 * WfmHead, patches fields by byte offset, appends raw one-byte samples after the 276-byte header
 * and opens the written file. Header faults surface in the constructor, while missing samples
 * surface only in Load. Loading also feeds the statistics that Info prints, so the order of Load,
 * SetChan, SetPos and Info calls matters in these tests.
 */
#include "files/file_wfm.h"

#include <cmath>
#include <limits>

#include "files/files_fixture.h"
#include "lib/zy_str.h"
#include "tests/files/file_bytes.h"

namespace zy {
namespace {

using test::ByteBuf;
using test::ErrorOf;

using test::WfmHead;

// Gives one byte per sample. With both channels enabled their blocks follow each other rather than
// interleave, so in a list of eight the first four codes belong to channel 1 and the last four to
// channel 2.
ByteBuf Samples(std::initializer_list<unsigned> bytes) {
  ByteBuf s;
  for (unsigned v : bytes) s.U8(v);
  return s;
}

using WfmTest = test::FileTest;

TEST_F(WfmTest, ConvertsBytesToVoltsWithStatistics) {
  WfmHead h;
  h.Channel(60, 500000, 10, 25, true);
  // One code is 5 V / 25 = 0.2 V and code 125 is zero, with larger codes going negative: 0 gives
  // 125 * 0.2 = 25 V and 255 gives -130 * 0.2 = -26 V. Those two end codes are also the ones
  // counted as clipped.
  TWfmFile f(Write("t.wfm", h.With(Samples({125, 0, 255, 100, 125, 150, 0, 0}))));
  EXPECT_EQ(f.Size(), 4);
  EXPECT_EQ(f.Rate(), 1e6);
  EXPECT_EQ(f.ARms(), -1);
  RSig v = f.Load(6);  // two past the end
  // 5 V per division, 25 codes per division.
  Real want[] = {0, 25, -26, 5, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], want[i], 1e-12) << i;
  EXPECT_EQ(f.Clip(), 2);
  EXPECT_NEAR(f.Span().min, -26, 1e-12);
  EXPECT_NEAR(f.Span().max, 25, 1e-12);
  // The mean is taken over the 4 stored samples, not the 6 requested: the padding zeros must not
  // dilute the RMS, although they do advance the position to 6.
  EXPECT_NEAR(f.ARms(), std::sqrt((25.0 * 25 + 26 * 26 + 25) / 4), 1e-12);
  EXPECT_EQ(f.Pos(), 6);

  // Channel 2 is inverted with position 25: code 125 - (-25) gives 150 codes below, negated.
  f.SetChan(7);
  // An index beyond the second channel selects the second one. The load that follows starts at
  // sample 0, so the position 6 reached on channel 1 does not carry over.
  EXPECT_EQ(f.Chan(), 1);
  v = f.Load(2);
  EXPECT_NEAR(v[0], -(125 - 125 + 25) * 0.04 * 5, 1e-12);
  EXPECT_NEAR(v[1], -(125 - 150 + 25) * 0.04 * 5, 1e-12);

  // Setting the position restarts the selected channel's statistics only.
  f.SetPos(3);
  EXPECT_EQ(f.ARms(), -1);
  EXPECT_EQ(f.Clip(), 0);
  // Sample 3 of channel 2 is code 0, giving -(125 + 25) * 0.2 = -30 V and one clipped sample.
  // Going back to channel 0 must still find its earlier count of 2.
  EXPECT_NEAR(f.Load(1)[0], -(125 - 0 + 25) * 0.2, 1e-12);
  EXPECT_EQ(f.Clip(), 1);
  f.SetChan(0);
  EXPECT_EQ(f.Clip(), 2);
}

TEST_F(WfmTest, OnlyChannelTwoEnabled) {
  WfmHead h;
  // Offset 36 is channel 1's record and 60 is channel 2's. A disabled channel takes no room in the
  // file, so channel 2's samples start right after the header; channel 1 reports size 0 and loads
  // as zeros instead of failing.
  h.Disable(36);
  TWfmFile f(Write("t.wfm", h.With(Samples({125, 100, 150, 125}))));
  EXPECT_EQ(f.Size(), 0);
  RSig zero = f.Load(3);
  for (Real x : zero) EXPECT_EQ(x, 0);
  f.SetChan(1);
  EXPECT_EQ(f.Size(), 4);
  EXPECT_NEAR(f.Load(2)[1], 25 * 0.2, 1e-12);  // read from offset 276
}

TEST_F(WfmTest, RefusesBadHeadersAndShortFiles) {
  struct Case {
    const char* what;
    ByteBuf bytes;
    const char* err;
  } cases[] = {
      {"magic", WfmHead().Set<ui16>(0, 0xA5A4).With({}), "Wfm.Magic"},
      {"coupling", WfmHead().Set<ui08>(145, 5).With({}), "Unknown trigger coupling (0x5)"},
      {"edge direction", WfmHead().Set<ui08>(160, 3).With({}), "Unknown edge direction (0x3)"},
      {"trigger mode", WfmHead().Set<ui08>(142, 0x1F).With({}), "Unknown trigger mode (0x1F)"},
      {"active channel 0", WfmHead().Set<ui08>(32, 0).With({}), "Unknown active channel (0x0)"},
      {"negative count", WfmHead().Set<si32>(28, -5).With({}), "TWfmFile.Create: invalid sample count (-5)"},
      {"zero rate", WfmHead().Set<fl32>(100, 0).With({}), "TWfmFile.Create: invalid sample rate"},
      {"negative rate", WfmHead().Set<fl32>(100, -1e6f).With({}), "TWfmFile.Create: invalid sample rate"},
      {"NaN rate", WfmHead().Set<fl32>(100, std::numeric_limits<fl32>::quiet_NaN()).With({}),
       "TWfmFile.Create: invalid sample rate"},
      {"infinite rate", WfmHead().Set<fl32>(100, std::numeric_limits<fl32>::infinity()).With({}),
       "TWfmFile.Create: invalid sample rate"},
      // Finite rates whose samples or spans no number can hold.
      {"denormal rate", WfmHead().Set<fl32>(100, 1e-40f).With({}), "TWfmFile.Create: invalid sample rate"},
      {"below 1 mHz", WfmHead().Set<fl32>(100, 9e-4f).With({}), "TWfmFile.Create: invalid sample rate"},
      {"above 1e15 Hz", WfmHead().Set<fl32>(100, 3e38f).With({}), "TWfmFile.Create: invalid sample rate"},
      {"infinite probe", WfmHead().Channel(60, 500000, std::numeric_limits<fl32>::infinity(), 0).With({}),
       "TWfmFile.Create: invalid probe factor"},
      {"probe -inf", WfmHead().Channel(36, 500000, -std::numeric_limits<fl32>::infinity(), 0).With({}),
       "TWfmFile.Create: invalid probe factor"},
      {"NaN probe", WfmHead().Channel(36, 500000, std::numeric_limits<fl32>::quiet_NaN(), 0).With({}),
       "TWfmFile.Create: invalid probe factor"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { TWfmFile(Write("bad.wfm", c.bytes)); }), c.err) << c.what;

  // The rates at the ends of the range open; a disabled channel's probe factor is not used.
  for (fl32 rate : {1e-3f, 1e15f}) {
    auto name = Write("r.wfm", WfmHead().Set<fl32>(100, rate).With({}));
    EXPECT_EQ(TWfmFile(name).Rate(), rate);
  }
  WfmHead off;
  off.Channel(60, 500000, std::numeric_limits<fl32>::infinity(), 0).Disable(60);
  EXPECT_EQ(ErrorOf([&] { TWfmFile(Write("off.wfm", off.With({}))); }), "");

  // An edge direction is not shown, so not checked, for a Pulse trigger; nor the second
  // trigger record outside Alternate mode.
  WfmHead pulse;
  // The 3 at offset 160 is the same value that is refused above as an unknown edge direction; only
  // the trigger type at offset 143 makes it acceptable here.
  pulse.Set<ui08>(143, 1).Set<ui08>(160, 3).Set<ui08>(184, 9);
  EXPECT_EQ(ErrorOf([&] { TWfmFile(Write("p.wfm", pulse.With({}))); }), "");

  auto shortHead = Write("s.wfm", std::string(100, '\0'));
  // The braces are needed: with parentheses the statement would declare a new variable named
  // shortHead instead of opening the file. The all-zero header reports its length, not its magic,
  // because the full 276 bytes must be read before any field is checked.
  EXPECT_EQ(ErrorOf([&] { TWfmFile{shortHead}; }),
            "TFile.LoadBuf: \"" + WideToAnsi(shortHead) + "\" read error (100<276)");

  // A count far beyond what the file holds fails with the read error when it is read.
  auto claim = Write("c.wfm", WfmHead().Set<si32>(28, 0x7FFFFFFF).With(Samples({1, 2})));
  // Opening succeeds because the claimed count is not compared with the file's length. Load then
  // asks for 10 bytes, one per sample, and finds the 2 that follow the header.
  TWfmFile f(claim);
  EXPECT_EQ(ErrorOf([&] { f.Load(10); }), "TFile.LoadBuf: \"" + WideToAnsi(claim) + "\" read error (2<10)");
  EXPECT_EQ(ErrorOf([&] { f.Load(-1); }), "TWfmFile.Load: invalid length");
}

// Expected cells go through SIToStr as well, so the table tests pin the value, digits and unit of
// a cell, not the number formatting itself.
std::string SI(Real x, int digits, const char* unit) { return SIToStr(x, digits, unit); }

TEST_F(WfmTest, InfoTableLayoutAndCells) {
  WfmHead h;
  h.Set<si32>(36, 200000);                            // channel 1's alternative scale differs
  h.Set<fl32>(148, 0.5f).Set<fl32>(152, 1e-3f).Set<fl32>(156, 1.25f);  // sens, hold-off, level 1
  TWfmFile f(Write("t.wfm", h.With(Samples({125, 0, 150, 125, 1, 2, 3, 4}))));
  std::string before = f.Info();
  f.Load(4);
  std::string info = f.Info();

  Ansis lines;
  lines.Split(info, {10}, {13});
  // 20 rows, 6 rules and an empty line, each ended by CR LF (so Split adds a last empty line).
  ASSERT_EQ(lines.Count(), 28);
  EXPECT_EQ(lines[27], "");
  const std::string& rule = lines[0];
  // A result of 0 means that the first character is not '='; the next check demands that
  // everything after it is. Rows come out one character longer than such a rule.
  EXPECT_EQ(rule.find_first_not_of('='), 0u);
  EXPECT_EQ(rule.find_first_not_of('=', 1), std::string::npos);
  for (int i : {2, 11, 13, 15, 26}) EXPECT_EQ(lines[i], rule) << i;
  EXPECT_EQ(lines[12], "");
  for (int i = 0; i < 27; ++i) {
    if (i == 12 || lines[i] == rule) continue;
    // Measured in characters: "µ" takes two bytes.
    std::u16string line = AnsiToWide(lines[i]);
    EXPECT_EQ(line.size(), rule.size() + 1) << lines[i];
    EXPECT_EQ(lines[i][0], '|');
  }
  auto row = [&](const char* label) {
    // The first match wins, which is why "Edge" finds the title row although "Edge/Video" starts
    // the same way further down. An unknown label returns a text that makes the comparison fail
    // and names the label.
    for (int i = 0; i < lines.Count(); ++i)
      if (lines[i].rfind(std::string("| ") + label, 0) == 0) return lines[i];
    return std::string("missing ") + label;
  };
  // Cells are apart by two blanks or more, or a bar; texts hold single blanks only.
  auto cells = [](std::string line) {
    // Each run of bars and padding shrinks to one bar, so "| CH1  | Channel 1 |" becomes
    // "|CH1|Channel 1|". Empty cells vanish in the process, so these comparisons prove the order
    // of the texts but not their columns.
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      bool gap = line[i] == '|' || (line[i] == ' ' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '|' || out.empty() || out.back() == '|'));
      if (!gap) out += line[i];
      else if (out.empty() || out.back() != '|') out += '|';
    }
    return out;
  };
  EXPECT_EQ(cells(row("Edge")), "|Edge|Trigger 1|Trigger 2|");
  EXPECT_EQ(cells(row("Source/Mode")), "|Source/Mode|CH1|Edge|");
  EXPECT_EQ(cells(row("Couple/Sweep")), "|Couple/Sweep|DC|Auto|");
  EXPECT_EQ(cells(row("Sens/Holdoff")), "|Sens/Holdoff|" + SI(0.5, 3, "DIV") + "|" + SI(1e-3f, 3, "s") + "|");
  EXPECT_EQ(cells(row("Edge/Video")), "|Edge/Video|RISE|");
  EXPECT_EQ(cells(row("CH1")), "|CH1|Channel 1|Channel 2|");
  EXPECT_EQ(cells(row("Inverted")), "|Inverted|No|No|");
  EXPECT_EQ(cells(row("Vert Scaling")),
            "|Vert Scaling|" + SI(5, 3, "V/DIV") + "|" + SI(2, 3, "V/DIV") + "|" + SI(5, 3, "V/DIV") + "|");
  EXPECT_EQ(cells(row("SpRate/Points")), "|SpRate/Points|" + SI(1e6, 5, "Hz") + "|4|");
  EXPECT_NE(before.find("n/a"), std::string::npos);
  // Codes 0 and 150 give 125 * 0.2 = 25 V and -25 * 0.2 = -5 V, so conversion uses the 5 V scale
  // and not the alternative 2 V. Channel 2 was not loaded and therefore has no statistics.
  EXPECT_EQ(cells(row("Span")), "|Span|" + SI(-5, 3, "V") + "|" + SI(25, 3, "V") + "|n/a|n/a|");
  EXPECT_EQ(cells(row("RMS/Clipped")).substr(0, 13), "|RMS/Clipped|");
  // Only the clipped count, 1 for code 0, is compared; the RMS cell before it is left unchecked.
  EXPECT_NE(cells(row("RMS/Clipped")).find("|1|n/a|n/a|"), std::string::npos);
}

TEST_F(WfmTest, AlternateModeFillsTheSecondColumns) {
  WfmHead h;
  h.Set<ui08>(142, 4).Set<ui08>(143, 2).Set<ui08>(183, 3).Set<ui08>(184, 7);  // source not shown
  h.Set<fl32>(164, 2e-6f).Set<fl32>(176, 3e-6f).Set<si32>(232, 1234567).Set<fl32>(252, 5e5f);
  TWfmFile f(Write("t.wfm", h.With(Samples({1, 2, 3, 4, 5, 6, 7, 8}))));
  std::string info = f.Info();
  // The texts are searched anywhere in the table, not by row; the blanks around them keep a longer
  // word or number from matching.
  EXPECT_NE(info.find("| Alternate "), std::string::npos);
  EXPECT_NE(info.find(" Slope "), std::string::npos);
  EXPECT_NE(info.find(" Video "), std::string::npos);
  EXPECT_NE(info.find(" RISE > "), std::string::npos);
  EXPECT_NE(info.find(" " + SI(2e-6f, 3, "s") + " "), std::string::npos);
  EXPECT_NE(info.find(" " + SI(3e-6f, 3, "s") + " "), std::string::npos);
  EXPECT_NE(info.find(" All Lines "), std::string::npos);
  // The count at offset 232 shows as claimed although the file holds just 8 samples, since Info
  // prints it without reading them.
  EXPECT_NE(info.find(" 1,234,567 "), std::string::npos);
  EXPECT_NE(info.find(" " + SI(5e5f, 5, "Hz") + " "), std::string::npos);
  EXPECT_EQ(info.find("CH2 "), std::string::npos);
}

}  // namespace
}  // namespace zy
