// Samples a curve reads on demand instead of holding them: a recording far larger than memory,
// read from its file in the file's own encoding as the view needs it.
#pragma once

#include "lib/zy_lib.h"

namespace zy {

class TSamples {
 public:
  virtual ~TSamples() = default;
  virtual si64 Count() const = 0;
  // Samples first … first + n − 1 (within 0 … Count() − 1) into out. Called from several threads
  // at once; raises Exception when the file can no longer be read.
  virtual void Read(si64 first, si64 n, Real* out) const = 0;
};

// The channels of a recording read together: where a file interleaves them, one walk over its
// frames serves every channel, instead of one walk per channel.
class TChannelSamples {
 public:
  virtual ~TChannelSamples() = default;
  virtual int Channels() const = 0;
  // Samples per channel.
  virtual si64 Count() const = 0;
  // Samples first … first + n − 1 of channel chan into out; as TSamples::Read.
  virtual void Read(int chan, si64 first, si64 n, Real* out) const = 0;
  // The same of every channel, out[c] for channel c. Here: channel by channel.
  virtual void ReadAll(si64 first, si64 n, Real* const* out) const;
  // Extremes of blocks of len samples from first on, of every channel: out[c][b] for samples
  // first + b · len … first + (b + 1) · len − 1, NaN counting as +infinity. Here: from ReadAll.
  virtual void BlockExtremes(si64 first, si64 blocks, si64 len, Span* const* out) const;
};

}  // namespace zy
