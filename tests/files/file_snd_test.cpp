#include "files/file_snd.h"

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "files/files_fixture.h"

namespace zy {
namespace {

using test::ErrorOf;

Real Rms(const RSet& s) {
  Real sum = 0;
  std::size_t n = 0;
  for (const RSig& c : s)
    for (Real v : c) sum += v * v, ++n;
  return n ? std::sqrt(sum / n) : 0;
}

Real Rms(const std::vector<float>& v) {
  Real sum = 0;
  for (float x : v) sum += Real(x) * x;
  return v.empty() ? 0 : std::sqrt(sum / v.size());
}

class SndTest : public test::FileTest {
 protected:
  // Writes `frames` stereo frames of two sines through libsndfile; false when this libsndfile
  // cannot write the format.
  bool WriteSines(const std::string& name, int format, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<double> buf(2 * frames);
    for (int i = 0; i < frames; ++i) {
      buf[2 * i] = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / rate);
      buf[2 * i + 1] = 0.25 * std::sin(2 * std::numbers::pi * 1000 * i / rate);
    }
    sf_writef_double(f, buf.data(), frames);
    sf_close(f);
    return true;
  }
  // The RMS of WriteSines' frames.
  static Real SinesRms() { return std::sqrt((0.5 * 0.5 + 0.25 * 0.25) / 4); }
};

TEST_F(SndTest, ReadsTheListedContainersOnly) {
  EXPECT_TRUE(TSndFile::Reads(".flac"));
  EXPECT_TRUE(TSndFile::Reads(".FLAC"));
  EXPECT_TRUE(TSndFile::Reads(".aifc"));
  EXPECT_TRUE(TSndFile::Reads(".opus"));
  // WAV stays with our own reader; libsndfile's other containers are not offered.
  EXPECT_FALSE(TSndFile::Reads(".wav"));
  EXPECT_FALSE(TSndFile::Reads(".au"));
  EXPECT_FALSE(TSndFile::Reads(""));
  EXPECT_FALSE(TSndFile::Reads(".flac.bak"));
}

TEST_F(SndTest, RefusesWhatItCannotRead) {
  EXPECT_EQ(ErrorOf([&] { TSndFile(WPath("none.flac")); }),
            "TFile.Create: cannot open \"" + Path("none.flac") + "\" (No such file or directory)");
  for (const char* bytes : {"", "fLaC but nothing more", "RIFF\0\0\0\0WAVE"}) {
    SCOPED_TRACE(bytes);
    const std::string err = ErrorOf([&] { TSndFile(Write("bad.flac", std::string(bytes))); });
    EXPECT_EQ(err.rfind("TSndFile.Create: unsupported format (", 0), 0u) << err;
  }
}

TEST_F(SndTest, LoadsInBlocksAndChecksLengths) {
  constexpr int kFrames = 40000;  // more than one block of stereo frames
  ASSERT_TRUE(WriteSines("s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, kFrames));
  TSndFile f(WPath("s.flac"));
  EXPECT_EQ(f.Format(), "FLAC, 16-bit");
  ASSERT_EQ(f.Size(), kFrames);
  EXPECT_EQ(ErrorOf([&] { f.Load(-1); }), "TSndFile.Load: invalid length");
  EXPECT_EQ(ErrorOf([&] { f.Load(kFrames + 1); }), "TSndFile.Load: end of file");
  RSet a = f.Load(kFrames - 1);
  EXPECT_EQ(f.Pos(), kFrames - 1);
  RSet b = f.Load(1);
  EXPECT_EQ(b[0].Length(), 1);
  // Frame i of the left sine, as 16 bits hold it.
  auto left = [](int i) { return std::round(16384 * std::sin(2 * std::numbers::pi * 440 * i / 8000)) / 32768; };
  for (int i : {0, 1, 32767, 32768, 32769, kFrames - 2}) EXPECT_NEAR(a[0][i], left(i), 1.01 / 32768) << i;
  EXPECT_NEAR(b[0][0], left(kFrames - 1), 1.01 / 32768);
  EXPECT_EQ(f.Clip(), 0);
}

// The extreme codes of an integer encoding count as clipped, once per frame.
TEST_F(SndTest, CountsClippedFrames) {
  if (!test::Shell("sox --version")) GTEST_SKIP() << "sox is not installed";
  test::ByteBuf raw;
  raw.S16(-32768).S16(0).S16(32767).S16(32767).S16(5).S16(-32767);
  Write("in.raw", raw);
  ASSERT_TRUE(test::Shell("sox -D -t raw -r 8000 -c 2 -e signed -b 16 " + Path("in.raw") + " " + Path("c.flac")));
  TSndFile f(WPath("c.flac"));
  RSet s = f.Load(3);
  EXPECT_EQ(s[0][0], -1);
  EXPECT_EQ(s[1][1], 32767 / 32768.0);
  EXPECT_EQ(f.Clip(), 2);
}

// Files that sox writes, each compared with sox's own reading of it: lossless ones sample by
// sample, lossy ones by their shape and a loose RMS.
TEST_F(SndTest, ReadsWhatSoxWritesAsSoxDoes) {
  if (!test::Shell("sox --version")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* type;  // sox's file type, also the extension
    const char* args;
    const char* format;
    bool lossy;
  } cases[] = {
      {"flac", "-b 24", "FLAC, 24-bit", false},
      {"flac", "-b 16", "FLAC, 16-bit", false},
      {"aiff", "-b 16", "AIFF, 16-bit", false},
      {"aifc", "-e floating-point -b 32", "AIFF, 32-bit float", false},
      {"caf", "-b 24", "CAF, 24-bit", false},
      // Not W64 floats: sox reads its own float W64 files back scaled wrongly.
      {"w64", "-b 24", "W64, 24-bit", false},
      {"w64", "-b 16", "W64, 16-bit", false},
      {"ogg", "", "Ogg, Vorbis", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.args);
    if (!test::Shell(std::string("sox -h | grep -q 'FORMATS:.* ") + c.type + "\\b'")) {
      std::printf("sox lacks %s: case skipped\n", c.type);
      continue;
    }
    const std::string name = std::string("s.") + c.type;
    ASSERT_TRUE(test::Shell("sox -D -n -r 44100 -c 2 " + std::string(c.args) + " " + Path(name) +
                            " synth 0.3 sine 440 sine 1000 vol 0.7"));
    const std::vector<float> want = test::SoxFloats(Path(name), Path("sox.f32"));
    ASSERT_FALSE(want.empty());
    TSndFile f(WPath(name));
    EXPECT_EQ(f.Format(), c.format);
    EXPECT_EQ(f.Rate(), 44100);
    ASSERT_EQ(f.Chan(), 2);
    ASSERT_EQ(f.Size(), si64(want.size()) / 2);
    const RSet s = f.Load(f.Size());
    if (c.lossy) EXPECT_NEAR(Rms(s), Rms(want), 0.05 * Rms(want));
    else EXPECT_LE(test::MaxDiff(s, want), 1e-6);
  }
}

// Opus (which sox does not write) and MP3 where this libsndfile writes it: count, rate,
// channels and a loose RMS of what went in.
TEST_F(SndTest, ReadsLossyFilesThatLibsndfileWrites) {
  struct Case {
    const char* name;
    int format;
    int rate;
    const char* text;
    int slack;  // frames an encoder may add for its delay
  } cases[] = {
      {"s.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "Ogg, Opus", 0},
      {"s.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "MPEG, Layer III", 2 * 1152},
  };
  constexpr int kFrames = 24000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!TSndFile::Reads(std::string(c.name).substr(1)) || !WriteSines(c.name, c.format, c.rate, kFrames)) {
      std::printf("this libsndfile does not write %s: case skipped\n", c.text);
      continue;
    }
    TSndFile f(WPath(c.name));
    EXPECT_EQ(f.Format(), c.text);
    EXPECT_EQ(f.Rate(), c.rate);
    ASSERT_EQ(f.Chan(), 2);
    EXPECT_GE(f.Size(), kFrames);
    EXPECT_LE(f.Size(), kFrames + c.slack);
    const RSet s = f.Load(f.Size());
    EXPECT_NEAR(Rms(s), SinesRms(), 0.1 * SinesRms());
  }
}

// A cut file loads what it holds, and counts that: a FLAC whose header's count no longer decodes
// and an Ogg stream whose length is open are counted by decoding them.
TEST_F(SndTest, CutFilesLoadWhatTheyHold) {
  constexpr int kFrames = 200000;
  for (const char* name : {"s.flac", "s.ogg"}) {
    SCOPED_TRACE(name);
    const bool flac = name == std::string("s.flac");
    ASSERT_TRUE(WriteSines(name, flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, kFrames));
    std::filesystem::resize_file(Path(name), std::filesystem::file_size(Path(name)) * 6 / 10);
    TSndFile f(WPath(name));
    EXPECT_LT(f.Size(), kFrames);
    RSet s = f.Load(static_cast<int>(f.Size()));
    EXPECT_GT(s[0].Length(), kFrames / 3);
    EXPECT_EQ(s[0].Length(), f.Size());
    EXPECT_EQ(f.Pos(), s[0].Length());
  }
}

// Headers that claim what the file does not hold: a FLAC, an AIFF or an Ogg file cut, an MP3
// whose info frame claims far more frames (or a single one). The count is what decodes, the same
// for the loader, the source and the whole pass, and every frame of it reads; a file of which no
// frame decodes is refused.
TEST_F(SndTest, ClaimsBeyondWhatDecodesCountWhatDecodes) {
  constexpr int kFrames = 20000;
  ASSERT_TRUE(WriteSines("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, kFrames));
  const std::string flac = Read("whole.flac");
  ASSERT_TRUE(WriteSines("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, kFrames));
  const std::string ogg = Read("whole.ogg");
  ASSERT_TRUE(WriteSines("whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, kFrames));
  const std::string aiff = Read("whole.aiff");
  const bool mp3 = WriteSines("whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, kFrames);
  const std::string mpeg = mp3 ? Read("whole.mp3") : "";
  // The frame count of the MP3's info frame ("Xing" or "Info", flags, then the count, big-endian).
  const auto claim = [&](ui32 frames) {
    std::string b = mpeg;
    std::size_t tag = b.find("Xing");
    if (tag == std::string::npos) tag = b.find("Info");
    if (tag == std::string::npos || tag + 12 > b.size()) return std::string();
    for (int i = 0; i < 4; ++i) b[tag + 8 + i] = char(frames >> (24 - 8 * i));
    return b;
  };
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;
    si64 most;  // frames at most; none: refused
  } cases[] = {
      {"FLAC cut after its header", "c.flac", flac.substr(0, 42), 0},
      {"FLAC cut at 605 bytes", "c.flac", flac.substr(0, 605), 0},
      {"FLAC cut at 2000 bytes", "c.flac", flac.substr(0, 2000), 0},
      {"FLAC cut at half", "c.flac", flac.substr(0, flac.size() / 2), kFrames * 3 / 4},
      {"AIFF cut at half", "c.aiff", aiff.substr(0, aiff.size() / 2), kFrames / 2},
      {"Ogg cut after its headers", "c.ogg", ogg.substr(0, 3000), 0},
      {"MP3 claiming 2^24 frames", "c.mp3", claim(1u << 24), kFrames + 2 * 1152},
      {"MP3 claiming 0xFFFF0000 frames", "c.mp3", claim(0xFFFF0000u), kFrames + 2 * 1152},
      {"MP3 claiming 0xFFFF frames", "c.mp3", claim(0xFFFFu), kFrames + 2 * 1152},
      {"MP3 claiming one frame", "c.mp3", claim(1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes.empty()) {
      std::printf("no MP3 with an info frame here: case skipped\n");
      continue;
    }
    const std::u16string name = Write(c.name, c.bytes);
    if (c.most == 0) {
      EXPECT_EQ(ErrorOf([&] { TSndFile{name}; }).rfind("TSndFile.Create: cannot decode frame 0 (", 0), 0u);
      continue;
    }
    TSndFile f(name);
    EXPECT_LE(f.Size(), c.most);
    const TSourcePtr src = f.Source();
    EXPECT_EQ(src->Frames(), f.Size());
    const RSet s = f.Load(int(f.Size()));
    EXPECT_EQ(s[0].Length(), f.Size());
    std::vector<Real> a(std::size_t(f.Size())), b(a.size());
    Real* out[] = {a.data(), b.data()};
    src->ReadChans({0, 1}, 0, f.Size(), out);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), s[0].begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), s[1].begin()));
    const si64 loaded = f.Size();
    f.SetStats(WholeStats(*src));
    EXPECT_EQ(f.Size(), loaded);
  }
}

// The whole pass over a long file runs on two cores, each through streams of its own over the one
// file opened: its count and clipped frames are those of one load of every frame.
TEST_F(SndTest, TwoCoresMeasureWhatOneLoadReads) {
  constexpr int kFrames = 3 << 19;  // more than two units of work of the pass
  std::vector<short> samples(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    samples[2 * i] = short(i % 1000 == 0 ? 32767 : (i * 37) % 20000 - 10000);
    samples[2 * i + 1] = short(i % 1500 == 7 ? -32768 : 0);
  }
  ASSERT_TRUE(test::WriteFlac16(Path("long.flac"), 2, 8000, samples));
  TSndFile f(WPath("long.flac"));
  const TSourcePtr src = f.Source();
  f.Load(kFrames);
  const si64 clipped = f.Clip();
  ASSERT_GT(clipped, 0);
  TSndFile g(WPath("long.flac"));
  g.SetStats(WholeStats(*src));
  EXPECT_EQ(g.Size(), kFrames);
  EXPECT_EQ(g.Clip(), clipped);
}

// An Ogg Vorbis file cut anywhere in its first pages, or with a byte of them changed, either opens
// and reads what it holds or is refused; none leaves memory behind (the sanitizer build fails on
// a leak).
TEST_F(SndTest, OggCutOrDamagedInItsHeadersOpensOrIsRefused) {
  ASSERT_TRUE(WriteSines("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 20000));
  const std::string ogg = Read("whole.ogg");
  const std::size_t headers = Min<std::size_t>(ogg.size(), 6000);
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t cut = 0; cut < headers; cut += 53) files.push_back({"cut at " + std::to_string(cut), ogg.substr(0, cut)});
  for (std::size_t at = 0; at < headers; at += 61) {
    std::string b = ogg;
    b[at] = char(b[at] ^ 0x5A);
    files.push_back({"byte " + std::to_string(at) + " changed", b});
  }
  int refused = 0;
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    try {
      TSndFile f(Write("c.ogg", bytes));
      EXPECT_EQ(f.Load(int(f.Size()))[0].Length(), f.Size());
    } catch (const Exception& e) {
      EXPECT_EQ(WideToAnsi(e.Message()).rfind("TSndFile.", 0), 0u) << WideToAnsi(e.Message());
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zy

