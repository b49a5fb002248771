#include "files/file_smu.h"

#include <cctype>
#include <cmath>
#include <memory>

#include "files/files_fixture.h"

namespace zy {
namespace {

using test::ByteBuf;
using test::ErrorOf;

// A file of the given header text, the words and the closing "}".
ByteBuf SmuBytes(const std::string& header, std::initializer_list<ui32> words) {
  ByteBuf b;
  b.Str(header);
  for (ui32 w : words) b.U32(w);
  return b.Str("}");
}

const char* const kHead3 = "{TYPE: SMU-WV,0}{CLOCK: 1000}{SAMPLES: 3}{WAVEFORM-13: #";

class SmuTest : public test::FileTest {
 protected:
  // A file written by our writer with n samples that walk round the unit circle.
  std::u16string Written(int n) {
    auto name = WPath("w.wv");
    TSmuFile w(name, fmSave);
    w.SetRate(1000);
    CSig s = CSig::Uninit(n);
    // Inside full scale: a word at full scale reads as clipped.
    for (int i = 0; i < n; ++i) s[i] = CplxScale(CplxDir(i * 0.001), 0.9);
    w.Save(s);
    return name;
  }
};

TEST_F(SmuTest, ReadsTheHeaderTags) {
  struct Case {
    const char* header;
    si64 size;
    Real lOff, pOff;
  } cases[] = {
      {kHead3, 3, -1, -1},
      {"{TYPE:SMU-WV}{CLOCK:1e3}{WAVEFORM-13: #", 3, -1, -1},
      {"{TYPE: SMU-WV , 77}{COMMENT: hi there }{CLOCK: 1000}{LEVEL OFFS: 3.0,0}{WAVEFORM-13:#", 3, 0.70794578438413791, 1},
      {"junk{CLOCK: 1000}\r\n{TYPE: SMU-WV}{WAVEFORM-1:#", 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TSmuFile f(Write("t.wv", SmuBytes(c.header, {1, 2, 3})), fmLoad);
    EXPECT_EQ(f.Size(), c.size);
    EXPECT_EQ(f.Rate(), 1000);
    EXPECT_NEAR(f.LOff(), c.lOff, 1e-15);
    EXPECT_EQ(f.POff(), c.pOff);
  }
  TSmuFile f(Write("t.wv", SmuBytes("{TYPE: SMU-WV , 77}{COMMENT: hi there }{CLOCK: 1}{WAVEFORM-1:#", {})), fmLoad);
  EXPECT_EQ(f.Info(), "hi there");
  EXPECT_EQ(f.CSum(), TSmuFile::CSumSeed ^ 77);
}

TEST_F(SmuTest, RefusesBadHeaders) {
  const char* cases[] = {
      "{TYPE: SMU-WV}{CLOCK: 1000}{WAVEFORM-12: #",                  // 11 bytes: no whole samples
      "{TYPE: SMU-WV}{CLOCK: 1000}{WAVEFORM-13: ",                   // no "#"
      "{TYPE: SMU-WV}{CLOCK: 1000}{SAMPLES: 3}",                     // no waveform tag
      "{TYPE: SMU-WX}{CLOCK: 1000}{WAVEFORM-13: #",                  // wrong type
      "{CLOCK: 1000}{WAVEFORM-13: #",                                // no type
      "{TYPE: SMU-WV}{CLOCK: fast}{WAVEFORM-13: #",                  // bad clock
      "{TYPE: SMU-WV}{WAVEFORM-13: #",                               // no clock
      "{TYPE: SMU-WV}{CLOCK: 0}{WAVEFORM-13: #",                     // zero rate
      "{TYPE: SMU-WV}{CLOCK: -1000}{WAVEFORM-13: #",                 // negative rate
      "{TYPE: SMU-WV}{CLOCK: 1e999}{WAVEFORM-13: #",                 // infinite rate
      "{TYPE: SMU-WV}{CLOCK: nan}{WAVEFORM-13: #",                   // no number
      "{TYPE: SMU-WV}{CLOCK: 1e-308}{WAVEFORM-13: #",                // finite, but 11 samples span no number
      "{TYPE: SMU-WV}{CLOCK: 0.0009}{WAVEFORM-13: #",                // below a millihertz
      "{TYPE: SMU-WV}{CLOCK: 2e15}{WAVEFORM-13: #",                  // above 1e15 Hz
      "{TYPE: SMU-WV,x}{CLOCK: 1000}{WAVEFORM-13: #",                // bad checksum
      "{TYPE: SMU-WV}{CLOCK: 1000}{SAMPLES: -4}{WAVEFORM-13: #",     // negative count
      "{TYPE: SMU-WV}{CLOCK: 1000}{WAVEFORM--3: #",                  // negative byte count
      "{TYPE: SMU-WV}{CLOCK: 1000}{LEVEL OFFS: a,b}{WAVEFORM-13: #",  // bad level
      "",
  };
  for (const char* header : cases) {
    auto name = Write("bad.wv", SmuBytes(header, {1, 2, 3}));
    EXPECT_EQ(ErrorOf([&] { TSmuFile(name, fmLoad); }), "TSmuFile.LoadHdr: unable to parse \"" + WideToAnsi(name) + "\"")
        << header;
  }
  // The rates at the ends of the range open.
  for (const auto& [clock, rate] : {std::pair{"0.001", 1e-3}, std::pair{"1e15", 1e15}}) {
    const std::string header = std::string("{TYPE: SMU-WV}{CLOCK: ") + clock + "}{WAVEFORM-1: #";
    auto name = Write("r.wv", SmuBytes(header, {}));
    EXPECT_DOUBLE_EQ(TSmuFile(name, fmLoad).Rate(), rate);
  }
  // The header is looked for in the first 4096 bytes only.
  std::string late = std::string(4090, ' ') + kHead3;
  auto name = Write("late.wv", SmuBytes(late, {1, 2, 3}));
  EXPECT_EQ(ErrorOf([&] { TSmuFile(name, fmLoad); }), "TSmuFile.LoadHdr: unable to parse \"" + WideToAnsi(name) + "\"");
}

// A writer whose last block and final header cannot be written: Close reports it, and destroying
// such a writer (by its std::unique_ptr, which must not see an exception) stays silent.
TEST_F(SmuTest, CloseReportsAFailedFinishDestructionIsSilent) {
  for (bool close : {true, false}) {
    auto w = std::make_unique<TSmuFile>(WPath("ro.wv"), fmSave);
    w->SetRate(1000);
    w->Save(CSig{CplxOf(0.5, -0.5)});
    test::ReopenReadOnly(Path("ro.wv"));
    if (close) {
      EXPECT_EQ(ErrorOf([&] { w->Close(); }), "TFile.Save: Bad file descriptor");
      EXPECT_EQ(ErrorOf([&] { w->Close(); }), "");  // done: the file is closed
      EXPECT_EQ(ErrorOf([&] { w->Save(CSig{Cplx{}}); }), "TSmuFile.Save: file closed");
    }
    w.reset();
  }
  TSmuFile w(WPath("ok.wv"), fmSave);
  w.SetRate(1000);
  w.Save(CSig{CplxOf(0.5, -0.5)});
  w.Close();
  EXPECT_EQ(TSmuFile(WPath("ok.wv"), fmLoad).Size(), 1);
}

TEST_F(SmuTest, UnpacksWordsAndCountsClipping) {
  TSmuFile f(Write("t.wv", SmuBytes(kHead3, {0x7FFF0001, 0x00008000, 0x7FFE8002})), fmLoad);
  CSig s = f.Load(3);
  EXPECT_EQ(s[0], CplxOf(1 / 32767.0, 1));
  EXPECT_EQ(s[1], CplxOf(-32768 / 32767.0, 0));
  EXPECT_EQ(s[2], CplxOf(-32766 / 32767.0, 32766 / 32767.0));
  EXPECT_EQ(f.Clip(), 2);
  EXPECT_EQ(f.Done(), 3);
  EXPECT_EQ(f.Peak(), CplxAbs(s[2]));
  EXPECT_NEAR(f.ARms(), std::sqrt((CplxPow(s[0]) + CplxPow(s[1]) + CplxPow(s[2])) / 3), 1e-15);
  EXPECT_EQ(f.CSum(), TSmuFile::CSumSeed ^ 0x7FFF0001 ^ 0x00008000 ^ 0x7FFE8002);
  EXPECT_EQ(ErrorOf([&] { f.Load(1); }), "TSmuFile.Fetch: end of file");
  EXPECT_EQ(ErrorOf([&] { f.Save(s); }), "TSmuFile.Save: invalid file mode");
  EXPECT_EQ(ErrorOf([&] { f.SetRate(1); }), "TSmuFile.SetRate: invalid file mode");
}

TEST_F(SmuTest, LoopsAndStopsAtTheEnd) {
  const char* head = "{TYPE: SMU-WV}{CLOCK: 1}{SAMPLES: 4}{WAVEFORM-17: #";
  auto name = Write("t.wv", SmuBytes(head, {1, 2, 3, 4}));
  TSmuFile f(name, fmLoad);
  f.SetLoop(true);
  CSig s = f.Load(10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s[i].re, (i % 4 + 1) / 32767.0) << i;
  EXPECT_EQ(f.Done(), 2);

  TSmuFile once(name, fmLoad);
  EXPECT_EQ(ErrorOf([&] { once.Load(10); }), "TSmuFile.Fetch: end of file");

  // Nothing to loop over: an error, not an endless loop.
  TSmuFile empty(Write("e.wv", SmuBytes("{TYPE: SMU-WV}{CLOCK: 1}{WAVEFORM-1: #", {})), fmLoad);
  empty.SetLoop(true);
  EXPECT_EQ(ErrorOf([&] { empty.Load(1); }), "TSmuFile.Fetch: end of file");
  EXPECT_EQ(empty.Load(0).Length(), 0);
}

TEST_F(SmuTest, ShortFilesAndImpossibleLengths) {
  auto name = Write("t.wv", SmuBytes("{TYPE: SMU-WV}{CLOCK: 1}{SAMPLES: 2000000000}{WAVEFORM-1: #", {1, 2}));
  TSmuFile f(name, fmLoad);
  EXPECT_EQ(f.Size(), 2000000000);
  // Two words and the closing brace are there; a whole block was asked for.
  EXPECT_EQ(ErrorOf([&] { f.Load(100); }), "TFile.LoadBuf: \"" + WideToAnsi(name) + "\" read error (9<16384)");
  EXPECT_EQ(ErrorOf([&] { f.Load(-1); }), "TSmuFile.Load: invalid length");
}

// A tiny file whose header claims two billion samples: the viewer's full load fails with the read
// error, and asks for memory only for what the file holds. With as little memory as a few
// thousand samples take, a load sized by the claim would be refused as "out of memory".
TEST_F(SmuTest, ShortFileGetsMemoryForWhatItHolds) {
  const char* head = "{TYPE: SMU-WV,0}{CLOCK: 1000}{SAMPLES: 2000000000}{WAVEFORM-8000000001: #";
  auto name = Write("claim.wv", SmuBytes(head, {1, 2, 3}));
  SetAvailMemory(4096 * sizeof(Cplx));
  TSmuFile f(name, fmLoad);
  EXPECT_EQ(ErrorOf([&] { f.Load(8388608); }),
            "TFile.LoadBuf: \"" + WideToAnsi(name) + "\" read error (13<16384)");
  // A whole file still gets all it asks for, also read round and round.
  TSmuFile whole(Write("w.wv", SmuBytes(kHead3, {1, 2, 3})), fmLoad);
  whole.SetLoop(true);
  const CSig s = whole.Load(4000);
  SetAvailMemory(0);
  ASSERT_EQ(s.Length(), 4000);
  EXPECT_EQ(s[3999].re, 1 / 32767.0);
}

TEST_F(SmuTest, WriterQuantisesAndWritesTheHeaderTwice) {
  auto name = WPath("w.wv");
  {
    TSmuFile w(name, fmSave);
    w.SetRate(1e6 + 0.5);  // halves to even
    w.SetInfo("test signal");
    w.SetLOff(0.5);
    w.Save(CSig{CplxOf(1, -1), CplxOf(1.5, 0), CplxOf(0.5 / 32767, -1.5 / 32767)});
    EXPECT_EQ(w.Clip(), 1);
    EXPECT_EQ(w.Size(), 3);
    EXPECT_EQ(ErrorOf([&] { w.Load(1); }), "TSmuFile.Load: invalid file mode");
  }
  ByteBuf words;
  words.S16(32767).S16(-32767).S16(32767).S16(0).S16(0).S16(-2);
  ui32 w[3];
  std::memcpy(w, words.str().data(), sizeof w);
  const ui32 sum = TSmuFile::CSumSeed ^ w[0] ^ w[1] ^ w[2];
  std::string bytes = Read("w.wv");
  std::size_t at = bytes.find("{DATE: ");
  ASSERT_NE(at, std::string::npos);
  std::string date = bytes.substr(at + 7, 19);
  for (int i = 0; i < 19; ++i) {
    char sep = std::string_view("    -  -  ;  :  :  ")[i];
    EXPECT_TRUE(sep == ' ' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == sep) << date;
  }
  std::string want = "{TYPE: SMU-WV," + std::string(10 - std::to_string(sum).size(), '0') + std::to_string(sum) +
                     "}{CLOCK: 0001000000}{COMMENT: test signal}{DATE: " + date +
                     "}{LEVEL OFFS:6.02059991327962,-3.5218251811136}"  // cut to 16 characters
                     "{SAMPLES: 0000000003}{WAVEFORM-0000000013: #" + words.str() + "}";
  EXPECT_EQ(bytes, want);

  TSmuFile r(name, fmLoad);
  EXPECT_EQ(r.Rate(), 1e6);
  EXPECT_EQ(r.Info(), "test signal");
  EXPECT_NEAR(r.LOff(), 0.5, 1e-14);
  EXPECT_EQ(r.Size(), 3);
  CSig s = r.Load(3);
  EXPECT_EQ(s[0], CplxOf(1, -1));
  EXPECT_EQ(s[2], CplxOf(0, -2 / 32767.0));
  EXPECT_EQ(r.CSum(), 0u);
}

// The peak offset comes from the loudest sample; silence has no finite level and is written as
// 999 dB, so that the writer completes and the file reads back.
TEST_F(SmuTest, LevelOffsetsOfTheWriter) {
  struct Case {
    CSig samples;
    const char* tag;
    Real pOff;
  } cases[] = {
      {CSig{CplxOf(0.5, 0), CplxOf(0, -1)}, "{LEVEL OFFS:6.02059991327962,0.00000000000000}", 1},
      {CSig{CplxOf(0, 0), CplxOf(0, 0)}, "{LEVEL OFFS:6.02059991327962,999.000000000000}", std::pow(10, -999 / 20.0)},
      {CSig{}, "{LEVEL OFFS:6.02059991327962,999.000000000000}", std::pow(10, -999 / 20.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    {
      TSmuFile w(WPath("l.wv"), fmSave);
      w.SetRate(1);
      w.SetLOff(0.5);
      w.Save(c.samples);
    }
    EXPECT_NE(Read("l.wv").find(c.tag), std::string::npos);
    TSmuFile r(WPath("l.wv"), fmLoad);
    EXPECT_NEAR(r.POff(), c.pOff, 1e-12 * c.pOff);
    r.Load(c.samples.Length());
    EXPECT_EQ(r.CSum(), 0u);
  }
}

TEST_F(SmuTest, RoundTripOverSeveralBlocks) {
  auto name = Written(6000);
  TSmuFile r(name, fmLoad);
  ASSERT_EQ(r.Size(), 6000);
  CSig a = r.Load(5000);
  EXPECT_NE(r.CSum(), 0u);
  CSig b = r.Load(1000);
  EXPECT_EQ(r.CSum(), 0u);
  EXPECT_EQ(r.Clip(), 0);
  for (int i : {0, 4095, 4096, 4999}) EXPECT_NEAR(CplxAbs(CplxSub(a[i], CplxScale(CplxDir(i * 0.001), 0.9))), 0, 1e-4) << i;
  Cplx last = CplxScale(CplxDir(5.999), 0.9);
  EXPECT_EQ(b[999], CplxOf(std::nearbyint(last.re * 32767) / 32767, std::nearbyint(last.im * 32767) / 32767));

  // One changed byte leaves a checksum.
  std::string bytes = Read("w.wv");
  bytes[bytes.size() - 100] ^= 1;
  TSmuFile changed(Write("c.wv", bytes), fmLoad);
  changed.Load(6000);
  EXPECT_NE(changed.CSum(), 0u);
}

TEST_F(SmuTest, WriterSettingsAreFixedOnceTheHeaderIsWritten) {
  auto name = Written(0);
  TSmuFile empty(name, fmLoad);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.CSum(), 0u);
  EXPECT_EQ(Read("w.wv").back(), '}');

  TSmuFile w(WPath("x.wv"), fmSave);
  w.Save(CSig{CplxOf(NAN, 0)});  // limited like any value beyond full scale
  EXPECT_EQ(w.Clip(), 1);
  w.Save(CSig(TSmuFile::BlockWords));  // a full block: the placeholder header is written
  EXPECT_EQ(ErrorOf([&] { w.SetRate(1); }), "TSmuFile.SetRate: header already written");
  EXPECT_EQ(ErrorOf([&] { w.SetLOff(1); }), "TSmuFile.SetLOff: header already written");
  EXPECT_EQ(ErrorOf([&] { w.SetInfo("x"); }), "TSmuFile.SetInfo: header already written");
}

}  // namespace
}  // namespace zy
