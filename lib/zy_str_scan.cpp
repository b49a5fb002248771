#include "lib/zy_str_scan.h"

#include <cmath>
#include <limits>

#include "lib/zy_str.h"
#include "lib/zy_sys.h"

namespace zy {

namespace {

const TCharSet kDigits = TCharSet::Range('0', '9');
const TCharSet kSigns{'+', '-'};
const TCharSet kExponent{'E', 'e'};
constexpr std::string_view kMicro = "\xC2\xB5";

// x * 10^e with exact powers of ten, so that "1k" is 1000 and "1m" the double nearest 0.001; the
// exponential form would be a few units in the last place off.
Real Scale10(Real x, int e) {
  // A zero stays zero even when the power is beyond the double range.
  if (x == 0 || e == 0) return x;
  return e > 0 ? x * std::pow(10.0, e) : x / std::pow(10.0, -e);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TParser

TParser::TParser(std::string x) : xx(std::move(x)) { Init(); }

bool TParser::Init() {
  xp = 1;
  xq = static_cast<int>(xx.size()) + 1;
  return !xx.empty();
}

char TParser::At(int i) const {
  return i >= 1 && static_cast<std::size_t>(i) <= xx.size() ? xx[i - 1] : '\0';
}

std::string TParser::Rest() const {
  std::string s;
  for (int i = xp; i < xq; ++i) s += At(i);
  return s;
}

bool TParser::Trim(const TCharSet& incl) {
  int p = xp, q = xq;
  while (xp < xq && incl.Has(At(xp))) ++xp;
  while (xq > xp && incl.Has(At(xq - 1))) --xq;
  return xp != p || xq != q;
}

bool TParser::SeekIn(const TCharSet& cs) {
  for (xi = xp; xi < xq; ++xi)
    if (cs.Has(At(xi))) return true;
  return false;
}

bool TParser::SeekEx(const TCharSet& cs) {
  xi = xp;
  while (xi < xq && cs.Has(At(xi))) ++xi;
  return xi > xp;
}

bool TParser::RdChar(const TCharSet& cs) {
  if (xp >= xq || !cs.Has(At(xp))) return false;
  cr = At(xp++);
  return true;
}

bool TParser::RdWord(const TCharSet& cs) {
  SeekEx(cs);
  sr.clear();
  for (int i = xp; i < xi; ++i) sr += At(i);
  if (sr.empty()) return false;
  xp = xi;
  return true;
}

bool TParser::RdSign() {
  bool found = RdChar(kSigns);
  if (!found) cr = 0;
  br = cr == '-';
  return found;
}

bool TParser::RdPrefix(std::string_view prefix) {
  if (xp + static_cast<int>(prefix.size()) > xq) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (At(xp + static_cast<int>(k)) != prefix[k]) return false;
  xp += static_cast<int>(prefix.size());
  return true;
}

bool TParser::RdPref(int pl, int ph) {
  pl = Clamp(pl, -8, 8);
  ph = Clamp(ph, -8, 8);
  if (Done()) return false;
  for (int g = pl; g <= ph; ++g) {
    std::string_view prefix = SIPrefix(g);
    // "u" stands in for the micro sign, which keyboards rarely have.
    if (RdPrefix(prefix) || (prefix == kMicro && RdPrefix("u"))) {
      ir = 3 * g;
      return true;
    }
  }
  if (!RdPrefix(".")) return false;
  ir = 0;
  return true;
}

int TParser::DigitRunEnd() const {
  int i = xp;
  while (i < xq && kDigits.Has(At(i))) ++i;
  return i;
}

bool TParser::RdUint() {
  int end = DigitRunEnd();
  // Ten digits could overflow the integer, so they are not a number here.
  if (end == xp || end - xp > 9) return false;
  int v = 0;
  for (int i = xp; i < end; ++i) v = v * 10 + Digi(i);
  ir = v;
  xp = end;
  return true;
}

bool TParser::RdSint() {
  int start = xp;
  bool negative = RdSign() && br;
  if (!RdUint()) {
    xp = start;
    return false;
  }
  if (negative) ir = -ir;
  return true;
}

bool TParser::RdFltH() {
  if (!SeekEx(kDigits)) return false;
  Real place = 1;
  for (int i = xi - 1; i >= xp; --i) {
    // Zeros add nothing; skipping them keeps a place beyond the double range from making 0 * inf.
    if (int d = Digi(i)) rr += d * place;
    place *= 10;
  }
  xp = xi;
  return true;
}

bool TParser::RdFltL() {
  if (!SeekEx(kDigits)) return false;
  Real place = 0.1;
  for (int i = xp; i < xi; ++i) {
    rr += Digi(i) * place;
    place *= 0.1;
  }
  xp = xi;
  return true;
}

bool TParser::RdFltE() {
  int start = xp;
  if (RdChar(kExponent) && RdSint()) return true;
  xp = start;
  return false;
}

bool TParser::RdReal(bool en, int pl, int ph) {
  int start = xp;
  rr = 0;
  bool negative = RdSign() && br;
  // False when the number ends in a prefix letter, which may then belong to a unit instead.
  bool whole = true;
  if (RdFltH()) {
    if (RdPref(pl, ph))
      whole = RdFltL() || ir == 0;
    else
      ir = 0;
  } else if (!(RdPref(pl, ph) && RdFltL())) {
    xp = start;
    return false;
  }
  if (negative) rr = -rr;

  if (ir == 0) {
    bool exponent = en && RdFltE();
    if (!exponent && (pl != 0 || ph != 0)) {
      int beforeUnit = xp;
      if (xp < xq && BlankSet.Has(At(xp))) ++xp;
      if (RdPref(pl, ph) && ir != 0) {
        whole = false;
      } else {
        xp = beforeUnit;
        ir = 0;
      }
    }
  }
  rr = Scale10(rr, ir);
  br = whole;
  return true;
}

bool TParser::RdUint(const TCharSet& skip) {
  if (!RdUint()) return false;
  RdWord(skip);
  return true;
}

bool TParser::RdSint(const TCharSet& skip) {
  if (!RdSint()) return false;
  RdWord(skip);
  return true;
}

bool TParser::RdReal(const TCharSet& skip, bool en, int pl, int ph) {
  if (!RdReal(en, pl, ph)) return false;
  RdWord(skip);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text to number

namespace {

template <class C>
int DigitValue(C c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Digits are taken from the end backwards, so a sign can only stand at the first non-blank.
template <class C>
bool TryStrToIntOf(std::basic_string_view<C> x, si64& v, int base) {
  if (base < 2 || base > 36) return false;
  std::ptrdiff_t first = 0, last = static_cast<std::ptrdiff_t>(x.size()) - 1;
  while (first <= last && BlankSet.Has(x[first])) ++first;
  while (last >= first && BlankSet.Has(x[last])) --last;
  if (first > last) return false;

  si64 value = 0, place = 1;
  std::ptrdiff_t i = last;
  for (; i >= first; --i) {
    int d = DigitValue(x[i]);
    if (d < 0 || d >= base) break;
    si64 term;
    if (__builtin_mul_overflow(si64(d), place, &term) || __builtin_add_overflow(value, term, &value) ||
        __builtin_mul_overflow(place, si64(base), &place))
      return false;
  }
  bool digits = i < last;
  if (i == first && (x[i] == '+' || x[i] == '-')) {
    if (x[i] == '-') value = -value;
    --i;
  }
  if (i >= first || !digits) return false;
  v = value;
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view x, si64& v, int base) { return TryStrToIntOf(x, v, base); }
bool TryStrToInt(std::u16string_view x, si64& v, int base) { return TryStrToIntOf(x, v, base); }

si64 StrToInt(std::string_view x, int base) {
  si64 v = 0;
  if (TryStrToInt(x, v, base)) return v;
  std::string shown = TrimSet(x, BlankSet);
  if (base == 10) throw NewErrorFmt("\"%s\" is not a valid integer", {shown});
  throw NewErrorFmt("\"%s\" is not a valid base-%d integer", {shown, base});
}

bool TryStrToFlt(std::string_view x, Real& v, int pl, int ph) {
  TParser p{std::string(x)};
  p.Trim(BlankSet);
  if (!(p.RdReal(true, pl, ph) && p.Done())) return false;
  v = p.rr;
  return true;
}

Real StrToFlt(std::string_view x, int pl, int ph) {
  Real v = 0;
  if (!TryStrToFlt(x, v, pl, ph)) throw NewErrorFmt("\"%s\" is not a valid float", {TrimSet(x, BlankSet)});
  return v;
}

// ---------------------------------------------------------------------------------------------
// Text operations

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int PosFrom(std::string_view sub, std::string_view s, int from) {
  if (sub.empty()) return 0;
  std::size_t start = from > 1 ? static_cast<std::size_t>(from) - 1 : 0;
  if (start > s.size()) return 0;
  std::size_t at = s.find(sub, start);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string StrOfChar(int n, char c) { return n > 0 ? std::string(n, c) : std::string(); }
std::u16string StrOfChar(int n, char16_t c) { return n > 0 ? std::u16string(n, c) : std::u16string(); }

std::u16string StrOfStr(int n, std::u16string_view s) {
  std::u16string out;
  if (n <= 0) return out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

namespace {

template <class C>
std::basic_string<C> TrimSetOf(std::basic_string_view<C> s, const TCharSet& set) {
  std::size_t first = 0, last = s.size();
  while (first < last && set.Has(s[first])) ++first;
  while (last > first && set.Has(s[last - 1])) --last;
  return std::basic_string<C>(s.substr(first, last - first));
}

}  // namespace

std::string TrimSet(std::string_view s, const TCharSet& set) { return TrimSetOf(s, set); }
std::u16string TrimSet(std::u16string_view s, const TCharSet& set) { return TrimSetOf(s, set); }

int LenNoTrail(std::u16string_view s) {
  std::size_t n = s.size();
  while (n > 0 && BlankSet.Has(s[n - 1])) --n;
  return static_cast<int>(n);
}

int FirstNonBlank(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!BlankSet.Has(s[i])) return static_cast<int>(i) + 1;
  return std::numeric_limits<si32>::max();
}

void TrimSpan(std::u16string_view s, int& first, int& last) {
  last = LenNoTrail(s);
  first = last == 0 ? static_cast<int>(s.size()) + 1 : FirstNonBlank(s);
  if (last == 0) last = static_cast<int>(s.size());
}

// ---------------------------------------------------------------------------------------------
// Date-time formats

namespace {

constexpr std::string_view kDefaultFmt = "yyyy-mm-dd hh:nn:ss.fff";
constexpr std::string_view kDefaultMonths = "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec";
// Code letters in the order of TTimeFld.
constexpr std::string_view kCodes = "YMDHNSFX";
constexpr int kMaxFields = 9;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void CompileFields(TTimeFmt& tf, std::string_view fmt) {
  std::string u = UpperAscii(std::string(fmt));
  std::size_t i = 0;
  while (i < u.size()) {
    if (tf.num == kMaxFields) throw NewErrorFmt("too many fields in \"%s\"", {fmt}, nullptr, "TimeFmt");
    std::size_t kind = kCodes.find(u[i]);
    if (kind == std::string_view::npos)
      throw NewErrorFmt("unknown code \"%s\" in \"%s\"", {u.substr(i, 1), fmt}, nullptr, "TimeFmt");
    std::size_t run = i;
    while (run < u.size() && u[run] == u[i]) ++run;
    std::size_t end = run;
    while (end < u.size() && !IsAsciiLetter(u[end])) ++end;
    TTimeFmt::TField& f = tf.fmt[tf.num++];
    f.kind = static_cast<TTimeFld>(kind);
    f.width = static_cast<int>(run - i);
    f.text = u.substr(run, end - run);
    i = end;
  }
}

void SetMonths(TTimeFmt& tf, std::string_view months) {
  std::size_t start = 0;
  for (int m = 0; m < 12; ++m) {
    std::size_t comma = months.find(',', start);
    if (comma == std::string_view::npos && m < 11)
      throw NewErrorFmt("unable to parse \"%s\"", {months}, nullptr, "TimeFmt");
    tf.mon[m] = TrimSet(months.substr(start, comma - start), BlankSet);
    start = comma + 1;
  }
}

// The fraction of a second with width digits, msec being milliseconds.
std::string FractionText(int msec, int width) {
  // Whole milliseconds followed by zeros: no scaling, so no width can overflow.
  if (width >= 3) return IntToStr(msec, 10, 3) + std::string(width - 3, '0');
  si64 v = static_cast<si64>(std::nearbyint(Scale10(msec, width - 3)));
  // Rounding 999 ms to hundredths must not carry into a third digit (".100").
  si64 top = width == 1 ? 9 : 99;
  return IntToStr(Min(v, top), 10, width);
}

std::string MonthText(const TTimeFmt& tf, int month, int width) {
  // A duration has month 0, which has no name; it prints as the number.
  if (width < 3 || month < 1 || month > 12) return IntToStr(month, 10, width);
  const std::string& name = tf.mon[month - 1];
  return StrOfChar(width - static_cast<int>(name.size()), ' ') + name;
}

std::string FieldText(const TTimeFmt& tf, const TTimeFmt::TField& f, const TDateRec& r) {
  switch (f.kind) {
    case tfY:
      return IntToStr(r.year, 10, f.width);
    case tfM:
      return MonthText(tf, r.month, f.width);
    case tfD:
      return IntToStr(r.day, 10, f.width);
    case tfH:
      return IntToStr(r.hour, 10, f.width);
    case tfN:
      return IntToStr(r.minute, 10, f.width);
    case tfS:
      return IntToStr(r.second, 10, f.width);
    case tfF:
      return FractionText(r.msec, f.width);
    case tfX:
      break;
  }
  return {};
}

constexpr si64 kDaysBefore1899 = 693593;  // 0001-01-01 to 1899-12-30
constexpr si64 kDays400 = 146097, kDays100 = 36524, kDays4 = 1461, kDays1 = 365;
constexpr si64 kMsPerDay = 86400000;

// Year, month and day of a day number counted from 0001-01-01.
void SplitDate(si64 n, TDateRec& r) {
  si64 cycles = n / kDays400;
  n %= kDays400;
  si64 centuries = Min(n / kDays100, si64(3));
  n -= centuries * kDays100;
  si64 quads = n / kDays4;
  n %= kDays4;
  si64 years = Min(n / kDays1, si64(3));
  n -= years * kDays1;
  si64 year = 400 * cycles + 100 * centuries + 4 * quads + years + 1;
  int month = 1;
  while (n >= DaysInMonth(month, static_cast<int>(year))) n -= DaysInMonth(month++, static_cast<int>(year));
  r.year = static_cast<ui16>(year);
  r.month = static_cast<ui16>(month);
  r.day = static_cast<si32>(n + 1);
}

}  // namespace

TTimeFmt TimeFmt(std::string_view fmt, std::string_view months) {
  TTimeFmt tf;
  CompileFields(tf, fmt.empty() ? kDefaultFmt : fmt);
  SetMonths(tf, months.empty() ? kDefaultMonths : months);
  return tf;
}

int DaysInMonth(int m, int y) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return m == 2 && leap ? 29 : days[m - 1];
}

TDateRec TimeSplit(Real x, bool dur) {
  // Also refuses NaN and infinities, whose day has no integer at all.
  if (!(x >= std::numeric_limits<si32>::min() && x < std::numeric_limits<si32>::max() + 1.0))
    throw NewError("date-time value out of range", "TimeSplit");
  si64 d = Floor(x);
  si64 ms = static_cast<si64>(std::nearbyint((x - static_cast<Real>(d)) * kMsPerDay));
  TDateRec r;
  if (dur)
    r.day = static_cast<si32>(d);
  else if (d + kDaysBefore1899 >= 0)
    SplitDate(d + kDaysBefore1899, r);
  r.hour = static_cast<ui16>(ms / 3600000);
  r.minute = static_cast<ui16>(ms / 60000 % 60);
  r.second = static_cast<ui16>(ms / 1000 % 60);
  r.msec = static_cast<ui16>(ms % 1000);
  return r;
}

std::string TimeStr(const TTimeFmt& tf, bool dur, Real x) {
  TDateRec r = TimeSplit(x, dur);
  std::string out;
  for (int i = 0; i < Clamp(tf.num, 0, kMaxFields); ++i) {
    const TTimeFmt::TField& f = tf.fmt[i];
    if (f.kind == tfX) continue;
    out += FieldText(tf, f, r);
    out += f.text;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Text files

namespace {

std::string_view ByteOrderMark(TTextEnc enc) {
  switch (enc) {
    case teUtf16:
      return "\xFF\xFE";
    case teUtf16BE:
      return "\xFE\xFF";
    case teUtf8:
      return "\xEF\xBB\xBF";
    case teAnsi:
      break;
  }
  return {};
}

// The encoding the mark at the start of an existing file names, else enc.
TTextEnc MarkedEncoding(TFile& f, si64 size, TTextEnc enc) {
  unsigned char head[3] = {};
  f.SetPos(0);
  si64 n = f.Load(head, sizeof head);
  if (n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return teUtf8;
  if (n >= 2 && IsEven(size)) {
    if (head[0] == 0xFF && head[1] == 0xFE) return teUtf16;
    if (head[0] == 0xFE && head[1] == 0xFF) return teUtf16BE;
  }
  return enc;
}

std::string EncodeText(std::u16string_view text, TTextEnc enc) {
  if (enc != teUtf16 && enc != teUtf16BE) return WideToAnsi(text);
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    bytes += enc == teUtf16 ? lo : hi;
    bytes += enc == teUtf16 ? hi : lo;
  }
  return bytes;
}

void SaveBytes(TFile& f, std::string_view bytes) {
  if (!bytes.empty()) f.SaveBuf(bytes.data(), static_cast<si64>(bytes.size()));
}

}  // namespace

std::string TextBytes(std::u16string_view text, TTextEnc enc) {
  if (text.empty()) return {};
  return std::string(ByteOrderMark(enc)) + EncodeText(text, enc);
}

void SaveText(std::u16string_view text, const std::u16string& name, bool append, TTextEnc enc) {
  TFile f(name, fmSave);
  si64 size = f.Size();
  bool existing = append && size > 0;
  if (!text.empty()) {
    if (existing) {
      enc = MarkedEncoding(f, size, enc);
      f.SetPos(size);
    } else {
      SaveBytes(f, ByteOrderMark(enc));
    }
    SaveBytes(f, EncodeText(text, enc));
  }
  // An older, longer file must not keep its tail.
  if (!existing) f.SetSize(f.Pos());
}

}  // namespace zy
