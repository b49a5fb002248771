#include "files/file_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "files/rate_range.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "lib/zy_sys_thread.h"
#include "platform/os/pf_map.h"

namespace zy {

namespace {

constexpr si64 kBlock = 4 << 20;  // the longest line taken
constexpr si64 kFill = 1 << 17;   // bytes read at a time: few enough to stay in the cache while parsed
constexpr int kMaxHead = 200;     // header lines before the first data row
constexpr std::size_t kMaxHeadBytes = 1 << 20;
constexpr int kProbeRows = 16;           // rows a .txt must start with to count as a table
constexpr std::size_t kShownField = 24;  // characters of a bad field that a message quotes
constexpr si64 kSplitBytes = 1 << 18;    // data that is worth reading on both cores
constexpr si64 kMarkRows = 1024;         // rows between the points where a read may start
constexpr si64 kCrProbe = 1 << 16;       // bytes that tell CR-only line ends
constexpr int kPlainFields = 16;         // fields of a row that the plain path takes at most

// a and b at the same time when `both`, else a alone: a hand-over costs more than a small part.
void InTwo(bool both, const TMethod& a, const TMethod& b) {
  if (both)
    ForkJoin(a, b);
  else
    a();
}

// The reader's buffer: a small file's own size.
std::size_t BufferSize(si64 fileSize) { return std::size_t(Clamp<si64>(fileSize + 1, 1 << 16, kBlock)); }

// A line that does not fit the reader's buffer.
Exception LongLineError(si64 line, si64 fileSize, const TObject* owner, const char* routine = "Create") {
  return NewErrorFmt("line %d is longer than %d bytes", {line, si64(BufferSize(fileSize))}, owner, routine);
}

using Row = std::vector<std::string>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsBlankLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsBlank(c); });
}

// A line without the CR of a CR LF end.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A byte that may start a blank line: any other starts a line that is none.
inline bool MayStartBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Bytes = unsigned char __attribute__((vector_size(16)));
constexpr int kBatch = 256;  // bytes scanned between two looks at the counts

// The newlines among kBatch bytes from q on, and whether one of them starts a line that may be
// blank; reads the byte after them too. Sixteen bytes at a time.
inline int BatchNewlines(const char* q, bool& mayBlank) {
  Bytes count = {}, blank = {};
  for (int i = 0; i < kBatch; i += 16) {
    Bytes v, next;
    std::memcpy(&v, q + i, 16);
    std::memcpy(&next, q + i + 1, 16);
    const Bytes nl = Bytes(v == '\n');
    count -= nl;
    blank |= nl & Bytes((next == ' ') | (next == '\t') | (next == '\r') | (next == '\n'));
  }
  ui64 w[2], b[2];
  std::memcpy(w, &count, 16);
  std::memcpy(b, &blank, 16);
  mayBlank = (b[0] | b[1]) != 0;
  // Each lane holds at most 16: pairs of lanes summed in 16 bits, then the four of them.
  const ui64 x = w[0] + w[1];
  const ui64 pairs = (x & 0x00FF00FF00FF00FF) + ((x >> 8) & 0x00FF00FF00FF00FF);
  return int((pairs * 0x0001000100010001) >> 48);
}

// Takes up to `most` lines from p on, each ending before `e` with its LF, while none may be
// blank; p is left after the last one taken. Answers how many were taken.
si64 PlainLines(const char*& p, const char* e, si64 most) {
  const char* q = p;
  si64 n = 0;
  if (q == e || MayStartBlank(*q)) return 0;
  while (q < e) {
    bool mayBlank = false;
    if (e - q > kBatch) {
      const int c = BatchNewlines(q, mayBlank);
      if (!mayBlank && n + c < most) {
        n += c, q += kBatch;
        continue;
      }
    }
    // Where the run ends is in these bytes: one at a time.
    for (const char* stop = std::min(e, q + kBatch); q < stop; ++q) {
      if (*q != '\n') continue;
      ++n;
      if (n == most || (q + 1 < e && MayStartBlank(q[1]))) {
        p = q + 1;
        return n;
      }
    }
  }
  // e is the end of a line.
  p = q;
  return n;
}

std::string Lower(std::string_view s) { return LowerAscii(std::string(s)); }

// A number as one field holds it, optionally quoted. With `comma` a decimal comma is taken as
// well. Anything else fails, infinities and NaN too.
bool ScanNumber(std::string_view s, bool comma, Real& v) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = Trim(s.substr(1, s.size() - 2));
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  char buf[64];
  if (comma && std::memchr(s.data(), ',', s.size())) {
    if (s.size() > sizeof buf) return false;
    std::replace_copy(s.begin(), s.end(), buf, ',', '.');
    s = std::string_view(buf, s.size());
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

inline bool IsDigit(char c) { return unsigned(c - '0') < 10; }

// The common case of ScanNumber, without a library call: [sign] digits [point digits] [e [sign]
// digits], at most 19 digits, from p on. Clinger's fast path: a mantissa below 2^53 times or over
// an exact power of ten up to 10^22 rounds correctly. Answers the end of the number, or nullptr
// to send the field to ScanNumber. The text must be followed by a byte that no number holds, as
// the reader follows each line by its end or a NUL: the scan looks for that byte rather than
// for the end of the text.
__attribute__((always_inline)) inline const char* FastNumber(const char* p, bool comma, Real& v) {
  static constexpr Real kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // The sign stepped over without a branch: it changes from row to row in a signal around zero.
  const bool neg = *p == '-';
  p += neg | (*p == '+');
  const char* const intFrom = p;
  ui64 m = 0;
  for (; IsDigit(*p); ++p) m = m * 10 + unsigned(*p - '0');
  int digits = int(p - intFrom), exp10 = 0;
  if (*p == '.' || (comma && *p == ',')) {
    const char* const fracFrom = ++p;
    for (; IsDigit(*p); ++p) m = m * 10 + unsigned(*p - '0');
    exp10 = -int(p - fracFrom);
    digits -= exp10;
  }
  // More digits than m holds have wrapped it; the library takes those.
  if (digits == 0 || digits > 19) return nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool eneg = *p == '-';
    p += eneg | (*p == '+');
    const char* const expFrom = p;
    int x = 0;
    for (; IsDigit(*p) && p - expFrom < 4; ++p) x = x * 10 + (*p - '0');
    if (p == expFrom) return nullptr;
    exp10 += eneg ? -x : x;
  }
  if (m > (ui64(1) << 53) || exp10 < -22 || exp10 > 22) return nullptr;
  v = exp10 < 0 ? Real(m) / kPow10[-exp10] : Real(m) * kPow10[exp10];
  v = neg ? -v : v;
  return p;
}

