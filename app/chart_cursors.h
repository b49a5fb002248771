// Two vertical cursors A and B on a chart whose bottom axis is in seconds: placed at the sample
// under the mouse with "[" and "]" or the chart's menu, dragged with the left button once shown,
// both set at once by a drag with Alt held. They snap to the samples of the first track, are kept
// in seconds (so zoom and pan leave them in place) and painted in the chart's own paint routine,
// so exports show them. The readout reads the tracks' samples, never the picture.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/d2d_types.h"
#include "lib/zy_source.h"

class QMenu;

namespace zy {

class TCanvas;
class TZyChart;

struct TCursorTrack {
  TSourceRef src;
  int chan = 0;
  Real span = 0;  // seconds from the first to the last sample
  std::u16string name;
};

// A cursor's place: the sample index of the first track and its time.
struct TCursorPos {
  si64 index = 0;
  Real seconds = 0;
};

class TChartCursors : public QObject {
 public:
  explicit TChartCursors(TZyChart* chart);

  // The tracks of the shown file; the cursors go with the file they were placed on.
  void SetTracks(std::vector<TCursorTrack> tracks);
  void Clear();
  const std::optional<TCursorPos>& A() const { return FPos[0]; }
  const std::optional<TCursorPos>& B() const { return FPos[1]; }
  // Cursor which (0 A, 1 B) to the sample nearest seconds; nothing without tracks.
  void Place(int which, Real seconds);
  // The nearest sample of the first track to seconds.
  std::optional<TCursorPos> Snap(Real seconds) const;
  // The items of the chart's menu, placing at at (DIPs of the chart, where the menu opened).
  void AddMenuItems(QMenu* menu, TPoint at);
  // The lines and their letters over the plot of the canvas being painted.
  void Paint(TCanvas& canvas) const;
  // The readout: times, Δt, 1/Δt, indices and the values of every track; empty with no cursor.
  std::u16string Readout() const;
  // Called after every change of the cursors.
  void SetOnChange(std::function<void()> f) { FOnChange = std::move(f); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  Real SecondsAt(Real x) const;
  std::optional<Real> XOf(Real seconds) const;
  // The cursor whose line lies within a few pixels of x, -1 for none.
  int CursorNear(Real x) const;
  Real ValueAt(const TCursorTrack& t, Real seconds) const;
  bool MouseEvent(QEvent* e);
  void Changed();

  TZyChart* FChart;
  std::vector<TCursorTrack> FTracks;
  std::optional<TCursorPos> FPos[2];
  // The mouse's last place on the chart (the keys place there), in DIPs.
  std::optional<QPointF> FMouse;
  // The cursor being dragged, 2 for the range gesture's B, -1 for none.
  int FDrag = -1;
  // Where the range gesture began, until the mouse moves.
  std::optional<Real> FRangeFrom;
  std::function<void()> FOnChange;
};

}  // namespace zy
