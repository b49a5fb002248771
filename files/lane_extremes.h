// Raw extremes of the samples of a block, in vector lanes: lane l ends with the extremes of samples
// l, l + lanes, …, which with a channel count that divides the lanes are those of one channel. A
// comparison of raw words costs far less than a conversion to a real each. Every instruction set
// gives the same words.
#pragma once

#include "lib/zy_isa.h"
#include "lib/zy_lib.h"

namespace zy {

// Lanes of each kind of word.
constexpr int kLanes16 = 8, kLanes24 = 8, kLanesF32 = 4;

// n 16-bit samples, a multiple of the lanes (at least one lane's worth).
void LaneExtremes16(const ui08* raw, si64 n, si16* lo, si16* hi, TFFTIsa isa = FFTIsa());
// n packed 24-bit samples, a multiple of the lanes: each as the word whose top three bytes it
// fills, which order as the samples do. Nothing past the n samples is read.
void LaneExtremes24(const ui08* raw, si64 n, si32* lo, si32* hi, TFFTIsa isa = FFTIsa());
// n 32-bit floats, a multiple of the lanes; a NaN counts as +infinity. −0 orders below +0, so that
// the lanes do not depend on the order in which the samples are taken.
void LaneExtremesF32(const ui08* raw, si64 n, fl32* lo, fl32* hi, TFFTIsa isa = FFTIsa());

}  // namespace zy
