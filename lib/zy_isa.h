// The vector instruction set that the hand-vectorised loops run on (the FFT's passes, the block
// extremes of the readers): the widest that the processor offers, lowered by the environment
// variable ZY_FFT_ISA (baseline, avx2). Every variant gives the same bits.
#pragma once

namespace zy {

// Narrowest first.
enum TFFTIsa { fiBaseline, fiAvx2, fiAvx512 };
TFFTIsa FFTIsa();
const char* FFTIsaName();
// Caps the variant for the whole process, so that tests can hold each to the same bits.
void FFTLimitIsa(TFFTIsa most);

}  // namespace zy
