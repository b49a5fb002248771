// The text formatting engine: Format / FormatW with the system's own specifier language, and the
// number-to-text routines behind them. The decimal point is always "."; nothing depends on the
// user's locale.
//
// Specifier: "%" ["-"] ["+"] [width] [[sep] "." [prec]] letter, letter one of d x p s f g Q q;
// "%%" is one "%". Arguments are taken strictly in order.
#pragma once

#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

// The largest width or precision a format may ask for, and the largest minimum digit count or
// width of the number routines: enough for any column, and a typing slip like "%999999999d"
// fails at once instead of allocating gigabytes of blanks.
constexpr int MaxFieldWidth = 65536;

std::string Format(std::string_view fmt, TArgs args);
std::u16string FormatW(std::u16string_view fmt, TArgs args);

// v in base 2..36 with digits above 9 as "A".."Z", zero-padded to minDigits digits; plus gives
// "+" for positive values and a blank for zero.
std::string IntToStr(si64 v, int base = 10, int minDigits = 0, bool plus = false);
// General notation with up to digits (2..15, negative = 15) significant digits; exponent form
// ("1.5e+006") outside 1e-3..10^digits unless fixed.
std::string FltToStr(Real x, int digits = 15, bool fixed = false, bool plus = false);
// Fixed notation with decimals (0..15, otherwise 15) digits after the point, right-aligned in
// width characters.
std::string FixToStr(Real x, int decimals, int width = 0, bool plus = false);
// Engineering notation with an SI prefix of groups lo..hi followed by unit; a unit starting with
// a blank puts the blank before the prefix ("12.5 ms").
std::string SIToStr(Real x, int digits, std::string_view unit, bool plus = false, int lo = -4, int hi = 4);
// Upper-case hex of size bytes in groups of group bytes (group <= 0: one group), groups in
// memory order joined by sep, each group from its highest address down.
std::string BinToHex(const void* bytes, int size, int group, std::string_view sep);

// The SI prefix of exponent group g (-8..8): "y" .. "Y"; "." for group 0; "µ" is UTF-8 here.
// Empty outside -8..8.
std::string_view SIPrefix(int group);

}  // namespace zy
