// The measured figures of a file as the command line prints them: a table for people, or one line
// of JSON for programs.
#pragma once

#include <string>

#include "app/measure_file.h"

namespace zy {

// One JSON object on one line (no line end): file, rate, from, to, frames and the channels, each
// with its time figures and its "spectrum", null for a figure that does not apply. path: UTF-8.
std::string MeasureJson(const std::string& path, const TFileFigures& f);
// A heading line and a table of figures by channel, each line ended; "—" for a figure that does
// not apply. Numbers do not depend on the locale.
std::string MeasureTable(const std::string& path, const TFileFigures& f);

}  // namespace zy
