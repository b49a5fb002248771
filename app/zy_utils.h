// Uniform access to the values of the input controls: combo boxes, memos (QPlainTextEdit), edits
// (QLineEdit) and track bars (QSlider). Writing never fires the control's change signal, so a form
// can mirror its state into its controls without recursion; reading a number colours the control
// white when the text was valid and light red when not.
#pragma once

#include <QColor>
#include <string>

#include "lib/zy_lib.h"

class QWidget;

namespace zy {

// 0: valid (white), 1: invalid (light red), anything else light grey.
QColor ValidColor(int state);

// Colours the control and every combo box, memo or edit inside it; other kinds stay as they are.
void MarkValid(QWidget* control, bool valid);

// Combo box: selects the item equal to text, or selects none and shows the text. Memo: its whole
// text. Edit: its text. Marks the control valid.
void SetVal(QWidget* control, const std::u16string& text);
void SetVal(QWidget* control, const std::string& text);
// Track bar: the fraction x of its range (clamped to 0..1, rounded half to even); the colour is
// left alone. Other kinds: x as engineering text with six digits.
void SetVal(QWidget* control, Real x);
// Combo box only: selects item i, -1 none. Marks the control valid.
void SetInd(QWidget* control, si64 i);

// Combo box or edit: its text; memo: its lines joined with "\r\n".
std::u16string GetWide(QWidget* control);
std::string GetAnsi(QWidget* control);
// Combo box only: the index of the item equal to its text, or the text read as an integer.
// Colours the control by the result.
bool GetInd(QWidget* control, si64& i);
// Track bar: the fraction of its range, always valid, colour untouched. Other kinds: the text as a
// number with an optional SI prefix from p to T; colours the control by the result.
bool GetReal(QWidget* control, Real& x);
// As above, clamped to lo..hi; invalid text focuses the control and raises
// "'text' is not a valid float".
Real GetReal(QWidget* control, Real lo, Real hi);

}  // namespace zy
