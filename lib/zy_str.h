// The text formatting engine: Format / FormatW with the system's own specifier language, and the
// number-to-text routines behind them. The decimal point is always "."; nothing depends on the
// user's locale.
#pragma once

#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

std::string Format(std::string_view fmt, TArgs args);
std::u16string FormatW(std::u16string_view fmt, TArgs args);

std::string IntToStr(si64 v, int base = 10, int minDigits = 0, bool plus = false);
std::string FltToStr(Real x, int digits = 15, bool fixed = false, bool plus = false);
std::string FixToStr(Real x, int decimals, int width = 0, bool plus = false);
std::string SIToStr(Real x, int digits, std::string_view unit, bool plus = false, int lo = -4, int hi = 4);
std::string BinToHex(const void* bytes, int size, int group, std::string_view sep);

// The SI prefix of exponent group g (-8..8): "y" .. "Y"; "." for group 0; "µ" is UTF-8 here.
std::string_view SIPrefix(int group);

}  // namespace zy
