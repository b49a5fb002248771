// The registered file types: which type a path is of, and the recordings their readers describe
// in the default and the whole-file mode.
#include "app/file_types.h"

#include "app/file_texts.h"
#include "lib/zy_str.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

using test::ByteBuf;

class FileTypesTest : public test::FileTest {};

// By extension in any case; a ".txt" only when it is a table.
TEST_F(FileTypesTest, TypeOfAPath) {
  Write("scope.txt", "Time\tCH1\n0\t1\n1e-3\t2\n");
  Write("notes.txt", "Bought 2 probes, 1 scope\n");
  struct Case {
    const char* name;
    const char16_t* title;  // null: no type
  } cases[] = {{"a.WAV", u"Waveform audio files"},
               {"b.Sigmf-Data", u"SigMF recordings"},
               {"c.wv", u""},
               {"d.cu8", u"Raw I/Q files"},
               {"e.flac", u"Other audio files"},
               {"scope.txt", u"Oscilloscope CSV files"},
               {"notes.txt", nullptr},
               {"f.bin", nullptr},
               {"noext", nullptr}};
  for (const Case& c : cases) {
    const TFileType* t = FileTypeOf(WPath(c.name));
    if (!c.title) {
      EXPECT_EQ(t, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(std::u16string(t->title), c.title) << c.name;
  }
  // Raw I/Q alone asks for its rate, also for a file the reader has not seen.
  for (const TFileType& t : FileTypes()) EXPECT_EQ(t.asksRate, std::u16string(t.title) == u"Raw I/Q files");
  EXPECT_TRUE(FileTypeOfExt(".CS8")->asksRate);
  EXPECT_EQ(FileTypeOfExt(".txt"), FileTypeOfExt(".csv"));
  EXPECT_EQ(FileTypeOfExt(".bin"), nullptr);
}

TEST_F(FileTypesTest, UnknownTypeRaisesWithItsExtension) {
  Write("x.BIN", "x");
  try {
    OpenRecording(WPath("x.BIN"), {});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Unknown file type (.bin)");
  }
}

// The default mode describes the loaded arrays, cut at the limit, and its text at once; the
// whole-file mode every frame of the file, and a text once the statistics are in.
TEST_F(FileTypesTest, BothModesOfAWav) {
  const auto path = Write("long.wav", test::WavBytes(2, 8, 8000, LoadLimit + 5));
  const TRecording loaded = OpenRecording(path, {});
  ASSERT_EQ(loaded.channels.size(), 2u);
  for (const TChannelInfo& c : loaded.channels) {
    EXPECT_EQ(c.src->Access(), acMemory);
    EXPECT_EQ(c.src->Frames(), LoadLimit);
    EXPECT_EQ(c.fileFrames, LoadLimit + 5);
    EXPECT_EQ(c.unit, u"FS");
    EXPECT_DOUBLE_EQ(c.span, (LoadLimit - 1) / 8000.0);
  }
  EXPECT_EQ(loaded.channels[1].name, u"CH2");
  EXPECT_TRUE(loaded.measured.empty());
  EXPECT_EQ(loaded.kind, fkWav);

  const TRecording whole = OpenRecording(path, {true});
  ASSERT_EQ(whole.channels.size(), 2u);
  EXPECT_NE(whole.channels[0].src->Access(), acMemory);
  EXPECT_EQ(whole.channels[0].src->Frames(), LoadLimit + 5);
  EXPECT_DOUBLE_EQ(whole.channels[0].span, (LoadLimit + 4) / 8000.0);
  ASSERT_EQ(whole.measured.size(), 1u);
  EXPECT_NE(whole.measuredText(std::vector<TSourceStats>{WholeStats(*whole.measured[0])}).find(u"8,388,613"),
            std::u16string::npos);
}

// What differs between the types is in their descriptions: STD's attenuation and squelch beside
// the signal, a table's units and its channel 2 on the right, raw I/Q at the given rate.
TEST_F(FileTypesTest, DescriptionsCarryWhatTheTypesShowDifferently) {
  ByteBuf b;
  for (int i = 0; i < 16; ++i) b.S16(i).S16(-i).U8(i).U8(0xAA);
  Write("c.std", b);
  Write("a.csv", "Time (s),CH1 [V],CH2 [V],Temp [C]\n0,1,2,20\n0.5,1,2,21\n1,1,2,22\n");
  Write("iq.cs8", std::string(8, '\1'));
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    const TRecording std = OpenRecording(WPath("c.std"), {whole});
    ASSERT_EQ(std.channels.size(), 3u);
    EXPECT_EQ(std.channels[0].role, crSignal);
    EXPECT_TRUE(std.channels[0].src->Complex(std.channels[0].chan));
    EXPECT_EQ(std.channels[1].role, crLevel);
    EXPECT_EQ(std.channels[2].role, crState);
    EXPECT_TRUE(std.channels[1].right && std.channels[2].right && !std.channels[0].right);
    EXPECT_TRUE(std.lockRight);
    EXPECT_EQ(std.timeRight, u"dB");

    const TRecording csv = OpenRecording(WPath("a.csv"), {whole});
    ASSERT_EQ(csv.channels.size(), 3u);
    EXPECT_EQ(csv.channels[2].name, u"Temp");
    EXPECT_EQ(csv.channels[2].unit, u"C");
    EXPECT_TRUE(csv.channels[1].right && !csv.channels[0].right && !csv.channels[2].right);
    EXPECT_EQ(csv.timeLeft + u"|" + csv.timeRight + u"|" + csv.clipLeft, u"|V|");
    EXPECT_TRUE(csv.scope);
    EXPECT_EQ(csv.rate, 2);

    const TRecording raw = OpenRecording(WPath("iq.cs8"), {whole, 2000});
    EXPECT_EQ(raw.rate, 2000);
    ASSERT_EQ(raw.channels.size(), 1u);
    EXPECT_EQ(raw.channels[0].src->Frames(), 4);
    EXPECT_DOUBLE_EQ(raw.channels[0].span, 3 / 2000.0);
  }
}

}  // namespace
}  // namespace zy
