// The dialect of a text table that oscilloscopes and data loggers export: its separator and
// decimal mark, the header's names, units and sample interval, and how its data rows lie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/zy_lib.h"

namespace zy::csv {

// Fields of a row that the plain path takes at most.
constexpr int kPlainFields = 16;

using TRow = std::vector<std::string>;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return unsigned(c - '0') < 10; }
std::string_view Trim(std::string_view s);
bool IsBlankLine(std::string_view s);

// A number as one field holds it, optionally quoted. With `comma` a decimal comma is taken as
// well. Anything else fails, infinities and NaN too.
bool ScanNumber(std::string_view s, bool comma, Real& v);
// One unit in the last digit that a number's text writes: 1e-9 for "0.000000001", 1e-13 for
// "2.08333333e-05", 1 for "48000"; 0 for a text that is no number.
Real LastDigitUnit(std::string_view s);
// Whether a unit is any spelling of volts.
bool IsVolts(std::string_view unit);
// Tab or semicolon when the line has one, otherwise comma.
char SeparatorOf(std::string_view line);
// Fields of a data row (trailing empty ones do not count); 0 when the line is no data row.
int DataFields(std::string_view line, char sep, bool comma);

// How the data rows are laid out, from the header and the first data row.
struct TLayout {
  char sep = ',';
  bool comma = false;      // numbers may take a decimal comma
  int fields = 0;          // fields of a data row
  int first = 1;           // the first channel column
  int chans = 0;           // channel columns read
  Real interval = 0;       // seconds per row when the time is implicit, else 0
  Real intervalUnit = 0;   // seconds of one unit in the interval's last written digit
  bool crOnly = false;     // lines end in CR alone
  Real timeScale = 1;      // seconds per unit of the time column
  si64 firstLine = 0;      // line number of the first data row
  si64 firstOffset = 0;    // where it starts in the file
  std::string timeSource;  // the time column's name or the interval's key
  std::string dialect;     // "comma", "semicolon" or "tab", with ", decimal comma" when numbers use one
  TRow names, units;       // per data column

  // Whether rows may take the plain path: every field read, and few enough of them.
  bool Plain() const { return first + chans == fields && fields <= kPlainFields; }
};

// The layout from the header lines and the first data row, which is line `line` and starts at
// `offset`; at most maxChannels channels are read. Raises, as owner's Create, for a header that
// leaves no channel or no time, or gives an interval that is not positive.
TLayout ReadHeader(const std::vector<std::string>& headLines, std::string_view row, si64 line, si64 offset,
                   int maxChannels, const TObject* owner);

}  // namespace zy::csv
