// What a user does with a chart: moving and zooming the views in plot units, the zoom history
// with undo and redo, and the overlays painted over the cached picture at every paint (the
// annotation of the nearest sample, the legend, the user's own drawing, the busy symbol).
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "chart/ch_base.h"
#include "chart/ch_curve.h"

namespace zy {

class TGeometry;

// Directions a gesture must leave unchanged: zlX keeps ViewX, zlY keeps ViewY.
enum TZoomLockItem : ui08 { zlX = 1, zlY = 2 };
using TZoomLock = ui08;

// State of the mouse gesture.
enum TMouseMode { mReady, mLDown, mLZoom, mLegnd, mRDown, mRMove };

// The user overlay handler: draws on the canvas being painted (window or export).
using TOnDraw = std::function<void(TObject* Sender, TCanvas* Canvas)>;

// p lies inside r: r is not empty and p is on or within its edges.
constexpr bool PointIn(const TRectF& r, TPoint p) {
  return r.x0 < r.x1 && r.y0 < r.y1 && r.x0 <= p.x && p.x <= r.x1 && r.y0 <= p.y && p.y <= r.y1;
}

// Keys of the gestures recorded in the zoom history; navigation keys use their own key code.
enum : ui16 { zkRect = 1, zkPan = 2, zkWheel = 4, zkCentre = 190 };

class TChUser : public TChBase {
 public:
  ZY_CLASS(TChUser)
  explicit TChUser(QWidget* AOwner = nullptr);
  ~TChUser() noexcept override;

  // Both views (or the unlocked ones) back to the whole data.
  void FullZoom(TZoomLock l);
  // Moves the view by d plot widths (heights); positive d shows what lies right (above).
  void MoveX(Real d);
  void MoveY(Real d);
  // Makes the relative window z of the plot (0..1 from its left or bottom edge) fill the plot.
  void ZoomX(Span z);
  void ZoomY(Span z);
  void UndoZoom();
  void RedoZoom();
  int Undos() const { return ZUndo; }
  int Redos() const { return ZRedo; }

  bool Annotate() const { return FAnnot; }
  void SetAnnotate(bool v);
  bool LegendOn() const { return FLegnd; }
  void SetLegendOn(bool v);
  TPointRec& LegendPos() { return *FLgPos; }
  void SetLegendPos(const TPointRec& r) { FLgPos->Assign(r); }
  bool Busy() const { return FBusy; }
  void SetBusy(bool v);
  const TOnDraw& OnDraw() const { return FOnDraw; }
  void SetOnDraw(TOnDraw v) { FOnDraw = std::move(v); }

  // The annotation found at the last paint; pos relative to the plot.
  const TAnRec& Annotation() const { return AnRec; }
  // The annotation point relative to the plot, (-1, -1) when there is none.
  TPoint AnPos() const { return FAnPos; }
  // The legend box as last painted; empty when no legend was painted.
  TRectF LegendRect() const { return FLgRec; }
  TMouseMode MouseMode() const { return Mouse; }

  // The annotation's texts: the readout beside axis i, the info box, the clipboard line.
  std::u16string AnReadout(int i) const;
  std::u16string AnInfo() const;
  std::u16string AnCopyText() const;

protected:
  void BeginRead() override;
  void DoPaint() override;
  // The key of the gesture in progress, 0 when none.
  ui16 GestureKey() const { return FZKey; }
  // Begins or ends the gesture of key k: a different key ends the previous gesture, 0 ends it.
  void ZoomKey(ui16 k);

  // p as a relative point of the plot, and back.
  TPoint RelPoint(TPoint p) const;
  TPoint DevPoint(TPoint r) const;
  // Sets the annotation point from a device point; outside the plot there is none.
  void SetAnPos(TPoint p);
  void FindAnnot();
  // The annotation's labels as painted: readouts by axis position (0..3) and the info box (4),
  // placed around the marker c, hidden where they overlap or leave the window or plot.
  struct TAnLayout {
    TPoint c;
    std::unique_ptr<TLabel> lab[5];
  };
  void LayoutAnnot(TAnLayout& L);
  void PaintAnnot();
  void PaintLabel(TLabel* label);
  bool PaintLegend();
  void PaintBox(TRectF rect, bool focused);
  void PaintFocus(TRectF rect, bool rounded);
  void PaintGuide(TPoint a, TPoint b);
  void SnapRect(TRectF& rect) const;
  void PaintBusy();

  TAnRec AnRec;
  TRectF FLgRec;
  TMouseMode Mouse = mReady;

 private:
  struct TZoomEntry {
    Span x, y;
  };
  void PushZoom();
  void PlaceReadout(TLabel* L, int i, TPoint c, TSizeF g);
  void HideOverlaps(TAnLayout& L);
  void SetViews(const TZoomEntry& e);
  void LegendPosChanged(TObject* Sender);
  // Draws a dotted two-tone outline with draw, in black then white, dots offset by one.
  void PaintDotted(const std::function<void()>& draw);

  int ZUndo = 0;
  int ZRedo = 0;
  int ZLast = 0;
  ui16 FZKey = 0;
  std::array<TZoomEntry, 16> ZBuff{};
  bool FAnnot = false;
  TPoint FAnPos{-1, -1};
  std::unique_ptr<TGeometry> bsy;
  bool FLegnd = false;
  std::unique_ptr<TPointRec> FLgPos;
  bool FBusy = false;
  TOnDraw FOnDraw;
};

// The figures of the busy symbol: two arrows chasing each other round a circle, in units of the
// width of "0".
void BuildBusy(TGeometry* g);

}  // namespace zy
