// Text services of the platform: UTF-8/UTF-16 conversion and locale collation.
#pragma once

#include <string>
#include <string_view>

namespace zy::pf {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Compares in the user's locale: -1, 0 or 1. Case is ignored unless caseSens; runs of digits
// compare as numbers when digits is set.
int CollateCompare(std::u16string_view a, std::u16string_view b, bool caseSens, bool digits);

}  // namespace zy::pf
