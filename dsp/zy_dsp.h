// Array operations around the FFT: windowed segments, real/complex conversions, levels in dB.
#pragma once

#include "dsp/zy_fft.h"
#include "lib/zy_lib.h"

namespace zy {

// r[i] = w[i]*s[i + off]*k where s has a sample, 0 elsewhere; off may lie outside s.
RSig WndSeg(const RSig& s, const RSig& w, int off, Real k);
CSig WndSegC(const CSig& s, const RSig& w, int off, Real k);
// The same written to out (length(w) elements, as complex values or, of real samples, as reals),
// for callers that keep their buffers.
void WndSegTo(const RSig& s, const RSig& w, int off, Real k, Cplx* out);
void WndSegTo(const CSig& s, const RSig& w, int off, Real k, Cplx* out);
void WndSegTo(const RSig& s, const RSig& w, int off, Real k, Real* out);

CSig ToCplx(const RSig& r);
RSig RealPart(const CSig& c);
RSig Magn(const CSig& c);

// Power in dB, never below floor: 10*log10(max(10^(floor/10), |c|^2)).
RSig PowDb(const CSig& c, Real floor);
// The same of the n values at c.
RSig PowDb(const Cplx* c, std::size_t n, Real floor);
// Amplitude in dB in place, never below floor: 20*log10(max(10^(floor/20), |r|)).
void AmpDb(RSig& r, Real floor);
// Powers in dB in place, never below floor, as PowDb gives them of complex values.
void PowerDb(RSig& r, Real floor);
Real dB20(Real floor, Real v);

RSig Fill(int n, Real v);
Real Sum(const RSig& r);
void Scale(RSig& r, Real k);

// Forward transform of c with a throw-away TFFT, laid out as f; span receives the frequency
// range when given.
CSig CFFT(const CSig& c, TFFTForm f, Span* span = nullptr);

}  // namespace zy
