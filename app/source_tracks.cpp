#include "app/source_tracks.h"

#include <vector>

namespace zy {

namespace {

// Frames a magnitude step reads: small enough to stay in cache.
constexpr si64 StepFrames = 4096;

Cplx* Scratch(std::size_t n) {
  thread_local std::vector<Cplx> buf;
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

void Magnitudes(const Cplx* x, si64 n, Real* out) {
  for (si64 i = 0; i < n; ++i) out[i] = CplxAbs(x[i]);
}

}  // namespace

TSourceChannels::TSourceChannels(TSourceRef src, std::vector<int> chans)
    : FSrc(std::move(src)), FChans(std::move(chans)) {
  for (int c : FChans) FComplex |= FSrc->Complex(c);
}

void TSourceChannels::Read(int chan, si64 first, si64 n, Real* out) const {
  const int c = FChans[std::size_t(chan)];
  if (!FSrc->Complex(c)) return FSrc->Read(c, first, n, out);
  Cplx* buf = Scratch(StepFrames);
  for (si64 done = 0; done < n;) {
    const si64 k = Min(StepFrames, n - done);
    FSrc->ReadCplx(c, first + done, k, buf);
    Magnitudes(buf, k, out + done);
    done += k;
  }
}

void TSourceChannels::ReadAll(si64 first, si64 n, Real* const* out) const {
  if (!FComplex) return FSrc->ReadChans(FChans, first, n, out);
  // Complex channels land in scratch space, a step at a time, and leave it as magnitudes.
  const std::size_t chans = FChans.size();
  Cplx* buf = Scratch(chans * StepFrames);
  std::vector<Real*> to(chans);
  for (si64 done = 0; done < n;) {
    const si64 k = Min(StepFrames, n - done);
    for (std::size_t i = 0; i < chans; ++i)
      to[i] = FSrc->Complex(FChans[i]) ? reinterpret_cast<Real*>(buf + i * StepFrames) : out[i] + done;
    FSrc->ReadChans(FChans, first + done, k, to.data());
    for (std::size_t i = 0; i < chans; ++i)
      if (FSrc->Complex(FChans[i])) Magnitudes(buf + i * StepFrames, k, out[i] + done);
    done += k;
  }
}

void TSourceChannels::BlockExtremes(si64 first, si64 blocks, si64 len, Span* const* out) const {
  if (FComplex || !FSrc->BlockExtremes(FChans, first, blocks, len, out))
    TChannelSamples::BlockExtremes(first, blocks, len, out);
}

void TChanSegment::Read(si64 first, int n, Cplx* out) const {
  if (FSrc->Complex(FChan)) return FSrc->ReadCplx(FChan, first, n, out);
  // The reals land in the first half of out and spread from the back, so that none is
  // overwritten before it is moved.
  Real* r = reinterpret_cast<Real*>(out);
  FSrc->Read(FChan, first, n, r);
  for (int i = n - 1; i >= 0; --i) out[i] = Cplx{r[i], 0};
}

void TChanSegment::ReadReal(si64 first, int n, Real* out) const {
  if (FSrc->Complex(FChan)) return TSegSource::ReadReal(first, n, out);
  FSrc->Read(FChan, first, n, out);
}

}  // namespace zy
