// Saving the complex channels of a source as raw I/Q, the type that the extension names (.cf32,
// .cfile, .cs16, .cs8, .cu8), the channels' frames one after the other.
#pragma once

#include <string>

#include "files/sample_writer.h"

namespace zy {

void WriteRaw(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
              const TSampleNotes& notes, const TWriteControl& control);

// Every frame of the checked range in type t to file (whose writes it makes), as raw I/Q and
// SigMF data hold them.
void WriteRawFrames(TFileReplacement& file, const TSampleType& t, const TSampleSource& src,
                    const TSampleRange& range, const TWriteControl& control);

}  // namespace zy
