#include "app/zy_utils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string FromQ(const QString& s) { return s.toStdU16String(); }

bool HasText(const QWidget* c) {
  return qobject_cast<const QComboBox*>(c) || qobject_cast<const QLineEdit*>(c) ||
         qobject_cast<const QPlainTextEdit*>(c);
}

Exception Unsupported(const QWidget* c, std::string_view routine) {
  return NewErrorFmt("unsupported class (%s)", {c ? c->metaObject()->className() : "nil"}, nullptr, routine);
}

void Colour(QWidget* c, const QColor& colour) {
  QPalette p = c->palette();
  p.setColor(QPalette::Base, colour);
  c->setPalette(p);
}

}  // namespace

QColor ValidColor(int state) {
  switch (state) {
    case 0:
      return QColor(255, 255, 255);
    case 1:
      return QColor(255, 204, 204);
    default:
      return QColor(204, 204, 204);
  }
}

void MarkValid(QWidget* control, bool valid) {
  if (!control) return;
  const QColor colour = ValidColor(valid ? 0 : 1);
  if (HasText(control)) Colour(control, colour);
  for (QWidget* child : control->findChildren<QWidget*>())
    if (HasText(child)) Colour(child, colour);
}

void SetVal(QWidget* control, const std::u16string& text) {
  const QString t = ToQ(text);
  if (auto cb = qobject_cast<QComboBox*>(control)) {
    QSignalBlocker block(cb);
    const int i = cb->findText(t, Qt::MatchExactly);
    cb->setCurrentIndex(i);
    // A box that cannot be edited has no free text to show: it shows no item then.
    if (i < 0 && cb->isEditable()) cb->setEditText(t);
  } else if (auto me = qobject_cast<QPlainTextEdit*>(control)) {
    QSignalBlocker block(me);
    QString lines = t;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
    me->setPlainText(lines);
  } else if (auto ed = qobject_cast<QLineEdit*>(control)) {
    QSignalBlocker block(ed);
    ed->setText(t);
  } else {
    throw Unsupported(control, "SetVal (wide)");
  }
  MarkValid(control, true);
}

void SetVal(QWidget* control, const std::string& text) { SetVal(control, AnsiToWide(text)); }

void SetVal(QWidget* control, Real x) {
  if (auto tb = qobject_cast<QSlider*>(control)) {
    QSignalBlocker block(tb);
    const Real pos = std::nearbyint(Clamp(x, 0.0, 1.0) * (tb->maximum() - tb->minimum()) + tb->minimum());
    tb->setValue(static_cast<int>(pos));
    return;
  }
  SetVal(control, SIToStr(x, 6, "", false, -4, 4));
}

void SetInd(QWidget* control, si64 i) {
  auto cb = qobject_cast<QComboBox*>(control);
  if (!cb) throw Unsupported(control, "SetInd (si64)");
  {
    QSignalBlocker block(cb);
    cb->setCurrentIndex(InRange<si64>(i, 0, cb->count() - 1) ? static_cast<int>(i) : -1);
  }
  MarkValid(control, true);
}

std::u16string GetWide(QWidget* control) {
  if (auto cb = qobject_cast<QComboBox*>(control)) return FromQ(cb->currentText());
  if (auto ed = qobject_cast<QLineEdit*>(control)) return FromQ(ed->text());
  if (auto me = qobject_cast<QPlainTextEdit*>(control))
    return FromQ(me->toPlainText().replace(QChar(u'\n'), QStringLiteral("\r\n")));
  throw Unsupported(control, "GetWide");
}

std::string GetAnsi(QWidget* control) {
  if (!HasText(control)) throw Unsupported(control, "GetAnsi");
  return WideToAnsi(GetWide(control));
}

bool GetInd(QWidget* control, si64& i) {
  auto cb = qobject_cast<QComboBox*>(control);
  if (!cb) throw Unsupported(control, "GetInd");
  const int found = cb->findText(cb->currentText(), Qt::MatchExactly);
  bool ok = found >= 0;
  if (ok)
    i = found;
  else
    ok = TryStrToInt(GetWide(control), i);
  MarkValid(control, ok);
  return ok;
}

namespace {

// The track bar's fraction; a bar without range stands at 0.
Real TrackFraction(const QSlider* tb) {
  const int range = tb->maximum() - tb->minimum();
  return range ? Real(tb->value() - tb->minimum()) / range : 0;
}

}  // namespace

bool GetReal(QWidget* control, Real& x) {
  if (auto tb = qobject_cast<QSlider*>(control)) {
    x = TrackFraction(tb);
    return true;
  }
  const bool ok = TryStrToFlt(GetAnsi(control), x, -4, 4);
  MarkValid(control, ok);
  return ok;
}

Real GetReal(QWidget* control, Real lo, Real hi) {
  Real x = 0;
  if (!GetReal(control, x)) {
    if (control->isEnabled() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
    throw NewErrorFmt("'%s' is not a valid float", {GetWide(control)});
  }
  return Clamp(x, lo, hi);
}

}  // namespace zy
