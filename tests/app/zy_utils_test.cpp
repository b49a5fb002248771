/*
 * Checks the functions that write text, numbers and item indexes into Qt controls, read them back
 * and tint the controls by validity. Each test gets a fresh form with a combo box, a line edit, a
 * memo and a slider. A test writes or types into a control, calls the function under check, then
 * compares the control's own state, its background or the error text.
 */
#include "app/zy_utils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "tests/app/app_test.h"

namespace zy {
namespace {

using test::ErrorOf;

QColor BaseOf(const QWidget& w) { return w.palette().color(QPalette::Base); }

class UtilsTest : public ::testing::Test, test::WithApp {
 protected:
  // The layout makes Panel the parent of the four controls and Form is Panel's parent, so
  // destroying Form frees them and the raw pointers hold for the whole test.
  void SetUp() override {
    Panel = new QWidget(&Form);
    auto* lay = new QVBoxLayout(Panel);
    for (QWidget* w : std::initializer_list<QWidget*>{Combo = new QComboBox, Edit = new QLineEdit,
                                                      Memo = new QPlainTextEdit, Track = new QSlider(Qt::Horizontal)})
      lay->addWidget(w);
    Combo->addItems({"Hann", "Kaiser", "Flat Top"});
    Track->setRange(0, 256);
    Track->setPageStep(16);
  }

