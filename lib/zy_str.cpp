#include "lib/zy_str.h"

#include <climits>
#include <cmath>
#include <vector>

namespace zy {

namespace {

// ---------------------------------------------------------------------------------------------
// Small text helpers

constexpr char DigitChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string Zeros(int n) { return std::string(n > 0 ? n : 0, '0'); }

// n hex digits of the low bytes of v, most significant first: the image of an integer that
// lies little-endian in memory.
std::string HexOf(ui64 v, int n) {
  std::string s(n, '0');
  for (int i = n - 1; i >= 0; --i, v >>= 4) s[i] = DigitChars[v & 15];
  return s;
}

// Writes the digits of u backwards ending at end; returns the first.
char* WriteDigits(ui64 u, unsigned base, char* end) {
  // Decimal, by far the most common, divides by a constant: several times faster.
  if (base == 10) {
    do {
      *--end = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    return end;
  }
  do {
    *--end = DigitChars[u % base];
    u /= base;
  } while (u != 0);
  return end;
}

std::string_view SignOf(bool negative, bool plus) {
  if (negative) return "-";
  return plus ? "+" : "";
}

// The sign of a zero or a NaN: a blank keeps columns of signed numbers aligned.
std::string_view BlankSign(bool plus) { return plus ? " " : ""; }

// Infinity has no digits; the digit computation would never end.
void CheckFinite(Real x, const char* routine) {
  if (std::isinf(x)) throw NewError("infinite value", routine);
}

long double RoundHalfEven(long double t) {
  long double f = std::floor(t);
  long double r = t - f;
  if (r > 0.5L || (r == 0.5L && std::fmod(f, 2.0L) != 0)) f += 1;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Significant digits: x > 0 ~ 0.digits * 10^e, rounded half-to-even to d digits, no trailing 0.

struct TDigits {
  std::string digits;
  int e = 0;
};

ui64 PowerOf10(int n) {
  ui64 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// 10^n by repeated multiplication: exact in extended precision for n up to 27 (5^27 fits the
// 64-bit mantissa).
long double ExactPow10(int n) {
  long double p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// x * 10^n in extended precision, in steps of at most 10^27 so that each step rounds once:
// a value halfway between two roundings stays halfway and so rounds to even, and even the
// 10^338 of the smallest subnormals stays within a few units of the 64-bit mantissa (a single
// exp(n ln 10) is off by ~1e-16 there: a wrong 15th digit now and then at the ends of the range).
long double ScaleBy10(Real x, int n) {
  constexpr int Step = 27;
  long double t = x;
  for (; n > Step; n -= Step) t *= ExactPow10(Step);
  for (; n < -Step; n += Step) t /= ExactPow10(Step);
  return n >= 0 ? t * ExactPow10(n) : t / ExactPow10(-n);
}

TDigits SignificantDigits(Real x, int d, bool fixed) {
  TDigits r;
  r.e = static_cast<int>(Floor(Log10(x))) + 1;
  if (fixed && r.e > d) d = Min(r.e, 15);
  long double t = ScaleBy10(x, d - r.e);
  // Log10 may be one off either way just beside a power of ten: too high would leave only d - 1
  // digits, too low one too many.
  while (t < ExactPow10(d - 1)) t = ScaleBy10(x, d - --r.e);
  while (RoundHalfEven(t) >= ExactPow10(d)) t = ScaleBy10(x, d - ++r.e);
  ui64 u = static_cast<ui64>(RoundHalfEven(t));
  for (ui64 place = PowerOf10(d - 1); u != 0; place /= 10) {
    r.digits += DigitChars[u / place];
    u %= place;
  }
  return r;
}

std::string PlacePoint(const std::string& digits, int e) {
  int len = static_cast<int>(digits.size());
  if (e <= 0) return "0." + Zeros(-e) + digits;
  if (e < len) return digits.substr(0, e) + "." + digits.substr(e);
  return digits + Zeros(e - len);
}

// The exponent form's suffix for 0.digits * 10^e; the mantissa then has one integer digit.
std::string ExponentSuffix(int e) { return "e" + IntToStr(e - 1, 10, 3, true); }

int DigitBudget(int digits) { return Clamp(digits < 0 ? 15 : digits, 2, 15); }

// ---------------------------------------------------------------------------------------------
// Format: parsing a specifier

struct TSpec {
  bool left = false;
  bool plus = false;
  int width = -1;
  bool hasSep = false;
  char16_t sep = 0;
  int prec = -1;
  char letter = 0;
};

constexpr std::string_view Letters = "dxpsfgQq";

template <class Char>
using Str = std::basic_string<Char>;
template <class Char>
using View = std::basic_string_view<Char>;

template <class Char>
bool IsDigit(Char c) {
  return c >= '0' && c <= '9';
}

template <class Char>
bool IsLetter(Char c) {
  return c > 0 && c < 128 && Letters.find(static_cast<char>(c)) != std::string_view::npos;
}

// Reads a run of 1..9 digits at i into value. A longer run is not read at all; a value above
// MaxFieldWidth is read but refused. Returns false only for the refusal.
template <class Char>
bool ReadNumber(View<Char> f, std::size_t& i, int& value) {
  std::size_t j = i;
  while (j < f.size() && IsDigit(f[j])) ++j;
  if (j == i || j - i > 9) return true;
  value = 0;
  for (; i < j; ++i) value = value * 10 + (f[i] - '0');
  return value <= MaxFieldWidth;
}

// Parses the specifier whose "%" is at i; on return i is where reading stopped (past the letter
// on success).
template <class Char>
bool ParseSpec(View<Char> f, std::size_t& i, TSpec& s) {
  ++i;
  if (i < f.size() && f[i] == '-') s.left = true, ++i;
  if (i < f.size() && f[i] == '+') s.plus = true, ++i;
  if (!ReadNumber(f, i, s.width)) return false;
  if (i + 1 < f.size() && f[i + 1] == '.' && !IsDigit(f[i]) && !IsLetter(f[i])) {
    s.hasSep = true;
    s.sep = static_cast<char16_t>(f[i]);
    i += 2;
    s.prec = 0;
    if (!ReadNumber(f, i, s.prec)) return false;
  } else if (i < f.size() && f[i] == '.') {
    ++i;
    s.prec = 0;
    if (!ReadNumber(f, i, s.prec)) return false;
  }
  if (i >= f.size() || !IsLetter(f[i])) return false;
  s.letter = static_cast<char>(f[i++]);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Format: converting one argument

template <class Char>
Str<Char> FromAnsi(std::string_view s) {
  if constexpr (sizeof(Char) == 1) {
    return Str<Char>(s);
  } else {
    return AnsiToWide(s);
  }
}

template <class Char>
Str<Char> FromWide(std::u16string_view s) {
  if constexpr (sizeof(Char) == 1) {
    return WideToAnsi(s);
  } else {
    return Str<Char>(s);
  }
}

// A character is a code point: UTF-8 continuation bytes and low surrogates belong to the one
// before them, so that cutting and padding never split one.
bool StartsChar(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }
bool StartsChar(char16_t c) { return c < 0xDC00 || c > 0xDFFF; }

template <class Char>
View<Char> FirstChars(View<Char> s, int n) {
  if (n < 0) return s;
  std::size_t i = 0;
  for (int count = 0; i < s.size(); ++i) {
    if (StartsChar(s[i]) && count++ == n) break;
  }
  return s.substr(0, i);
}

template <class Char>
std::size_t CharCount(View<Char> s) {
  std::size_t n = 0;
  for (Char c : s) n += StartsChar(c);
  return n;
}

bool IsInteger(const TVarRec& a) { return a.kind == TArgKind::Int || a.kind == TArgKind::Int64; }
bool IsNumber(const TVarRec& a) { return IsInteger(a) || a.kind == TArgKind::Real; }
si64 IntValue(const TVarRec& a) { return a.kind == TArgKind::Int ? a.i : a.i64; }
Real RealValue(const TVarRec& a) {
  return a.kind == TArgKind::Real ? static_cast<Real>(a.r) : static_cast<Real>(IntValue(a));
}

std::string HexText(const TVarRec& a, const TSpec& s) {
  si64 v = IntValue(a);
  if (v >= 0) return IntToStr(v, 16, s.prec, s.plus);
  int n = a.kind == TArgKind::Int ? 8 : 16;
  return Zeros(s.prec - n) + HexOf(static_cast<ui64>(v), n);
}

std::string PointerText(const TVarRec& a, const TSpec& s) {
  if (s.prec >= 0 && !a.p) return "Nil";
  return HexOf(static_cast<ui32>(reinterpret_cast<std::uintptr_t>(a.p)), 8);
}

// The text of a number letter, or false when the argument does not fit the letter.
bool NumberText(const TSpec& s, const TVarRec& a, std::string& out) {
  switch (s.letter) {
    case 'd':
      if (!IsInteger(a)) return false;
      out = IntToStr(IntValue(a), 10, s.prec, s.plus);
      return true;
    case 'x':
      if (!IsInteger(a)) return false;
      out = HexText(a, s);
      return true;
    case 'p':
      if (a.kind != TArgKind::Pointer) return false;
      out = PointerText(a, s);
      return true;
    case 'f':
      if (!IsNumber(a)) return false;
      out = FixToStr(RealValue(a), s.prec, 0, s.plus);
      return true;
    case 'g':
      if (!IsNumber(a)) return false;
      out = FltToStr(RealValue(a), s.prec, false, s.plus);
      return true;
    default:  // Q, q
      if (!IsNumber(a)) return false;
      out = SIToStr(RealValue(a), s.prec, s.letter == 'Q' ? " " : "", s.plus, -4, 4);
      return true;
  }
}

template <class Char>
bool TextOf(const TSpec& s, const TVarRec& a, Str<Char>& out) {
  switch (a.kind) {
    case TArgKind::AnsiChar:
      out = FromAnsi<Char>(FirstChars(std::string_view(&a.c, 1), s.prec));
      return true;
    case TArgKind::WideChar:
      out = FromWide<Char>(FirstChars(std::u16string_view(&a.wc, 1), s.prec));
      return true;
    case TArgKind::AnsiText:
      out = FromAnsi<Char>(FirstChars(a.ansi, s.prec));
      return true;
    case TArgKind::WideText:
      out = FromWide<Char>(FirstChars(a.wide, s.prec));
      return true;
    default:
      return false;
  }
}

// Inserts sep between the groups of three in the first run of digits.
template <class Char>
void GroupDigits(Str<Char>& text, Char sep) {
  std::ptrdiff_t first = 0, n = static_cast<std::ptrdiff_t>(text.size());
  while (first < n && !IsDigit(text[first])) ++first;
  std::ptrdiff_t end = first;
  while (end < n && IsDigit(text[end])) ++end;
  for (std::ptrdiff_t k = end - 3; k > first; k -= 3) text.insert(text.begin() + k, sep);
}

constexpr std::string_view Grouped = "Qdfgq";

template <class Char>
bool Convert(const TSpec& s, const TVarRec& a, Str<Char>& out) {
  if (s.letter == 's') {
    if (!TextOf(s, a, out)) return false;
  } else {
    std::string number;
    if (!NumberText(s, a, number)) return false;
    out = FromAnsi<Char>(number);
    if (s.hasSep && Grouped.find(s.letter) != std::string_view::npos) {
      GroupDigits(out, static_cast<Char>(s.sep));
    }
  }
  std::size_t len = CharCount(View<Char>(out));
  if (s.width > 0 && static_cast<std::size_t>(s.width) > len) {
    Str<Char> blanks(s.width - len, Char(' '));
    out = s.left ? out + blanks : blanks + out;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Format: the two passes

template <class Char>
constexpr const char* FormatRoutine() {
  return sizeof(Char) == 1 ? "Format" : "FormatW";
}

// Text from the "%" at start through one character past the point where reading stopped.
template <class Char>
Exception InvalidFormat(std::size_t arg, View<Char> f, std::size_t start, std::size_t stop) {
  View<Char> text = f.substr(start, Min(stop + 1, f.size()) - start);
  return NewErrorFmt("invalid or incompatible format %d (%s)", {arg, text}, nullptr,
                     FormatRoutine<Char>());
}

template <class Char>
struct TPiece {
  std::size_t start, end;  // the specifier in the format
  Str<Char> text;
};

// Literal text: each "%" toggles a pending flag and is written only when it turns on, so "%%"
// gives one "%".
template <class Char>
void CopyLiteral(View<Char> f, Str<Char>& out) {
  bool pending = false;
  for (Char c : f) {
    if (c == '%') {
      pending = !pending;
      if (!pending) continue;
    } else {
      pending = false;
    }
    out += c;
  }
}

template <class Char>
Str<Char> FormatText(View<Char> f, TArgs args) {
  // Pass 1: check and convert every specifier, and measure.
  std::vector<TPiece<Char>> pieces;
  std::size_t total = 0;
  const TVarRec* arg = args.begin();
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] != '%' || (i + 1 < f.size() && f[i + 1] == '%')) {
      i += f[i] == '%' ? 2 : 1;
      ++total;
      continue;
    }
    std::size_t start = i;
    std::size_t index = arg - args.begin();
    TSpec field;
    if (!ParseSpec(f, i, field)) throw InvalidFormat(index, f, start, i);
    if (arg == args.end()) {
      throw NewErrorFmt("no argument for format %d", {args.size()}, nullptr, FormatRoutine<Char>());
    }
    TPiece<Char> piece{start, i, {}};
    if (!Convert(field, *arg++, piece.text)) throw InvalidFormat(index, f, start, i);
    total += piece.text.size();
    pieces.push_back(std::move(piece));
  }
  if (arg != args.end()) {
    throw NewErrorFmt("no format for argument %d", {arg - args.begin()}, nullptr, FormatRoutine<Char>());
  }
  // Pass 2: one allocation, then the literal pieces and the converted texts.
  Str<Char> out;
  out.reserve(total);
  std::size_t pos = 0;
  for (const TPiece<Char>& piece : pieces) {
    CopyLiteral(f.substr(pos, piece.start - pos), out);
    out += piece.text;
    pos = piece.end;
  }
  CopyLiteral(f.substr(pos), out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string Format(std::string_view fmt, TArgs args) { return FormatText(fmt, args); }

std::u16string FormatW(std::u16string_view fmt, TArgs args) { return FormatText(fmt, args); }

std::string IntToStr(si64 v, int base, int minDigits, bool plus) {
  if (base < 2 || base > 36) throw NewErrorFmt("invalid numeric base (%d)", {base}, nullptr, "IntToStr");
  if (minDigits > MaxFieldWidth) {
    throw NewErrorFmt("invalid digit count (%d)", {minDigits}, nullptr, "IntToStr");
  }
  if (v == INT64_MIN) throw NewError("si64 overflow", "IntToStr");
  ui64 u = static_cast<ui64>(v < 0 ? -v : v);
  char digits[64];
  char* const end = digits + sizeof digits;
  char* first = WriteDigits(u, base, end);
  const int zeros = Max(minDigits - static_cast<int>(end - first), 0);
  std::string_view sign = v == 0 && plus ? " " : SignOf(v < 0, plus);
  std::string out;
  out.reserve(sign.size() + zeros + (end - first));
  out.append(sign).append(zeros, '0').append(first, end);
  return out;
}

std::string FltToStr(Real x, int digits, bool fixed, bool plus) {
  if (IsNaN(x)) return std::string(BlankSign(plus)) + "NAN";
  if (x == 0) return std::string(BlankSign(plus)) + "0";
  CheckFinite(x, "FltToStr");
  int d = DigitBudget(digits);
  std::string sign(SignOf(x < 0, plus));
  TDigits r = SignificantDigits(std::fabs(x), d, fixed);
  std::string suffix;
  if (!fixed && (r.e < -2 || r.e > d)) {
    suffix = ExponentSuffix(r.e);
    r.e = 1;
  }
  return sign + PlacePoint(r.digits, r.e) + suffix;
}

std::string SIToStr(Real x, int digits, std::string_view unit, bool plus, int lo, int hi) {
  if (IsNaN(x)) return std::string(BlankSign(plus)) + "NAN";
  if (x == 0) return std::string(BlankSign(plus)) + "0" + std::string(unit == " " ? "" : unit);
  CheckFinite(x, "SIToStr");
  std::string sign(SignOf(x < 0, plus));
  TDigits r = SignificantDigits(std::fabs(x), DigitBudget(digits), false);
  // Values from 0.1 up to 1000 have group 0; smaller ones get a mantissa of at least 1.
  int g = r.e < 0 ? (r.e - 3) / 3 : (r.e - 1) / 3;
  std::string_view prefix;
  std::string suffix;
  if (Max(lo, -8) <= g && g <= Min(hi, 8)) {
    r.e -= 3 * g;
    if (g != 0) prefix = SIPrefix(g);
  } else {
    suffix = ExponentSuffix(r.e);
    r.e = 1;
  }
  std::string text = sign + PlacePoint(r.digits, r.e) + suffix;
  if (!unit.empty() && unit[0] == ' ') return text + " " + std::string(prefix) + std::string(unit.substr(1));
  return text + std::string(prefix) + std::string(unit);
}

std::string FixToStr(Real x, int decimals, int width, bool plus) {
  if (width > MaxFieldWidth) throw NewErrorFmt("invalid width (%d)", {width}, nullptr, "FixToStr");
  if (decimals < 0 || decimals > 15) decimals = 15;
  std::string sign, text;
  if (IsNaN(x)) {
    sign = BlankSign(plus);
    text = "NAN";
  } else if (x == 0) {
    sign = BlankSign(plus);
    text = decimals == 0 ? "0" : "0." + Zeros(decimals);
  } else {
    CheckFinite(x, "FixToStr");
    sign = SignOf(x < 0, plus);
    Real a = std::fabs(x);
    // Beyond 15 significant digits a double has nothing to say: fill with zeros.
    int g = static_cast<int>(Floor(Log10(a))) + 1;
    int h = g + decimals > 15 ? 15 - g : decimals;
    si64 n = static_cast<si64>(RoundHalfEven(ScaleBy10(a, h)));
    text = IntToStr(n, 10, 0, false) + Zeros(decimals - h);
    int len = static_cast<int>(text.size());
    if (decimals >= len) {
      text = "0." + Zeros(decimals - len) + text;
    } else if (decimals > 0) {
      text.insert(text.end() - decimals, '.');
    }
  }
  return std::string(Max(width - static_cast<int>(text.size()), 0), ' ') + sign + text;
}

std::string BinToHex(const void* bytes, int size, int group, std::string_view sep) {
  if (size < 0) throw NewErrorFmt("invalid size (%d)", {size}, nullptr, "BinToHex");
  if (size == 0) return {};
  if (group <= 0) group = size;
  // IntDiv takes 16-bit divisors; check here so that a wide group never reads past the end.
  if (size % group != 0) throw NewErrorFmt("%d not divisible by %d", {size, group}, nullptr, "IntDiv");
  const auto* b = static_cast<const ui08*>(bytes);
  std::string out;
  out.reserve(size * 2 + (size / group - 1) * sep.size());
  for (int start = 0; start < size; start += group) {
    if (start) out += sep;
    for (int i = start + group - 1; i >= start; --i) out += HexOf(b[i], 2);
  }
  return out;
}

std::string_view SIPrefix(int group) {
  static constexpr std::string_view Prefixes[17] = {"y", "z", "a", "f", "p", "n", "\xC2\xB5", "m", ".",
                                                    "k", "M", "G", "T", "P", "E", "Z", "Y"};
  return group < -8 || group > 8 ? std::string_view() : Prefixes[group + 8];
}

}  // namespace zy