// The fields of a plain row from p on: numbers that FastNumber takes, one separator between them
// and the line's end (LF or CR LF) right after the last, as nearly every row of an export is.
// Answers the byte after the LF, or nullptr to leave the line to the full parse, which also
// names a fault. Reading it so spares finding each line's end before parsing it.
inline const char* PlainRow(const char* p, int fields, char sep, bool comma, Real* v) {
  for (int f = 0; f < fields; ++f) {
    p = FastNumber(p, comma, v[f]);
    if (!p) return nullptr;
    if (f + 1 < fields) {
      if (*p != sep) return nullptr;
      ++p;
    }
  }
  p += *p == '\r';
  return *p == '\n' ? p + 1 : nullptr;
}

// Tab or semicolon when the line has one, otherwise comma.
char SeparatorOf(std::string_view line) {
  if (line.find('\t') != std::string_view::npos) return '\t';
  if (line.find(';') != std::string_view::npos) return ';';
  return ',';
}

// Fields of a data row (trailing empty ones do not count); 0 when the line is no data row.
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
    from = to + 1;
  }
}

// The fields of a header line, trimmed and unquoted; a separator inside quotes stays in its field.
Row SplitHeader(std::string_view line, char sep) {
  Row out;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == sep && !quoted)
      out.emplace_back(Trim(cur)), cur.clear();
    else
      cur += c;
  }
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
  if (open == std::string_view::npos || open == 0) return;
  name = std::string(Trim(text.substr(0, open)));
  unit = std::string(Trim(text.substr(open + 1, text.size() - open - 2)));
}

// Seconds per unit of a time column or interval; 0 for a unit that is no time.
Real TimeScale(std::string_view unit) {
  const std::string u = Lower(unit);
  if (u.empty() || u == "s" || u == "sec" || u == "second" || u == "seconds") return 1;
  if (u == "ms") return 1e-3;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1e-6;
  if (u == "ns") return 1e-9;
  if (u == "ps") return 1e-12;
  return 0;
}

bool IsVolts(std::string_view unit) {
  const std::string u = Lower(unit);
  return u == "v" || u == "volt" || u == "volts";
}

// A cell of a units row: a unit word, bracketed or not, or nothing.
bool IsUnitWord(std::string_view text) {
  std::string u = Lower(Trim(text));
  if (u.size() >= 2 && (u.front() == '(' || u.front() == '[')) u = u.substr(1, u.size() - 2);
  static const char* const words[] = {
      "",     "v",      "volt",     "volts",   "mv",     "uv",      "kv",    "a",      "amp",
      "amps", "ampere", "ma",       "ua",      "w",      "mw",      "hz",    "khz",    "mhz",
      "ohm",  "c",      "degc",     "\u00b0c", "k",      "%",       "db",    "dbm",    "pa",
      "kpa",  "bar",    "sequence", "index",   "sample", "samples", "point", "points", "div"};
  return TimeScale(u) > 0 || std::find(std::begin(words), std::end(words), u) != std::end(words);
}

bool IsTimeName(std::string_view name, std::string_view unit) {
  const std::string n = Lower(name), u = Lower(unit);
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
  key = Lower(key);
  while (!key.empty() && (key.back() == ':' || key.back() == '=' || IsBlank(key.back()))) key.pop_back();
  static const char* const keys[] = {"increment",       "xincrement",        "x increment",
                                     "sample interval", "sampling interval", "dt",
                                     "delta t",         "sample period",     "sampling period"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

bool HasNumber(const Row& r, std::size_t first, std::size_t count, bool comma) {
  for (std::size_t i = first; i < std::min(r.size(), first + count); ++i)
    if (IsNumber(r[i], comma)) return true;
  return false;
}

// One unit in the last digit that a number's text writes: 1e-9 for "0.000000001", 1e-13 for
// "2.08333333e-05", 1 for "48000"; 0 for a text that is no number.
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
    si64 x = 0;
    const std::string_view e = s.substr(i + 1);
    if (!TryStrToInt(std::string(e.starts_with('+') ? e.substr(1) : e), x) || !InRange<si64>(x, -400, 400)) return 0;
    exp10 = int(x);
  }
  return std::pow(10.0, exp10 - decimals);
}

// The decimal with the fewest significant digits in [lo, hi], nearest to x among them, and their
// count; 0 digits when the range holds none of up to 17.
Real ShortestDecimal(Real x, Real lo, Real hi, int& digits) {
  const int top = int(std::floor(std::log10(hi)));
  for (digits = 1; digits <= 17; ++digits) {
    const int e = top - digits + 1;
    const Real scale = std::pow(10.0, std::abs(e));
    const auto at = [&](Real k) { return e < 0 ? k / scale : k * scale; };
    const Real first = std::ceil(e < 0 ? lo * scale : lo / scale), last = std::floor(e < 0 ? hi * scale : hi / scale);
    if (first > last) continue;
    const Real k = Clamp(std::round(e < 0 ? x * scale : x / scale), first, last);
    if (at(k) >= lo && at(k) <= hi) return at(k);
  }
  digits = 0;
  return x;
}

// The rate of a step known to within ±err: where a decimal with two digits fewer than the step
// carries lies within what the step allows, that decimal, since a rate that a writer rounded to
// its digits is far likelier than one so short by chance (at most 2 % of rates are); else the
// reciprocal as it is.
Real RateOfStep(Real step, Real err) {
  const Real rate = 1 / step;
  if (!(err > 0 && err < step / 2) || !std::isfinite(rate)) return rate;
  const Real lo = 1 / (step + err), hi = 1 / (step - err);
  const Real carried = std::log10(step / err);
  int digits = 0;
  const Real shortest = ShortestDecimal(rate, lo, hi, digits);
  return digits > 0 && digits <= carried - 2 ? shortest : rate;
}

// A channel's extremes and sum of squares, gathered as its rows are parsed rather than in a
// pass of its own over the loaded data. The squares are summed in the wider type: those of
// values beyond 1e154 overflow a double, those below 1e-162 vanish in it.
struct Level {
  Real lo = SpanVoid.min, hi = SpanVoid.max;
  long double sum2 = 0;

  void Add(Real x) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    sum2 += static_cast<long double>(x) * x;
  }
  void Join(const Level& b) {
    lo = std::min(lo, b.lo);
    hi = std::max(hi, b.hi);
    sum2 += b.sum2;
  }
};

}  // namespace

// How the data rows are laid out, from the header and the first data row.
struct TCsvFile::Layout {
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
  Row names, units;        // per data column

