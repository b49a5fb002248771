// The chart frame: four axes, the curve list, a text above and below the plot, the layout that
// places the plot rectangle so that tags, captions, margins and texts fit, and the painting of
// frame, grid, curves and texts into the chart's cache canvas.
#pragma once

#include <memory>
#include <string>

#include "chart/ch_axis.h"
#include "chart/ch_core.h"
#include "lib/zy_source.h"
#include "draw/d2d_geom.h"

namespace zy {

class TCurve;
class TRealCurve;

class TChBase : public TChCore {
 public:
  ZY_CLASS(TChBase)
  explicit TChBase(QWidget* AOwner = nullptr);
  ~TChBase() noexcept override;

  // Corner radii of the plot rectangle in multiples of Zero.w.
  TPointRec& Radius() { return FRadius; }
  void SetRadius(const TPointRec& v) { FRadius.Assign(v); }
  // Minimum room around the plot: left, right in Zero.w, top, bottom in Zero.h.
  TRectFRec& Margins() { return FMargins; }
  void SetMargins(const TRectFRec& v) { FMargins.Assign(v); }
  THorzAlign TextPos() const { return FTextPos; }
  void SetTextPos(THorzAlign v);
  const std::u16string& TextTop() const { return TxTop->Text(); }
  void SetTextTop(const std::u16string& v);
  const std::u16string& TextBtm() const { return TxBtm->Text(); }
  void SetTextBtm(const std::u16string& v);
  // Background around the plot, plot area, plot outline, texts.
  TColorRec& ClrBack() { return FClrBack; }
  void SetClrBack(const TColorRec& v) { FClrBack.Assign(v); }
  TColorRec& ClrClip() { return FClrClip; }
  void SetClrClip(const TColorRec& v) { FClrClip.Assign(v); }
  TColorRec& ClrRect() { return FClrRect; }
  void SetClrRect(const TColorRec& v) { FClrRect.Assign(v); }
  TColorRec& ClrText() { return FClrText; }
  void SetClrText(const TColorRec& v) { FClrText.Assign(v); }

  // The axes by index; writing one copies the given axis' published values.
  TAxis* GetAxis(int i) const { return static_cast<TAxis*>(FAxes[i]); }
  TAxis* AxisLft() const { return GetAxis(apLft); }
  TAxis* AxisTop() const { return GetAxis(apTop); }
  TAxis* AxisBtm() const { return GetAxis(apBtm); }
  TAxis* AxisRgt() const { return GetAxis(apRgt); }
  void SetAxisLft(const TAxis& v) { AxisLft()->Assign(v); }
  void SetAxisTop(const TAxis& v) { AxisTop()->Assign(v); }
  void SetAxisBtm(const TAxis& v) { AxisBtm()->Assign(v); }
  void SetAxisRgt(const TAxis& v) { AxisRgt()->Assign(v); }

  int Count() const { return int(FCrvs.size()); }
  // Destroys every curve, last first; with FullZoom then resets both views through their setters.
  void Clear(bool FullZoom);
  // Attaches the curve (unless it is attached here already) and returns its index.
  int AddCurve(TCvCore* c);
  // The curve at index i; "index %d out of range (%d..%d)" outside 0..Count - 1.
  TCvCore* GetCurve(int i) const;

  // The plot rectangle, the frame and the texts of the last layout.
  const TRectF& PlotRect() const { return cli; }
  const TRectF& FrameRect() const { return frm; }
  TLabel* TextTopLabel() const { return TxTop.get(); }
  TLabel* TextBtmLabel() const { return TxBtm.get(); }

 protected:
  void BeginRead() override;
  void DrawContent() override;
  // Places the plot rectangle cli within the frame.
  void LayoutFrame();

  TPointRec FRadius;
  TRectFRec FMargins;
  THorzAlign FTextPos = haCenter;
  std::unique_ptr<TLabel> TxTop, TxBtm;
  TColorRec FClrBack;
  TColorRec FClrClip;
  TColorRec FClrRect;
  TColorRec FClrText;
  std::unique_ptr<TGeometry> rim;
  TPoint rad;
  TRectF frm;
  TRectF cli;

 private:
  // The layout's working state: the frame's width and height left for the plot and the
  // margins in DIPs.
  struct TFit {
    fl32 W = 0, H = 0;
    fl32 ml = 0, mt = 0, mr = 0, mb = 0;
  };
  bool FitHorz(TFit& f, TSpanF& cx, TSpanF& vy);
  bool FitVert(TFit& f, TSpanF& cy, TSpanF& hx);
  bool ShrinkPair(fl32& p, fl32& q, TAxis* A, TAxis* B);
  TSpanF LayoutPair(TAxis* A, TAxis* B, TSpanF in, fl32 off, fl32 len);
  void PlaceTexts(TFit& f);
  void PaintItems(TCanvas* c);
  void PaintRim(TCanvas* c);
  void WriteTexts(TCanvas* c);
};

// Make a curve and attach it in one call (Chart none leaves it detached): with the data's X span,
// or with the sample index as X.
TRealCurve* NewCurveSpan(const RSig& Data, const Span& Span, const std::u16string& Name,
                         const TColor& Color, const TDashList& Dashes, TChCore* Chart, TAxPos AxPosX,
                         TAxPos AxPosY, TAnTags AnTags);
// The same over real channel Chan of a source.
TRealCurve* NewCurveSpan(TSourceRef Source, int Chan, const Span& Span, const std::u16string& Name,
                         const TColor& Color, const TDashList& Dashes, TChCore* Chart, TAxPos AxPosX,
                         TAxPos AxPosY, TAnTags AnTags);
TRealCurve* NewCurve(const RSig& Data, const std::u16string& Name, const TColor& Color,
                     const TDashList& Dashes, TChCore* Chart, TAxPos AxPosX, TAxPos AxPosY,
                     TAnTags AnTags);

}  // namespace zy
