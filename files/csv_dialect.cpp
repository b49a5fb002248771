/*
 * Works out how a text table of samples is laid out from its header lines and first data row.
 * ReadHeader takes the separator from the data row, because the decimal mark, the field count and
 * the splitting of the header all depend on it. It then looks for a sample interval, for names and
 * for units, and settles which columns are channels; without an interval the first column is the
 * time. ScanNumber decides what counts as a number in data fields, interval values and header
 * cells alike, so these steps agree with one another.
 */
#include "files/csv_dialect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy::csv {

// The result is a view into the caller's text and lives only as long as that does. Text of blanks
// alone gives an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An empty line counts as blank too. CR is not a blank here, so a line's CR must be taken off
// first.
bool IsBlankLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsBlank(c); });
}

bool ScanNumber(std::string_view s, bool comma, Real& v) {
  s = Trim(s);
  // Blanks are trimmed again inside the quotes, so a field such as " 1.5 " in quotes still reads
  // as 1.5.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = Trim(s.substr(1, s.size() - 2));
  // std::from_chars accepts no leading plus, so it is dropped here. The check for a minus keeps
  // "+-5" from then passing as −5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  char buf[64];
  // std::from_chars knows only the point, so the text is copied with its commas replaced, and one
  // longer than the buffer fails. "1,5" gives 1.5, while "1.234,5" becomes "1.234.5" and fails
  // below, as grouping marks are not supported.
  if (comma && std::memchr(s.data(), ',', s.size())) {
    if (s.size() > sizeof buf) return false;
    std::replace_copy(s.begin(), s.end(), buf, ',', '.');
    s = std::string_view(buf, s.size());
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be used up, so "12abc" fails although v has been set to 12: v means
  // nothing after a false answer. The finite test turns away "inf" and "nan", which
  // std::from_chars accepts.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// Works on the text, since trailing zeros are lost in the number: "1,250e-3" has three decimals
// and exponent −3, which gives 1e-6. Either decimal mark is taken, without asking for the dialect.
Real LastDigitUnit(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = Trim(s.substr(1, s.size() - 2));
  std::size_t i = s.find_first_not_of("+-");
  if (i == std::string_view::npos) return 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  int decimals = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ','))
    for (++i; i < s.size() && IsDigit(s[i]); ++i) ++decimals;
  int exp10 = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // An exponent that cannot be read or lies beyond ±400 gives 0, the answer for no usable unit.
    // The bound also keeps the cast to int in range.
    si64 x = 0;
    const std::string_view e = s.substr(i + 1);
    if (!TryStrToInt(std::string(e.starts_with('+') ? e.substr(1) : e), x) || !InRange<si64>(x, -400, 400))
      return 0;
    exp10 = int(x);
  }
  return std::pow(10.0, exp10 - decimals);
}

bool IsVolts(std::string_view unit) {
  const std::string u = LowerAscii(unit);
  return u == "v" || u == "volt" || u == "volts";
}

// The comma comes last because it may be a decimal mark: "1,5;2,5" is two fields parted by a
// semicolon.
char SeparatorOf(std::string_view line) {
  if (line.find('\t') != std::string_view::npos) return '\t';
  if (line.find(';') != std::string_view::npos) return ';';
  return ',';
}

// Empty fields are allowed only at the end: "1,2,," has 2 fields, but "1,,2" gives 0, because a
// number follows an empty one. A line of blanks gives 0 as well.
int DataFields(std::string_view line, char sep, bool comma) {
  int fields = 0, empty = 0;
  for (std::size_t from = 0;;) {
    const std::size_t to = std::min(line.find(sep, from), line.size());
    const std::string_view f = line.substr(from, to - from);
    Real v;
    if (IsBlankLine(f))
      ++empty;
    else if (empty || !ScanNumber(f, comma, v))
      return 0;
    else
      ++fields;
    if (to == line.size()) return fields;
    // After a trailing separator this equals the line's length, where substr still gives an empty
    // field, and the next pass ends the loop.
    from = to + 1;
  }
}

namespace {

// The fields of a header line, trimmed and unquoted; a separator inside quotes stays in its field.
TRow SplitHeader(std::string_view line, char sep) {
  TRow out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    // Quotes only switch the state and are dropped wherever they stand, so a doubled quote inside
    // a field vanishes as well.
    if (c == '"')
      quoted = !quoted;
    else if (c == sep && !quoted)
      out.emplace_back(Trim(cur)), cur.clear();
    else
      cur += c;
  }
  // The last cell has no separator after it. Even an empty line therefore gives a row of one empty
  // cell.
  out.emplace_back(Trim(cur));
  return out;
}

bool IsNumber(std::string_view s, bool comma) {
  Real v;
  return ScanNumber(s, comma, v);
}