  // Whether rows may take the plain path: every field read, and few enough of them.
  bool Plain() const { return first + chans == fields && fields <= kPlainFields; }
};

// Where a run of rows starts: its byte offset, the rows before it and its line number.
struct TCsvFile::Mark {
  si64 offset = 0, row = 0, line = 0;
};

// The rows (lines that are not blank) of a stretch of the file, and marks to split it by.
struct TCsvFile::Tally {
  si64 rows = 0;
  si64 lines = 0;           // the number of the last line read
  si64 longLine = 0;        // the line that was too long to read, where the count ended; 0 when none
  std::vector<Mark> marks;  // the first row's, then one every kMarkRows rows
  // The row of the last line when the file ends inside it, without a line end.
  std::optional<Mark> open;
};

// What the rate needs of the time column, gathered as the rows are read.
struct TCsvFile::Steps {
  bool any = false;
  Real first = 0, last = 0;  // the times of the first and the last row
  Real least = std::numeric_limits<Real>::infinity(), most = -std::numeric_limits<Real>::infinity();

  void Add(Real t) {
    if (any) {
      least = std::min(least, t - last);
      most = std::max(most, t - last);
    } else {
      first = t;
      any = true;
    }
    last = t;
  }
  // b: the rows that follow these.
  void Join(const Steps& b) {
    if (!b.any) return;
    Add(b.first);
    least = std::min(least, b.least);
    most = std::max(most, b.most);
    last = b.last;
  }
};

// The time column, read again only to name the line of a fault in it, and the runs of blank lines
// among the rows.
struct TCsvFile::Columns {
  RSig time;
  // Runs of blank lines among the rows: the rows before the run, and the blank lines up to its end.
  std::vector<std::pair<int, si64>> blanks;

  // Blank lines before row i.
  si64 BlanksBefore(int i) const {
    const auto it =
        std::upper_bound(blanks.begin(), blanks.end(), i, [](int r, const auto& b) { return r < b.first; });
    return it == blanks.begin() ? 0 : std::prev(it)->second;
  }
};

// What a run of rows gathers as it is read.
struct TCsvFile::Run {
  Steps steps;
  std::vector<Level> levels;                 // per channel
  std::vector<std::pair<int, si64>> blanks;  // as Columns keeps them

  explicit Run(int chans) : levels(std::size_t(chans)) {}
  // b: the rows that follow these.
  void Join(const Run& b) {
    steps.Join(b.steps);
    for (std::size_t c = 0; c < levels.size(); ++c) levels[c].Join(b.levels[c]);
    blanks.insert(blanks.end(), b.blanks.begin(), b.blanks.end());
  }
};

// Lines of a file, or of a mapped file, read a piece at a time into a buffer that holds the
// longest line taken; a line is a view into the buffer, valid until the next call. A reader may take the
// lines that start in a byte range of the file only, numbered from a given line on.
class TCsvFile::Reader {
 public:
  // The lines that start in bytes [from, to) of a file, copied out of its map a piece at a time
  // into a buffer of the file's own size when it is small; numbered on from line lineBase + 1.
  // `quiet`: a line too long for the buffer ends the lines instead of raising, and LongLine tells
  // it. `cr`: lines end in CR alone. A copy that fails names the file as changed, by `name` when
  // given.
  Reader(const pf::TFileMap& map, si64 from, si64 to, si64 lineBase, const TObject* owner, const char* routine,
         bool quiet, bool cr, const std::u16string* name = nullptr)
      : FMap(&map),
        FName(name),
        FOwner(owner),
        FRoutine(routine),
        FPos(from),
        FTo(to),
        FLine(lineBase),
        FQuiet(quiet),
        FCr(cr) {
    Allocate();
  }

  // The lines that start in bytes [from, to) of a mapped file of `size` bytes, looked at in place
  // rather than copied: only inside the map's guard, once View has said where the bytes are. A
  // last line without LF is copied, so that a NUL can follow it.
  Reader(si64 size, si64 from, si64 to, si64 lineBase, const TObject* owner, const char* routine, bool quiet)
      : FViewSize(size),
        FOwner(owner),
        FRoutine(routine),
        FPos(from),
        FTo(to),
        FLine(lineBase),
        FQuiet(quiet) {
    Allocate();
  }
  // Where the mapped file's first byte is.
  void View(const char* base) { FView = base; }

  // The next line without its end (LF or CR LF), which stays behind it in the buffer, as a NUL
  // does behind a last line without one; false at the end of the file or range.
  bool Next(std::string_view& line) {
    for (;;) {
      const char* b = FBuf.get() + FBeg;
      const std::size_t avail = FEnd - FBeg;
      if (const void* nl = std::memchr(b, '\n', avail)) {
        const std::size_t len = static_cast<const char*>(nl) - b;
        FBeg += len + 1;
        return Give(b, len, line);
      }
      if (FEof) {
        FBeg = FEnd;
        return avail > 0 && !FLong && Give(b, avail, line);
      }
      Refill();
    }
  }

  // The whole lines the buffer holds, ends included; the last line of the file may lack its LF.
  // The lines count once told with Passed. False at the end of the file or range.
  bool NextLines(std::string_view& lines) {
    if (FView) return NextLinesInPlace(lines);
    for (;;) {
      const char* b = FBuf.get() + FBeg;
      const std::size_t avail = FEnd - FBeg;
      if (const void* nl = avail ? memrchr(b, '\n', avail) : nullptr) {
        const std::size_t len = static_cast<const char*>(nl) - b + 1;
        FBeg += len;
        lines = std::string_view(b, len);
        return true;
      }
      if (FEof) {
        FBeg = FEnd;
        lines = std::string_view(b, avail);
        return avail > 0 && !FLong;
      }
      Refill();
    }
  }
  // Lines of what NextLines gave that the caller has taken.
  void Passed(si64 lines) { FLine += lines; }

  si64 Size() const { return FMap ? FMap->Size() : FViewSize; }
  // Number of the line Next gave last.
  si64 Line() const { return FLine; }
  // Number of the line that did not fit the buffer, in a quiet reader; 0 when none did.
  si64 LongLine() const { return FLong; }
  // Where in the file a line that Next gave starts.
  si64 Offset(std::string_view line) const {
    return FView ? line.data() - FView : FPos - si64(FEnd) + (line.data() - FBuf.get());
  }

