// Saving samples as WAV (the source's own PCM or float coding where it has one, else 32-bit
// float; RF64 once the file passes 4 GiB) and as FLAC through libsndfile (integer codings of up
// to 24 bits only: a float source would be quantised).
#pragma once

#include <string>

#include "files/sample_writer.h"

namespace zy {

// The header of a WAV file of `frames` frames of `chans` samples of type t (real, little-endian;
// 8-bit unsigned, else signed or float): RIFF, or RF64 with its ds64 chunk when the file would
// pass 4 GiB. Raises for a rate that the header cannot hold.
std::string WavHeader(const TSampleType& t, int chans, Real rate, si64 frames);

// The coding a WAV file keeps of the source's (every channel's re and im as two channels).
TSampleType WavType(const TSampleCoding& coding, bool pcm24);

void WriteWav(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
              const TSampleNotes& notes, const TWriteControl& control);
void WriteFlac(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
               const TSampleNotes& notes, const TWriteControl& control);

}  // namespace zy
