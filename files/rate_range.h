// The sample rates a reader takes from a header. Beyond them the span of even a few samples, or
// the time of one, is no finite number that the viewer can place, scale and print.
#pragma once

#include "lib/zy_lib.h"

namespace zy {

constexpr Real RateMin = 1e-3;  // Hz
constexpr Real RateMax = 1e15;  // Hz

// The range as messages name it.
constexpr char RateRangeText[] = "1 mHz to 1 PHz";

// False also for NaN.
constexpr bool RateInRange(Real hz) { return hz >= RateMin && hz <= RateMax; }

}  // namespace zy
