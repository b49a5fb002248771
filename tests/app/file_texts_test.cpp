#include "app/file_texts.h"

#include <sndfile.h>

#include <climits>
#include <cmath>

#include "app/session.h"
#include "files/file_smu.h"
#include "files/file_wfm.h"
#include "lib/zy_str.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

using test::ByteBuf;

// The session without charts: keeps the text and what the presentations hand on.
class TTextSession : public TSession {
 public:
  std::u16string Text;
  std::vector<int> Shown;  // channels, or signal lengths
  Real AfterXLen = 0;
  Real LoadedXLen = 0;  // before the session's lower bound

 protected:
  void SetInfoText(const std::u16string& text) override { Text = text; }
  // Signal lengths, or an oscilloscope's channel numbers (0, 1).
  void Plot(const TRecording& rec) override {
    for (const TChannelInfo& c : rec.channels)
      Shown.push_back(rec.kind == fkWfm ? int(c.right) : int(c.src->Frames()));
    if (rec.kind == fkWfm) LoadedXLen = XLen;
  }
  void AfterLoad() override { AfterXLen = XLen; }
};

class FileTextTest : public test::FileTest {
 protected:
  TTextSession S;
};

TEST_F(FileTextTest, WavText) {
  // Channel 1 clips twice (at both ends of the range), channel 2 never.
  auto sample = [](ui32 i, unsigned c) { return c == 0 && i < 2 ? (i ? 32767 : -32768) : 1000; };
  auto path = Write("st.wav", test::WavBytes(2, 16, 48000, 96000, sample));
  S.OpenPath(path);
  EXPECT_EQ(S.Text, path +
                        u"\r\n\r\nLength       2 s\r\nSamples      96,000\r\nSample Rate  48 kHz\r\n"
                        u"Bits/Sample  16\r\nChannels     2\r\nClipped      2\r\n");
  EXPECT_EQ(S.XFrq, 48000);
  EXPECT_DOUBLE_EQ(S.XLen, 95999 / 48000.0);
  EXPECT_EQ(S.Shown, (std::vector<int>{96000, 96000}));

  path = Write("m8.wav", test::WavBytes(1, 8, 11025, 3));
  S.OpenPath(path);
  EXPECT_EQ(S.Text, path +
                        u"\r\n\r\nLength       272.109 µs\r\nSamples      3\r\nSample Rate  11.025 kHz\r\n"
                        u"Bits/Sample  8\r\nChannels     1\r\nClipped      (none)\r\n");
}

TEST_F(FileTextTest, LongWavLoadsTheLimitButDescribesTheWholeFile) {
  auto path = Write("long.wav", test::WavBytes(1, 8, 8000, LoadLimit + 1));
  S.OpenPath(path);
  EXPECT_EQ(S.Shown, std::vector<int>{LoadLimit});
  EXPECT_NE(S.Text.find(u"Samples      8,388,609\r\n"), std::u16string::npos);
  EXPECT_DOUBLE_EQ(S.XLen, (LoadLimit - 1) / 8000.0);
}

// Writes `frames` frames of `chans` channels through libsndfile: channel 0 holds a full-scale
// negative sample first (clipped), the rest a small constant.
void WriteSnd(const std::string& path, int format, int chans, int rate, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = chans;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<int> buf(std::size_t(frames) * chans, 1 << 28);
  buf[0] = INT32_MIN;
  sf_writef_int(f, buf.data(), frames);
  sf_close(f);
}

