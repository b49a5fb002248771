// A picture curve: a grid of levels over a data rectangle (x and y in plot units), computed by a
// provider for whatever part the plot shows at the plot's pixel size, coloured through a table
// and drawn between the axes; with a colour strip of its level range at the plot's right edge.
#pragma once

#include <array>
#include <vector>

#include "chart/ch_curve.h"

namespace zy {

// cols × rows cells covering x × y; row 0 is the top one (the highest y).
struct TPicRequest {
  Span x, y;
  int cols = 0, rows = 0;
  bool operator==(const TPicRequest&) const = default;
};

// Computes the levels a picture curve shows.
class TPictureSource {
 public:
  virtual ~TPictureSource() = default;
  // The levels of the request's cells into out (cols · rows, row by row), NaN where still
  // unknown; false while some are. Called on the thread the chart paints on.
  virtual bool Levels(const TPicRequest& r, std::vector<fl32>& out) = 0;
  // The level at (x, y); NaN outside the data or while unknown. Called on the GUI thread.
  virtual Real LevelAt(Real x, Real y) = 0;
};

// 0xAARRGGBB from the lowest level of the range to the highest.
using TColorTable = std::array<ui32, 256>;

// The table's index of level v within range; NaN has none (-1).
int ColorIndex(Real v, const Span& range);

class TPictureCurve : public TCurve {
 public:
  ZY_CLASS(TPictureCurve)
  // The source is not owned and must outlive the curve's paints.
  TPictureCurve(TPictureSource* source, const std::u16string& name);
  ~TPictureCurve() override;

  // The data rectangle: the curve's X and Y spans.
  void SetDataRect(const Span& x, const Span& y);
  void SetColors(const TColorTable& t);
  const TColorTable& Colors() const { return FColors; }
  // Levels from range.min (first colour) to range.max (last colour); improper ranges are ignored.
  void SetRange(const Span& range);
  const Span& Range() const { return FRange; }
  // The level unit written in the annotation and the strip's tooltip.
  void SetUnit(const std::u16string& unit) { FUnit = unit; }
  // The source has new levels: the next paint asks again.
  void Refresh();
  // The colour strip at the plot's right edge.
  bool BarOn() const { return FBarOn; }
  void SetBarOn(bool v);
  // The strip as last painted on the window (empty when none), in the chart's DIPs.
  TRectF BarRect() const;
  // The cells of the last paint (of the window or an export) were all known.
  bool Complete() const;
  // The request of the last paint.
  TPicRequest LastRequest() const;

  Span MeasureX(const Span& rel) override;
  Span MeasureY(const Span& rel) override;
  void Paint(TCanvas* Target, const TRectF& c) override;
  void Legnd(TCanvas* Target, TPoint a, TPoint b) override;
  // The time and frequency under the point and the level there.
  void Annot(TAnRec& rec) override;

 private:
  // The part of the data rectangle in the view, and its device rectangle; false when none.
  bool VisiblePart(const TRectF& c, Span& x, Span& y, TRectF& dst) const;
  void PaintLevels(TCanvas* Target, const TRectF& dst, const TPicRequest& r);
  void PaintBar(TCanvas* Target, const TRectF& c);
  void DrawPixels(TCanvas* Target, const TRectF& dst, int cols, int rows, const Bytes& pixels);
  // Tells the chart, on its own thread, whether cells are missing.
  void ReportComplete(bool complete);

  TPictureSource* FSource;
  TColorTable FColors{};
  Span FRange{-120, 0};
  std::u16string FUnit = u"dB";
  bool FBarOn = false;
  // Kept from the last paint: levels are asked again only when the request or the source
  // changes, so a new range or table only colours them anew.
  std::vector<fl32> FLevels;
  TPicRequest FAsked;
  bool FStale = true;
  // Of the last paint (FBar, FLast: of the window). The paint thread runs while the GUI thread
  // waits for it, so the GUI thread reads these after it.
  TRectF FBar{0, 0, 0, 0};
  bool FComplete = true;
  TPicRequest FLast;
};

}  // namespace zy
