// The dominant tone over the frequency chart: what it says of a known tone once the spectrum
// arrives, and that a file without a signal hides it.
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

#include "app/main_form.h"
#include "app/peak_readout.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

// 1 kHz at 48 kHz with its third harmonic 40 dB down.
constexpr ui32 Rate = 48000, Frames = 48000;
int Tone(ui32 i, unsigned) {
  const double t = double(i) / Rate;
  return int(std::lround(16000 * std::sin(2 * M_PI * 1000 * t) + 160 * std::sin(2 * M_PI * 3000 * t)));
}

class PeakReadoutTest : public test::FileTest, public test::WithApp {
 protected:
  void SetUp() override { test::FileTest::SetUp(); }
  void TearDown() override {
    Form.reset();
    test::FileTest::TearDown();
  }
  void Open(const test::ByteBuf& wav) {
    Form = std::make_unique<TForm1>(std::vector<std::u16string>{Write("a.wav", wav)});
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->windowTitle() != "Form1"; }, 20000));
  }
  QLabel* Label() const { return Form->FreqPeaks->Label(); }
  // Once the figures came: shown, though the chart's own page is not.
  bool Shown() {
    return QTest::qWaitFor([&] { return !Form->FreqPeaks->Busy() && !Label()->isHidden(); }, 30000);
  }
  // The figure after key in the readout, NaN when there is none.
  double Figure(const QString& key) const {
    const auto m = QRegularExpression(key + QStringLiteral(" (-?[0-9.]+)")).match(Label()->text());
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
  }
  std::unique_ptr<TForm1> Form;
};

TEST_F(PeakReadoutTest, NamesTheFundamentalAndTheDistortionOfATone) {
  Open(test::WavBytes(1, 16, Rate, Frames, Tone));
  ASSERT_TRUE(Shown())
      << Label()->text().toStdString();
  EXPECT_EQ(Label()->parentWidget(), Form->chFreq);
  const QString text = Label()->text();
  const auto m = QRegularExpression(QStringLiteral(": ([0-9.]+) Hz")).match(text);
  ASSERT_TRUE(m.hasMatch()) << text.toStdString();
  EXPECT_NEAR(m.captured(1).toDouble(), 1000, 0.5) << text.toStdString();
  EXPECT_NEAR(Figure("THD"), -40, 0.5) << text.toStdString();
  // 16-bit samples: the noise lies far below the harmonic, so SINAD is the distortion's.
  EXPECT_GT(Figure("SNR"), 60) << text.toStdString();
  EXPECT_NEAR(Figure("SINAD"), 40, 0.5) << text.toStdString();
  EXPECT_NEAR(Figure("SFDR"), 40, 0.5) << text.toStdString();
}

TEST_F(PeakReadoutTest, SilenceHasNoTone) {
  Open(test::WavBytes(1, 16, Rate, 4800));
  ASSERT_TRUE(Shown());
  EXPECT_TRUE(Label()->text().contains("no tone")) << Label()->text().toStdString();
}

}  // namespace
}  // namespace zy