  QWidget Form;
  QWidget* Panel;
  QComboBox* Combo;
  QLineEdit* Edit;
  QPlainTextEdit* Memo;
  QSlider* Track;
};

TEST_F(UtilsTest, WritingFiresNoChangeSignal) {
  Combo->setEditable(true);
  // The spies are connected before the first write and counted once at the end, so a signal from a
  // single write in between is enough to fail.
  QSignalSpy comboIndex(Combo, &QComboBox::currentIndexChanged), comboText(Combo, &QComboBox::editTextChanged),
      edit(Edit, &QLineEdit::textChanged), memo(Memo, &QPlainTextEdit::textChanged),
      track(Track, &QSlider::valueChanged);
  SetVal(Combo, u"Kaiser");
  EXPECT_EQ(Combo->currentIndex(), 1);
  // Not an item: no item is selected and the text is shown.
  SetVal(Combo, u"Bartlett");
  EXPECT_EQ(Combo->currentIndex(), -1);
  EXPECT_EQ(Combo->currentText(), "Bartlett");
  SetInd(Combo, 2);
  EXPECT_EQ(Combo->currentText(), "Flat Top");
  SetVal(Edit, std::string("2.5µ"));
  EXPECT_EQ(Edit->text(), QString::fromUtf8("2.5µ"));
  // \r\n must count as one break, giving 2 blocks, and come back as \r\n although Qt's plain text
  // uses a bare \n.
  SetVal(Memo, u"line 1\r\nline 2");
  EXPECT_EQ(Memo->blockCount(), 2);
  EXPECT_EQ(GetWide(Memo), u"line 1\r\nline 2");
  SetVal(Track, 0.5);
  EXPECT_EQ(Track->value(), 128);
  for (QSignalSpy* spy : {&comboIndex, &comboText, &edit, &memo, &track}) EXPECT_EQ(spy->count(), 0);
}

TEST_F(UtilsTest, NumbersIntoControls) {
  struct Case {
    int max;
    Real x;
    int pos;
  } bars[] = {{256, 0.5, 128}, {256, 1.7, 256}, {256, -3, 0}, {3, 0.5, 2}, {5, 0.5, 2}};
  // Out-of-range fractions stop at the ends: 1.7 gives 256, -3 gives 0. For the small ranges 3 *
  // 0.5 = 1.5 and 5 * 0.5 = 2.5 both land on 2, where rounding half up would give 3 for the
  // second.
  for (const auto& c : bars) {
    Track->setRange(0, c.max);
    SetVal(Track, c.x);
    EXPECT_EQ(Track->value(), c.pos) << c.max << " " << c.x;  // halves go to the even position
  }
  SetVal(Edit, 0.0001);
  EXPECT_EQ(Edit->text(), QString::fromUtf8("100µ"));
  SetVal(Edit, 1234567.0);
  EXPECT_EQ(Edit->text(), "1.23457M");
}

TEST_F(UtilsTest, ReadingTypedNumbersColoursTheEdit) {
  Form.show();
  struct Case {
    const char* typed;
    bool ok;
    Real x;
  } cases[] = {{"2k", true, 2000}, {" 12 abc", false, 0}, {"  330m ", true, 0.33}, {"", false, 0}};
  for (const auto& c : cases) {
    Edit->clear();
    QTest::keyClicks(Edit, c.typed);
    Real x = -1;
    EXPECT_EQ(GetReal(Edit, x), c.ok) << c.typed;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(x, c.x) << c.typed;
    }
    EXPECT_EQ(BaseOf(*Edit), ValidColor(c.ok ? 0 : 1)) << c.typed;
  }
  // A later write makes it white again.
  SetVal(Edit, 1.0);
  EXPECT_EQ(BaseOf(*Edit), QColor(255, 255, 255));
  EXPECT_EQ(ValidColor(1), QColor(255, 204, 204));
  EXPECT_EQ(ValidColor(7), QColor(204, 204, 204));
}

TEST_F(UtilsTest, TrackBarReadsItsFractionWithoutColour) {
  MarkValid(Panel, false);
  const QColor before = BaseOf(*Track);
  Track->setFocus();
  QTest::keyClick(Track, Qt::Key_PageUp);  // one page: 16 of 256
  for (int i = 0; i < 3; ++i) QTest::keyClick(Track, Qt::Key_PageUp);
  Real x = -1;
  EXPECT_TRUE(GetReal(Track, x));
  EXPECT_DOUBLE_EQ(x, 64 / 256.0);
  // Four pages of 16 put the slider at 64, a fraction of 0.25, which the lower bound 0.5 lifts.
  EXPECT_DOUBLE_EQ(GetReal(Track, 0.5, 1), 0.5);
  EXPECT_EQ(BaseOf(*Track), before);
}

TEST_F(UtilsTest, ComboIndexFromItemOrNumber) {
  Combo->setEditable(true);
  struct Case {
    const char* text;
    bool ok;
    si64 i;
  } cases[] = {{"Flat Top", true, 2}, {"3", true, 3}, {"-1", true, -1}, {"Blackman", false, 0}};
  for (const auto& c : cases) {
    // setEditText leaves the current index alone, so the result must come from the text. The
    // number 3 is accepted although the items only reach index 2.
    Combo->setEditText(c.text);
    si64 i = 99;
    EXPECT_EQ(GetInd(Combo, i), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(i, c.i) << c.text;
    }
    EXPECT_EQ(BaseOf(*Combo), ValidColor(c.ok ? 0 : 1)) << c.text;
  }
}

TEST_F(UtilsTest, MarkValidColoursTextControlsInside) {
  MarkValid(Panel, false);
  for (QWidget* w : std::initializer_list<QWidget*>{Combo, Edit, Memo}) EXPECT_EQ(BaseOf(*w), ValidColor(1));
  EXPECT_NE(BaseOf(*Track), ValidColor(1));
  MarkValid(Panel, true);
  EXPECT_EQ(BaseOf(*Memo), ValidColor(0));
}

TEST_F(UtilsTest, InvalidNumberRaisesAndTakesTheFocus) {
  Form.show();
  Form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  // Keys sent to Edit do not move the focus, so with Combo focused first, Edit can only gain it
  // from the failing GetReal.
  Combo->setFocus();
  QTest::keyClicks(Edit, "12 abc");
  EXPECT_EQ(ErrorOf([&] { GetReal(Edit, 0, 10); }), "'12 abc' is not a valid float");
  EXPECT_TRUE(Edit->hasFocus());
  SetVal(Edit, u"2k");
  EXPECT_DOUBLE_EQ(GetReal(Edit, 0, 10), 10);  // clamped
}

TEST_F(UtilsTest, UnsupportedControls) {
  QPushButton button;
  EXPECT_EQ(ErrorOf([&] { SetVal(&button, u"x"); }), "SetVal (wide): unsupported class (QPushButton)");
  // The expected text names the wide overload although a number is passed.
  EXPECT_EQ(ErrorOf([&] { SetVal(&button, 0.5); }), "SetVal (wide): unsupported class (QPushButton)");
  EXPECT_EQ(ErrorOf([&] { SetInd(Edit, 1); }), "SetInd (si64): unsupported class (QLineEdit)");
  EXPECT_EQ(ErrorOf([&] { GetWide(Track); }), "GetWide: unsupported class (QSlider)");
  EXPECT_EQ(ErrorOf([&] { GetAnsi(&button); }), "GetAnsi: unsupported class (QPushButton)");
}

}  // namespace
}  // namespace zy
