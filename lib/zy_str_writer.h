// The line writer of the text unit: lays out atoms of text as indented lines within a maximum
// line length, breaking at the last place the caller allowed.
#pragma once

#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

// How an atom joins the line being built.
enum TTextJoin {
  tjBreak,  // directly, but the line may be broken before it
  tjSpace,  // after one space, or on a new line
  tjMerge,  // directly, never broken before it
};

class TWriter : public TObject {
 public:
  ZY_CLASS(TWriter)

  TWriter(int LMax, std::u16string_view ITab);

  int LMax() const { return FMax; }
  const std::u16string& ITab() const { return FTab; }
  int Ind() const { return Lev1; }
  void SetInd(int Value);

  // Characters still free on the line being built (may be negative); with CanWrap, the room the
  // line would have after breaking at the allowed place.
  int Room(bool CanWrap) const;
  void WrAtom(std::u16string_view Atom, TTextJoin Join, bool EInd);
  void WrLine(bool Trim);
  // All finished lines, each followed by Next except the last, which is followed by Last.
  std::u16string Merge(std::u16string_view Next, std::u16string_view Last);

 protected:
  Wides Buff;
  int FMax;
  int LLen = 0;
  int Lev1 = 0;
  std::u16string FTab;
  std::u16string Ind0;
  std::u16string Ind1;
  Wides Line;
  int Cut = 0;

 private:
  void Append(std::u16string_view piece);
  void NewLine();
  void BreakAtCut();
};

// Length of s without its trailing tabs, line feeds, carriage returns and spaces.
int TrimRightLen(std::u16string_view s);

}  // namespace zy
