// The main window driven as a user drives it: files opened from the command line, buttons clicked,
// keys pressed, the window controls of the spectrum page used, on the offscreen platform.
#include "app/main_form.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QDeadlineTimer>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QToolButton>

#include "app/file_types.h"
#include "app/wnd_calc.h"
#include "app/zy_utils.h"
#include "chart/ch_curve.h"
#include "files/file_smu.h"
#include "lib/zy_str.h"
#include "lib/zy_sys.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

using test::ByteBuf;

// What a test compares of a curve: its name, colour and the axis it belongs to. Its data is left
// out; Spectra looks at that.
struct CurveInfo {
  std::string name;
  TColor color;
  TAxPos axY;
  bool operator==(const CurveInfo& o) const {
    // Of the colour r, g and b count; the fourth component plays no part.
    return name == o.name && color.r == o.color.r && color.g == o.color.g && color.b == o.color.b && axY == o.axY;
  }
};

// GoogleTest prints a mismatch with this operator; it finds it because it stands in the namespace
// of CurveInfo.
std::ostream& operator<<(std::ostream& os, const CurveInfo& c) {
  return os << c.name << " (" << c.color.r << "," << c.color.g << "," << c.color.b << ") y" << c.axY;
}

std::vector<CurveInfo> Curves(TFormChart* chart) {
  std::vector<CurveInfo> v;
  for (int i = 0; i < chart->Count(); ++i) {
    // The cast is unchecked and relies on the curves of these charts being TRealCurve objects. The
    // vector keeps the chart's order, which the tests compare as well.
    auto* c = static_cast<TRealCurve*>(chart->GetCurve(i));
    v.push_back({WideToAnsi(c->Name()), c->Color(), c->AxPosY()});
  }
  return v;
}

// Unit tags of a chart: left, bottom, right, top.
std::vector<std::string> Tags(TFormChart* c) {
  std::vector<std::string> v;
  for (TAxis* a : {c->AxisLft(), c->AxisBtm(), c->AxisRgt(), c->AxisTop()}) v.push_back(WideToAnsi(a->UnitTag()));
  return v;
}

std::string Text(QWidget* w) { return WideToAnsi(GetWide(w)); }
std::string Text(QLabel* l) { return l->text().toStdString(); }

// Holds the window of a test in Form. TearDown destroys it before the base fixture's own TearDown
// runs, so that the window is gone by then.
class FormTest : public test::FileTest, public test::WithApp {
 protected:
  void TearDown() override {
    Form.reset();
    test::FileTest::TearDown();
  }
  // The window opened with path on its command line, once the file is shown.
  void Start(const std::u16string& path) {
    Form = std::make_unique<TForm1>(std::vector<std::u16string>{path});
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->windowTitle() != "Form1"; }, 20000));
  }
  bool WaitForSpectrum() {
    // Both conditions count: a chart that is not busy may have no result yet, so the window's
    // spectrum must hold data too.
    return QTest::qWaitFor([&] { return !Form->chFreq->Busy() && Form->FWnd->Data().Length() > 0; }, 60000);
  }
  // The spectrum chart's curves that hold a spectrum: the worker's inputs, then the window's.
  int Spectra() {
    // Curves are counted by their data and not by their presence, because a curve can be on the
    // chart before its spectrum is computed.
    int n = 0;
    for (int i = 0; i < Form->chFreq->Count(); ++i)
      n += static_cast<TRealCurve*>(Form->chFreq->GetCurve(i))->Data().Length() > 0;
    return n;
  }
  void Click(QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  // Chooses window type typ in the list with the arrow keys.
  void ChooseWindow(TWnd typ) {
    // List entries stand in the order of TWnd, so the index is compared with typ directly. Of the
    // two loops below one runs at most, and a key takes effect before the next comparison.
    Form->cbWndInd->setFocus();
    while (Form->cbWndInd->currentIndex() < typ) QTest::keyClick(Form->cbWndInd, Qt::Key_Down);
    while (Form->cbWndInd->currentIndex() > typ) QTest::keyClick(Form->cbWndInd, Qt::Key_Up);
  }
  std::unique_ptr<TForm1> Form;
};

