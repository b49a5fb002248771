#include "app/chart_cursors.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>
#include <utility>

#include "chart/zy_chart.h"
#include "chart/ch_font.h"
#include "draw/d2d_brush.h"
#include "draw/d2d_canvas.h"

namespace zy {

namespace {

// How near a line the mouse grabs it, in DIPs.
constexpr Real GrabDistance = 4;
constexpr TColor CursorColors[2] = {{0.85, 0.1, 0.1, 1}, {0.1, 0.3, 0.9, 1}};
const char16_t* const CursorNames[2] = {u"A", u"B"};

QString Num(Real v) { return std::isfinite(v) ? QString::number(v, 'g', 7) : QStringLiteral("—"); }

si64 NearestIndex(Real seconds, Real span, si64 frames) {
  if (frames < 2 || !(span > 0)) return 0;
  const Real i = std::round(seconds / span * Real(frames - 1));
  return si64(Clamp<Real>(i, 0, Real(frames - 1)));
}

}  // namespace

TChartCursors::TChartCursors(TZyChart* chart) : QObject(chart), FChart(chart) {
  chart->installEventFilter(this);
}

void TChartCursors::SetTracks(std::vector<TCursorTrack> tracks) {
  FTracks = std::move(tracks);
  Clear();
}

void TChartCursors::Clear() {
  FPos[0].reset();
  FPos[1].reset();
  FDrag = -1;
  Changed();
}

std::optional<TCursorPos> TChartCursors::Snap(Real seconds) const {
  if (FTracks.empty() || !std::isfinite(seconds)) return std::nullopt;
  const TCursorTrack& t = FTracks.front();
  const si64 frames = t.src->Frames();
  const si64 i = NearestIndex(seconds, t.span, frames);
  return TCursorPos{i, frames < 2 ? 0 : t.span * Real(i) / Real(frames - 1)};
}

void TChartCursors::Place(int which, Real seconds) {
  if (auto p = Snap(seconds)) {
    FPos[which] = p;
    Changed();
  }
}

void TChartCursors::Changed() {
  FChart->update();
  if (FOnChange) FOnChange();
}

Real TChartCursors::SecondsAt(Real x) const {
  const Span s = FChart->Axis(apBtm)->ExtSpan();
  const TRectF cli = FChart->PlotRect();
  return s.min + (x - cli.x0) / Max<Real>(cli.x1 - cli.x0, 1) * SpanLen(s);
}

std::optional<Real> TChartCursors::XOf(Real seconds) const {
  const Span s = FChart->Axis(apBtm)->ExtSpan();
  const TRectF cli = FChart->PlotRect();
  if (!SpanOk(s) || cli.x1 - cli.x0 < 1) return std::nullopt;
  return cli.x0 + (seconds - s.min) / SpanLen(s) * (cli.x1 - cli.x0);
}

int TChartCursors::CursorNear(Real x) const {
  int best = -1;
  Real bestDist = GrabDistance;
  for (int i = 0; i < 2; ++i) {
    if (!FPos[i]) continue;
    const auto cx = XOf(FPos[i]->seconds);
    if (cx && std::abs(*cx - x) <= bestDist) best = i, bestDist = std::abs(*cx - x);
  }
  return best;
}

void TChartCursors::AddMenuItems(QMenu* menu, TPoint at) {
  const Real seconds = SecondsAt(at.x);
  menu->addAction(QObject::tr("Cursor A here"), this, [this, seconds] { Place(0, seconds); });
  menu->addAction(QObject::tr("Cursor B here"), this, [this, seconds] { Place(1, seconds); });
  QAction* clear = menu->addAction(QObject::tr("Clear cursors"), this, [this] { Clear(); });
  clear->setEnabled(FPos[0] || FPos[1]);
}

bool TChartCursors::eventFilter(QObject* watched, QEvent* e) {
  if (watched != FChart) return false;
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool bare = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const int which = k->key() == Qt::Key_BracketLeft ? 0 : k->key() == Qt::Key_BracketRight ? 1 : -1;
    if (which < 0 || !bare || !FMouse) return false;
    const TPoint p = FChart->MsgPoint(*FMouse);
    if (PointIn(FChart->PlotRect(), p)) Place(which, SecondsAt(p.x));
    return true;
  }
  if (e->type() == QEvent::Leave) FMouse.reset();
  return MouseEvent(e);
}

