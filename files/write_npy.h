// Saving samples as a NumPy array file (format 1.0) of frames × channels: the integers of the
// source's coding for real channels that have one, else 64-bit floats, or 128-bit complex numbers
// when some channel is complex.
#pragma once

#include <string>

#include "files/sample_writer.h"

namespace zy {

// The array's element type in NumPy's notation ("<f8", "<c16", "<i2", "|u1", ...).
std::string NpyDescr(const TSampleType& t);

void WriteNpy(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
              const TSampleNotes& notes, const TWriteControl& control);

}  // namespace zy
