#include "app/source_tracks.h"

#include <vector>

namespace zy {

namespace {

// Frames a magnitude step reads: small enough to stay in cache.
constexpr si64 StepFrames = 4096;

Cplx* Scratch() {
  thread_local std::vector<Cplx> buf(StepFrames);
  return buf.data();
}

}  // namespace

void TChanSamples::Read(si64 first, si64 n, Real* out) const {
  if (!FSrc->Complex(FChan)) return FSrc->Read(FChan, first, n, out);
  Cplx* buf = Scratch();
  for (si64 done = 0; done < n;) {
    const si64 k = Min(StepFrames, n - done);
    FSrc->ReadCplx(FChan, first + done, k, buf);
    for (si64 i = 0; i < k; ++i) out[done + i] = CplxAbs(buf[i]);
    done += k;
  }
}

void TChanSegment::Read(si64 first, int n, Cplx* out) const {
  if (FSrc->Complex(FChan)) return FSrc->ReadCplx(FChan, first, n, out);
  // The reals land in the first half of out and spread from the back, so that none is
  // overwritten before it is moved.
  Real* r = reinterpret_cast<Real*>(out);
  FSrc->Read(FChan, first, n, r);
  for (int i = n - 1; i >= 0; --i) out[i] = Cplx{r[i], 0};
}

}  // namespace zy
