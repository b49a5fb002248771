#include "app/elided_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace zy {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  parent->installEventFilter(this);
}

bool TElidedLabel::Elided() const { return fontMetrics().horizontalAdvance(text()) > width(); }

bool TElidedLabel::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    if (Elided()) QToolTip::showText(help->globalPos(), text(), this);
    else QToolTip::hideText();
    return true;
  }
  if (e->type() == QEvent::Move || e->type() == QEvent::FontChange) FitToParent();
  return QLabel::event(e);
}

bool TElidedLabel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parent() && e->type() == QEvent::Resize) FitToParent();
  return QLabel::eventFilter(watched, e);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

void TElidedLabel::FitToParent() {
  const int w = qMax(0, parentWidget()->width() - x() - 2);
  resize(w, fontMetrics().height() + 2);
}

}  // namespace zy