// Splits "CH1 [V]" or "Time(s)" into name and unit.
void SplitUnit(std::string_view text, std::string& name, std::string& unit) {
  text = Trim(text);
  name = std::string(text);
  unit.clear();
  if (text.empty() || (text.back() != ']' && text.back() != ')')) return;
  const std::size_t open = text.find_last_of(text.back() == ']' ? '[' : '(');
  // A bracket at the very start, as in "(s)", leaves nothing for a name, so the whole text stays
  // the name and the unit is empty.
  if (open == std::string_view::npos || open == 0) return;
  name = std::string(Trim(text.substr(0, open)));
  // The 2 stands for both brackets: "CH1 [V]" has 7 characters and its bracket at 4, which leaves
  // 1 for "V".
  unit = std::string(Trim(text.substr(open + 1, text.size() - open - 2)));
}

// Seconds per unit of a time column or interval; 0 for a unit that is no time.
Real TimeScale(std::string_view unit) {
  // No unit at all counts as seconds, so a caller that needs a unit to be given must test for an
  // empty one itself, as IsTimeName does.
  const std::string u = LowerAscii(unit);
  if (u.empty() || u == "s" || u == "sec" || u == "second" || u == "seconds") return 1;
  if (u == "ms") return 1e-3;
  // The micro sign and the Greek letter mu look alike but are different characters, and both
  // count.
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1e-6;
  if (u == "ns") return 1e-9;
  if (u == "ps") return 1e-12;
  return 0;
}

// A cell of a units row: a unit word, bracketed or not, or nothing.
bool IsUnitWord(std::string_view text) {
  std::string u = LowerAscii(Trim(text));
  if (u.size() >= 2 && (u.front() == '(' || u.front() == '[')) u = u.substr(1, u.size() - 2);
  static const char* const words[] = {
      "",     "v",      "volt",     "volts",   "mv",     "uv",      "kv",    "a",      "amp",
      "amps", "ampere", "ma",       "ua",      "w",      "mw",      "hz",    "khz",    "mhz",
      "ohm",  "c",      "degc",     "\u00b0c", "k",      "%",       "db",    "dbm",    "pa",
      "kpa",  "bar",    "sequence", "index",   "sample", "samples", "point", "points", "div"};
  return TimeScale(u) > 0 || std::find(std::begin(words), std::end(words), u) != std::end(words);
}