 private:
  // Whole lines from FPos on, up to a piece at a time, ending at an LF: as NextLines.
  bool NextLinesInPlace(std::string_view& lines) {
    constexpr si64 kPiece = 1 << 20;
    const si64 left = FTo - FPos;
    const char* const b = FView + FPos;
    const si64 piece = Min(left, kPiece);
    const void* last = piece > 0 ? memrchr(b, '\n', std::size_t(piece)) : nullptr;
    // A line longer than the piece ends within what the buffer would hold, or is too long.
    const si64 reach = Min(left, si64(FSize));
    if (!last && reach > piece) last = std::memchr(b + piece, '\n', std::size_t(reach - piece));
    if (last) {
      const std::size_t len = static_cast<const char*>(last) - b + 1;
      FPos += si64(len);
      lines = std::string_view(b, len);
      return true;
    }
    // What is left is one line without LF, or nothing: read through the buffer from here on.
    FView = nullptr;
    if (left >= si64(FSize)) {
      if (!FQuiet) throw LongLineError(FLine + 1, Size(), FOwner, FRoutine);
      FLong = FLine + 1;
      FEof = true;
      return false;
    }
    std::memcpy(FBuf.get(), b, std::size_t(left));
    FEnd = std::size_t(left);
    FBuf[FEnd] = '\0';
    FPos = FTo;
    FEof = true;
    return NextLines(lines);
  }

  void Allocate() {
    FSize = BufferSize(Size());
    // One more byte for the NUL after the last line.
    FBuf = std::make_unique_for_overwrite<char[]>(FSize + 1);
  }

  bool Give(const char* b, std::size_t len, std::string_view& line) {
    line = WithoutCr(std::string_view(b, len));
    ++FLine;
    return true;
  }

  void Refill() {
    std::memmove(FBuf.get(), FBuf.get() + FBeg, FEnd - FBeg);
    FEnd -= FBeg;
    FBeg = 0;
    if (FEnd == FSize) {
      if (!FQuiet) throw LongLineError(FLine + 1, Size(), FOwner, FRoutine);
      FLong = FLine + 1;
      FEof = true;
      return;
    }
    const si64 want = Min<si64>(Min<si64>(si64(FSize - FEnd), kFill), FTo - FPos);
    const si64 n = want > 0 ? Fill(FBuf.get() + FEnd, want) : 0;
    if (n <= 0) {
      FEof = true;
    } else {
      FEnd += std::size_t(n);
      FPos += n;
    }
    // A line that the file ends without LF ends in a byte that no number holds, as all others.
    FBuf[FEnd] = '\0';
  }

  // Up to `want` bytes from FPos on, each CR an LF in a file of CR-only line ends; a map cut
  // short since the reader began reads as a change.
  si64 Fill(char* to, si64 want) {
    const si64 n = Min(want, FMap->Size() - FPos);
    if (n > 0 && !FMap->Copy(FPos, std::size_t(n), to)) {
      if (FName) throw NewErrorFmt("file changed while open: %s", {*FName}, FOwner, FRoutine);
      throw NewError("the file changed while it was read", FRoutine, FOwner);
    }
    if (FCr && n > 0) std::replace(to, to + n, '\r', '\n');
    return n;
  }

  const pf::TFileMap* FMap = nullptr;
  const char* FView = nullptr;
  si64 FViewSize = 0;
  const std::u16string* FName = nullptr;
  std::size_t FSize = 0;
  std::unique_ptr<char[]> FBuf;
  const TObject* FOwner;
  const char* FRoutine;
  std::size_t FBeg = 0, FEnd = 0;
  si64 FPos, FTo;  // file position after the buffer's bytes; the end of the range
  si64 FLine;
  si64 FLong = 0;
  bool FQuiet;
  bool FCr = false;
  bool FEof = false;
};

namespace {

// The sample interval in seconds from a header line such as "Increment,2e-06", "dt=1e-6" or
// Rigol's key in the names row with its value below; none when no line gives one.
std::optional<Real> FindInterval(const std::vector<Row>& head, bool comma, std::string& key, Real& digitUnit) {
  for (std::size_t r = 0; r < head.size(); ++r) {
    for (std::size_t i = 0; i < head[r].size(); ++i) {
      std::string_view cell = head[r][i];
      std::string_view inCell;
      const std::size_t eq = cell.find_first_of("=:");
      if (eq != std::string_view::npos) inCell = cell.substr(eq + 1), cell = cell.substr(0, eq);
      if (!IsIntervalKey(cell)) continue;
      std::string name, unit;
      SplitUnit(cell, name, unit);
      const Real scale = TimeScale(unit) > 0 ? TimeScale(unit) : 1;
      Real v = 0;
      const std::string_view text = ScanNumber(inCell, comma, v)                                   ? inCell
                                    : i + 1 < head[r].size() && ScanNumber(head[r][i + 1], comma, v) ? head[r][i + 1]
                                    : r + 1 < head.size() && i < head[r + 1].size() && ScanNumber(head[r + 1][i], comma, v)
                                        ? head[r + 1][i]
                                        : std::string_view();
      if (text.empty()) continue;
      key = name;
      digitUnit = LastDigitUnit(text) * scale;
      return v * scale;
    }
  }
  return std::nullopt;
}

// A key "dt=1e-6" or "Sample Interval:" in one of the row's first `fields` cells.
bool HasIntervalKey(const Row& r, int fields) {
  for (int i = 0; i < std::min(fields, int(r.size())); ++i)
    if (IsIntervalKey(std::string_view(r[i]).substr(0, r[i].find_first_of("=:")))) return true;
  return false;
}

bool IsNamesRow(const Row& r, int fields, bool comma) {
  return int(r.size()) >= fields && !HasNumber(r, 0, fields, comma) && !HasIntervalKey(r, fields);
}

bool IsUnitsRow(const Row& r, int fields) {
  if (int(r.size()) < fields) return false;
  for (int i = 0; i < fields; ++i)
    if (!IsUnitWord(r[i])) return false;
  return true;
}

}  // namespace

TCsvFile::TCsvFile(const std::u16string& Name, int maxRows) : TCsvFile(Name, maxRows, true, true) {}

std::shared_ptr<TCsvFile> TCsvFile::ForSource(const std::u16string& Name, int maxRows) {
  return std::shared_ptr<TCsvFile>(new TCsvFile(Name, maxRows, true, false));
}

TCsvFile::~TCsvFile() = default;

