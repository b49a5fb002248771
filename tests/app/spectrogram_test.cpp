// The spectrogram page in the main window, driven as a user drives it: the page and its controls,
// tones where their frequencies are, the readout, and the gestures that analyse a time on the
// spectrum page.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <stdexcept>

#include "app/main_form.h"
#include "app/spectrogram_page.h"
#include "app/zy_utils.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

constexpr ui32 Rate = 8000;

// Two seconds at 8 kHz: channel 1 a tone of 1 kHz at half full scale, channel 2 one of 3 kHz.
// Both fall on a bin of the default 1024-point transform (7.8125 Hz apart).
test::ByteBuf TwoTones() {
  return test::WavBytes(2, 16, Rate, 2 * Rate, [](ui32 i, unsigned c) {
    return int(16384 * std::sin(2 * M_PI * (c ? 3000 : 1000) * i / Rate));
  });
}

class SpecTest : public test::FileTest, public test::WithApp {
 protected:
  void TearDown() override {
    Form.reset();
    test::FileTest::TearDown();
  }
  void Start(const std::u16string& path, Real rawRate = 0) {
    Form = std::make_unique<TForm1>(std::vector<std::u16string>{path});
    if (rawRate > 0) Form->SetRawRate(rawRate);
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->windowTitle() != "Form1"; }, 20000));
  }
  TFormChart* Chart() const { return Form->chSpec; }
  TPictureCurve* Curve() const { return Form->Spec->Curve(); }
  // Paints until every cell the window shows is known.
  bool WaitForPicture() {
    return QTest::qWaitFor(
        [&] {
          Chart()->repaint();
          return Curve()->Complete() && !Chart()->Busy();
        },
        60000);
  }
  // The widget pixel at time t, frequency f.
  QPoint At(Real t, Real f) const {
    const TSizeF px = Chart()->Pixs();
    return QPoint(int(std::floor((Curve()->tx0 + t * Curve()->tx1) / px.w)),
                  int(std::floor((Curve()->ty0 + f * Curve()->ty1) / px.h)));
  }
  // The viridis map's top is yellow, its bottom dark violet.
  bool Bright(Real t, Real f) { return qGreen(Chart()->grab().toImage().pixel(At(t, f))) > 180; }
  bool Dark(Real t, Real f) { return qGreen(Chart()->grab().toImage().pixel(At(t, f))) < 100; }
  void ShowSpectrogram() {
    QTest::mouseClick(Form->btSpec, Qt::LeftButton);
    ASSERT_EQ(Form->Page(), pgSpec);
    ASSERT_TRUE(WaitForPicture());
  }
  // The widget point of time t in the middle of the time chart's plot.
  QPoint TimeChartPoint(Real t) const {
    const TRectF& c = Form->chTime->PlotRect();
    const Span s = Form->chTime->AxisBtm()->ExtSpan();
    const fl32 x = fl32(c.x0 + (t - s.min) / SpanLen(s) * (c.x1 - c.x0));
    return QPoint(int(x / Form->chTime->Pixs().w), int((c.y0 + c.y1) / 2 / Form->chTime->Pixs().h));
  }
  // The centre of the spectrum page's analysis window, in seconds.
  Real WindowCentre() const { return (Form->WOff + Form->WLen / 2.0) / Rate; }

  std::unique_ptr<TForm1> Form;
};

TEST_F(SpecTest, PageShowsTheChosenChannelsTone) {
  Start(Write("two.wav", TwoTones()));
  ShowSpectrogram();
  EXPECT_TRUE(Chart()->isVisible() && Form->Spec->Controls()->isVisible());
  EXPECT_FALSE(Form->chTime->isVisible() || Form->pnWnd->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Chart());
  // The controls start at the page's defaults.
  EXPECT_EQ(GetAnsi(Form->Spec->cbFFT), "1024");
  EXPECT_EQ(GetAnsi(Form->Spec->cbHop), "1/2");
  EXPECT_EQ(GetAnsi(Form->Spec->cbWnd), "Hann");
  EXPECT_EQ(GetAnsi(Form->Spec->cbMap), "Viridis");
  EXPECT_EQ(Form->Spec->edLo->value(), -120);
  EXPECT_EQ(Form->Spec->edHi->value(), 0);
  EXPECT_EQ(Chart()->AxisRgt()->UnitTag(), u"dB");

  EXPECT_TRUE(Bright(1, 1000));
  EXPECT_TRUE(Dark(1, 2000));
  EXPECT_TRUE(Dark(1, 3000));
  ASSERT_TRUE(Form->Spec->cbChan->isEnabled());
  Form->Spec->cbChan->setFocus();
  QTest::keyClick(Form->Spec->cbChan, Qt::Key_Down);
  ASSERT_TRUE(WaitForPicture());
  EXPECT_EQ(Curve()->Name(), u"CH2");
  EXPECT_TRUE(Dark(1, 1000));
  EXPECT_TRUE(Bright(1, 3000));
}