const TColor Black{0, 0, 0, 1};

TEST_F(FormTest, WavOfTheExampleOnEveryPage) {
  // 48,000 samples at 48 kHz last 1 s. The amplitude 8000 is far below the 16-bit limit of 32,767,
  // hence Clipped (none), and the two channels differ in frequency.
  auto path = Write("ex.wav", test::WavBytes(2, 16, 48000, 48000, [](ui32 i, unsigned c) {
                      return int(8000 * std::sin(i * (c ? 0.3 : 0.1)));
                    }));
  Start(path);
  EXPECT_EQ(Form->windowTitle().toStdString(), "ex.wav - Scopelet 1.0.0");
  EXPECT_EQ(WideToAnsi(Form->AppText()), "ex.wav - Scopelet");
  EXPECT_EQ(GetWide(Form->meInfo), path + u"\r\n\r\nLength       1 s\r\nSamples      48,000\r\n"
                                          u"Sample Rate  48 kHz\r\nBits/Sample  16\r\nChannels     2\r\n"
                                          u"Clipped      (none)\r\n");
  const std::vector<CurveInfo> channels{{"CH1", clOrange, apLft}, {"CH2", clGreen, apLft}};
  EXPECT_EQ(Curves(Form->chTime), channels);
  EXPECT_EQ(Tags(Form->chTime), (std::vector<std::string>{"FS", "s", "", ""}));
  EXPECT_EQ(Tags(Form->chClip), (std::vector<std::string>{"FS", "s", "", "s"}));
  EXPECT_EQ(Tags(Form->chFreq), (std::vector<std::string>{"", "Hz", "", "Hz"}));
  ASSERT_TRUE(WaitForSpectrum());
  // The clip chart holds the channels and the window shape on top; the spectrum chart a
  // spectrum per channel and the window's last.
  auto clip = Curves(Form->chClip);
  ASSERT_EQ(clip.size(), 3u);
  EXPECT_EQ(std::vector<CurveInfo>(clip.begin(), clip.begin() + 2), channels);
  EXPECT_EQ(Form->chClip->GetCurve(0)->Local(), lmY);
  // The pointers are compared, so the chart must hold the form's own objects and not copies.
  EXPECT_EQ(Form->chClip->GetCurve(2), Form->CWnd.get());
  EXPECT_EQ(Form->chFreq->GetCurve(2), Form->FWnd.get());
  EXPECT_EQ(Spectra(), 3);
  EXPECT_EQ(clip[2].name, "Kaiser (α = 3)");
  // 65,536 is the first power of two not below 48,000; 32,768 would be too short.
  EXPECT_EQ(Text(Form->lbWnd), "Off: -1  Len: 48,000  FFT: 65,536");
  EXPECT_EQ(Form->CWnd->Data().Length(), 4096);
  // Reloading and re-trimming leave the window where it was.
  QTest::keyClick(Form->chTime, Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(WaitForSpectrum());
  EXPECT_EQ(Text(Form->lbWnd), "Off: -1  Len: 48,000  FFT: 65,536");

  // The spectrum page shows the window controls; a second click on its button changes nothing.
  EXPECT_FALSE(Form->pnWnd->isVisible());
  Click(Form->btFreq);
  Click(Form->btFreq);
  EXPECT_EQ(Form->Page(), pgFreq);
  EXPECT_TRUE(Form->btFreq->isChecked());
  EXPECT_TRUE(Form->pnWnd->isVisible());
  EXPECT_TRUE(Form->chClip->isVisible() && Form->chFreq->isVisible());
  EXPECT_FALSE(Form->chTime->isVisible());

  ChooseWindow(wCheb);
  // This window is shorter than the signal, 47,385 samples of 48,000, yet still longer than
  // 32,768, so the FFT size stays the same.
  EXPECT_EQ(Text(Form->lbWnd), "Off: 306  Len: 47,385  FFT: 65,536");
  EXPECT_EQ(Form->CWnd->Data().Length(), 3825);
  ASSERT_TRUE(WaitForSpectrum());

  Click(Form->btInfo);
  EXPECT_TRUE(Form->meInfo->isVisible());
  EXPECT_FALSE(Form->pnWnd->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Form->meInfo);
}

TEST_F(FormTest, EachFileTypeOnTheCharts) {
  test::WriteInstrumentFiles(Path(""));
  // Units come in parentheses or brackets; they go to the axis tags and not into the curve names.
  // The times 0, 0.5 and 1 give 2 Hz, and the length is 3 samples / 2 Hz = 1.5 s, not the last
  // time.
  Write("a.csv", "Time (s),CH1 [V],CH2 [V],Temp [C]\n0,1,2,20\n0.5,1,2,21\n1,1,2,22\n");
  Write("one.txt", "t\tU (Volt)\n0\t1\n1e-3\t2\n2e-3\t3\n");
  // The clip and freq lists leave out the window's own curve, and tags are in the order of Tags.
  // In a.csv CH1 in V and Temp in C share the left axis, whose tag is empty, while CH2 keeps V on
  // the right.
  struct Case {
    std::string file;
    std::vector<CurveInfo> time, clip, freq;
    std::vector<std::string> timeTags, clipTags;
    bool rightLocked;
    std::string info;  // the text after the path and the blank line, or its start
  } cases[] = {
      {"s.wv", {{"Abs", Black, apLft}}, {{"Abs", Black, apLft}}, {{"Abs", Black, apLft}}, {"FS", "s", "", ""},
       {"FS", "s", "", "s"}, false, "Length       3 µs\r\nSamples      3\r\nSample Rate  1 MHz\r\n"},
      {"c.std",
       {{"Abs(DDC)", Black, apLft}, {"Attenuation", clMaroon, apRgt}, {"Squelch", clDarkGreen, apRgt}},
       {{"Abs(DDC)", Black, apLft}, {"Squelch", clDarkGreen, apRgt}},
       {{"Abs(DDC)", Black, apLft}},
       {"FS", "s", "dB", ""},
       {"FS", "s", "", "s"},
       true,
       "Length       500 µs\r\nSamples      16\r\nSample Rate  32 kHz\r\n"},
      {"both.wfm", {{"CH1", clOrange, apLft}, {"CH2", clGreen, apRgt}}, {{"CH1", clOrange, apLft}, {"CH2", clGreen, apLft}},
       {{"CH1", clOrange, apLft}, {"CH2", clGreen, apLft}}, {"V", "s", "V", ""}, {"V", "s", "", "s"}, false, ""},
      {"ch2.wfm", {{"CH2", Black, apRgt}}, {{"CH2", Black, apLft}}, {{"CH2", Black, apLft}}, {"V", "s", "V", ""},
       {"V", "s", "", "s"}, false, ""},
      {"a.csv", {{"CH1", clOrange, apLft}, {"CH2", clGreen, apRgt}, {"Temp", clPurple, apLft}},
       {{"CH1", clOrange, apLft}, {"CH2", clGreen, apLft}, {"Temp", clPurple, apLft}},
       {{"CH1", clOrange, apLft}, {"CH2", clGreen, apLft}, {"Temp", clPurple, apLft}}, {"", "s", "V", ""},
       {"", "s", "", "s"}, false, "Length       1.5 s\r\nSamples      3\r\nSample Rate  2 Hz\r\nChannels     3\r\n"},
      {"one.txt", {{"U", Black, apLft}}, {{"U", Black, apLft}}, {{"U", Black, apLft}}, {"V", "s", "", ""},
       {"V", "s", "", "s"}, false, "Length       3 ms\r\nSamples      3\r\nSample Rate  1 kHz\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Start builds the new window before the assignment destroys the old one, so from the second
    // case on two exist for a moment. Each case begins with a fresh window.
    Start(WPath(c.file));
    EXPECT_EQ(Curves(Form->chTime), c.time);
    EXPECT_EQ(Tags(Form->chTime), c.timeTags);
    EXPECT_EQ(Tags(Form->chClip), c.clipTags);
    EXPECT_EQ(Form->chTime->AxisRgt()->Locked(), c.rightLocked);
    const std::string info = Text(Form->meInfo);
    EXPECT_EQ(info.substr(0, Path(c.file).size() + 4), Path(c.file) + "\r\n\r\n");
    // The 4 skipped characters are the two line ends after the path. Only as many characters as
    // c.info has are compared, so an empty info passes with any text.
    EXPECT_EQ(info.substr(Path(c.file).size() + 4, c.info.size()), c.info);
    ASSERT_TRUE(WaitForSpectrum());
    auto clip = Curves(Form->chClip), freq = Curves(Form->chFreq);
    clip.pop_back();  // the window shape
    freq.pop_back();  // the window's spectrum
    EXPECT_EQ(clip, c.clip);
    EXPECT_EQ(freq, c.freq);
    // One spectrum per input of the worker, and the window's.
    EXPECT_EQ(Spectra(), int(c.freq.size()) + 1);
    const bool both = c.file == "both.wfm" || c.file == "a.csv";
    EXPECT_EQ(Form->chClip->GetCurve(0)->NormY(), both);
  }
}

TEST_F(FormTest, StepsThroughAFolderInNaturalOrder) {
  // By plain character order a10.wav would come before a2.wav; natural order goes by the number.
  for (auto n : {"a10.wav", "a2.wav", "a1.wav"}) Write(n, test::WavBytes(1, 16, 8000, 100));
  // b.std would follow a10.wav if the steps took in other types; the last step expects btNext
  // disabled there, so the steps keep to the type of the open file.
  Write("b.std", ByteBuf().S16(1).S16(1).U8(0).U8(0xAA));
  Write("notes.txt", "text");
  Start(WPath("a2.wav"));
  struct Step {
    QToolButton* TForm1::*button;
    std::string title;
    bool prev, next;
  } steps[] = {{&TForm1::btPrev, "a1.wav", false, true},
               {&TForm1::btNext, "a2.wav", true, true},
               {&TForm1::btNext, "a10.wav", true, false}};
  for (const auto& s : steps) {
    Click(Form.get()->*s.button);
    EXPECT_EQ(Form->windowTitle().toStdString(), s.title + " - Scopelet 1.0.0");
    EXPECT_EQ(Form->btPrev->isEnabled(), s.prev) << s.title;
    EXPECT_EQ(Form->btNext->isEnabled(), s.next) << s.title;
    EXPECT_EQ(Text(Form->meInfo).substr(0, Path(s.title).size()), Path(s.title));
  }
}

// Stepping on while the worker still computes the last file's spectrum: its result is dropped and
// the new file's spectrum is shown (a threaded path, also run under the thread sanitizer).
TEST_F(FormTest, StepWhileASpectrumIsComputedShowsTheNewFilesSpectrum) {
  // A million samples are meant to keep the worker busy beyond the click. The unsigned product may
  // wrap, but the remainder is 0 to 19,999 all the same, so the values stay within -10,000 to
  // 9,999.
  Write("a.wav", test::WavBytes(1, 16, 48000, 1000000, [](ui32 i, unsigned) { return int(i * 7919 % 20000) - 10000; }));
  Write("b.wav", test::WavBytes(2, 16, 48000, 2000));
  Start(WPath("a.wav"));
  // No wait for the spectrum before this click: the test depends on the first computation still
  // being under way.
  Click(Form->btNext);
  EXPECT_EQ(Form->windowTitle().toStdString(), "b.wav - Scopelet 1.0.0");
  ASSERT_TRUE(WaitForSpectrum());
  // b.wav has two channels, which makes 3 with the window; a result of a.wav, with one channel,
  // would make 2.
  EXPECT_EQ(Spectra(), 3);
}

TEST_F(FormTest, UnknownTypeShowsItsTextWithoutAnError) {
  auto path = Write("data.bin", "12345678");
  Start(path);
  EXPECT_EQ(GetWide(Form->meInfo), path + u"\r\n\r\nUnknown file type (.bin)");
  EXPECT_EQ(Form->windowTitle().toStdString(), "data.bin - Scopelet 1.0.0");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Form->chTime->Count(), 0);
}

TEST_F(FormTest, TruncatedFileIsReportedAndTheNextOneLoads) {
  std::string bad = test::WavBytes(1, 16, 8000, 1000).str();
  // The header still announces 1000 samples of 2 bytes, but 500 of those 2000 bytes are gone, so
  // reading the data runs out.
  bad.resize(bad.size() - 500);
  auto path = Write("a.wav", bad);
  Write("b.wav", test::WavBytes(1, 16, 8000, 1000));
  std::string message;
  // The message box is modal: the test reads and closes it from within its loop.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text().toStdString();
      QTest::keyClick(box, Qt::Key_Enter);
    }
  });
  // The timer has to run before the file is opened, because the box blocks the code that opened it
  // until it is closed.
  closer.start(20);
  Start(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !message.empty(); }, 20000));
  EXPECT_EQ(message.rfind("TFile.LoadBuf: ", 0), 0u) << message;
  EXPECT_EQ(GetWide(Form->meInfo), path + u"\r\n\r\n" + AnsiToWide(message));
  EXPECT_EQ(Form->chTime->Count(), 0);
  EXPECT_EQ(Form->windowTitle().toStdString(), "a.wav - Scopelet 1.0.0");
  // A failed file keeps its place in the folder, so stepping on from it works.
  Click(Form->btNext);
  EXPECT_EQ(Form->windowTitle().toStdString(), "b.wav - Scopelet 1.0.0");
  EXPECT_EQ(Form->chTime->Count(), 1);
  EXPECT_TRUE(WaitForSpectrum());
}