namespace {

// The file at name, held open for every read that follows, whatever its path names later.
std::shared_ptr<const pf::TFileMap> HoldFile(const std::u16string& name, const TObject* owner) {
  const TFile file(name, fmLoad);
  auto map = std::make_shared<pf::TFileMap>();
  if (!map->OpenFile(int(file.Handle()))) {
    std::string err = LastErrorText();
    throw NewErrorFmt("cannot open \"%s\" (%s)", {name, err}, owner, "Create");
  }
  return map;
}

// Whether the lines end in CR alone, as the start of the file shows: a CR and no LF there.
bool EndsLinesInCr(const pf::TFileMap& map) {
  std::string head(std::size_t(Min(map.Size(), kCrProbe)), '\0');
  if (!map.Copy(0, head.size(), head.data())) return false;
  return head.find('\n') == std::string::npos && head.find('\r') != std::string::npos;
}

// Whether the fields of a last line that the file ends inside of are those of a row cut short:
// no more than a row holds, and every one but the last, which may be cut anywhere, a number.
bool IsCutShort(std::string_view line, char sep, bool comma, int fields) {
  int n = 0;
  for (std::size_t from = 0;; ++n) {
    const std::size_t to = line.find(sep, from);
    if (to == std::string_view::npos) return n + 1 <= fields;
    Real v;
    if (!ScanNumber(line.substr(from, to - from), comma, v)) return false;
    from = to + 1;
  }
}

}  // namespace

TCsvFile::TCsvFile(const std::u16string& Name, int maxRows, bool countAll, bool keep)
    : FName(Name), FMap(HoldFile(Name, this)) {
  const bool cr = EndsLinesInCr(*FMap);
  const si64 end = FMap->Size();
  Mark start;
  {
    Reader in(*FMap, 0, end, 0, this, "Create", false, cr);
    std::vector<std::string> head;
    std::size_t headBytes = 0;
    std::string_view row;
    for (;;) {
      if (!in.Next(row)) throw NewError(head.empty() ? "empty file" : "no data rows", "Create", this);
      if (IsBlankLine(row)) continue;
      const char sep = SeparatorOf(row);
      if (DataFields(row, sep, sep != ',') > 0) break;
      headBytes += row.size();
      if (head.size() == kMaxHead || headBytes > kMaxHeadBytes)
        throw NewErrorFmt("no data row in the first %d lines", {in.Line()}, this, "Create");
      head.emplace_back(row);
    }
    start = {in.Offset(row), 0, in.Line()};
    Layout lay = Analyse(head, row, start);
    lay.crOnly = cr;
    FLayout = std::make_shared<const Layout>(std::move(lay));
  }
  const Layout& lay = *FLayout;
  Tally tally = CountRows(start, end, countAll ? std::numeric_limits<si64>::max() : maxRows);
  LeaveOutCutRow(lay, tally, end);
  // Where the reading stopped before at a line too long for its buffer: among the loaded rows
  // before the time is checked, among the counted ones after it.
  const bool longAmongLoaded = tally.longLine && tally.rows < maxRows;
  const Run run = ReadRows(lay, start, end, tally, maxRows, keep);
  FMarks = std::make_shared<const std::vector<Mark>>(std::move(tally.marks));
  if (longAmongLoaded) throw LongLineError(tally.longLine, end, this);
  SetRate(lay, run.steps, start, end);
  SetLevels(run);
  if (tally.longLine) throw LongLineError(tally.longLine, end, this);
  FSize = countAll ? tally.rows : FRows;
  FParsed = FRows;
  if (!keep) FRows = 0;
}

void TCsvFile::LeaveOutCutRow(const Layout& lay, Tally& t, si64 end) {
  if (!t.open || t.longLine) return;
  std::string line(std::size_t(end - t.open->offset), '\0');
  if (!FMap->Copy(t.open->offset, line.size(), line.data()))
    throw NewError("the file changed while it was read", "Create", this);
  const std::string_view row = WithoutCr(line);
  try {
    ParseRow(row, lay, t.open->line, this, "Create", [](int, Real) {});
    return;
  } catch (const Exception&) {
    // Another fault than a cut is named where the rows are read, after any before it.
    if (!IsCutShort(row, lay.sep, lay.comma, lay.fields)) return;
  }
  FCutLine = t.open->line;
  --t.rows;
  if (t.marks.size() > 1 && t.marks.back().row == t.rows) t.marks.pop_back();
}

bool TCsvFile::IsTable(const std::u16string& Name) {
  try {
    TCsvFile f(Name, kProbeRows, false, true);
    return f.Rows() >= 2 || f.ImplicitTime();
  } catch (const std::exception&) {
    return false;
  }
}

TCsvFile::Layout TCsvFile::Analyse(const std::vector<std::string>& headLines, std::string_view row,
                                   const Mark& at) {
  Layout lay;
  lay.sep = SeparatorOf(row);
  lay.comma = lay.sep != ',';
  lay.fields = DataFields(row, lay.sep, lay.comma);
  lay.firstLine = at.line;
  lay.firstOffset = at.offset;
  const bool decimalComma = lay.comma && row.find(',') != std::string_view::npos;
  FDialect = std::string(lay.sep == '\t'  ? "tab"
                         : lay.sep == ';' ? "semicolon"
                                          : "comma") +
             (decimalComma ? ", decimal comma" : "");

  std::vector<Row> head;
  for (const std::string& h : headLines) head.push_back(SplitHeader(h, lay.sep));
  const std::optional<Real> interval = FindInterval(head, lay.comma, lay.timeSource, lay.intervalUnit);
  FImplicit = interval.has_value();
  lay.interval = interval.value_or(0);
  if (FImplicit && !(lay.interval > 0))
    throw NewErrorFmt("sample interval %.6g s is not positive", {lay.interval}, this, "Create");

  // Names in the last header line, or in the one before a row of units.
  const int n = int(head.size());
  const bool unitsRow =
      n >= 2 && IsUnitsRow(head[n - 1], lay.fields) && IsNamesRow(head[n - 2], lay.fields, lay.comma);
  const int namesAt = unitsRow                                                     ? n - 2
                      : (n >= 1 && IsNamesRow(head[n - 1], lay.fields, lay.comma)) ? n - 1
                                                                                   : -1;
  lay.names.resize(lay.fields);
  lay.units.resize(lay.fields);
  for (int i = 0; i < lay.fields; ++i) {
    if (namesAt >= 0) SplitUnit(head[namesAt][i], lay.names[i], lay.units[i]);
    if (unitsRow) lay.units[i] = head[n - 1][i];
  }

  if (FImplicit) {
    lay.first = namesAt >= 0 && IsTimeName(lay.names[0], lay.units[0]) ? 1 : 0;
  } else {
    if (lay.fields < 2) throw NewError("one column and no sample interval line", "Create", this);
    lay.timeScale = TimeScale(lay.units[0]);
    if (lay.timeScale == 0) lay.timeScale = 1;
    lay.timeSource = lay.names[0].empty() ? "column 1" : lay.names[0];
  }
  lay.chans = std::min(lay.fields - lay.first, MaxChannels);
  FSkipped = lay.fields - lay.first - lay.chans;
  if (lay.chans < 1) throw NewError("no channel column beside the time", "Create", this);
  FTimeSource = lay.timeSource;
  FChannels.resize(lay.chans);
  for (int c = 0; c < lay.chans; ++c) {
    Channel& ch = FChannels[c];
    ch.name = lay.names[lay.first + c].empty() ? Format("CH%d", {c + 1}) : lay.names[lay.first + c];
    const std::string& unit = lay.units[lay.first + c];
    ch.unit = IsVolts(unit) ? "V" : unit;
  }
  return lay;
}

