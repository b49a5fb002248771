// A whole-file source read as the viewer reads one: the first frames of every channel and the
// block extremes of the real ones.
#pragma once

#include <vector>

#include "files/scope_trace.h"
#include "fuzz/fuzz_input.h"
#include "lib/zy_source.h"

namespace zy::fuzz {

inline void ReadSource(const TSampleSource& src) {
  const si64 n = Min<si64>(src.Frames(), kMaxLoad);
  std::vector<Real> values(std::size_t(2 * n));
  std::vector<int> real;
  for (int c = 0; c < src.Chan(); ++c) {
    src.Read(c, 0, n, values.data());
    if (!src.Complex(c)) real.push_back(c);
  }
  const si64 len = 64, blocks = n / len;
  std::vector<std::vector<Span>> spans(real.size(), std::vector<Span>(std::size_t(blocks)));
  std::vector<Span*> out;
  for (auto& s : spans) out.push_back(s.data());
  src.BlockExtremes(real, 0, blocks, len, out.data());
}

// A scope capture as the viewer reads one: the loaded samples, the details, then the source.
inline void ReadTrace(TScopeTrace& f) {
  f.Load(static_cast<int>(Min<si64>(f.Size(), kMaxLoad)));
  f.Details();
  ReadSource(*f.Source());
}

}  // namespace zy::fuzz