TEST_F(FormTest, AKeyThatOpensADialogActsOnce) {
  std::string bad = test::WavBytes(1, 16, 8000, 1000).str();
  bad.resize(bad.size() - 500);
  int boxes = 0, dialogs = 0;
  // Modal windows are counted and closed from within their own loops.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      ++boxes;
      box->accept();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      ++dialogs;
      dialog->reject();
    }
  });
  closer.start(20);
  // The file cannot be loaded, so the reload by Ctrl+R brings up a box as well, which can then be
  // counted.
  Start(Write("bad.wav", bad));
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes == 1; }, 20000));
  struct Case {
    Qt::Key key;
    int* shown;
  };
  for (const Case& c : {Case{Qt::Key_R, &boxes}, Case{Qt::Key_O, &dialogs}}) {
    // The closed box may have left the focus elsewhere; the key must start from the chart in each
    // round.
    QApplication::setActiveWindow(Form.get());
    Form->chTime->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Form->chTime; }, 5000));
    const int before = *c.shown;
    QTest::keyClick(Form->chTime, c.key, Qt::ControlModifier);
    // Five ticks of the timer, time for a second window to show up and be counted.
    QTest::qWait(100);
    EXPECT_EQ(*c.shown - before, 1) << char(c.key);
  }
}

TEST_F(FormTest, WindowParameterEdits) {
  Start(Write("p.wav", test::WavBytes(1, 16, 8000, 4000)));
  Click(Form->btFreq);
  QLineEdit* ed = Form->edWndPar;
  // Replaces the whole text but does not press Return, so a test can look at the edit before its
  // value is taken.
  auto enter = [&](const char* text) {
    ed->setFocus();
    ed->selectAll();
    QTest::keyClicks(ed, text);
  };
  // Beyond the range: clamped to Kaiser's largest parameter.
  enter("2k");
  QTest::keyClick(ed, Qt::Key_Return);
  EXPECT_EQ(Text(ed), "10");
  EXPECT_EQ(Form->WPar[wKais], 10);
  EXPECT_EQ(Form->tbWndPar->value(), 256);
  EXPECT_EQ(WideToAnsi(Form->CWnd->Name()), "Kaiser (α = 10)");
  // Invalid text is marked while typing, ignored on Enter and replaced when the edit is left.
  enter("12 abc");
  EXPECT_EQ(ed->palette().color(QPalette::Base), ValidColor(1));
  QTest::keyClick(ed, Qt::Key_Return);
  EXPECT_EQ(Form->WPar[wKais], 10);
  Form->chClip->setFocus();
  EXPECT_EQ(Text(ed), "10");
  EXPECT_EQ(ed->palette().color(QPalette::Base), ValidColor(0));
  // The track bar sets a fraction of the range.
  Form->tbWndPar->setFocus();
  // Home takes the track bar to its lowest value, which stands for the lower end of the range; 256
  // above was the upper end.
  QTest::keyClick(Form->tbWndPar, Qt::Key_Home);
  EXPECT_EQ(Form->WPar[wKais], WndInfo[wKais].span.min);
  EXPECT_EQ(Text(ed), WideToAnsi(WndParText(WndInfo[wKais].span.min)));

  // Every type shows its own parameter, or none.
  for (int t = 0; t < WndCount; ++t) {
    SCOPED_TRACE(WndInfo[t].name);
    ChooseWindow(TWnd(t));
    const bool par = SpanOk(WndInfo[t].span);
    EXPECT_EQ(ed->isVisible(), par);
    EXPECT_EQ(Form->tbWndPar->isVisible(), par);
    // Kaiser is left out because its parameter was moved to the minimum above; the other types
    // still have their default.
    if (par && t != wKais) {
      EXPECT_EQ(Text(ed), WideToAnsi(WndParText(WndInfo[t].dflt)));
    }
    EXPECT_EQ(Form->CWnd->Name(), WndName(TWnd(t), Form->WPar[t]));
  }
  // WPar keeps a parameter per type: after a round through the others Kaiser still has its
  // minimum, not its default.
  ChooseWindow(wGaus);
  EXPECT_EQ(Text(ed), "0.32");
  ChooseWindow(wKais);
  EXPECT_EQ(Form->WPar[wKais], WndInfo[wKais].span.min);
}

