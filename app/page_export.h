// "--export": the time, the spectrum or the spectrogram page of a file rendered without a display,
// once its spectrum or its picture has arrived, through the chart's own export (PNG, BMP or SVG by
// the extension).
#pragma once

#include <iosfwd>

#include "app/cmd_line.h"

namespace zy {

// Needs a QApplication (the offscreen platform will do). Answers the exit status.
int ExportPage(const TCmdLine& cmd, std::ostream& err);

}  // namespace zy
