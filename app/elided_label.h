// A one-line label that stretches to its parent's right edge and, when its text is wider than
// that, shows the text cut with an ellipsis and the whole of it as its tooltip. text() stays
// the whole text.
#pragma once

#include <QLabel>

namespace zy {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent);
  // Whether the text is cut at the label's width.
  bool Elided() const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void FitToParent();
};

}  // namespace zy