TEST_F(FormTest, Keys) {
  Start(Write("k.wav", test::WavBytes(1, 16, 8000, 100)));
  Click(Form->btInfo);
  QTest::keyClick(Form->meInfo, Qt::Key_A, Qt::ControlModifier);
  // The sizes are compared and not the texts, because QTextCursor returns line breaks as U+2029
  // where toPlainText has a newline.
  EXPECT_EQ(Form->meInfo->textCursor().selectedText().size(), Form->meInfo->toPlainText().size());
  QTest::keyClick(Form->meInfo, Qt::Key_F11);
  EXPECT_TRUE(Form->isMaximized());
  QTest::keyClick(Form->meInfo, Qt::Key_F11);
  EXPECT_FALSE(Form->isMaximized());
  Click(Form->btTime);
  QTest::keyClick(Form->chTime, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000));
}

// The dropped name is not UTF-8: the URL carries its bytes.
TEST_F(FormTest, DroppedFileOpens) {
  Start(Write("a.wav", test::WavBytes(1, 16, 8000, 100)));
  // A file that sorts first, which a name gone wrong would show instead.
  for (const char* name : {"a.wv", "other\xff.wv"}) {
    TSmuFile w(PathToWide(Path(name)), fmSave);
    w.SetRate(1000);
    w.Save(CSig{CplxOf(0.5, 0), CplxOf(0, 0.5)});
  }
  QMimeData mime;
  const QByteArray bytes = QByteArray::fromStdString(Path("other\xff.wv"));
  // Percent-encoding works on the bytes, so 0xff becomes %FF; a QString decoded from them as UTF-8
  // would have lost it. The slash is excluded to keep the path's separators.
  mime.setUrls({QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Form.get(), &drop);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form->windowTitle().startsWith("other"); }, 5000))
      << Form->windowTitle().toStdString();
  EXPECT_EQ(Curves(Form->chTime), (std::vector<CurveInfo>{{"Abs", Black, apLft}}));
}

