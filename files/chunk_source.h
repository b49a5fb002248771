// Channels whose codes lie in the file in pieces: segments of a capture or the raw-data chunks
// of a streamed file, each piece a run of codes a fixed stride apart (interleaved with other
// channels or not), repeated at a fixed step. A channel is its pieces end to end; the codes are
// read in place through one file map, found through the table of pieces.
#pragma once

#include <string>
#include <vector>

#include "files/coded_array.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"

namespace zy {

struct TChunk {
  TCode code;
  si64 offset = 0;  // of the first code in the file
  si64 stride = 1;  // bytes from one code to the next within a run
  si64 frames = 0;  // codes a run
  si64 runs = 1;
  si64 runStep = 0;  // bytes from one run's first code to the next's

  si64 Frames() const { return frames * runs; }
  // Byte offset of code i (within 0 … Frames() − 1).
  si64 At(si64 i) const { return offset + (i / frames) * runStep + (i % frames) * stride; }
  // Bytes from the offset to the end of the last code; -1 when it does not fit in 63 bits.
  si64 Extent() const;
};

struct TChunkChan {
  std::vector<TChunk> chunks;
};

// The channels of the file open on fd (which stays the caller's; name is for messages), every one
// as long as the shortest; raises when the file cannot be mapped or a piece lies beyond its end.
TSourcePtr ChunkSource(const std::u16string& name, int fd, const std::vector<TChunkChan>& chans, Real rate);

}  // namespace zy
