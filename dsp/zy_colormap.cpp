/*
 * Turns levels into ARGB pixels by looking them up in one of three 256-entry tables. One table is
 * a constant, while the other two are computed through Argb when the program starts. Colorize
 * fetches its table once through ColorMapTable, then maps each level to an index on the given
 * scale. The tables are never written after that, so calls share them without locking.
 */
#include "dsp/zy_colormap.h"

#include <array>
#include <cmath>

namespace zy {

namespace {

using TTable = std::array<ui32, 256>;

// Viridis (van der Walt, Smith and Firing, 2015), its 256 published sRGB entries rounded to 8 bits.
constexpr TTable Viridis = {
    0xFF440154, 0xFF440256, 0xFF450457, 0xFF450559, 0xFF46075A, 0xFF46085C, 0xFF460A5D, 0xFF460B5E,
    0xFF470D60, 0xFF470E61, 0xFF471063, 0xFF471164, 0xFF471365, 0xFF481467, 0xFF481668, 0xFF481769,
    0xFF48186A, 0xFF481A6C, 0xFF481B6D, 0xFF481C6E, 0xFF481D6F, 0xFF481F70, 0xFF482071, 0xFF482173,
    0xFF482374, 0xFF482475, 0xFF482576, 0xFF482677, 0xFF482878, 0xFF482979, 0xFF472A7A, 0xFF472C7A,
    0xFF472D7B, 0xFF472E7C, 0xFF472F7D, 0xFF46307E, 0xFF46327E, 0xFF46337F, 0xFF463480, 0xFF453581,
    0xFF453781, 0xFF453882, 0xFF443983, 0xFF443A83, 0xFF443B84, 0xFF433D84, 0xFF433E85, 0xFF423F85,
    0xFF424086, 0xFF424186, 0xFF414287, 0xFF414487, 0xFF404588, 0xFF404688, 0xFF3F4788, 0xFF3F4889,
    0xFF3E4989, 0xFF3E4A89, 0xFF3E4C8A, 0xFF3D4D8A, 0xFF3D4E8A, 0xFF3C4F8A, 0xFF3C508B, 0xFF3B518B,
    0xFF3B528B, 0xFF3A538B, 0xFF3A548C, 0xFF39558C, 0xFF39568C, 0xFF38588C, 0xFF38598C, 0xFF375A8C,
    0xFF375B8D, 0xFF365C8D, 0xFF365D8D, 0xFF355E8D, 0xFF355F8D, 0xFF34608D, 0xFF34618D, 0xFF33628D,
    0xFF33638D, 0xFF32648E, 0xFF32658E, 0xFF31668E, 0xFF31678E, 0xFF31688E, 0xFF30698E, 0xFF306A8E,
    0xFF2F6B8E, 0xFF2F6C8E, 0xFF2E6D8E, 0xFF2E6E8E, 0xFF2E6F8E, 0xFF2D708E, 0xFF2D718E, 0xFF2C718E,
    0xFF2C728E, 0xFF2C738E, 0xFF2B748E, 0xFF2B758E, 0xFF2A768E, 0xFF2A778E, 0xFF2A788E, 0xFF29798E,
    0xFF297A8E, 0xFF297B8E, 0xFF287C8E, 0xFF287D8E, 0xFF277E8E, 0xFF277F8E, 0xFF27808E, 0xFF26818E,
    0xFF26828E, 0xFF26828E, 0xFF25838E, 0xFF25848E, 0xFF25858E, 0xFF24868E, 0xFF24878E, 0xFF23888E,
    0xFF23898E, 0xFF238A8D, 0xFF228B8D, 0xFF228C8D, 0xFF228D8D, 0xFF218E8D, 0xFF218F8D, 0xFF21908D,
    0xFF21918C, 0xFF20928C, 0xFF20928C, 0xFF20938C, 0xFF1F948C, 0xFF1F958B, 0xFF1F968B, 0xFF1F978B,
    0xFF1F988B, 0xFF1F998A, 0xFF1F9A8A, 0xFF1E9B8A, 0xFF1E9C89, 0xFF1E9D89, 0xFF1F9E89, 0xFF1F9F88,
    0xFF1FA088, 0xFF1FA188, 0xFF1FA187, 0xFF1FA287, 0xFF20A386, 0xFF20A486, 0xFF21A585, 0xFF21A685,
    0xFF22A785, 0xFF22A884, 0xFF23A983, 0xFF24AA83, 0xFF25AB82, 0xFF25AC82, 0xFF26AD81, 0xFF27AD81,
    0xFF28AE80, 0xFF29AF7F, 0xFF2AB07F, 0xFF2CB17E, 0xFF2DB27D, 0xFF2EB37C, 0xFF2FB47C, 0xFF31B57B,
    0xFF32B67A, 0xFF34B679, 0xFF35B779, 0xFF37B878, 0xFF38B977, 0xFF3ABA76, 0xFF3BBB75, 0xFF3DBC74,
    0xFF3FBC73, 0xFF40BD72, 0xFF42BE71, 0xFF44BF70, 0xFF46C06F, 0xFF48C16E, 0xFF4AC16D, 0xFF4CC26C,
    0xFF4EC36B, 0xFF50C46A, 0xFF52C569, 0xFF54C568, 0xFF56C667, 0xFF58C765, 0xFF5AC864, 0xFF5CC863,
    0xFF5EC962, 0xFF60CA60, 0xFF63CB5F, 0xFF65CB5E, 0xFF67CC5C, 0xFF69CD5B, 0xFF6CCD5A, 0xFF6ECE58,
    0xFF70CF57, 0xFF73D056, 0xFF75D054, 0xFF77D153, 0xFF7AD151, 0xFF7CD250, 0xFF7FD34E, 0xFF81D34D,
    0xFF84D44B, 0xFF86D549, 0xFF89D548, 0xFF8BD646, 0xFF8ED645, 0xFF90D743, 0xFF93D741, 0xFF95D840,
    0xFF98D83E, 0xFF9BD93C, 0xFF9DD93B, 0xFFA0DA39, 0xFFA2DA37, 0xFFA5DB36, 0xFFA8DB34, 0xFFAADC32,
    0xFFADDC30, 0xFFB0DD2F, 0xFFB2DD2D, 0xFFB5DE2B, 0xFFB8DE29, 0xFFBADE28, 0xFFBDDF26, 0xFFC0DF25,
    0xFFC2DF23, 0xFFC5E021, 0xFFC8E020, 0xFFCAE11F, 0xFFCDE11D, 0xFFD0E11C, 0xFFD2E21B, 0xFFD5E21A,
    0xFFD8E219, 0xFFDAE319, 0xFFDDE318, 0xFFDFE318, 0xFFE2E418, 0xFFE5E419, 0xFFE7E419, 0xFFEAE51A,
    0xFFECE51B, 0xFFEFE51C, 0xFFF1E51D, 0xFFF4E61E, 0xFFF6E620, 0xFFF8E621, 0xFFFBE723, 0xFFFDE725,
};

// Packs channels given as 0 to 1 into an opaque pixel. The clamp is needed because MakeHot passes
// values below 0 and above 1, which would otherwise spill into the neighbouring bytes. Rounding is
// to nearest, so 0.5 becomes 127.5 and then 128.
ui32 Argb(Real r, Real g, Real b) {
  auto byte = [](Real v) { return static_cast<ui32>(std::lround(Clamp(v, 0.0, 1.0) * 255)); };
  return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

TTable MakeGrey() {
  TTable t{};
  // Scaling by 255 in Argb undoes this division, so entry i has the value i in all three colour
  // bytes.
  for (int i = 0; i < 256; ++i) t[i] = Argb(i / 255.0, i / 255.0, i / 255.0);
  return t;
}

// Black through red, yellow and white: each channel rises in turn over its own stretch.
TTable MakeHot() {
  // As table positions these ends lie near entries 93 and 190: red climbs up to the first, green
  // between the two, and blue from the second to 255.
  constexpr Real redEnd = 0.365079, greenEnd = 0.746032;
  TTable t{};
  for (int i = 0; i < 256; ++i) {
    const Real x = i / 255.0;
    // Each quotient runs from 0 to 1 over its own stretch and relies on the clamp in Argb outside
    // it. For i = 128, x is about 0.502: red is over 1 and becomes 255, green is about 0.359 and
    // becomes 92, blue is negative and becomes 0, which gives 0xFFFF5C00.
    t[i] = Argb(x / redEnd, (x - redEnd) / (greenEnd - redEnd), (x - greenEnd) / (1 - greenEnd));
  }
  return t;
}

// Filled during static initialisation, so an initialiser in another source file that asks for this
// table or Hot may run first and see only zeros. Viridis is constexpr and has no such order to
// respect.
const TTable Grey = MakeGrey();
const TTable Hot = MakeHot();

}  // namespace

// The pointer refers to static storage: the caller does not free it, and it stays good while the
// program runs. A value outside the enum falls to Viridis, as it does in ColorMapName, so table
// and name agree.
const ui32* ColorMapTable(TColorMapKind map) {
  switch (map) {
    case cmGrey: return Grey.data();
    case cmHot: return Hot.data();
    default: return Viridis.data();
  }
}

const char* ColorMapName(TColorMapKind map) {
  switch (map) {
    case cmGrey: return "Grey";
    case cmHot: return "Hot";
    default: return "Viridis";
  }
}

void Colorize(const fl32* levels, si64 n, Real lo, Real hi, TColorMapKind map, ui32* argb) {
  const ui32* table = ColorMapTable(map);
  // An empty or reversed range shows every level at or above hi as the brightest entry.
  const bool flat = !(hi > lo);
  const fl32 base = static_cast<fl32>(lo);
  // Table steps per dB. The flat case gets 0 to keep the division away from a zero range; the loop
  // never uses the scale then.
  const fl32 scale = flat ? 0.0f : static_cast<fl32>(255 / (hi - lo));
  for (si64 i = 0; i < n; ++i) {
    const fl32 v = levels[i];
    // Has to come before the lookups: a NaN fails both comparisons below and would reach the
    // conversion to int, which is undefined for it.
    if (std::isnan(v)) {
      argb[i] = 0;
      continue;
    }
    if (flat) {
      argb[i] = table[v >= hi ? 255 : 0];
      continue;
    }
    // The added half makes the truncation below round to the nearest entry. With lo = -100 and hi
    // = 0 the scale is 2.55, so a level of -60 gives 40 * 2.55 + 0.5 = 102.5 and takes entry 102.
    const fl32 x = (v - base) * scale + 0.5f;
    // Clamped while still floating point, because converting a value beyond the int range is
    // undefined; infinite levels thus end at entry 0 or 255.
    argb[i] = table[x <= 0 ? 0 : x >= 255 ? 255 : static_cast<int>(x)];
  }
}

}  // namespace zy