// Ctrl+O from a control that passes the key on opens one dialog: the key does not reach the
// window a second time once the dialog has taken the focus.
TEST_F(FormTest, CtrlOOpensOneDialog) {
  Start(Write("o.wav", test::WavBytes(1, 16, 8000, 800)));
  // The spectrum page is opened because both controls are shown on it, and a hidden widget cannot
  // take the focus.
  Click(Form->btFreq);
  int dialogs = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      ++dialogs;
      d->reject();
    }
  });
  poll.start(20);
  for (QWidget* w : {static_cast<QWidget*>(Form->edWndPar), static_cast<QWidget*>(Form->chClip)}) {
    SCOPED_TRACE(w->metaObject()->className());
    dialogs = 0;
    w->setFocus();
    QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs > 0 && !QApplication::activeModalWidget(); }, 20000));
    // Ten more ticks of the poll, in which a second dialog would be seen.
    QTest::qWait(200);
    EXPECT_EQ(dialogs, 1);
  }
}

// Ctrl+O as a user gives it: the keys come up while the dialog is open, then the dialog is
// answered with a typed path and Enter or with a double-click on a file. The file is loaded and no
// second dialog follows.
TEST_F(FormTest, OpenDialogAnsweredAsAUserDoesComesOnce) {
  Write("b.wav", test::WavBytes(1, 16, 8000, 800));
  enum How { typed, doubleClicked };
  for (How how : {typed, doubleClicked}) {
    SCOPED_TRACE(how == typed ? "typed path and Enter" : "double-click");
    Start(Write("a.wav", test::WavBytes(2, 16, 8000, 800)));
    int dialogs = 0;
    QPointer<QFileDialog> answered;
    QDeadlineTimer giveUp;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      const QString path = QString::fromStdString(Path("b.wav"));
      // Still open: the name box's completion list, which may come up late, took the keys; a user
      // closes it, types the path again where it went and presses Enter again.
      if (d == answered) {
        // Given up on after some seconds (a slow sanitizer build takes a few), so that a dialog
        // that takes no answer fails the test.
        if (giveUp.hasExpired()) return d->reject();
        if (how != typed) return;
        QWidget* list = name->completer() ? name->completer()->popup() : nullptr;
        if (list && list->isVisible()) QTest::keyClick(list, Qt::Key_Escape);
        if (name->text() != path) {
          name->selectAll();
          QTest::keyClicks(name, path);
        }
        QTest::keyClick(name, Qt::Key_Return);
        return;
      }
      if (dialogs > 0) {
        ++dialogs;
        d->reject();
        return;
      }
      // The list or the detail view, whichever the dialog shows.
      auto* list = d->findChild<QAbstractItemView*>("listView");
      if (list && !list->isVisible()) list = d->findChild<QAbstractItemView*>("treeView");
      ASSERT_TRUE(name && list);
      QModelIndex file;
      for (int i = 0; list->model() && i < list->model()->rowCount(list->rootIndex()); ++i)
        if (list->model()->index(i, 0, list->rootIndex()).data().toString() == "b.wav")
          file = list->model()->index(i, 0, list->rootIndex());
      // The folder is read in the background, and laid out once shown.
      if (!file.isValid() || list->visualRect(file).isEmpty()) return;
      ++dialogs;
      answered = d;
      giveUp.setRemainingTime(12000);
      QTest::keyRelease(d->focusWidget(), Qt::Key_O, Qt::ControlModifier);
      QTest::keyRelease(d->focusWidget(), Qt::Key_Control);
      if (how == typed) {
        // The name box's completion list comes and goes as the folder is read in the background,
        // and a slow build sees it take the Enter again and again: completed in the box instead.
        if (name->completer()) name->completer()->setCompletionMode(QCompleter::InlineCompletion);
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
      } else {
        list->scrollTo(file);
        const QPoint at = list->visualRect(file).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      }
    });
    poll.start(20);
    Form->chTime->setFocus();
    QTest::keyPress(Form->chTime, Qt::Key_Control);
    QTest::keyPress(Form->chTime, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->windowTitle().startsWith("b.wav"); }, 20000))
        << Form->windowTitle().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(dialogs, 1);
    poll.stop();
  }
}