si64 TCsvFile::LineStartFrom(si64 pos, si64 end) const {
  const char eol = FLayout->crOnly ? '\r' : '\n';
  char buf[1 << 16];
  // A line longer than a block ends the count anyway: no need to find its end.
  for (si64 at = pos - 1; at < end && at < pos + kBlock;) {
    const si64 n = Min<si64>(sizeof buf, end - at);
    if (!FMap->Copy(at, std::size_t(n), buf)) break;
    if (const void* nl = std::memchr(buf, eol, std::size_t(n)))
      return at + (static_cast<const char*>(nl) - buf) + 1;
    at += n;
  }
  return end;
}

void TCsvFile::CountLines(Reader& in, si64 limit, si64 every, Tally& t) {
  for (std::string_view lines; t.rows < limit && in.NextLines(lines);) {
    const char* p = lines.data();
    const char* const end = p + lines.size();
    // Where the lines that end in LF end: all but a last line without one.
    const char* const ended = end[-1] == '\n' ? end : p;
    while (p < end && t.rows < limit) {
      // The rows before the next mark, counted in bulk while no line among them may be blank.
      if (t.rows % every != 0) {
        const si64 n = PlainLines(p, ended, std::min(every - t.rows % every, limit - t.rows));
        t.rows += n;
        in.Passed(n);
        if (n > 0) continue;
      }
      const char* const nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const std::string_view line = WithoutCr(std::string_view(p, (nl ? nl : end) - p));
      p = nl ? nl + 1 : end;
      in.Passed(1);
      if (IsBlankLine(line)) continue;
      const Mark here{in.Offset(line), t.rows, in.Line()};
      if (t.rows % every == 0) t.marks.push_back(here);
      if (!nl) t.open = here;
      ++t.rows;
    }
  }
  t.lines = in.Line();
  t.longLine = in.LongLine();
}

template <class Use>
bool TCsvFile::LookAtLines(const pf::TFileMap& map, si64 from, si64 to, si64 lineBase, const TObject* owner,
                           const char* routine, bool quiet, Use&& use) {
  // Made outside the guard, which a page lost under the mapping leaves without destroying what it
  // made. Inside it, only the results that the caller holds grow.
  Reader in(map.Size(), from, to, lineBase, owner, routine, quiet);
  return map.Look(from, std::size_t(to - from), nullptr, [&](const unsigned char* bytes) {
    in.View(reinterpret_cast<const char*>(bytes) - from);
    use(in);
  });
}

template <class Use>
void TCsvFile::WithLines(si64 from, si64 to, si64 lineBase, bool quiet, Use&& use) const {
  const bool cr = FLayout && FLayout->crOnly;
  if (to > from && FMap->Mapped() && !cr) {
    if (!LookAtLines(*FMap, from, to, lineBase, this, "Create", quiet, use))
      throw NewError("the file changed while it was read", "Create", this);
    return;
  }
  Reader in(*FMap, from, to, lineBase, this, "Create", quiet, cr);
  use(in);
}

TCsvFile::Tally TCsvFile::CountRange(si64 from, si64 to, si64 limit, si64 lineBase) const {
  Tally t;
  WithLines(from, to, lineBase, true, [&](Reader& in) { CountLines(in, limit, kMarkRows, t); });
  return t;
}

TCsvFile::Tally TCsvFile::CountRows(const Mark& start, si64 end, si64 limit) const {
  // The two halves of a large file are counted at the same time; the second from its first line.
  const bool split = limit == std::numeric_limits<si64>::max() && end - start.offset >= kSplitBytes;
  const si64 mid = split ? LineStartFrom(start.offset + (end - start.offset) / 2, end) : end;
  Tally a, b;
  InTwo(
      mid < end, [&] { a = CountRange(start.offset, mid, limit, start.line - 1); },
      [&] { b = CountRange(mid, end, limit, 0); });
  if (a.longLine || mid == end) return a;
  for (Mark& m : b.marks) m.row += a.rows, m.line += a.lines;
  a.marks.insert(a.marks.end(), b.marks.begin(), b.marks.end());
  if (b.open) a.open = Mark{b.open->offset, b.open->row + a.rows, b.open->line + a.lines};
  a.rows += b.rows;
  if (b.longLine) a.longLine = b.longLine + a.lines;
  a.lines += b.lines;
  return a;
}

TCsvFile::Run TCsvFile::ReadRows(const Layout& lay, const Mark& start, si64 end, const Tally& tally,
                                 int maxRows, bool keep) {
  const int rows = int(Min<si64>(tally.rows, maxRows));
  Sink sink;
  if (keep) {
    SigCheck(ui64(rows) * lay.chans * sizeof(Real), "Create", this);
    for (Channel& ch : FChannels) {
      ch.data = RSig::Uninit(rows);
      sink.chans.push_back(ch.data.data());
    }
  }
  // Two runs of about half the rows each, read at the same time, each into its own rows.
  const auto half = std::lower_bound(tally.marks.begin(), tally.marks.end(), rows / 2,
                                     [](const Mark& m, si64 r) { return m.row < r; });
  const bool split = half != tally.marks.end() && half->row > 0 && half->row < rows;
  const Mark second = split ? *half : Mark{end, rows, 0};
  Run a(lay.chans), b(lay.chans);
  InTwo(
      split, [&] { a = ReadRange(lay, sink, start, second.offset, int(second.row)); },
      [&] { b = ReadRange(lay, sink, second, end, rows); });
  a.Join(b);
  FRows = rows;
  return a;
}

inline void TCsvFile::StoreField(const Layout& lay, const Sink& sink, int row, int f, Real v, Run& run) {
  if (f >= lay.first) {
    const int c = f - lay.first;
    if (!sink.chans.empty()) sink.chans[c][row] = v;
    run.levels[c].Add(v);
  } else if (!lay.interval) {
    const Real t = v * lay.timeScale;
    if (!sink.time.empty()) sink.time[row] = t;
    run.steps.Add(t);
  }
}

