#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <numbers>
#include <sstream>

#include "app/cmd_line.h"
#include "app/file_texts.h"
#include "tests/app/app_test.h"
#include "tests/files/iq_bytes.h"

namespace zy {
namespace {

constexpr Real Pi = std::numbers::pi;

// 16-bit WAV frames of a tone per channel: amplitude a[c] of full scale at f[c] Hz.
std::function<int(ui32, unsigned)> Tones(std::vector<Real> f, std::vector<Real> a, ui32 rate) {
  return [=](ui32 i, unsigned c) { return int(std::lround(32767 * a[c] * std::sin(2 * Pi * f[c] * i / rate))); };
}

class MeasureCmdTest : public test::FileTest {
 protected:
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "--measure");
    TCmdLine cmd;
    std::string error;
    EXPECT_TRUE(ParseCmdLine(args, cmd, error)) << error;
    Out.str("");
    Err.str("");
    return RunHeadless(cmd, Out, Err);
  }
  // The JSON lines printed.
  std::vector<QJsonObject> Lines() const {
    std::vector<QJsonObject> r;
    std::istringstream in(Out.str());
    for (std::string line; std::getline(in, line);) {
      QJsonParseError e;
      const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line), &e);
      EXPECT_EQ(e.error, QJsonParseError::NoError) << line;
      r.push_back(d.object());
    }
    return r;
  }
  static QJsonObject Chan(const QJsonObject& file, int c) { return file["channels"].toArray()[c].toObject(); }
  std::ostringstream Out, Err;
};

TEST_F(MeasureCmdTest, JsonOfAStereoToneFile) {
  const std::string path = WideToAnsi(Write("tones.wav", test::WavBytes(2, 16, 48000, 96000, Tones({1000, 3000.5}, {0.5, 0.25}, 48000))));
  ASSERT_EQ(Run({"--json", path}), ExitOk) << Err.str();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const QJsonObject f = lines[0];
  EXPECT_EQ(f["file"].toString().toStdString(), path);
  EXPECT_EQ(f["rate"].toDouble(), 48000);
  EXPECT_EQ(f["from"].toDouble(), 0);
  EXPECT_EQ(f["to"].toDouble(), 2);
  EXPECT_EQ(f["frames"].toInteger(), 96000);
  ASSERT_EQ(f["channels"].toArray().size(), 2);
  for (auto [c, freq, amp] : {std::tuple{0, 1000.0, 0.5}, {1, 3000.5, 0.25}}) {
    SCOPED_TRACE(c);
    const QJsonObject ch = Chan(f, c);
    EXPECT_EQ(ch["name"].toString(), QString("CH%1").arg(c + 1));
    EXPECT_NEAR(ch["frequency"].toDouble(), freq, freq * 1e-4);
    EXPECT_NEAR(ch["rms"].toDouble(), amp / std::sqrt(2), amp * 1e-3);
    EXPECT_EQ(ch["clipped"].toInt(-1), 0);
    const QJsonObject s = ch["spectrum"].toObject();
    EXPECT_NEAR(s["fundamental"].toDouble(), freq, freq * 1e-5);
    EXPECT_NEAR(s["amplitude"].toDouble(), amp, amp * 0.002);
    // 16-bit quantisation: about 98 dB for a full-scale sine, less by the level.
    EXPECT_NEAR(s["snr"].toDouble(), 98 + 20 * std::log10(amp), 3);
  }
  // The keys in their order.
  const std::string line = Out.str();
  std::size_t at = 0;
  for (const char* key : {"\"file\"", "\"rate\"", "\"from\"", "\"to\"", "\"frames\"", "\"channels\"", "\"name\"", "\"unit\"",
                          "\"min\"", "\"max\"", "\"pp\"", "\"mean\"", "\"rms\"", "\"ac_rms\"", "\"top\"", "\"base\"",
                          "\"amplitude\"", "\"rise\"", "\"fall\"", "\"frequency\"", "\"period\"", "\"duty\"",
                          "\"width_pos\"", "\"width_neg\"", "\"overshoot\"", "\"clipped\"", "\"spectrum\"",
                          "\"fundamental\"", "\"amplitude\"", "\"thd\"", "\"thd_n\"", "\"snr\"", "\"sinad\"", "\"sfdr\"",
                          "\"enob\"", "\"noise_density\""}) {
    const std::size_t next = line.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " after " << at;
    at = next;
  }
}

TEST_F(MeasureCmdTest, FiguresThatDoNotApplyAreNull) {
  const std::string path = WideToAnsi(Write("silent.wav", test::WavBytes(1, 16, 8000, 8000)));
  ASSERT_EQ(Run({"--json", path}), ExitOk) << Err.str();
  const QJsonObject ch = Chan(Lines().at(0), 0);
  EXPECT_EQ(ch["max"].toDouble(-1), 0);
  for (const char* key : {"rise", "fall", "frequency", "period", "duty", "width_pos", "width_neg", "overshoot"})
    EXPECT_TRUE(ch[key].isNull()) << key;
  for (const char* key : {"fundamental", "amplitude", "thd", "snr", "noise_density"})
    EXPECT_TRUE(ch["spectrum"].toObject()[key].isNull()) << key;
  ASSERT_EQ(Run({path}), ExitOk);
  EXPECT_NE(Out.str().find("Rise time"), std::string::npos);
  EXPECT_NE(Out.str().find("\u2014"), std::string::npos) << Out.str();
}

