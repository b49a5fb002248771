// A readout label over the top left of a chart's plot: it lies over the chart rather than beside
// it, so that the chart keeps its size, and lets the mouse through to it. Exports of the chart
// leave it out.
#pragma once

#include <QString>

class QLabel;

namespace zy {

class TZyChart;

QLabel* NewReadoutLabel(TZyChart* chart);
// Shows text in label at its place over chart's plot, below the letters of the lines; hides an
// empty one.
void ShowReadoutLabel(QLabel* label, TZyChart* chart, const QString& text);

}  // namespace zy