bool TChartCursors::MouseEvent(QEvent* e) {
  const auto type = e->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* m = static_cast<QMouseEvent*>(e);
  const TPoint p = FChart->MsgPoint(m->position());
  if (type == QEvent::MouseMove) {
    FMouse = m->position();
    if (FDrag < 0) return false;
    if (FRangeFrom) Place(0, *std::exchange(FRangeFrom, std::nullopt));
    Place(FDrag, SecondsAt(Clamp(p.x, FChart->PlotRect().x0, FChart->PlotRect().x1)));
    return true;
  }
  if (m->button() != Qt::LeftButton) return false;
  if (type == QEvent::MouseButtonRelease) {
    if (FDrag < 0) return false;
    FDrag = -1;
    FRangeFrom.reset();
    return true;
  }
  // The legend keeps its own drag, even over a line.
  if (!PointIn(FChart->PlotRect(), p) || PointIn(FChart->LegendRect(), p) || FChart->MouseMode() != mReady)
    return false;
  const auto mods = m->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (mods == Qt::AltModifier && !FTracks.empty()) {
    // The range gesture: A where it starts, B follows the mouse; a click without a move (half
    // of Alt+double-click) places nothing.
    FRangeFrom = SecondsAt(p.x);
    FDrag = 1;
    return true;
  }
  if (mods != Qt::NoModifier) return false;
  FDrag = CursorNear(p.x);
  return FDrag >= 0;
}

void TChartCursors::Paint(TCanvas& canvas) const {
  const TRectF cli = FChart->PlotRect();
  for (int i = 0; i < 2; ++i) {
    if (!FPos[i]) continue;
    const auto x = XOf(FPos[i]->seconds);
    if (!x || *x < cli.x0 || *x > cli.x1) continue;
    // On a pixel centre, so that the line is one crisp column.
    const fl32 px = FChart->Pixs().w;
    const fl32 cx = px * (std::floor(ToF32(*x) / px) + 0.5f);
    canvas.Brush()->SetColor(CursorColors[i]);
    canvas.Line(TPoint(cx, cli.y0), TPoint(cx, cli.y1));
    TLabel label(FChart->Font().GetFont(haLeading), CursorNames[i]);
    canvas.Write(&label, cx + FChart->Gaps().w / 2, cli.y0 + FChart->Gaps().h / 2);
  }
}

Real TChartCursors::ValueAt(const TCursorTrack& t, Real seconds) const {
  const si64 frames = t.src->Frames();
  if (frames < 1) return NAN;
  Real v[2] = {NAN, NAN};
  // A file that can no longer be read shows no value; its message comes with the next load.
  try {
    t.src->Read(t.chan, NearestIndex(seconds, t.span, frames), 1, v);
  } catch (const Exception&) {
    return NAN;
  }
  return v[0];
}

std::u16string TChartCursors::Readout() const {
  if (!FPos[0] && !FPos[1]) return {};
  QString s;
  for (int i = 0; i < 2; ++i)
    if (FPos[i])
      s += QString("%1: %2 s (#%3)   ").arg(QString::fromUtf16(CursorNames[i]), Num(FPos[i]->seconds)).arg(FPos[i]->index);
  if (FPos[0] && FPos[1]) {
    const Real dt = FPos[1]->seconds - FPos[0]->seconds;
    s += QString("Δt: %1 s   1/Δt: %2 Hz   samples: %3")
             .arg(Num(dt), Num(dt != 0 ? 1 / dt : NAN))
             .arg(std::abs(FPos[1]->index - FPos[0]->index));
  }
  for (const TCursorTrack& t : FTracks) {
    s += QString("\n%1:").arg(QString::fromStdU16String(t.name));
    const Real a = FPos[0] ? ValueAt(t, FPos[0]->seconds) : NAN, b = FPos[1] ? ValueAt(t, FPos[1]->seconds) : NAN;
    if (FPos[0]) s += QString("  A %1").arg(Num(a));
    if (FPos[1]) s += QString("  B %1").arg(Num(b));
    if (FPos[0] && FPos[1]) s += QString("  B−A %1").arg(Num(b - a));
  }
  return s.trimmed().toStdU16String();
}

}  // namespace zy
