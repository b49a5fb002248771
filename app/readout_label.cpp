#include "app/readout_label.h"

#include <QLabel>

#include "chart/zy_chart.h"

namespace zy {

QLabel* NewReadoutLabel(TZyChart* chart) {
  auto* l = new QLabel(chart);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setContentsMargins(4, 2, 4, 2);
  l->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 200); color: black;"));
  l->hide();
  return l;
}

void ShowReadoutLabel(QLabel* label, TZyChart* chart, const QString& text) {
  label->setText(text);
  label->adjustSize();
  const TRectF cli = chart->PlotRect();
  label->move(int(cli.x0 / chart->Pixs().w) + 4, int(cli.y0 / chart->Pixs().h) + 2 * chart->fontMetrics().height());
  label->setVisible(!text.isEmpty());
}

}  // namespace zy
