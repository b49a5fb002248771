// An axis of the chart: value tags at round values (the tag planner picks the finest step of the
// series 2, 2.5, 5, 10 x 10^k whose labels do not overlap and shrinks the plot span just enough
// for the outer labels to fit), grid lines at the tags, a unit tag at the far end, a caption.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chart/ch_core.h"

namespace zy {

class TAxis;

// One tag: relative position r of its value within the axis' range, and g, the device
// coordinate of its centre along the axis (where its grid line is drawn). This g hides the
// label's extra size, which tags never use.
class TAxTag : public TLabel {
 public:
  ZY_CLASS(TAxTag)
  // A value tag, its text from the axis' plan.
  TAxTag(TAxis* Axis, fl32 Rel, Real Val);
  // The unit tag (r = 1).
  TAxTag(TAxis* Axis, const std::u16string& Text);

  fl32 r = 1;
  fl32 g = 0;
};

// A tag plan: step = mantissa[m] * 10^e; Tags tags from Base; Prec significant digits.
struct TTagPlan {
  static constexpr Real Mantissa[4] = {0.2, 0.25, 0.5, 1.0};
  // The step's last digit is that of 10^(e - LastDigit[m]).
  static constexpr int LastDigit[4] = {1, 2, 1, 0};

  int m = -1;
  int e = 0;
  zy::Span Span;
  Real Base = 0;
  Real Step = 0;
  int Tags = 0;
  int Prec = 0;
  bool FFix = false;

  void Clear() { m = -1; }
  bool Valid() const { return m >= 0; }
  // The finest plan that could fit n tags into span.
  void Init(const zy::Span& span, int n);
  // The next coarser step; a one-tag plan clears instead.
  void Coarser();
  // Base, Step, Tags, Prec and FFix of the current step (Tags 0 without a plan).
  void Compute();
};

class TAxis : public TAxCore {
 public:
  ZY_CLASS(TAxis)
  TAxis(TChCore* Chart, TAxPos AxPos);
  ~TAxis() override;

  const std::u16string& Caption() const { return Capt->Text(); }
  void SetCaption(const std::u16string& v);
  const std::u16string& UnitTag() const { return UTag->Text(); }
  void SetUnitTag(const std::u16string& v);
  // Grid colour and dashes (changes repaint the cache).
  TColorRec& Color() { return FGridClr; }
  void SetColor(const TColorRec& v) { FGridClr.Assign(v); }
  TDashFRec& Dashes() { return FGridDsh; }
  void SetDashes(const TDashFRec& v) { FGridDsh.Assign(v); }
  // The tags are shown in the current layout.
  bool TagsOn() const { return vis; }
  // Copies the published values (caption, unit tag, colour, dashes, span, lock, prefix,
  // precision, visibility, order) of another axis.
  void AssignTo(TPersistent* dst) const override;
  void BeginRead() override;

  // Takes the chart's metrics for the next layout.
  void Reset();
  // Plans and places the tags within cli (axis coordinates from off, len long), shrinking cli so
  // that the outer tags fit; whether tags are shown.
  bool Layout(TSpanF& cli, fl32 len, fl32 off);
  // Snaps cli to pixel centres as Layout would.
  void SnapIn(TSpanF& cli, fl32 len, fl32 off);
  // Caption height plus, with tags shown, the tag row.
  fl32 Thick();
  // Gives up the tags (Tags) or the caption; whether something visible is now hidden.
  bool Shrink(bool Tags);
  // Grid lines inside the plot rectangle c.
  void Paint(TCanvas* Target, const TRectF& c) override;
  // Tag texts, unit tag and caption around c.
  void Write(TCanvas* Target, const TRectF& c);

  // Shrinks [min, max] so that the first tag (relative position rf, half size hf) starts at or
  // after 0 and the last one (rl, hl) ends at or before cln; false when they cannot fit.
  static bool FitTags(fl32& min, fl32& max, fl32 cln, fl32 hf, fl32 hl, fl32 rf, fl32 rl);

  // The current plan and tags, for the frame and for inspection.
  const TTagPlan& Plan() const { return FPlan; }
  const std::vector<std::unique_ptr<TAxTag>>& Tags() const { return FTags; }
  TAxTag* Unit() const { return UTag.get(); }
  TLabel* CaptionLabel() const { return Capt.get(); }
  // The text of a tag value under the current plan.
  std::u16string TagText(Real v) const;

 private:
  friend class TAxTag;
  bool MakeTags();
  // A tag for value v at relative position r: a spare one with its text if there is one (its
  // text already measured), else a new one.
  std::unique_ptr<TAxTag> TakeTag(fl32 r, Real v);
  bool PlaceTags(fl32 off);
  // Moves the tags to the spares.
  void FreeTags();
  void SnapTag(fl32& g) const;
  bool PlaceHorz(TSpanF s, fl32 off);
  bool PlaceVert(TSpanF s, fl32 off);
  bool SearchTags(fl32 off);
  TFont* LeadingFont() const;
  void WriteCaption(TCanvas* Target, const TRectF& c);

  TColorRec FGridClr;
  TDashFRec FGridDsh;
  fl32 gap = 0;
  fl32 pix = 1;
  fl32 mtl = 0;
  fl32 tgp = 0;
  bool vis = true;
  fl32 thi = 0;
  fl32 cln = 0;
  TSpanF ccl;
  std::unique_ptr<TLabel> Capt;
  TTagPlan FPlan;
  std::unique_ptr<TAxTag> UTag;
  std::vector<std::unique_ptr<TAxTag>> FTags;
  // Tags of earlier plans by text, of this layout and of the one before: the search for a plan
  // tries many plans whose labels repeat, and measuring a label is most of what a try costs.
  using TTagsByText = std::unordered_map<std::u16string, std::unique_ptr<TAxTag>>;
  TTagsByText FSpare, FSpareOld;
};

}  // namespace zy
