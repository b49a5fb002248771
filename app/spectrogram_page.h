// The spectrogram page: its controls (FFT size, hop, window and parameter, channel, colour map,
// level range), the short-time transform engine behind a picture curve on the page's chart, the
// colour bar beside it, and the double-click that picks a time. The window owns the page and
// feeds it the shown signal.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "chart/ch_colorbar.h"
#include "chart/ch_picture.h"
#include "chart/ch_post.h"
#include "chart/zy_chart.h"
#include "dsp/wfft.h"
#include "dsp/zy_colormap.h"
#include "dsp/zy_stft.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QWidget;

namespace zy {

// One channel as the transforms read it, a complex one centred on centre Hz.
TStftInput StftInputOf(const XRec& channel, Real rate, Real centre);

// The value of the chart's bottom axis at a chart point (DIPs); NaN outside the plot.
Real BottomValueAt(TZyChart* chart, TPoint p);

// Hop fractions of the FFT size the page offers: 1/1 … 1/16.
inline constexpr std::array<int, 5> HopDivisors{1, 2, 4, 8, 16};

class TSpectrogramPage : public QObject {
 public:
  // Sets up the chart (axes, units, no margin round the data) and builds the controls as a row in
  // a widget of parent.
  TSpectrogramPage(TZyChart* chart, QWidget* parent);
  ~TSpectrogramPage() override;

  QWidget* Controls() const { return FControls; }
  // The shown signal: the channels at rate samples per second (names for the selector, one per
  // channel); none clears the page.
  void SetSignal(const XSet& channels, const std::vector<std::u16string>& names, Real rate, Real centre);
  // The transforms' input for the chosen channel; the signal's own by default. Another source of
  // samples (a whole file read on demand) comes in here.
  void SetInput(TStftInput in);

  TStftSet Settings() const { return FSet; }
  // Clamped to what the engine takes; the controls follow.
  void SetSettings(TStftSet s);
  Span Range() const { return FCurve->Range(); }
  void SetRange(const Span& r);
  TColorMapKind ColorMap() const { return FMap; }
  void SetColorMap(TColorMapKind m);
  int Channel() const { return FChannel; }
  void SetChannel(int c);
  // The channel a signal starts on when it has that many (the user's last choice); else the first.
  int PreferredChannel() const { return FPreferred; }
  void SetPreferredChannel(int c) { FPreferred = Max(c, 0); }
  TPictureCurve* Curve() const { return FCurve.get(); }
  // A double-click on the picture, with the time under it.
  void SetOnPick(std::function<void(Real seconds)> f) { FOnPick = std::move(f); }

  QComboBox *cbFFT, *cbHop, *cbWnd, *cbChan, *cbMap;
  QSlider* tbPar;
  QLineEdit* edPar;
  QDoubleSpinBox *edLo, *edHi;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class TSource;
  void BuildControls(QWidget* parent);
  void Connect();
  // The controls show the settings, the range and the map.
  void ShowSettings();
  void ShowRange();
  bool HasPar() const;
  void ApplyFFTText();
  void ApplyParText();
  void ApplyRangeBoxes();
  // A worker has finished a tile: the picture is asked again on the GUI thread, once per batch.
  void TileReady();
  // Below the chart, the message of a read of samples that failed (its part stays blank).
  void ShowReadError();

  TZyChart* FChart;
  QWidget* FControls = nullptr;
  std::function<void(Real)> FOnPick;
  TStftSet FSet;
  std::array<Real, WndCount> FPar{};
  TColorMapKind FMap = cmViridis;
  int FChannel = 0;
  int FPreferred = 0;
  XSet FChannels;
  Real FRate = 1, FCentre = 0;
  std::atomic<bool> FRefreshPosted{false};
  // Brings the engine's news to the GUI thread.
  TPostTarget FRefresh{[this] {
    FRefreshPosted = false;
    FCurve->Refresh();
    ShowReadError();
  }};
  // Destroyed in reverse: the curve before the source it asks, the source before the engine.
  std::unique_ptr<TStftEngine> FEngine;
  std::unique_ptr<TSource> FSource;
  std::unique_ptr<TPictureCurve> FCurve;
  std::unique_ptr<TColorBar> FBar;
};

}  // namespace zy