TCsvFile::Run TCsvFile::ReadRange(const Layout& lay, const Sink& sink, const Mark& from, si64 to,
                                  int toRow) const {
  // Gathered here and handed back at the end: the other half's run, written on every row by the
  // other core, would otherwise share its cache lines.
  Run run(lay.chans);
  WithLines(from.offset, to, from.line - 1, false,
            [&](Reader& in) { ReadLines(in, lay, sink, int(from.row), toRow, run); });
  return run;
}

bool TCsvFile::TakeLine(const char*& p, const char* end, const Layout& lay, Real* v, std::string_view& line) {
  if (lay.Plain())
    if (const char* next = PlainRow(p, lay.fields, lay.sep, lay.comma, v)) {
      p = next;
      return true;
    }
  const char* const nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
  line = WithoutCr(std::string_view(p, (nl ? nl : end) - p));
  p = nl ? nl + 1 : end;
  return false;
}

void TCsvFile::ReadLines(Reader& in, const Layout& lay, const Sink& sink, int row, int toRow,
                         Run& run) const {
  Real v[kPlainFields];
  for (std::string_view lines; row < toRow;) {
    if (!in.NextLines(lines)) throw NewError("the file changed while it was read", "Create", this);
    const char* p = lines.data();
    const char* const end = p + lines.size();
    while (p < end && row < toRow) {
      in.Passed(1);
      std::string_view line;
      if (TakeLine(p, end, lay, v, line)) {
        for (int f = 0; f < lay.fields; ++f) StoreField(lay, sink, row, f, v[f], run);
        ++row;
        continue;
      }
      if (IsBlankLine(line)) {
        const si64 blanksSoFar = in.Line() - lay.firstLine + 1 - row;
        if (!run.blanks.empty() && run.blanks.back().first == row)
          run.blanks.back().second = blanksSoFar;
        else
          run.blanks.emplace_back(row, blanksSoFar);
        continue;
      }
      ReadRow(lay, sink, line, row++, in.Line(), run);
    }
  }
}

template <class Put>
void TCsvFile::ParseRow(std::string_view line, const Layout& lay, si64 lineNo, const TObject* owner,
                        const char* routine, Put&& put) {
  const int used = lay.first + lay.chans;
  const auto bad = [&](const char* fmt, TArgs args) {
    return NewErrorFmt(Format("line %d: ", {lineNo}) + fmt, args, owner, routine);
  };
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int f = 0; f < used; ++f) {
    if (!p) throw bad("%d fields, expected %d", {f, lay.fields});
    Real v;
    const char* to = FastNumber(p, lay.comma, v);
    if (!to || (to != end && *to != lay.sep)) {
      // Blanks, quotes, long mantissas or exponents: the library's scanner on the whole field.
      to = static_cast<const char*>(std::memchr(p, lay.sep, end - p));
      if (!to) to = end;
      if (!ScanNumber(std::string_view(p, to - p), lay.comma, v))
        throw bad("field %d (\"%s\") is not a number",
                  {f + 1, std::string(p, Min<std::size_t>(to - p, kShownField))});
    }
    put(f, v);
    p = to == end ? nullptr : to + 1;
  }
  // What may follow the last field: empty fields.
  const char trailing[] = {' ', '\t', lay.sep, 0};
  if (used == lay.fields && p && line.find_first_not_of(trailing, p - line.data()) != std::string_view::npos)
    throw bad("more than %d fields", {lay.fields});
}

void TCsvFile::ReadRow(const Layout& lay, const Sink& sink, std::string_view line, int row, si64 lineNo,
                       Run& run) const {
  ParseRow(line, lay, lineNo, this, "Create", [&](int f, Real v) { StoreField(lay, sink, row, f, v, run); });
}

void TCsvFile::SetRate(const Layout& lay, const Steps& steps, const Mark& start, si64 end) {
  if (lay.interval > 0) {
    FRate = RateOfStep(lay.interval, lay.intervalUnit / 2);
    if (!RateInRange(FRate))
      throw NewErrorFmt("sample interval %.6g s gives a rate outside %s", {lay.interval, RateRangeText}, this,
                        "Create");
    return;
  }
  if (FRows < 2) throw NewError("one data row and no sample interval line", "Create", this);
  // The mean step and the deviation of the steps from it, as the walk over the column below
  // finds them; a fault is named by that walk, over the column read again.
  const Real mean = (steps.last - steps.first) / Real(FRows - 1);
  FJitter = std::max(steps.most - mean, mean - steps.least) / mean;
  if (!(steps.least > 0) || !(FJitter <= MaxJitter)) {
    Sink sink{RSig::Uninit(std::size_t(FRows)), {}};
    for (Channel& ch : FChannels)
      if (!ch.data.empty()) sink.chans.push_back(ch.data.data());
    Run again = ReadRange(lay, sink, start, end, FRows);
    CheckSteps(lay, Columns{sink.time, std::move(again.blanks)});
    throw NewError("the file changed while it was read", "Create", this);
  }
  // The first and the last time are each known to half a unit of their last digit; a zero, which
  // an exponent's digits do not scale, to those of the other.
  const Real first = TimeUnitOf(0, end), last = TimeUnitOf(FRows - 1, end);
  const Real unit = ((steps.first == 0 ? last : first) + (steps.last == 0 ? first : last)) / 2 * lay.timeScale;
  FRate = RateOfStep(mean, unit / Real(FRows - 1));
  if (!RateInRange(FRate))
    throw NewErrorFmt("time step %.6g s gives a rate outside %s", {mean, RateRangeText}, this, "Create");
}

const TCsvFile::Mark& TCsvFile::MarkBefore(si64 row) const {
  const auto after =
      std::upper_bound(FMarks->begin(), FMarks->end(), row, [](si64 r, const Mark& m) { return r < m.row; });
  return *std::prev(after);
}

std::string TCsvFile::RowLine(si64 row, si64 end) const {
  const Mark& m = MarkBefore(row);
  si64 skip = row - m.row;
  std::string out;
  WithLines(m.offset, end, m.line - 1, true, [&](Reader& in) {
    for (std::string_view lines; skip >= 0 && in.NextLines(lines);) {
      for (const char *p = lines.data(), *e = p + lines.size(); p < e && skip >= 0;) {
        const char* const nl = static_cast<const char*>(std::memchr(p, '\n', e - p));
        const std::string_view line = WithoutCr(std::string_view(p, (nl ? nl : e) - p));
        p = nl ? nl + 1 : e;
        if (!IsBlankLine(line) && skip-- == 0) out = line;
      }
    }
  });
  return out;
}

Real TCsvFile::TimeUnitOf(si64 row, si64 end) const {
  const std::string line = RowLine(row, end);
  return LastDigitUnit(std::string_view(line).substr(0, line.find(FLayout->sep)));
}

