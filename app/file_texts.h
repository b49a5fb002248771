// The load limit of the default mode, and the file types' property texts as the info page and
// "--info" show them.
#pragma once

#include <string>

#include "files/record_props.h"
#include "lib/zy_lib.h"

namespace zy {

class TSmuFile;
class TStdFile;
class TWfmFile;
class TWavFile;
class TSndFile;
class TSigmfFile;
class TRawFile;
class TCsvFile;

// At most this many samples (per channel) are loaded from the start of a file.
constexpr int LoadLimit = 8388608;

// Samples to load of a file of size samples.
int LoadCount(si64 size);
// Seconds from the first to the last of n samples at rate frq.
Real TimeSpan(si64 n, Real frq);

// A load that the limit cut: the seconds shown and the seconds the file holds.
struct TLoadCut {
  Real shown = 0, total = 0;
};
// "first 174.8 s of 30 min shown"; long durations in minutes or hours.
std::u16string CutText(const TLoadCut& cut);

std::u16string SmuText(const TSmuFile& f);
std::u16string StdText(const TStdFile& f);
// The other scope captures and arrays: the first lines, then the reader's details a line each.
std::u16string ScopeText(const std::u16string& name, si64 size, Real rate, const TRecordProps& details);
// Reads the file's table, so call it after loading: its statistics cover the loaded samples.
std::u16string WfmText(TWfmFile& f);
std::u16string WavText(const TWavFile& f);
// As WavText, with the container and its encoding in place of the bits.
std::u16string SndText(const TSndFile& f);

// SigMF: the audio layout's first lines, then the sample type, channels, capture frequency,
// the recording's texts and the number of annotations.
std::u16string SigmfText(const TSigmfFile& f);
// Raw I/Q: the first lines and the sample type the extension names.
std::u16string RawText(const TRawFile& f);
// The channels, their units, ranges and RMS, and where the time comes from.
std::u16string CsvText(const TCsvFile& f);
// The channels of a table on an axis: the time chart shows channel 2 on its right axis and the
// others on the left; the clip chart shows all.
enum TCsvAxis { cuLeft, cuRight, cuAll };
// The unit that the channels on axis share; "" when they differ.
std::u16string CsvUnit(const TCsvFile& f, TCsvAxis axis);

}  // namespace zy
