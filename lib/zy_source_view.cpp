/*
 * Presents chosen channels of a source as real ones by mapping each channel number through FChans
 * and turning complex samples into magnitudes. Requests that touch only real channels are
 * forwarded whole with the mapped numbers. The others run in steps through a per-thread scratch
 * buffer, so memory use doesn't grow with the length of the read. RealChannels skips the view
 * where it would change nothing.
 */
#include "lib/zy_source_view.h"

namespace zy {

namespace {

// Frames a magnitude step reads: small enough to stay in cache.
constexpr si64 StepFrames = 4096;

// The buffer is per thread and only grows. A later call on the same thread hands out the same
// memory and may move it, so a pointer is good only until then.
Cplx* Scratch(std::size_t n) {
  thread_local std::vector<Cplx> buf;
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}

void Magnitudes(const Cplx* x, si64 n, Real* out) {
  for (si64 i = 0; i < n; ++i) out[i] = CplxAbs(x[i]);
}

}  // namespace

TRealView::TRealView(TSourceRef src, std::vector<int> chans) : FSrc(std::move(src)), FChans(std::move(chans)) {}

const Real* TRealView::Direct(int chan) const {
  const int c = FChans[std::size_t(chan)];
  // Magnitudes are computed during a read and lie nowhere in memory, so a complex channel has no
  // pointer to give.
  return FSrc->Complex(c) ? nullptr : FSrc->Direct(c);
}

std::vector<int> TRealView::Under(const std::vector<int>& chans, bool& complex) const {
  std::vector<int> under(chans.size());
  complex = false;
  for (std::size_t i = 0; i < chans.size(); ++i) {
    under[i] = FChans[std::size_t(chans[i])];
    // One complex channel is enough to set the flag for the whole request.
    complex |= FSrc->Complex(under[i]);
  }
  return under;
}

void TRealView::Read(int chan, si64 first, si64 n, Real* out) const {
  CheckRange(chan, first, n);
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

void TRealView::ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const {
  bool complex;
  const std::vector<int> under = Under(chans, complex);
  if (!complex) return FSrc->ReadChans(under, first, n, out);
  // Complex channels land in scratch space, a step at a time, and leave it as magnitudes.
  const std::size_t k = under.size();
  // Each channel has a slot, real ones too, so that slot i simply starts at i * StepFrames.
  Cplx* buf = Scratch(k * StepFrames);
  std::vector<Real*> to(k);
  for (si64 done = 0; done < n;) {
    const si64 m = Min(StepFrames, n - done);
    // Real channels are read straight into their place in out; only complex ones go through their
    // slot.
    for (std::size_t i = 0; i < k; ++i)
      to[i] = FSrc->Complex(under[i]) ? reinterpret_cast<Real*>(buf + i * StepFrames) : out[i] + done;
    FSrc->ReadChans(under, first + done, m, to.data());
    for (std::size_t i = 0; i < k; ++i)
      if (FSrc->Complex(under[i])) Magnitudes(buf + i * StepFrames, m, out[i] + done);
    done += m;
  }
}

bool TRealView::BlockExtremes(const std::vector<int>& chans, si64 first, si64 blocks, si64 len,
                              Span* const* out) const {
  bool complex;
  const std::vector<int> under = Under(chans, complex);
  // A single complex channel makes the whole call return false, with out untouched.
  return !complex && FSrc->BlockExtremes(under, first, blocks, len, out);
}

TSourceRef RealChannels(const TSourceRef& src, std::vector<int> chans) {
  bool whole = int(chans.size()) == src->Chan();
  // Order counts: for two real channels, {0, 1} returns src itself, while {1, 0} needs a view.
  for (std::size_t i = 0; whole && i < chans.size(); ++i) whole = chans[i] == int(i) && !src->Complex(int(i));
  if (whole) return src;
  return std::make_shared<TRealView>(src, std::move(chans));
}

}  // namespace zy
