/*
 * Gives the library its error building, big-array storage, numeric helpers, spans, pointer lists
 * and line lists. Failures found here are built by NewError, directly or through NewErrorFmt, and
 * thrown at the place that found them. Line lists keep spare slots behind their counted lines, and
 * sorting one packs it first, then orders pointers to its strings with the pointer-list sort. The
 * only mutable state shared between callers is one atomic memory figure, which AvailMemory reads
 * and SigCheck obeys.
 */
#include "lib/zy_lib.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "lib/zy_str.h"
#include "lib/zy_sys.h"
#include "platform/os/pf_os.h"
#include "platform/os/pf_text.h"

namespace zy {

const TCharSet BlankSet{9, 10, 13, 32};
const char* const BoolText[2] = {"No", "Yes"};

// ---------------------------------------------------------------------------------------------
// Exceptions

Exception::Exception(std::u16string message)
    : FMessage(std::move(message)), FAnsi(WideToAnsi(FMessage)) {}

std::u16string AnsiToWide(std::string_view s) { return pf::Utf8ToUtf16(s); }
std::string WideToAnsi(std::u16string_view s) { return pf::Utf16ToUtf8(s); }

// With an object of class TWavFile, routine "Load" and message "end of file" the text is
// "TWavFile.Load: end of file"; without the object it is "Load: end of file". The colon appears
// only when both sides have text, and an error with neither still gets a readable message.
Exception NewError(std::string_view msg, std::string_view routine, const TObject* obj) {
  std::string prefix;
  if (obj) {
    prefix = obj->ClassName();
    if (!routine.empty()) prefix.append(".").append(routine);
  } else {
    prefix = routine;
  }
  std::string text = prefix;
  if (!prefix.empty() && !msg.empty()) text += ": ";
  text += msg;
  if (text.empty()) text = "unknown error";
  return Exception(AnsiToWide(text));
}

// Takes obj before routine, the reverse of NewError, so the two must be swapped when passing them
// on.
Exception NewErrorFmt(std::string_view fmt, TArgs args, const TObject* obj,
                      std::string_view routine) {
  return NewError(Format(fmt, args), routine, obj);
}

// ---------------------------------------------------------------------------------------------
// Big arrays

void* SigAlloc(std::size_t bytes, bool zero) {
  // Refuse what the machine cannot hold at all, rather than be killed by the system later.
  std::uint64_t phys = pf::PhysicalMemory();
  // A physical size of 0 means unknown and skips the refusal. Asking for 0 bytes may give null
  // without raising.
  void* p = (phys && bytes > phys) ? nullptr : pf::BigAlloc(bytes, zero);
  if (!p && bytes) throw NewError("out of memory", "SetLength");
  return p;
}

void SigFree(void* p, std::size_t bytes) noexcept { pf::BigFree(p, bytes); }

namespace {
// 0 means that no figure is set. Relaxed order is enough because no other data is published along
// with it.
std::atomic<ui64> SetMemory{0};
}  // namespace

ui64 AvailMemory() {
  if (ui64 set = SetMemory.load(std::memory_order_relaxed)) return set;
  std::uint64_t free = pf::AvailableMemory();
  return free ? free : pf::PhysicalMemory();
}

void SetAvailMemory(ui64 bytes) { SetMemory.store(bytes, std::memory_order_relaxed); }

void SigCheck(ui64 bytes, std::string_view routine, const TObject* obj) {
  // What is free now counts: fresh pages are only taken when first touched, so a load beyond it
  // would be killed by the system half-way through.
  ui64 free = AvailMemory();
  if (free && bytes > free) throw NewError("out of memory", routine, obj);
}

// ---------------------------------------------------------------------------------------------
// Integers

int IntDiv(int a, int b) {
  // Only the low 16 bits of b divide, and the quotient is also cut to 16 bits, so the result lies
  // in 0..65535. The zero test must come before the remainder is taken.
  ui16 ub = static_cast<ui16>(b);
  if (ub == 0 || a % ub != 0) throw NewErrorFmt("%d not divisible by %d", {a, b}, nullptr, "IntDiv");
  return static_cast<ui16>(a / ub);
}

// Corrects by n once only, so i must start in 0..n-1 and d must not exceed n in magnitude. With i
// = 7, d = 3, n = 8 the sum 10 becomes 2 and the result is true.
bool WrapAdd(int& i, int d, int n) {
  i += d;
  if (i >= n) {
    i -= n;
    return true;
  }
  if (i < 0) {
    i += n;
    return true;
  }
  return false;
}

namespace {
// 2^63: reals at or beyond it in magnitude are integers and outside the si64 range.
constexpr Real kTwo63 = 9223372036854775808.0;
constexpr Real kTwo52 = 4503599627370496.0;
}  // namespace

si64 Floor(Real x) {
  // Written as a negated range test so that NaN also takes this way out; casting it, or a value
  // outside the range, would be undefined.
  if (!(x > -kTwo63 && x < kTwo63)) return SatInt<si64>(x);
  si64 t = static_cast<si64>(x);
  // The cast truncates toward zero, so only negative fractions need the step down: -2.5 gives t =
  // -2, the difference -0.5 is negative, and the result is -3.
  return x - static_cast<Real>(t) < 0 ? t - 1 : t;
}

si64 Ceil(Real x) {
  if (!(x > -kTwo63 && x < kTwo63)) return SatInt<si64>(x);
  si64 t = static_cast<si64>(x);
  return x - static_cast<Real>(t) > 0 ? t + 1 : t;
}

// From 2^52 on every real is an integer already.
Real CeilR(Real x) { return !(std::fabs(x) < kTwo52) ? x : static_cast<Real>(Ceil(x)); }

// ---------------------------------------------------------------------------------------------
// Reals

// The product x * ln 10 is formed in long double: rounded to a double first it loses enough
// that Pow10(3) would not be exactly 1000.
Real Pow2(Real x) { return static_cast<Real>(std::exp(x * 0.6931471805599453094172321214581766L)); }
Real Pow10(Real x) { return static_cast<Real>(std::exp(x * 2.3025850929940456840179914546843642L)); }
Real Log2(Real x) { return static_cast<Real>(std::log(static_cast<long double>(x)) * 1.4426950408889634074L); }
Real Log10(Real x) { return static_cast<Real>(std::log(static_cast<long double>(x)) * 0.4342944819032518277L); }
// Works through the logarithm, so b must be positive; b = 0 still gives 0 when e > 0.
Real Power(Real b, Real e) { return std::exp(std::log(b) * e); }
// atan2 gives the full range 0..pi, so x = -1 yields pi; beyond -1..1 the root makes it NaN.
Real ArcCos(Real x) { return std::atan2(std::sqrt(1 - x * x), x); }
Real Sinc(Real x) { return x == 0 ? 1.0 : std::sin(x) / x; }
Real Cosh(Real x) { return std::fabs(x) < 1e-12 ? 1.0 : (std::exp(x) + std::exp(-x)) / 2; }
// The second term equals sqrt(x*x - 1) for x >= 1 but never squares x, which would overflow for
// large values. For x = 1.25 it is 0.75, giving log(2).
Real ArcCosh(Real x) { return std::log(x + (x + 1) * std::sqrt((x - 1) / (x + 1))); }

bool IsNaN(Real x) {
  ui64 bits;
  std::memcpy(&bits, &x, sizeof bits);
  // An exponent of all ones marks infinity or NaN; only NaN has a nonzero fraction.
  return ((bits >> 52) & 0x7FF) == 0x7FF && (bits & ((ui64(1) << 52) - 1)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Spans

bool SpanNear(const Span& a, const Span& b, Real tol) {
  return std::fabs(b.min - a.min) <= tol && std::fabs(b.max - a.max) <= tol;
}

void SpanInc(Span& s, Real x) {
  // Both comparisons are false for NaN.
  if (s.min > x) s.min = x;
  // Not an else branch: the first value added to SpanVoid has to set both ends.
  if (s.max < x) s.max = x;
}

void SpanJoin(Span& s, const Span& t) {
  if (s.min > t.min) s.min = t.min;
  if (s.max < t.max) s.max = t.max;
}

// Disjoint spans leave min above max, which SpanOk rejects: {0, 1} cut to {3, 4} becomes {3, 1}.
void SpanCut(Span& s, const Span& t) {
  if (!(s.min >= t.min)) s.min = t.min;
  if (s.max > t.max) s.max = t.max;
}

// ---------------------------------------------------------------------------------------------
// Pointer lists

int ListAdd(TList& l, pntr p) {
  l.push_back(p);
  return static_cast<int>(l.size()) - 1;
}

int ListFind(const TList& l, pntr p) {
  // Searches from the end, so among duplicates the last one is found, and ListDel removes that
  // one.
  for (int i = static_cast<int>(l.size()) - 1; i >= 0; --i)
    if (l[i] == p) return i;
  return -1;
}

int ListDel(TList& l, pntr p) {
  int i = ListFind(l, p);
  if (i < 0) throw NewErrorFmt("item %.p not found", {static_cast<const void*>(p)}, nullptr, "ListDel");
  l.erase(l.begin() + i);
  return i;
}

namespace {
// Sorts the half-open range lo..hi-1 around its first item. During the scan, items lo+1..j are
// below the pivot and those from j+1 up to i are not. For 3 1 4 2 the scan leaves 3 1 2 4 with j =
// 2, and the final swap gives 2 1 3 4, with 3 in its place. Equal items may change order.
void QuickSort(TList& l, const TListCompare& cmp, int lo, int hi) {
  // Recurse into the smaller side only, so that sorted input cannot exhaust the stack.
  while (lo < hi) {
    int j = lo;
    for (int i = lo + 1; i < hi; ++i)
      if (cmp(l[i], l[lo]) < 0) std::swap(l[++j], l[i]);
    std::swap(l[j], l[lo]);
    if (j - lo < hi - j - 1) {
      QuickSort(l, cmp, lo, j);
      lo = j + 1;
    } else {
      QuickSort(l, cmp, j + 1, hi);
      hi = j;
    }
  }
}
}  // namespace

void ListSort(TList& l, const TListCompare& cmp) { QuickSort(l, cmp, 0, static_cast<int>(l.size())); }

// ---------------------------------------------------------------------------------------------
// Line lists

template <class S>
void TLines<S>::Grow(int need) {
  // FLines.size() is the capacity and FCount the lines in use. Starting from at least 16 keeps the
  // doubling from sticking at 0; a need of 40 from 16 gives 64.
  int cap = static_cast<int>(FLines.size());
  if (need <= cap) return;
  int c = std::max(16, cap);
  while (c < need) c *= 2;
  FLines.resize(c);
}

template <class S>
const char* TLines<S>::RoutineGetLine() {
  return std::is_same_v<S, std::string> ? "Ansis.GetLine" : "Wides.GetLine";
}

template <class S>
void TLines<S>::Clear(bool release) {
  if (release) {
    FLines.clear();
    FLines.shrink_to_fit();
  } else {
    // Keeps the slots for reuse but empties them: slots past FCount must stay blank, because
    // SetCount can expose them as new lines.
    for (int i = 0; i < FCount; ++i) FLines[i].clear();
  }
  FCount = 0;
}

template <class S>
int TLines<S>::Add(S s) {
  Grow(FCount + 1);
  FLines[FCount] = std::move(s);
  return FCount++;
}

template <class S>
const S& TLines<S>::GetLine(int i) const {
  // Checked against FCount, since spare slots beyond it do exist in FLines.
  if (i < 0 || i >= FCount)
    throw NewErrorFmt("index %d out of range (%d..%d)", {i, 0, FCount - 1}, nullptr, RoutineGetLine());
  return FLines[i];
}

template <class S>
void TLines<S>::Pack() {
  FLines.resize(FCount);
  FLines.shrink_to_fit();
}

template <class S>
S TLines<S>::Join(std::basic_string_view<Char> sep, std::basic_string_view<Char> term) const {
  S out;
  for (int i = 0; i < FCount; ++i) {
    out += FLines[i];
    // term follows the last line only; an empty list gives an empty text without it.
    out += i + 1 < FCount ? sep : term;
  }
  return out;
}

// A character only in seps ends a line each time, one only in skips is dropped and the text around
// it joined, and a run of characters in both counts as one break. With CR in seps and LF in both,
// "a", CR, LF, "b" gives two lines. A trailing break adds an empty last line; empty text gives
// none.
template <class S>
int TLines<S>::Split(std::basic_string_view<Char> text, const TCharSet& seps, const TCharSet& skips) {
  // Destroys the old lines before text is read, so text must not view a line of this list.
  Clear(true);
  std::vector<std::basic_string_view<Char>> pieces;
  bool inPiece = false, lineBroken = false, pending = false;
  std::size_t start = 0, end = 0;
  int lines = 0;
  auto flush = [&] {
    S line;
    for (auto p : pieces) line += p;
    Add(std::move(line));
    pieces.clear();
    ++lines;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    Char c = text[i];
    bool isSep = seps.Has(c), isSkip = skips.Has(c);
    if (isSep || isSkip) {
      if (inPiece) {
        pieces.push_back(text.substr(start, end - start));
        inPiece = lineBroken = pending = false;
      }
      if (isSep) {
        if (isSkip) {
          // The break waits until more text or the end comes, and is dropped if a plain separator
          // has just ended the line.
          pending = !lineBroken;
        } else {
          flush();
          lineBroken = true;
          pending = false;
        }
      }
    } else {
      if (!inPiece) {
        inPiece = true;
        start = i;
        if (pending) flush();
      }
      end = i + 1;
    }
  }
  if (inPiece)
    pieces.push_back(text.substr(start, end - start));
  else if (!pieces.empty())
    flush();
  if (inPiece || lineBroken || pending) flush();
  return lines;
}

// The member bodies are visible only here, so a further string type needs its own instantiation.
template class TLines<std::string>;
template class TLines<std::u16string>;

void Wides::SetCount(int n) {
  Grow(n);
  // Blanks the dropped lines so that a later larger count does not bring them back.
  for (int i = n; i < FCount; ++i) FLines[i].clear();
  FCount = n;
}

int Wides::Find(std::u16string_view s, bool caseSensitive) const {
  for (int i = 0; i < FCount; ++i)
    if (CompareWide(FLines[i].data(), s.data(), static_cast<int>(FLines[i].size()),
                    static_cast<int>(s.size()), caseSensitive, false) == 0)
      return i;
  return -1;
}

void Wides::Sort(bool natural) {
  // Removes the spare slots, whose blanks would otherwise be sorted in among the lines.
  Pack();
  TList l;
  for (auto& line : FLines) l.push_back(&line);
  ListSort(l, [natural](pntr a, pntr b) {
    auto& x = *static_cast<std::u16string*>(a);
    auto& y = *static_cast<std::u16string*>(b);
    return CompareWide(x.data(), y.data(), static_cast<int>(x.size()), static_cast<int>(y.size()), true,
                       natural);
  });
  std::vector<std::u16string> sorted;
  sorted.reserve(l.size());
  // Only the pointers were reordered, so each still refers to its string in FLines, which must not
  // be resized before this move.
  for (pntr p : l) sorted.push_back(std::move(*static_cast<std::u16string*>(p)));
  FLines = std::move(sorted);
}

int Wides::AddFmt(std::u16string_view fmt, TArgs args) { return Add(FormatW(fmt, args)); }

}  // namespace zy
