/*
 * Lays out text by collecting pieces in Line and moving finished lines to Buff. WrAtom decides
 * whether an atom fits, NewLine and BreakAtCut wrap, and Merge hands over the result. LLen is the
 * total length of the pieces, and Cut is the index of the piece before which the line may break, 0
 * meaning nowhere.
 */
#include "lib/zy_str_writer.h"

namespace zy {

int TrimRightLen(std::u16string_view s) {
  std::size_t n = s.size();
  while (n > 0 && BlankSet.Has(s[n - 1])) --n;
  return static_cast<int>(n);
}

TWriter::TWriter(int LMax, std::u16string_view ITab) : FMax(LMax), FTab(ITab) {}

// Changes only Ind1; WrAtom copies it to Ind0 at the next break place or line start, so text
// already placed keeps its indentation.
void TWriter::SetInd(int Value) {
  if (Value > Lev1) {
    for (int i = Lev1; i < Value; ++i) Ind1 += FTab;
  } else {
    Ind1.resize(static_cast<std::size_t>(Max(Value, 0)) * FTab.size());
  }
  Lev1 = Value;
}

int TWriter::Room(bool CanWrap) const {
  int count = Line.Count();
  if (count == 0) return FMax - static_cast<int>(Ind1.size());
  if (CanWrap && Cut > 0) {
    int room = FMax - static_cast<int>(Ind0.size());
    for (int i = Cut; i < count; ++i) room -= static_cast<int>(Line.FLines[i].size());
    return room;
  }
  return FMax - LLen;
}

void TWriter::Append(std::u16string_view piece) {
  Line.Add(std::u16string(piece));
  LLen += static_cast<int>(piece.size());
}

// WrLine must come first because it resets LLen and Cut.
void TWriter::NewLine() {
  WrLine(true);
  Append(Ind0);
}

// Ends the line before the piece at Cut and starts the next one with the pieces from Cut on.
void TWriter::BreakAtCut() {
  // The pieces are copied before SetCount drops them.
  std::vector<std::u16string> taken(Line.FLines.begin() + Cut, Line.FLines.begin() + Line.Count());
  Line.SetCount(Cut);
  NewLine();
  for (const auto& p : taken) Append(p);
}

void TWriter::WrAtom(std::u16string_view Atom, TTextJoin Join, bool EInd) {
  // Trailing blanks are not counted, since a wrapped line is trimmed anyway.
  int over = TrimRightLen(Atom) + LLen - FMax;
  bool empty = Line.Count() == 0;
  if (empty || Join == tjBreak || Join == tjSpace) Ind0 = Ind1;
  if (!empty) {
    switch (Join) {
      case tjBreak:
        if (over <= 0) {
          Cut = Line.Count();
        } else {
          NewLine();
        }
        break;
      case tjSpace:
        // Strictly less, to leave room for the space: with FMax 10 and LLen 5, four characters fit
        // and five do not.
        if (over < 0) {
          Append(u" ");
          Cut = Line.Count();
        } else {
          NewLine();
        }
        break;
      case tjMerge:
        // Without a break place the line simply runs over FMax.
        if (over > 0 && Cut > 0) BreakAtCut();
        break;
    }
  } else if (EInd) {
    Append(Ind0);
  }
  Append(Atom);
}

void TWriter::WrLine(bool Trim) {
  std::u16string s;
  for (int i = 0; i < Line.Count(); ++i) s += Line.FLines[i];
  if (Trim) s.resize(TrimRightLen(s));
  Buff.Add(std::move(s));
  Line.Clear(false);
  LLen = 0;
  Cut = 0;
}

std::u16string TWriter::Merge(std::u16string_view Next, std::u16string_view Last) {
  if (Line.Count() > 0) WrLine(true);
  std::u16string out = Buff.Join(Next, Last);
  Buff.Clear();
  return out;
}

}  // namespace zy