void TCsvFile::CheckSteps(const Layout& lay, const Columns& cols) {
  const Real* t = cols.time.data();
  const std::size_t n = cols.time.size();
  const auto lineOf = [&](std::size_t i) { return lay.firstLine + si64(i) + cols.BlanksBefore(int(i)); };
  // Samples are taken as evenly spaced at the mean step; steps that stray from it by more than
  // MaxJitter of a step (gaps, restarts) would put them at wrong times, so they are refused.
  const Real mean = (t[n - 1] - t[0]) / Real(n - 1);
  std::size_t worst = 1;
  Real most = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const Real step = t[i] - t[i - 1];
    if (!(step > 0))
      throw NewErrorFmt("line %d: the time does not increase (%.6g s after %.6g s)",
                        {lineOf(i), t[i], t[i - 1]}, this, "Create");
    const Real dev = std::abs(step - mean);
    if (dev > most) most = dev, worst = i;
  }
  // The most deviant step is the one to name: a single gap makes every other step look short.
  if (!(most / mean <= MaxJitter))
    throw NewErrorFmt("line %d: time step %.6g s is not uniform (mean step %.6g s)",
                      {lineOf(worst), t[worst] - t[worst - 1], mean}, this, "Create");
}

void TCsvFile::SetLevels(const Run& run) {
  for (std::size_t c = 0; c < FChannels.size(); ++c) {
    const Level& l = run.levels[c];
    FChannels[c].span = {l.lo, l.hi};
    FChannels[c].rms = FRows == 0 ? -1 : Real(std::sqrt(l.sum2 / FRows));
  }
}

// ---------------------------------------------------------------------------------------------
// Rows on demand

class TCsvFile::RowSource : public TSampleSource {
 public:
  ZY_CLASS(TCsvSource)

  // rows: the rows the table counted, marks: where runs of them start.
  RowSource(const std::u16string& name, std::shared_ptr<const pf::TFileMap> map, std::shared_ptr<const Layout> lay,
            std::shared_ptr<const std::vector<Mark>> marks, si64 rows, Real rate)
      : FName(name), FMap(std::move(map)), FLay(std::move(lay)), FMarks(std::move(marks)), FRows(rows), FRate(rate) {}

  int Chan() const override { return FLay->chans; }
  si64 Frames() const override { return FRows; }
  Real Rate() const override { return FRate; }
  bool Complex(int) const override { return false; }

  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    const int at = FLay->first + chan;
    Rows(first, n, [&](const Real* v, si64 i) { out[i] = v[at]; });
  }

  // Every channel asked for from one parse of each row.
  void ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const override {
    for (int c : chans) CheckRange(c, first, n);
    Rows(first, n, [&](const Real* v, si64 i) {
      for (std::size_t k = 0; k < chans.size(); ++k) out[k][i] = v[FLay->first + chans[k]];
    });
  }

  // Every channel from one parse of each row.
  void Measure(si64 first, si64 n, TSourceStats& into) const override {
    CheckRange(0, first, n);
    Rows(first, n, [&](const Real* v, si64) {
      for (int c = 0; c < FLay->chans; ++c) {
        TChanStats& s = into.chans[std::size_t(c)];
        const Real x = v[FLay->first + c];
        SpanInc(s.span, x);
        s.sum2 += x * x;
        ++s.count;
      }
    });
  }

 private:
  // Calls use(reader) with the lines from offset `from` on: in place where the file is mapped.
  template <class Use>
  void Lines(si64 from, si64 lineBase, Use&& use) const {
    const si64 size = FMap->Size();
    if (FMap->Mapped() && from < size && !FLay->crOnly) {
      if (!LookAtLines(*FMap, from, size, lineBase, this, "Read", false, use))
        throw NewErrorFmt("file changed while open: %s", {FName}, this, "Read");
      return;
    }
    Reader lines(*FMap, from, size, lineBase, this, "Read", false, FLay->crOnly, &FName);
    use(lines);
  }

  // Parses rows first ... first + n - 1 and hands each row's fields to take with its index from 0.
  template <class Take>
  void Rows(si64 first, si64 n, const Take& take) const {
    if (n == 0) return;
    const auto after =
        std::upper_bound(FMarks->begin(), FMarks->end(), first, [](si64 r, const Mark& m) { return r < m.row; });
    const Mark& m = *std::prev(after);
    Lines(m.offset, m.line - 1, [&](Reader& lines) { WalkRows(lines, first - m.row, n, take); });
  }

  // Hands take the n rows after the first `skip` rows of the lines the reader gives.
  template <class Take>
  void WalkRows(Reader& in, si64 skip, si64 n, const Take& take) const {
    const Layout& lay = *FLay;
    thread_local std::vector<Real> v;
    v.resize(std::size_t(lay.first + lay.chans));
    for (si64 i = 0; i < n;) {
      std::string_view lines;
      if (!in.NextLines(lines)) throw NewErrorFmt("file changed while open: %s", {FName}, this, "Read");
      const char* p = lines.data();
      const char* const end = p + lines.size();
      while (p < end && i < n) {
        in.Passed(1);
        std::string_view line;
        const bool parsed = TakeLine(p, end, lay, v.data(), line);
        if (!parsed && IsBlankLine(line)) continue;
        if (skip > 0) {
          --skip;
          continue;
        }
        if (!parsed)
          ParseRow(line, lay, in.Line(), this, "Read", [&](int f, Real x) { v[std::size_t(f)] = x; });
        take(v.data(), i++);
      }
    }
  }

  std::u16string FName;
  std::shared_ptr<const pf::TFileMap> FMap;
  std::shared_ptr<const Layout> FLay;
  std::shared_ptr<const std::vector<Mark>> FMarks;
  si64 FRows;
  Real FRate;
};

TSourcePtr TCsvFile::Source() const {
  return std::make_unique<RowSource>(FName, FMap, FLayout, FMarks, FSize, FRate);
}

void TCsvFile::SetStats(const TSourceStats& s) {
  for (std::size_t c = 0; c < FChannels.size() && c < s.chans.size(); ++c) {
    const TChanStats& t = s.chans[c];
    Channel& ch = FChannels[c];
    // Squares beyond a double's range: those summed as the rows were parsed, when they were all.
    const bool lost = !std::isfinite(t.sum2) || (t.sum2 == 0 && (t.span.min != 0 || t.span.max != 0));
    ch.span = t.span;
    ch.rms = t.count == 0 ? -1 : !lost ? std::sqrt(t.sum2 / Real(t.count)) : t.count == FParsed ? ch.rms : -1;
  }
}

}  // namespace zy
