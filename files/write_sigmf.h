// Saving samples as a SigMF recording: NAME.sigmf-data in the source's own sample type where
// SigMF names it (else rf32_le or cf32_le) and NAME.sigmf-meta with the rate, the capture's
// frequency and time, a description of where the samples come from and the annotations within
// the range, moved to its start and cut to its end.
#pragma once

#include <string>
#include <vector>

#include "files/sample_writer.h"

namespace zy {

// The ISO 8601 time `seconds` after `iso` (UTC, "Z"), to the nanosecond; "" when iso is no such
// time.
std::string ShiftedDatetime(const std::string& iso, si64 frames, Real rate);

// The marks that overlap frames first … first + n − 1, counted from first and cut to the range;
// a mark of no length counts where its start lies within it.
std::vector<TSigmfMark> MarksInRange(const std::vector<TSigmfMark>& marks, si64 first, si64 n);

void WriteSigmf(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
                const TSampleNotes& notes, const TWriteControl& control);

}  // namespace zy