TEST_F(MeasureCmdTest, TheRangeInSeconds) {
  // A quiet tone with a loud burst in its second second.
  const auto sample = [](ui32 i, unsigned) {
    return int(std::lround((i >= 8000 && i < 16000 ? 30000 : 1000) * std::sin(2 * Pi * 440 * i / 8000)));
  };
  const std::string path = WideToAnsi(Write("burst.wav", test::WavBytes(1, 16, 8000, 24000, sample)));
  struct {
    std::vector<std::string> range;
    Real from, to, maxBelow;
  } cases[] = {
      {{"--to", "1"}, 0, 1, 0.04},
      {{"--from", "2"}, 2, 3, 0.04},
      {{"--from", "0.5", "--to", "2.5"}, 0.5, 2.5, 1},
      {{"--from", "9", "--to", "10"}, 3, 3, 1},  // beyond the end: no frames
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    std::vector<std::string> args = c.range;
    args.insert(args.end(), {"--json", path});
    ASSERT_EQ(Run(args), ExitOk) << Err.str();
    const QJsonObject f = Lines().at(0);
    EXPECT_EQ(f["from"].toDouble(), c.from);
    EXPECT_EQ(f["to"].toDouble(), c.to);
    EXPECT_EQ(f["frames"].toInteger(), std::lround((c.to - c.from) * 8000));
    const QJsonValue max = Chan(f, 0)["max"];
    if (c.to > c.from) EXPECT_LT(max.toDouble(), c.maxBelow);
    else EXPECT_TRUE(max.isNull());
  }
}

TEST_F(MeasureCmdTest, TheWholeFileGoesPastTheLoadLimit) {
  const ui32 frames = LoadLimit + 8000;
  const auto sample = [](ui32 i, unsigned) { return i >= ui32(LoadLimit) ? 20000 : 100; };
  const std::string path = WideToAnsi(Write("long.wav", test::WavBytes(1, 16, 8000, frames, sample)));
  ASSERT_EQ(Run({"--json", path}), ExitOk) << Err.str();
  EXPECT_EQ(Lines().at(0)["frames"].toInteger(), LoadLimit);
  EXPECT_NEAR(Chan(Lines().at(0), 0)["max"].toDouble(), 100.0 / 32768, 1e-9);
  ASSERT_EQ(Run({"--whole", "--json", path}), ExitOk) << Err.str();
  EXPECT_EQ(Lines().at(0)["frames"].toInteger(), frames);
  EXPECT_NEAR(Chan(Lines().at(0), 0)["max"].toDouble(), 20000.0 / 32768, 1e-9);
}

TEST_F(MeasureCmdTest, AComplexToneAboveItsCentre) {
  constexpr Real rate = 250000, centre = 98.5e6, offset = 31250.7;
  test::ByteBuf data;
  for (int i = 0; i < 100000; ++i) {
    const Real t = 2 * Pi * offset * i / rate;
    data.F32(fl32(0.6 * std::cos(t))).F32(fl32(0.6 * std::sin(t)));
  }
  Write("iq.sigmf-data", data);
  const std::string meta = WideToAnsi(Write("iq.sigmf-meta", test::SigmfJson("cf32_le", "\"core:sample_rate\": 250000",
                                                                             R"("captures": [{"core:sample_start": 0, "core:frequency": 98.5e6}])")));
  ASSERT_EQ(Run({"--json", meta}), ExitOk) << Err.str();
  const QJsonObject ch = Chan(Lines().at(0), 0);
  EXPECT_NEAR(ch["mean"].toDouble(), 0.6, 1e-6) << "the magnitude";
  const QJsonObject s = ch["spectrum"].toObject();
  EXPECT_NEAR(s["fundamental"].toDouble() - centre, offset, offset * 1e-5);
  EXPECT_NEAR(s["amplitude"].toDouble(), 0.6, 0.6 * 0.002);
}

TEST_F(MeasureCmdTest, AFileThatCannotBeReadExitsWithOneAfterTheOthers) {
  const std::string good = WideToAnsi(Write("good.wav", test::WavBytes(1, 16, 8000, 8000, Tones({500}, {0.5}, 8000))));
  const std::string bad = WideToAnsi(Write("bad.wav", std::string("RIFF....WAVEjunk")));
  const std::string gone = Path("gone.wav");
  EXPECT_EQ(Run({"--json", bad, good, gone}), ExitBadFile);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["file"].toString().toStdString(), good);
  EXPECT_NE(Err.str().find(bad), std::string::npos) << Err.str();
  EXPECT_NE(Err.str().find(gone), std::string::npos) << Err.str();
}

TEST_F(MeasureCmdTest, TheProgramPrintsJsonLines) {
  const std::string path = WideToAnsi(Write("p.wav", test::WavBytes(2, 16, 48000, 48000, Tones({1000, 2000}, {0.5, 0.5}, 48000))));
  QProcess p;
  p.start(QStringLiteral(ZY_SCOPELET), {"--measure", "--json", QString::fromStdString(path), QString::fromStdString(path)});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
  ASSERT_EQ(lines.size(), 3) << "two lines and the end";
  for (int i = 0; i < 2; ++i) {
    const QJsonObject f = QJsonDocument::fromJson(lines[i]).object();
    EXPECT_NEAR(Chan(f, 1)["spectrum"].toObject()["fundamental"].toDouble(), 2000, 2000 * 1e-5);
  }
}

}  // namespace
}  // namespace zy
