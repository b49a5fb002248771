#include "dsp/wfft.h"

#include <algorithm>

#include "dsp/zy_dsp.h"

namespace zy {

namespace {

constexpr Real DbFloor = -200;
// Beyond this window length the FFT length would leave the integer range.
constexpr int MaxWndLen = 858993459;  // 2^30 / 1.25

// The smallest power of two of at least 1.25 window lengths: a fifth of every transform is
// zero padding.
int FFTLength(int wlen) { return 1 << Ceil(Log2(wlen * 1.25)); }

// The windowed segment of src where the window lies over it, zeros elsewhere (rad elements).
void ReadWndSeg(const TSegSource& src, const RSig& wnd, si64 off, int len, int rad, Cplx* out) {
  std::fill(out, out + rad, Cplx{0, 0});
  const si64 a = Clamp<si64>(-off, 0, len);
  const si64 b = Clamp<si64>(src.Count() - off, 0, len);
  if (b <= a) return;
  src.Read(off + a, int(b - a), out + a);
  for (si64 i = a; i < b; ++i) out[i] = CplxScale(out[i], wnd[i]);
}

// Segments of arrays in memory, which hold at most 2^31 samples.
int ArrayOff(si64 off) { return int(Clamp<si64>(off, -(si64(1) << 31) + 1, (si64(1) << 31) - 1)); }

}  // namespace

TWFFT::TWFFT(TSyncPoster* wnd, TOnWFFT upd, TPriority pri)
    : TThread(wnd, nullptr, pri), Done(std::move(upd)) {}

// The run must be over before the fields it uses go.
TWFFT::~TWFFT() { CloseQuietly(); }

void TWFFT::SetInp(const XSet& v) {
  Abort();
  // A run that ended before this call belongs to the input that goes now: its end is served,
  // but its error is not raised as if the new input had failed.
  FStale = true;
  try {
    Wait4();
  } catch (...) {
    FStale = false;
    throw;
  }
  FStale = false;
  Inp = v;
  TLockScope l(Lock());
  Dirty |= dInput;
}

bool TWFFT::SetWnd(TWnd WTyp, Real WPar, int WLen, si64 WOff) {
  if (WLen < 1 || WLen > MaxWndLen) throw NewErrorFmt("len=%d", {WLen}, this, "SetWnd");
  TLockScope l(Lock());
  if (WTyp != FTyp || WPar != FPar || WLen != FLen) Dirty |= dWindow;
  if (WOff != FOff) Dirty |= dOffset;
  FTyp = WTyp;
  FPar = WPar;
  FLen = WLen;
  FOff = WOff;
  FRad = FFTLength(WLen);
  if (!Dirty) return false;
  Start(false);
  return true;
}

int TWFFT::FFTLen() {
  TLockScope l(Lock());
  return FRad;
}

TWFFT::TRun TWFFT::TakeSettings() {
  TLockScope l(Lock());
  if (Dirty & dWindow) {
    WndT.Clear();
    WndS.Clear();
  }
  Dirty = 0;
  return TRun{FTyp, FPar, FLen, FOff, FRad};
}

// Every step ends with a look at the abort flag: a stopped run leaves at once and delivers
// nothing.
void TWFFT::Execute() {
  const TRun run = TakeSettings();
  if (FFT && FFT->size() != run.rad) FFT.reset();
  // The output buffer is kept: fresh memory of this size costs more than the FFT. The input is
  // let go at the end of each run (see Transform).
  if (Seg.Length() != run.rad) Seg = CSig::Uninit(run.rad);
  if (Buf.Length() != run.rad) Buf = CSig::Uninit(run.rad);
  const int n = Inp.Length();
  Spec = RSet(n + 1);
  Freq = SSig(n + 1);
  if (Aborted) return;
  if (!FFT) FFT = std::make_unique<TFFT>(run.rad, false, &Aborted);
  if (Aborted) return;
  if (WndT.empty()) {
    RSig w = Window(run.len, run.typ, true, run.par);
    w.SetLength(run.rad);
    WndT = w;
  }
  if (Aborted) return;
  for (int j = 0; j < n; ++j)
    if (!ChannelSpectrum(Inp[j], run, Spec[j], Freq[j], j == n - 1 && !WndS.empty())) return;
  if (WndS.empty() && !WindowSpectrum()) return;
  Spec[n] = WndS;
  Freq[n] = WndF;
}

bool TWFFT::ChannelSpectrum(const XRec& ch, const TRun& run, RSig& spectrum, Span& freq, bool last) {
  const bool real = ch.src ? !ch.src->Complex() : ch.c.empty();
  if (ch.src)
    ReadWndSeg(*ch.src, WndT, run.off, run.len, run.rad, Seg.data());
  else if (real)
    WndSegTo(ch.r, WndT, ArrayOff(run.off), 1, Seg.data());
  else
    WndSegTo(ch.c, WndT, ArrayOff(run.off), 1, Seg.data());
  if (Aborted) return false;
  return Transform(real ? ffPos : ffAll, spectrum, freq, last);
}

bool TWFFT::WindowSpectrum() {
  std::transform(WndT.begin(), WndT.end(), Seg.begin(), [](Real v) { return Cplx{v, 0}; });
  return Transform(ffAll, WndS, WndF, true);
}

// Power spectrum of Seg laid out as f. The last transform of a run frees Seg before its
// spectrum is taken, so that the two never take memory together.
bool TWFFT::Transform(TFFTForm f, RSig& spectrum, Span& freq, bool last) {
  FFT->exec(Seg.data(), Buf.data());
  if (Aborted) return false;
  if (last) Seg.Clear();
  if (f == ffPos) {
    // The bins from 0 to half the rate, read where they are rather than copied out first.
    freq = TFFT::range(Buf.Length(), f);
    spectrum = PowDb(Buf.data(), std::size_t(Buf.Length() / 2 + 1), DbFloor);
  } else {
    CSig X = Buf;
    freq = TFFT::form(X, f);
    spectrum = PowDb(X, DbFloor);
  }
  return !Aborted;
}

void TWFFT::DoSync(ui32 eventId) {
  TThread::DoSync(eventId);
  if (FStale) return;
  if (!Error().empty()) throw NewError(Error(), "Execute", this);
  if (!Aborted && Done) Done(Spec, Freq);
}

}  // namespace zy
