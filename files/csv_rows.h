// Data rows of a text table: numbers between separators, read in one go when they are plain, as
// nearly every row of an export is, and field by field otherwise, naming the fault of a bad row.
#pragma once

#include <string_view>

#include "files/csv_dialect.h"

namespace zy::csv {

// Takes the line at p, before end, leaving p after it: a plain row parsed into v (true), or the
// line without its end for the full parse (false).
bool TakeLine(const char*& p, const char* end, const TLayout& lay, Real* v, std::string_view& line);
// Parses a data row up to the last channel read into v (lay.first + lay.chans values); raises,
// as owner's routine, with the line number.
void ParseRow(std::string_view line, const TLayout& lay, si64 lineNo, const TObject* owner,
              const char* routine, Real* v);
// Whether the fields of a last line that the file ends inside of are those of a row cut short:
// no more than a row holds, and every one but the last, which may be cut anywhere, a number.
bool IsCutShort(std::string_view line, const TLayout& lay);

}  // namespace zy::csv