// Either the name or the unit is enough. The test for an empty unit matters: TimeScale gives 1 for
// it, so without the test each column that has no unit would pass as a time.
bool IsTimeName(std::string_view name, std::string_view unit) {
  const std::string n = LowerAscii(name), u = LowerAscii(unit);
  static const char* const names[] = {"t",  "x",   "sequence", "index", "sample", "samples",
                                      "no", "no.", "n",        "#",     "point"};
  return n.starts_with("time") || (!u.empty() && TimeScale(u) > 0) || u == "sequence" || u == "index" ||
         u == "samples" || u == "points" ||
         std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// The key of a sample interval line, without its bracketed unit or colon.
bool IsIntervalKey(std::string_view text) {
  std::string key, unit;
  SplitUnit(text, key, unit);
  key = LowerAscii(key);
  while (!key.empty() && (key.back() == ':' || key.back() == '=' || IsBlank(key.back()))) key.pop_back();
  static const char* const keys[] = {"increment",       "xincrement",        "x increment",
                                     "sample interval", "sampling interval", "dt",
                                     "delta t",         "sample period",     "sampling period"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

bool HasNumber(const TRow& r, std::size_t first, std::size_t count, bool comma) {
  for (std::size_t i = first; i < std::min(r.size(), first + count); ++i)
    if (IsNumber(r[i], comma)) return true;
  return false;
}

// The sample interval in seconds from a header line such as "Increment,2e-06", "dt=1e-6" or
// Rigol's key in the names row with its value below; none when no line gives one.
std::optional<Real> FindInterval(const std::vector<TRow>& head, bool comma, std::string& key,
                                 Real& digitUnit) {
  // Searches row by row, left to right, and the first key with a readable number wins. key and
  // digitUnit are written only then.
  for (std::size_t r = 0; r < head.size(); ++r) {
    for (std::size_t i = 0; i < head[r].size(); ++i) {
      std::string_view cell = head[r][i];
      std::string_view inCell;
      const std::size_t eq = cell.find_first_of("=:");
      // The value part has to be taken first, while cell still spans the whole text. What is left
      // is the key, perhaps with a unit in brackets.
      if (eq != std::string_view::npos) inCell = cell.substr(eq + 1), cell = cell.substr(0, eq);
      if (!IsIntervalKey(cell)) continue;
      std::string name, unit;
      SplitUnit(cell, name, unit);
      const Real scale = TimeScale(unit) > 0 ? TimeScale(unit) : 1;
      Real v = 0;
      // The number is looked for behind the mark in the same cell, then in the cell to the right,
      // then in the one below. The chain stops at the first success, so v belongs to the text
      // chosen. "Increment (ms)" followed by 0.5 gives 5e-4 s and a digit unit of 1e-4 s.
      const std::string_view text =
          ScanNumber(inCell, comma, v)                                     ? inCell
          : i + 1 < head[r].size() && ScanNumber(head[r][i + 1], comma, v) ? head[r][i + 1]
          : r + 1 < head.size() && i < head[r + 1].size() && ScanNumber(head[r + 1][i], comma, v)
              ? head[r + 1][i]
              : std::string_view();
      // A key without a number does not end the search, as a later line may still give the
      // interval.
      if (text.empty()) continue;
      key = name;
      digitUnit = LastDigitUnit(text) * scale;
      return v * scale;
    }
  }
  return std::nullopt;
}

// A key "dt=1e-6" or "Sample Interval:" in one of the row's first `fields` cells.
bool HasIntervalKey(const TRow& r, int fields) {
  for (int i = 0; i < std::min(fields, int(r.size())); ++i)
    if (IsIntervalKey(std::string_view(r[i]).substr(0, r[i].find_first_of("=:")))) return true;
  return false;
}

// A cell such as "dt=1e-6" is not a number as a whole, so keys need the second test, or an
// interval line could pass for names. The length test lets ReadHeader index the row by every data
// field.
bool IsNamesRow(const TRow& r, int fields, bool comma) {
  return int(r.size()) >= fields && !HasNumber(r, 0, fields, comma) && !HasIntervalKey(r, fields);
}

bool IsUnitsRow(const TRow& r, int fields) {
  if (int(r.size()) < fields) return false;
  for (int i = 0; i < fields; ++i)
    if (!IsUnitWord(r[i])) return false;
  return true;
}

}  // namespace

TLayout ReadHeader(const std::vector<std::string>& headLines, std::string_view row, si64 line, si64 offset,
                   int maxChannels, const TObject* owner) {
  TLayout lay;
  lay.sep = SeparatorOf(row);
  // When the comma separates fields it cannot be a decimal mark too, so decimal commas are allowed
  // only with a tab or semicolon.
  lay.comma = lay.sep != ',';
  lay.fields = DataFields(row, lay.sep, lay.comma);
  lay.firstLine = line;
  lay.firstOffset = offset;
  // Only describes the first data row: "1,5;2" is reported with a decimal comma and "1;2" without,
  // yet later rows may use one in both cases.
  const bool decimalComma = lay.comma && row.find(',') != std::string_view::npos;
  lay.dialect = std::string(lay.sep == '\t'  ? "tab"
                            : lay.sep == ';' ? "semicolon"
                                             : "comma") +
                (decimalComma ? ", decimal comma" : "");

  std::vector<TRow> head;
  for (const std::string& h : headLines) head.push_back(SplitHeader(h, lay.sep));
  const std::optional<Real> interval = FindInterval(head, lay.comma, lay.timeSource, lay.intervalUnit);
  const bool implicit = interval.has_value();
  lay.interval = interval.value_or(0);
  if (implicit && !(lay.interval > 0))
    throw NewErrorFmt("sample interval %.6g s is not positive", {lay.interval}, owner, "Create");

  // Names in the last header line, or in the one before a row of units.
  const int n = int(head.size());
  // Tested before the plain names row, because a row like "s,V" holds no number and would pass as
  // names itself.
  const bool unitsRow =
      n >= 2 && IsUnitsRow(head[n - 1], lay.fields) && IsNamesRow(head[n - 2], lay.fields, lay.comma);
  const int namesAt = unitsRow                                                     ? n - 2
                      : (n >= 1 && IsNamesRow(head[n - 1], lay.fields, lay.comma)) ? n - 1
                                                                                   : -1;
  // Sized even when no names row is found, so the tests on column 0 below see empty strings rather
  // than a missing element.
  lay.names.resize(lay.fields);
  lay.units.resize(lay.fields);
  for (int i = 0; i < lay.fields; ++i) {
    if (namesAt >= 0) SplitUnit(head[namesAt][i], lay.names[i], lay.units[i]);
    // The units row wins over a unit that SplitUnit found in the name, even where its cell is
    // empty.
    if (unitsRow) lay.units[i] = head[n - 1][i];
  }

  if (implicit) {
    // A table with an interval line may still carry a time or index column, which is then skipped.
    // If column 0 is not recognised as one, it is read as a channel.
    lay.first = namesAt >= 0 && IsTimeName(lay.names[0], lay.units[0]) ? 1 : 0;
  } else {
    if (lay.fields < 2) throw NewError("one column and no sample interval line", "Create", owner);
    // With no interval the first column is the time whatever its name, and lay.first keeps its
    // default of 1. A unit that is no time, such as a sample count, is taken as one second a unit.
    lay.timeScale = TimeScale(lay.units[0]);
    if (lay.timeScale == 0) lay.timeScale = 1;
    lay.timeSource = lay.names[0].empty() ? "column 1" : lay.names[0];
  }
  // With 5 fields, first 1 and maxChannels 2, columns 1 and 2 are read and the rest left out;
  // Plain() is then false, since not every field is read.
  lay.chans = std::min(lay.fields - lay.first, maxChannels);
  // Reached, for instance, when an interval line is given and the only column is a time.
  if (lay.chans < 1) throw NewError("no channel column beside the time", "Create", owner);
  return lay;
}

}  // namespace zy::csv
