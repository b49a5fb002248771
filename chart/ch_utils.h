// Small types of the chart: flag sets, spans of device coordinates with pixel snapping, the
// relative-span mappings, and the persistent property records through which the chart's
// published values are stored, read and compared.
#pragma once

#include <initializer_list>
#include <string>

#include "draw/d2d_stroke.h"
#include "draw/d2d_types.h"
#include "lib/zy_lib.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// Flag sets

// A set of the members of enumeration E stored in the bits of B (member ordinal = bit number).
template <class E, class B>
class TFlagSet {
 public:
  constexpr TFlagSet() = default;
  constexpr TFlagSet(std::initializer_list<E> items) {
    for (E e : items) FBits |= Bit(e);
  }
  static constexpr TFlagSet FromBits(B bits) {
    TFlagSet s;
    s.FBits = bits;
    return s;
  }
  constexpr B Bits() const { return FBits; }
  constexpr bool Has(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr bool HasAny(TFlagSet o) const { return (FBits & o.FBits) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TFlagSet operator+(TFlagSet o) const { return FromBits(B(FBits | o.FBits)); }
  constexpr TFlagSet operator-(TFlagSet o) const { return FromBits(B(FBits & ~o.FBits)); }
  // Intersection.
  constexpr TFlagSet operator*(TFlagSet o) const { return FromBits(B(FBits & o.FBits)); }
  constexpr TFlagSet& operator+=(TFlagSet o) { return *this = *this + o; }
  constexpr TFlagSet& operator-=(TFlagSet o) { return *this = *this - o; }
  constexpr TFlagSet& operator*=(TFlagSet o) { return *this = *this * o; }
  constexpr bool operator==(const TFlagSet&) const = default;

 private:
  static constexpr B Bit(E e) { return B(B(1) << int(e)); }
  B FBits = 0;
};

// The names of the members in `d` in ascending order, joined by ", ".
template <class E, class B, int N>
std::string FlagNames(TFlagSet<E, B> d, const char* const (&names)[N]) {
  std::string s;
  for (int i = 0; i < N; ++i) {
    if (!d.Has(E(i))) continue;
    if (!s.empty()) s += ", ";
    s += names[i];
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Spans of device coordinates

struct TSpanF {
  fl32 min = 0, max = 0;
  bool operator==(const TSpanF&) const = default;
};

constexpr fl32 SpanLenF(const TSpanF& s) { return s.max - s.min; }
// a lies within b.
constexpr bool SpanInF(const TSpanF& a, const TSpanF& b) { return a.min >= b.min && a.max <= b.max; }
// Both ends differ by at most tol.
bool SpanNearF(const TSpanF& a, const TSpanF& b, fl32 tol);
// Moves both ends inward to device pixel centres (pix: pixel size in DIPs; off: added to reach
// device coordinates). False, with max := min, when nothing is left between them.
bool SnapSpan(TSpanF& s, fl32 pix, fl32 off);

// The relative span v of s as an absolute span; s unchanged unless both are proper.
Span SpanMap(const Span& s, const Span& v);
// sub relative to s; (0, -1) unless both are proper.
Span RelSpan(const Span& s, const Span& sub);
// The view z with its width limited to lim: a zoom about a fixed point keeps that point between
// the current view old and z; otherwise z is centred.
Span LimitWidth(Span old, Span z, Span lim);

// ---------------------------------------------------------------------------------------------
// Persistent objects and property records

// A value object with the framework's assignment: Assign(src) asks src to copy itself here.
class TPersistent : public TObject {
 public:
  ZY_CLASS(TPersistent)
  void Assign(const TPersistent& src) { src.AssignTo(this); }
  // Raises the assignment error; overrides copy into a target of their own class.
  virtual void AssignTo(TPersistent* dst) const;

 protected:
  [[noreturn]] void AssignError(const TPersistent* dst) const;
};

// Base of the records: one value, an owner's change handler called with the record as Sender
// whenever the value really changes.
class TPropRec : public TPersistent {
 public:
  ZY_CLASS(TPropRec)
  explicit TPropRec(TNotify onChange) : FOnChange(std::move(onChange)) {}

 protected:
  void Changed() {
    if (FOnChange) FOnChange(this);
  }
  // Stores a sub-property and notifies only when the value is less or greater (a NaN never
  // changes it).
  template <class T>
  void ChangeField(T& field, T v) {
    if (!(v < field) && !(v > field)) return;
    field = v;
    Changed();
  }

 private:
  TNotify FOnChange;
};

class TSpanRRec : public TPropRec {
 public:
  ZY_CLASS(TSpanRRec)
  TSpanRRec(TNotify onChange, const Span& s) : TPropRec(std::move(onChange)), FRec(s) {}
  const Span& Rec() const { return FRec; }
  void SetRec(const Span& v);
  Real Min() const { return FRec.min; }
  void SetMin(Real v) { ChangeField(FRec.min, v); }
  Real Max() const { return FRec.max; }
  void SetMax(Real v) { ChangeField(FRec.max, v); }
  void BeginRead() { FRec = {}; }
  void AssignTo(TPersistent* dst) const override;

 private:
  Span FRec;
};

class TPointRec : public TPropRec {
 public:
  ZY_CLASS(TPointRec)
  // With rel every written coordinate is clamped to 0..1.
  TPointRec(TNotify onChange, fl32 x, fl32 y, bool rel);
  const TPoint& Rec() const { return FRec; }
  void SetRec(const TPoint& v);
  fl32 X() const { return FRec.x; }
  void SetX(fl32 v) { ChangeField(FRec.x, Fit(v)); }
  fl32 Y() const { return FRec.y; }
  void SetY(fl32 v) { ChangeField(FRec.y, Fit(v)); }
  bool Rel() const { return FRel; }
  void BeginRead() { FRec = {}; }
  void AssignTo(TPersistent* dst) const override;

 private:
  fl32 Fit(fl32 v) const { return FRel ? Clamp<fl32>(v, 0, 1) : v; }
  TPoint FRec;
  bool FRel;
};

class TRectFRec : public TPropRec {
 public:
  ZY_CLASS(TRectFRec)
  TRectFRec(TNotify onChange, fl32 x0, fl32 y0, fl32 x1, fl32 y1)
      : TPropRec(std::move(onChange)), FRec(x0, y0, x1, y1) {}
  const TRectF& Rec() const { return FRec; }
  void SetRec(const TRectF& v);
  fl32 Left() const { return FRec.x0; }
  void SetLeft(fl32 v) { ChangeField(FRec.x0, v); }
  fl32 Top() const { return FRec.y0; }
  void SetTop(fl32 v) { ChangeField(FRec.y0, v); }
  fl32 Right() const { return FRec.x1; }
  void SetRight(fl32 v) { ChangeField(FRec.x1, v); }
  fl32 Bottom() const { return FRec.y1; }
  void SetBottom(fl32 v) { ChangeField(FRec.y1, v); }
  void BeginRead() { FRec = {}; }
  void AssignTo(TPersistent* dst) const override;

 private:
  TRectF FRec;
};

class TColorRec : public TPropRec {
 public:
  ZY_CLASS(TColorRec)
  // With fix the alpha is 1 whatever is written.
  TColorRec(TNotify onChange, const TColor& c, bool fix);
  const TColor& Rec() const { return FRec; }
  void SetRec(const TColor& v);
  fl32 Red() const { return FRec.r; }
  void SetRed(fl32 v) { ChangeField(FRec.r, v); }
  fl32 Green() const { return FRec.g; }
  void SetGreen(fl32 v) { ChangeField(FRec.g, v); }
  fl32 Blue() const { return FRec.b; }
  void SetBlue(fl32 v) { ChangeField(FRec.b, v); }
  fl32 Alpha() const { return FRec.a; }
  void SetAlpha(fl32 v) { ChangeField(FRec.a, FFix ? 1.0f : v); }
  bool Fix() const { return FFix; }
  void BeginRead();
  void AssignTo(TPersistent* dst) const override;

 private:
  TColor FRec;
  bool FFix;
};

class TDashFRec : public TPropRec {
 public:
  ZY_CLASS(TDashFRec)
  TDashFRec(TNotify onChange, TDashList dashes, fl32 offset)
      : TPropRec(std::move(onChange)), FRec(std::move(dashes)), FOff(offset) {}
  const TDashList& Rec() const { return FRec; }
  // Always stores and notifies.
  void SetRec(const TDashList& v);
  fl32 Offset() const { return FOff; }
  void SetOffset(fl32 v) { ChangeField(FOff, v); }
  void BeginRead();
  void AssignTo(TPersistent* dst) const override;
  // Custom dashes and offset on the stroke with a list, solid without.
  void Apply(TStroke* dst) const;

  // The stored block "Dashes": written only when the list is not empty; a 32-bit count n, then
  // n float32 values. Reading replaces the list (n <= 0: empty) and notifies; a block too short
  // for its count raises "invalid dash list" (routine "ReadDashes").
  static constexpr const char* BlockName = "Dashes";
  bool HasBlock() const { return !FRec.empty(); }
  Bytes WriteDashes() const;
  void ReadDashes(const Bytes& block);

 private:
  TDashList FRec;
  fl32 FOff;
};

}  // namespace zy