// The open dialog starts in the shown file's folder, not the working one, with a filter of every
// type the viewer shows chosen first and the other filters after it.
TEST_F(FormTest, OpenDialogStartsBesideTheShownFile) {
  Start(Write("here.wav", test::WavBytes(1, 16, 8000, 800)));
  QString folder;
  QStringList filters;
  QString chosen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      folder = d->directory().absolutePath();
      filters = d->nameFilters();
      chosen = d->selectedNameFilter();
      d->reject();
    }
  });
  poll.start(20);
  QTest::keyClick(Form->chTime, Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !filters.isEmpty() && !QApplication::activeModalWidget(); }, 20000));
  EXPECT_EQ(folder.toStdString() + "/", Path(""));
  ASSERT_GE(filters.size(), 2);
  EXPECT_EQ(chosen, filters[0]);
  EXPECT_TRUE(filters[0].startsWith("All supported files (")) << filters[0].toStdString();
  for (const char* ext : {"*.wv ", "*.std ", "*.wav ", "*.flac ", "*.sigmf-meta ", "*.cu8 ", "*.txt)"})
    EXPECT_TRUE(filters[0].contains(ext)) << ext;
  EXPECT_EQ(filters[1], "All files (*.*)");
  EXPECT_EQ(filters.last(), "Oscilloscope CSV files (*.csv *.txt)");
  EXPECT_EQ(filters.mid(1), QStringList({"All files (*.*)", "STD files (*.std)", "Rigol WFM files (*.wfm)",
                                         "Waveform audio files (*.wav)",
                                         "Other audio files (*.flac *.aif *.aiff *.aifc *.ogg *.oga *.opus *.caf *.w64 *.mp3)",
                                         "SigMF recordings (*.sigmf-meta *.sigmf-data)",
                                         "Raw I/Q files (*.cf32 *.cfile *.cs16 *.cs8 *.cu8)",
                                         "Tektronix WFM files (*.wfm)", "Tektronix ISF files (*.isf)",
                                         "LeCroy TRC files (*.trc)", "Keysight and Rigol BIN files (*.bin)",
                                         "TDMS files (*.tdms)", "MATLAB files (*.mat)", "NumPy arrays (*.npy)",
                                         "Oscilloscope CSV files (*.csv *.txt)"}));
  // The first holds every type's extensions, those of the types without an entry too.
  for (const TFileType& t : FileTypes())
    for (const TFileExt& e : t.exts) EXPECT_TRUE(filters[0].contains(QStringLiteral("*") + e.ext)) << e.ext;
}