// Other audio containers show as WAV files do, their format named where WAV shows its bits;
// the folder lists the files of the same extension only.
TEST_F(FileTextTest, SndText) {
  WriteSnd(Path("b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 96000);
  WriteSnd(Path("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 10);
  WriteSnd(Path("c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 10);
  S.OpenPath(WPath("b.flac"));
  EXPECT_EQ(S.Text, WPath("b.flac") +
                        u"\r\n\r\nLength       2 s\r\nSamples      96,000\r\nSample Rate  48 kHz\r\n"
                        u"Format       FLAC, 24-bit\r\nChannels     2\r\nClipped      1\r\n");
  EXPECT_EQ(S.XFrq, 48000);
  EXPECT_DOUBLE_EQ(S.XLen, 95999 / 48000.0);
  EXPECT_EQ(S.Shown, (std::vector<int>{96000, 96000}));
  EXPECT_EQ(S.Files.Count(), 2);
  EXPECT_EQ(S.Index, 1);

  WriteSnd(Path("o.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 800);
  S.OpenPath(WPath("o.ogg"));
  EXPECT_NE(S.Text.find(u"\r\nFormat       Ogg, Vorbis\r\nChannels     1\r\n"), std::u16string::npos);

  Write("bad.flac", "not audio");
  EXPECT_THROW(S.OpenPath(WPath("bad.flac")), Exception);
  EXPECT_EQ(S.Text.rfind(WPath("bad.flac") + u"\r\n\r\nTSndFile.Create: unsupported format (", 0), 0u);
}

TEST_F(FileTextTest, StdText) {
  ByteBuf b;
  for (int i = 0; i < 16; ++i) b.S16(i).S16(-i).U8(i).U8(0xAA);
  auto path = Write("c.std", b);
  S.OpenPath(path);
  EXPECT_EQ(S.Text, path + u"\r\n\r\nLength       500 µs\r\nSamples      16\r\nSample Rate  32 kHz\r\n");
  EXPECT_EQ(S.XFrq, 32000);
  EXPECT_EQ(S.Shown, (std::vector<int>{16, 16, 16}));
}

TEST_F(FileTextTest, SmuText) {
  auto write = [&](std::string_view name, const std::string& comment, Real lOff) {
    TSmuFile w(WPath(name), fmSave);
    w.SetRate(1e6);
    if (!comment.empty()) w.SetInfo(comment);
    if (lOff > 0) w.SetLOff(lOff);
    w.Save(CSig{CplxOf(0.5, 0), CplxOf(0, -0.25), CplxOf(1, 1)});
    return WPath(name);
  };
  auto plain = write("plain.wv", "", 0);
  S.OpenPath(plain);
  // The third sample clips on both parts; RMS and peak of |x| over the three samples.
  const Real rms = 20 * std::log10(std::sqrt((0.25 + 0.0625 + 2) / 3));
  EXPECT_EQ(S.Text, plain + u"\r\n\r\nLength       3 µs\r\nSamples      3\r\nSample Rate  1 MHz\r\n"
                            u"RMS  Offset  (none)\r\nPeak Offset  (none)\r\nComment      (none)\r\n"
                            u"Checksum     OK\r\nClipped      1\r\n" +
                        FormatW(u"Signal RMS   %.2f dB\r\nSignal Peak  3.01 dB\r\n", {rms}));

  auto named = write("named.wv", "two tones", 0.5);
  S.OpenPath(named);
  EXPECT_NE(S.Text.find(u"RMS  Offset  6.02 dB\r\nPeak Offset  -3.01 dB\r\nComment      two tones\r\n"),
            std::u16string::npos)
      << WideToAnsi(S.Text);

  // A changed sample leaves the checksum standing.
  std::string bytes = Read("plain.wv");
  bytes[bytes.size() - 2] ^= 1;
  Write("plain.wv", bytes);
  S.OpenPath(plain);
  const auto at = S.Text.find(u"Checksum     0x");
  ASSERT_NE(at, std::u16string::npos) << WideToAnsi(S.Text);
  EXPECT_EQ(S.Text.substr(at + 23, 2), u"\r\n");
}

TEST_F(FileTextTest, WfmTimeScaleAndText) {
  struct Case {
    bool ch1, ch2;
    std::vector<int> shown;
    Real xFrq, xLen, after;
  } cases[] = {{true, true, {0, 1}, 1e6, 3e-6, 11e-6}, {false, true, {1}, 1e6, 3e-6, 11e-6}, {false, false, {}, 1, 0, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ch1) + std::to_string(c.ch2));
    auto path = Write("s.wfm", test::WfmHeader(c.ch1, c.ch2));
    S.Shown.clear();
    S.OpenPath(path);
    EXPECT_EQ(S.Shown, c.shown);
    EXPECT_EQ(S.XFrq, c.xFrq);
    EXPECT_DOUBLE_EQ(S.LoadedXLen, c.xLen);
    EXPECT_DOUBLE_EQ(S.AfterXLen, c.after);
    TWfmFile f(path);
    EXPECT_EQ(S.Text.substr(0, path.size() + 4), path + u"\r\n\r\n");
    EXPECT_EQ(S.Text.substr(path.size() + 4, 20), AnsiToWide(f.Info()).substr(0, 20));
  }
}

}  // namespace
}  // namespace zy
