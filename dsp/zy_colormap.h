// Colour maps of the spectrogram: levels to 32-bit ARGB pixels through tables of 256 entries.
#pragma once

#include "lib/zy_lib.h"

namespace zy {

enum TColorMapKind { cmViridis, cmGrey, cmHot };
constexpr int ColorMapCount = cmHot + 1;

// The 256 opaque ARGB entries of a map, darkest first.
const ui32* ColorMapTable(TColorMapKind map);
// Name as shown in the settings: "Viridis", "Grey", "Hot".
const char* ColorMapName(TColorMapKind map);

// argb[i] := the entry of levels[i] on the scale lo … hi dB (clamped at both ends); a NaN level
// gives 0 (transparent), so that missing cells show the background.
void Colorize(const fl32* levels, si64 n, Real lo, Real hi, TColorMapKind map, ui32* argb);

}  // namespace zy