// Every button of the tool bar says what it does; the spectrum bar's window label stays inside
// its panel at the default width, cut with its whole text as the tooltip a hover shows.
TEST_F(FormTest, ToolBarSaysWhatItsButtonsDo) {
  Start(Write("t.wav", test::WavBytes(2, 16, 48000, 96000)));
  for (QToolButton* b : {Form->btTime, Form->btFreq, Form->btSpec, Form->btInfo, Form->btPrev, Form->btNext, Form->btWhole})
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
  Form->resize(749, 472);
  Click(Form->btFreq);
  ASSERT_TRUE(WaitForSpectrum());
  QLabel* label = Form->lbWnd;
  const QString whole = label->text();
  ASSERT_TRUE(whole.startsWith("Off: -1  Len: 96,000  FFT: ")) << whole.toStdString();
  EXPECT_LE(label->geometry().right(), Form->pnWnd->width());
  ASSERT_GT(label->fontMetrics().horizontalAdvance(whole), label->width());
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(label, &hover);
  EXPECT_EQ(QToolTip::text(), whole);
  // Wide enough, the whole text shows and no tooltip is needed.
  Form->resize(1400, 472);
  QTest::qWait(20);
  EXPECT_LE(label->fontMetrics().horizontalAdvance(whole), label->width());
}

}  // namespace
}  // namespace zy
