/*
 * Holds the span arithmetic for zooming and pixel snapping, and the writing side of the property
 * records. Except for dash lists, a record's SetRec drops an equal value; otherwise it stores
 * first and then calls the owner's handler, which so sees the new value. Assignment takes the same
 * path: Target checks the receiver's class, then the receiver's own setters apply its limits and
 * notify its owner. BeginRead writes the fields directly and notifies nobody.
 */
#include "chart/ch_utils.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

namespace zy {

// ---------------------------------------------------------------------------------------------
// Spans

bool SpanNearF(const TSpanF& a, const TSpanF& b, fl32 tol) {
  return std::fabs(b.min - a.min) <= tol && std::fabs(b.max - a.max) <= tol;
}

// With pix 1 and off 0, 0.2..3.7 becomes 0.5..3.5. The span 0.6..1.4 holds no centre: its ends
// cross at 1.5 and 0.5, so both become 1.5.
bool SnapSpan(TSpanF& s, fl32 pix, fl32 off) {
  // The 0.499 and 0.501 keep an end within a thousandth of a pixel of a centre at that centre.
  s.min = fl32(pix * (Real(Ceil((s.min + off) / pix + 0.499)) - 0.5) - off);
  s.max = fl32(pix * (Real(Floor((s.max + off) / pix + 0.501)) - 0.5) - off);
  if (s.min <= s.max) return true;
  s.max = s.min;
  return false;
}

Span SpanMap(const Span& s, const Span& v) {
  if (!SpanOk(s) || !SpanOk(v)) return s;
  Real len = SpanLen(s);
  // For s = 0..10 and v = 0.2..0.5 this gives 2..5. Counting the upper end from s.max returns
  // s.max exactly when v.max is 1.
  return {s.min + len * v.min, s.max + (v.max - 1) * len};
}

Span RelSpan(const Span& s, const Span& sub) {
  if (!SpanOk(s) || !SpanOk(sub)) return {0, -1};
  return SpanRel(s, sub);
}

Span LimitWidth(Span old, Span z, Span lim) {
  const Real w = SpanLen(z);
  const Real t = Clamp(w, lim.min, lim.max);
  if (t == w) return z;
  const Real lo = SpanLen(old);
  // The ratio test keeps the division below away from zero. With old 0..1, z 0.2..0.4 and a least
  // width of 0.5, a is 0.25 and the result 0.125..0.625.
  if ((SpanIn(z, old) || SpanIn(old, z)) && std::fabs(1 - w / lo) > 1e-6) {
    // A zoom about a fixed point: keep that point.
    const Real a = (z.min - old.min) / (lo * (1 - w / lo));
    const Real b = t / lo;
    return SpanMap(old, {(1 - b) * a, (1 - b) * a + b});
  }
  const Real m = (z.min + z.max - t) * 0.5;
  return {m, m + t};
}

// ---------------------------------------------------------------------------------------------
// Persistent objects

void TPersistent::AssignTo(TPersistent* dst) const { AssignError(dst); }

void TPersistent::AssignError(const TPersistent* dst) const {
  throw NewErrorFmt("cannot assign a %s to a %s", {ClassName(), dst ? dst->ClassName() : "nil"}, dst,
                    "Assign");
}

// The target of an assignment when it is of class T, else the assignment error.
template <class T>
static T* Target(const TPersistent* src, TPersistent* dst) {
  auto* t = dynamic_cast<T*>(dst);
  // The cast also accepts derived classes, so typeid demands the exact one; a null dst already
  // stops at !t. The qualified call reaches the base version, which throws, and not the override
  // that called Target.
  if (!t || typeid(*dst) != typeid(T)) src->TPersistent::AssignTo(dst);
  return t;
}

void TSpanRRec::SetRec(const Span& v) {
  if (v == FRec) return;
  FRec = v;
  Changed();
}

void TSpanRRec::AssignTo(TPersistent* dst) const { Target<TSpanRRec>(this, dst)->SetRec(FRec); }

TPointRec::TPointRec(TNotify onChange, fl32 x, fl32 y, bool rel) : TPropRec(std::move(onChange)), FRel(rel) {
  FRec = {Fit(x), Fit(y)};
}

void TPointRec::SetRec(const TPoint& v) {
  // Fitted before the comparison, so a value that clamps to the stored point does not notify.
  TPoint p(Fit(v.x), Fit(v.y));
  if (p == FRec) return;
  FRec = p;
  Changed();
}

void TPointRec::AssignTo(TPersistent* dst) const { Target<TPointRec>(this, dst)->SetRec(FRec); }

void TRectFRec::SetRec(const TRectF& v) {
  if (v == FRec) return;
  FRec = v;
  Changed();
}

void TRectFRec::AssignTo(TPersistent* dst) const { Target<TRectFRec>(this, dst)->SetRec(FRec); }

TColorRec::TColorRec(TNotify onChange, const TColor& c, bool fix) : TPropRec(std::move(onChange)), FFix(fix) {
  FRec = fix ? WithAlpha(c, 1) : c;
}

void TColorRec::SetRec(const TColor& v) {
  TColor c = FFix ? WithAlpha(v, 1) : v;
  if (NearColor(c, FRec, 0)) return;
  FRec = c;
  Changed();
}

void TColorRec::BeginRead() { FRec = FFix ? TColor(0, 0, 0, 1) : TColor(); }

void TColorRec::AssignTo(TPersistent* dst) const { Target<TColorRec>(this, dst)->SetRec(FRec); }

void TDashFRec::SetRec(const TDashList& v) {
  FRec = v;
  Changed();
}

void TDashFRec::BeginRead() {
  FRec.clear();
  FOff = 0;
}

void TDashFRec::AssignTo(TPersistent* dst) const {
  auto* t = Target<TDashFRec>(this, dst);
  t->SetRec(FRec);
  t->SetOffset(FOff);
}

void TDashFRec::Apply(TStroke* dst) const {
  if (FRec.empty()) {
    dst->SetDashStyl(dsSolid);
    dst->SetDashOff(0);
    return;
  }
  dst->SetDashStyl(dsCustom);
  dst->SetDashes(FRec);
  dst->SetDashOff(FOff);
}

Bytes TDashFRec::WriteDashes() const {
  si32 n = si32(FRec.size());
  Bytes b(sizeof n + FRec.size() * sizeof(fl32));
  std::memcpy(b.data(), &n, sizeof n);
  if (n > 0) std::memcpy(b.data() + sizeof n, FRec.data(), FRec.size() * sizeof(fl32));
  return b;
}

void TDashFRec::ReadDashes(const Bytes& block) {
  si32 n = 0;
  if (block.size() < sizeof n) throw NewError("invalid dash list", "ReadDashes", this);
  std::memcpy(&n, block.data(), sizeof n);
  TDashList list;
  if (n > 0) {
    // Dividing the size avoids an overflow of n * 4, and the test precedes the allocation. With 12
    // bytes after the count, n = 4 fails because only 3 values fit; the old list then stays.
    if ((block.size() - sizeof n) / sizeof(fl32) < size_t(n)) throw NewError("invalid dash list", "ReadDashes", this);
    list.resize(size_t(n));
    std::memcpy(list.data(), block.data() + sizeof n, list.size() * sizeof(fl32));
  }
  SetRec(list);
}

}  // namespace zy
