// Saving samples as a CSV table: a time column in seconds from the source's first frame, then a
// column a real channel (two, re and im, a complex one), under a header row of names and units.
// Every number is written in its shortest form that reads back to the same double.
#pragma once

#include <string>

#include "files/sample_writer.h"

namespace zy {

void WriteCsv(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
              const TSampleNotes& notes, const TWriteControl& control);

}  // namespace zy