TEST_F(SpecTest, ComplexInputShowsItsNegativeFrequencies) {
  // Raw I/Q (interleaved float pairs) of a complex tone at -1 kHz.
  test::ByteBuf b;
  for (ui32 i = 0; i < 2 * Rate; ++i) {
    const Real a = -2 * M_PI * 1000 * i / Rate;
    b.F32(fl32(0.5 * std::cos(a))).F32(fl32(0.5 * std::sin(a)));
  }
  Start(Write("tone.cf32", b), Rate);
  ShowSpectrogram();
  EXPECT_EQ(Curve()->SpanY(), Span(-4000, 4000));
  EXPECT_TRUE(Bright(1, -1000));
  EXPECT_TRUE(Dark(1, 1000));
}

TEST_F(SpecTest, ReadoutShowsTimeFrequencyAndLevel) {
  Start(Write("two.wav", TwoTones()));
  ShowSpectrogram();
  QTest::keyClick(Chart(), Qt::Key_A, Qt::ControlModifier);
  QTest::mouseMove(Chart(), At(0.5, 1000));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    Chart()->repaint();
    return Chart()->Annotation().val;
  }));
  const TAnRec& a = Chart()->Annotation();
  // Both axes write SI prefixes ("500m", "1k").
  Real t = 0, f = 0;
  ASSERT_TRUE(TryStrToFlt(WideToAnsi(a.tags[atPriX]), t, -4, 4)) << WideToAnsi(a.tags[atPriX]);
  ASSERT_TRUE(TryStrToFlt(WideToAnsi(a.tags[atPriY]), f, -4, 4)) << WideToAnsi(a.tags[atPriY]);
  EXPECT_NEAR(t, 0.5, 0.01);
  EXPECT_NEAR(f, 1000, 10);
  // Half full scale reads -6 dB at its bin.
  const std::string level = WideToAnsi(a.tags[atInfo]);
  ASSERT_TRUE(level.ends_with(" dB")) << level;
  EXPECT_NEAR(std::stod(level), -6, 1) << level;
}

// Samples read on demand may fail: the message stands below the picture until the next input.
TEST_F(SpecTest, AFailedReadIsToldBelowThePicture) {
  Start(Write("two.wav", TwoTones()));
  ShowSpectrogram();
  // Silence whose second half cannot be read.
  class THalfGone : public TSampleSource {
   public:
    int Chan() const override { return 1; }
    si64 Frames() const override { return 2 * si64(zy::Rate); }
    Real Rate() const override { return zy::Rate; }
    bool Complex(int) const override { return false; }
    void Read(int, si64 first, si64 n, Real* out) const override {
      if (first + n > si64(zy::Rate)) throw std::runtime_error("the disk went away");
      std::fill_n(out, n, 0.0);
    }
  };
  TStftInput in;
  in.src = std::make_shared<THalfGone>();
  in.rate = Rate;
  Form->Spec->SetInput(in);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    Chart()->repaint();
    return !Chart()->TextBtm().empty();
  }));
  EXPECT_EQ(Chart()->TextBtm(), u"the disk went away");
  Form->Spec->SetChannel(1);
  EXPECT_EQ(Chart()->TextBtm(), u"");
  EXPECT_TRUE(WaitForPicture());
}

TEST_F(SpecTest, ControlsChangeTheTransformAndTheColours) {
  Start(Write("two.wav", TwoTones()));
  ShowSpectrogram();
  TSpectrogramPage& page = *Form->Spec;
  struct Case {
    const char* typed;
    int fft, hop;
  };
  // The hop keeps its fraction; what the engine cannot take is undone.
  for (const Case& c : {Case{"4096", 4096, 2048}, Case{"100000", 4096, 2048}, Case{"abc", 4096, 2048},
                        Case{"64", 64, 32}}) {
    page.cbFFT->setFocus();
    page.cbFFT->lineEdit()->selectAll();
    QTest::keyClicks(page.cbFFT, c.typed);
    QTest::keyClick(page.cbFFT, Qt::Key_Return);
    EXPECT_EQ(page.Settings().fft, c.fft) << c.typed;
    EXPECT_EQ(page.Settings().hop, c.hop) << c.typed;
    EXPECT_EQ(GetAnsi(page.cbFFT), std::to_string(c.fft)) << c.typed;
  }
  // Kaiser brings its parameter controls.
  EXPECT_FALSE(page.tbPar->isVisible());
  page.cbWnd->setCurrentIndex(wKais);
  EXPECT_EQ(page.Settings().wnd, wKais);
  EXPECT_TRUE(page.tbPar->isVisible() && page.edPar->isVisible());
  ASSERT_TRUE(WaitForPicture());
  EXPECT_TRUE(Bright(1, 1000));

  // Colours and range repaint the levels the engine has.
  page.cbMap->setCurrentIndex(cmGrey);
  EXPECT_EQ(Curve()->Colors()[255], ColorMapTable(cmGrey)[255]);
  page.edHi->setValue(-50);
  EXPECT_EQ(page.Range(), Span(-120, -50));
  EXPECT_EQ(Chart()->AxisRgt()->Span().Rec(), Span(-120, -50));
  // Everything above -50 dB is white now, the tone's neighbourhood included.
  ASSERT_TRUE(WaitForPicture());
  EXPECT_GT(qRed(Chart()->grab().toImage().pixel(At(1, 1100))), 200);
}

