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

}  // namespace zy