TEST_F(SpecTest, GesturesCentreTheSpectrumWindowOnTheirTime) {
  Start(Write("two.wav", TwoTones()));
  ShowSpectrogram();
  struct Case {
    const char* what;
    Real t;
    std::function<void(Real)> gesture;
  };
  const std::vector<Case> cases = {
      {"double-click on the spectrogram", 0.5,
       [&](Real t) {
         QTest::mouseClick(Form->btSpec, Qt::LeftButton);
         QTest::mouseDClick(Chart(), Qt::LeftButton, {}, At(t, 2000));
       }},
      {"Alt+double-click on the time chart", 0.25,
       [&](Real t) {
         QTest::mouseClick(Form->btTime, Qt::LeftButton);
         QTest::mouseDClick(Form->chTime, Qt::LeftButton, Qt::AltModifier, TimeChartPoint(t));
       }},
      {"Analyse here on the time chart's menu", 1.5,
       [&](Real t) {
         QTest::mouseClick(Form->btTime, Qt::LeftButton);
         QTest::mousePress(Form->chTime, Qt::RightButton, {}, TimeChartPoint(t));
         QTest::mouseRelease(Form->chTime, Qt::RightButton, {}, TimeChartPoint(t));
         ASSERT_NE(Form->chTime->Menu(), nullptr);
         QAction* analyse = nullptr;
         for (QAction* a : Form->chTime->Menu()->actions())
           if (a->text() == "Analyse here") analyse = a;
         ASSERT_NE(analyse, nullptr);
         ASSERT_TRUE(analyse->isEnabled());
         Form->chTime->Menu()->close();
         analyse->trigger();
       }},
  };
  for (const Case& c : cases) {
    c.gesture(c.t);
    EXPECT_EQ(Form->Page(), pgFreq) << c.what;
    // Within a sample or two of the pixel the gesture hit.
    EXPECT_NEAR(WindowCentre(), c.t, 0.01) << c.what;
  }
  // A plain double-click on the time chart still shows everything there.
  QTest::mouseClick(Form->btTime, Qt::LeftButton);
  Form->chTime->SetViewX({0.2, 0.4});
  QTest::mouseDClick(Form->chTime, Qt::LeftButton, {}, TimeChartPoint(1));
  EXPECT_EQ(Form->chTime->ViewX(), Span(0, 1));
  EXPECT_EQ(Form->Page(), pgTime);
}

// A time beyond the default mode's analysis window (the first 131 s at 8 kHz) is analysed in the
// whole-file mode, which the window switches to and says so, not at the signal's start.
TEST_F(SpecTest, GesturesBeyondTheDefaultWindowSwitchToTheWholeFile) {
  Start(Write("long.wav", test::WavBytes(1, 16, Rate, 250 * Rate, [](ui32 i, unsigned) {
                return int(8000 * std::sin(2 * M_PI * 1000 * i / Rate));
              })));
  struct Case {
    const char* what;
    std::function<void(Real)> gesture;
  };
  const std::vector<Case> cases = {
      {"double-click on the spectrogram",
       [&](Real t) {
         ShowSpectrogram();
         QTest::mouseDClick(Chart(), Qt::LeftButton, {}, At(t, 1000));
       }},
      {"Alt+double-click on the time chart",
       [&](Real t) {
         QTest::mouseClick(Form->btTime, Qt::LeftButton);
         QTest::mouseDClick(Form->chTime, Qt::LeftButton, Qt::AltModifier, TimeChartPoint(t));
       }},
      {"Analyse here on the time chart's menu",
       [&](Real t) {
         QTest::mouseClick(Form->btTime, Qt::LeftButton);
         QTest::mousePress(Form->chTime, Qt::RightButton, {}, TimeChartPoint(t));
         QTest::mouseRelease(Form->chTime, Qt::RightButton, {}, TimeChartPoint(t));
         ASSERT_NE(Form->chTime->Menu(), nullptr);
         for (QAction* a : Form->chTime->Menu()->actions())
           if (a->text() == "Analyse here") {
             Form->chTime->Menu()->close();
             a->trigger();
           }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(Form->Whole);
    // Within reach of the default mode: analysed there.
    c.gesture(20);
    EXPECT_FALSE(Form->Whole);
    EXPECT_EQ(Form->Page(), pgFreq);
    EXPECT_NEAR(WindowCentre(), 20, 0.5);
    c.gesture(200);
    EXPECT_TRUE(Form->Whole);
    EXPECT_EQ(Form->Page(), pgFreq);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(WindowCentre() - 200) < 0.5; }, 20000)) << WindowCentre();
    EXPECT_TRUE(Form->statusBar()->isVisible());
    const QLabel* said = Form->statusBar()->findChild<QLabel*>();
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->text().startsWith("Switched to the whole-file mode")) << said->text().toStdString();
    // The tool bar's toggle goes back.
    QTest::mouseClick(Form->btWhole, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->WholeBusy(); }, 20000));
  }
}

}  // namespace
}  // namespace zy
