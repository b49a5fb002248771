/*
 * Turns Qt mouse, wheel, key and menu events into zooms, pans, legend moves and exports of the
 * chart. The field Mouse is the state machine: a press leaves mReady, moves act by mode, and a
 * release or CancelMode returns to mReady. The rectangle sel carries the drag's data, and its
 * meaning changes with the mode. View changes are bracketed by ZoomKey, which names the running
 * gesture and ends it when given 0. Exports render a picture at the chosen resolution, then hand
 * it to the clipboard or to a file.
 */
#include "chart/zy_chart.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "draw/d2d_brush.h"
#include "draw/wic_bmp.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"
#include "lib/zy_sys.h"
#include "draw/zy_sys_clip.h"

namespace zy {

// Indexed by TExportFmt, so the rows must keep the order of that enum; the menu and FormatOfName
// rely on it too.
const TExportFmtInfo ExportFmts[3] = {
    {"BMP", "bmp", "Bitmap Files"},
    {"PNG", "png", "Portable Network Graphics"},
    {"SVG", "svg", "Scalable Vector Graphics"},
};
// Indexed by TExportRes, in the order of that enum.
const char* const ExportResNames[3] = {"System", "Current", "Custom"};

namespace {

// Codes of the keys the chart knows, as the keyboard model numbers them.
enum : int {
  // Two ranges must stay consecutive: keyPressEvent tests vkPrior to vkDown as one block (33 to
  // 40), and CtrlKey takes k - vk1 as a curve index.
  vkBack = 8, vkClear = 12, vkReturn = 13, vkSpace = 32, vkPrior = 33, vkNext = 34, vkEnd = 35,
  vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vk0 = 48, vk1 = 49, vk9 = 57,
  vkA = 65, vkC = 67, vkD = 68, vkL = 76, vkS = 83, vkNum0 = 96, vkAdd = 107, vkSubtract = 109,
  vkDecimal = 110, vkOemPlus = 187, vkOemMinus = 189, vkOemPeriod = 190
};

// Maps a Qt key to the chart's code, or 0 for a key the chart does not know. The keypad flag
// separates keys that Qt reports alike, such as the two plus keys.
int KeyCode(const QKeyEvent* e) {
  bool pad = e->modifiers() & Qt::KeypadModifier;
  int k = e->key();
  switch (k) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Clear: return vkClear;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return pad ? vkAdd : vkOemPlus;
    case Qt::Key_Minus: return pad ? vkSubtract : vkOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Comma: return pad ? vkDecimal : (k == Qt::Key_Period ? vkOemPeriod : 0);
    default: break;
  }
  // Qt numbers digits and capital letters by their ASCII codes, which equal the vk codes, so they
  // pass through unchanged. From the keypad only 0 gets a code of its own; keypad 1 to 9 act like
  // the top row.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return (pad && k == Qt::Key_0) ? vkNum0 : k;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;
  return 0;
}

// Caps Lock as the window system reports it; only X11 passes it with the key.
bool CapsLockOn(const QKeyEvent* e) {
  return QGuiApplication::platformName() == "xcb" && (e->nativeModifiers() & 2);
}

// Whether the cursor can be put somewhere from code; where not (Wayland, offscreen), a pan
// follows the cursor as in a remote session.
bool CanWarpCursor() {
  QString p = QGuiApplication::platformName();
  return p == "xcb" || p == "windows" || p == "cocoa";
}

// The relative window of a zoom about a by the factor f.
Span ZoomAbout(Real a, Real f) { return Span{(1 - f) * a, (1 - f) * a + f}; }

// One wheel notch shrinks the visible window by this factor, so four notches halve it; kUnNotch is
// the reciprocal and undoes one notch.
constexpr Real kNotch = 0.840896415;   // 2^(-1/4)
constexpr Real kUnNotch = 1.189207115;  // 2^(1/4)

std::u16string DPIText(TPoint p) { return FormatW(u"%.0f\u00D7%.0f DPI", {p.x, p.y}); }

}  // namespace

TZyChart::TZyChart(QWidget* AOwner) : TChUser(AOwner) {
  // The custom resolution starts at 300 by 300 DPI.
  FCustDPI = std::make_unique<TPointRec>(TNotify(), 300.f, 300.f, false);
  // The chart paints its whole area itself, so Qt need not erase the background first, which would
  // flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // Moves must arrive with no button down as well, because the annotation follows the cursor
  // through SetAnPos.
  setMouseTracking(true);
}

TZyChart::~TZyChart() noexcept {
  FCustDPI.reset();
  FMenu.reset();
}

void TZyChart::BeginRead() {
  TChUser::BeginRead();
  FCustDPI->BeginRead();
}

void TZyChart::SetShowFocus(bool v) {
  if (FShowFoc == v) return;
  FShowFoc = v;
  // Without focus no frame is drawn, so there is nothing to repaint.
  if (Focus) MarkDirty({chPaint});
}

// ---------------------------------------------------------------------------------------------
// Window

void TZyChart::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  // WindowPaint runs as a callback inside Chart->Paint and draws on the target that Chart
  // prepares.
  Chart->Paint([this] { WindowPaint(); });
}

void TZyChart::focusInEvent(QFocusEvent* e) {
  if (!Focus) {
    ZoomKey(0);
    Focus = true;
    if (FShowFoc) MarkDirty({chPaint});
  }
  QWidget::focusInEvent(e);
}

void TZyChart::focusOutEvent(QFocusEvent* e) {
  if (Focus) {
    // A key still held now will send its release to another widget, so keyReleaseEvent could not
    // end the gesture later.
    ZoomKey(0);
    Focus = false;
    if (FShowFoc) MarkDirty({chPaint});
  }
  QWidget::focusOutEvent(e);
}

bool TZyChart::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
      // The chart wants every key, Tab included.
      if (auto* k = static_cast<QKeyEvent*>(e); k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        // Handled before the base class sees it, since QWidget::event would use Tab to move the
        // focus to another widget.
        keyPressEvent(k);
        return true;
      }
      break;
    // After losing the window or the mouse grab, the button's release may never arrive here;
    // without this the chart would stay in its drag mode.
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
      CancelMode();
      break;
    default:
      break;
  }
  return TChUser::event(e);
}

// Abandons a running drag without applying it: a zoom rectangle is dropped, while pan steps and
// legend moves already made stay. The repaint removes what was drawn for the drag, and the cursor
// hidden by MovePan is shown again.
void TZyChart::CancelMode() {
  ZoomKey(0);
  if (Mouse == mReady) return;
  if (Mouse == mLZoom || Mouse == mLegnd) MarkDirty({chPaint});
  if (Mouse == mRMove) unsetCursor();
  Mouse = mReady;
}

// Draws the chart, then at most one frame: the zoom rectangle has precedence over the focus frame.
// An Exception does not leave the paint event; its message is written over a cleared chart
// instead.
void TZyChart::WindowPaint() {
  try {
    DoPaint();
    if (Mouse == mLZoom) {
      PaintFocus(sel, false);
    } else if (Focus && FShowFoc) {
      TRectF r(Gaps().w / 2, Gaps().h / 2, Dims().w - Gaps().w / 2, Dims().h - Gaps().h / 2);
      // When the gaps are wider than the chart, the frame would turn inside out, so it collapses
      // to the middle. With a width of 10 and a gap of 12 the sides would be 6 and 4; both become
      // 5.
      if (r.x1 < r.x0) r.x0 = r.x1 = Dims().w / 2;
      if (r.y1 < r.y0) r.y0 = r.y1 = Dims().h / 2;
      PaintFocus(r, false);
    }
  } catch (const Exception& x) {
    TSizeU px = Chart->PxSize();
    Chart->Clear(ClrBack().Rec());
    Chart->Brush()->SetColor(ClrText().Rec());
    Chart->SetFont(Font().GetFont(haLeading));
    Chart->Write(x.Message(), TRectF(0, 0, fl32(px.w), fl32(px.h)));
  }
}

// ---------------------------------------------------------------------------------------------
// Points, cursor, lock

TPoint TZyChart::MsgPoint(QPointF pos) const {
  // Flooring finds the device pixel and the added half its centre. At a ratio of 1.5, position 10
  // is pixel 15, and the result is 15.5 pixel widths.
  qreal r = devicePixelRatioF();
  fl32 x = fl32(std::floor(pos.x() * r)), y = fl32(std::floor(pos.y() * r));
  return TPoint((x + 0.5f) * Pixs().w, (y + 0.5f) * Pixs().h);
}

TPoint TZyChart::CursorPoint() const { return MsgPoint(mapFromGlobal(QCursor::pos())); }

// Puts the cursor on a chart point and returns the global position, undoing MsgPoint: 15.5 pixel
// widths truncate to pixel 15, which at a ratio of 1.5 is widget position 10. The annotation is
// moved here directly, because the move event that follows a warp is skipped.
QPoint TZyChart::MoveCursorTo(TPoint p) {
  qreal r = devicePixelRatioF();
  QPoint local(int(std::trunc(p.x / Pixs().w) / r), int(std::trunc(p.y / Pixs().h) / r));
  QPoint global = mapToGlobal(local);
  // Only a real warp is followed by a move event to skip.
  MSkip = CanWarpCursor();
  QCursor::setPos(global);
  SetAnPos(p);
  return global;
}

// The fixed point of a zoom, relative to the plot: the annotated point if one is shown, else the
// given point, else the centre when the plot is empty.
TPoint TZyChart::AimPoint(TPoint p) const {
  if (Annotate() && AnRec.val) return AnRec.pos;
  if (cli.x0 < cli.x1 && cli.y0 < cli.y1) return RelPoint(p);
  return TPoint(0.5f, 0.5f);
}

// Works out which directions are held fixed. Shift alone locks x and Ctrl alone locks y; both
// together cancel out. A direction whose two axes are both locked is always added, whatever the
// keys say.
void TZyChart::SetLock(bool shift, bool ctrl) {
  TZoomLock l = 0;
  if (shift && !ctrl) l = zlX;
  if (ctrl && !shift) l = zlY;
  if (Axis(apLft)->Locked() && Axis(apRgt)->Locked()) l |= zlY;
  if (Axis(apTop)->Locked() && Axis(apBtm)->Locked()) l |= zlX;
  if (l == MLock) return;
  if (Mouse == mLDown || Mouse == mLZoom) {
    // So a lock can still be gained in the middle of a left drag, but neither dropped nor swapped.
    if (MLock != 0) return;  // a lock once set holds until the drag ends
    ZoomKey(0);
    MLock = l;
    // A locked direction is not zoomed, so the rectangle spans the plot from edge to edge there.
    if (l & zlX) sel.x0 = cli.x0, sel.x1 = cli.x1;
    if (l & zlY) sel.y0 = cli.y0, sel.y1 = cli.y1;
    if (Mouse == mLZoom) MarkDirty({chPaint});
    return;
  }
  ZoomKey(0);
  MLock = l;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TZyChart::mousePressEvent(QMouseEvent* e) {
  bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
  if (e->button() == Qt::LeftButton)
    LeftDown(MsgPoint(e->position()), shift, ctrl);
  else if (e->button() == Qt::RightButton)
    RightDown(MsgPoint(e->position()), shift, ctrl);
  e->accept();
}

void TZyChart::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton)
    LeftUp();
  else if (e->button() == Qt::RightButton)
    RightUp(e->globalPosition().toPoint());
  e->accept();
}

void TZyChart::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  SetLock(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
  // Qt sends this event in place of the second press, so no drag starts; the gesture opened here
  // is ended by the release that follows, in LeftUp.
  ZoomKey(zkRect);
  FullZoom(MLock);
  e->accept();
}

void TZyChart::LeftDown(TPoint p, bool shift, bool ctrl) {
  if (Mouse != mReady) return;
  sel.x0 = p.x, sel.y0 = p.y;
  // The legend is tested before the plot, so it can be grabbed where it covers the plot, and even
  // when the plot is empty.
  if (PointIn(FLgRec, p)) {
    Mouse = mLegnd;
    MarkDirty({chPaint});
    // In legend mode sel.x1 and sel.y1 are not a corner but the distances from the grabbed point
    // to the legend's left and bottom edges. MoveLegend needs them to keep the legend from jumping
    // under the cursor.
    sel.x1 = p.x - FLgRec.x0, sel.y1 = FLgRec.y1 - p.y;
    return;
  }
  if (!(cli.x0 < cli.x1 && cli.y0 < cli.y1)) return;
  SetLock(shift, ctrl);
  Mouse = mLDown;
  if (MLock & zlX) sel.x0 = cli.x0;
  if (MLock & zlY) sel.y0 = cli.y0;
}

// Tells a meant zoom from a shaky click, in device pixels: a side under half a pixel or a diagonal
// under 5 does not count. A 3 by 4 rectangle passes (diagonal 5), 3 by 3 does not (4.2).
bool TZyChart::RectCounts() const {
  Real dx = std::abs(sel.x0 - sel.x1) / Pixs().w, dy = std::abs(sel.y0 - sel.y1) / Pixs().h;
  return dx >= 0.5 && dy >= 0.5 && std::sqrt(dx * dx + dy * dy) >= 5;
}

// Converts the rectangle to windows relative to the present view. Dragging rightwards zooms in,
// leftwards zooms out; the vertical direction of the drag makes no difference. LeftUp calls it
// only after RectCounts, which guarantees the non-zero width and height divided by below.
void TZyChart::ZoomToSel() {
  ZoomKey(zkRect);
  if (sel.y0 > sel.y1) std::swap(sel.y0, sel.y1);
  Real cw = cli.x1 - cli.x0, ch = cli.y1 - cli.y0;
  if (sel.x0 > sel.x1) {
    std::swap(sel.x0, sel.x1);
    Real sw = sel.x1 - sel.x0, sh = sel.y1 - sel.y0;
    // Zooming out fits the present view into the rectangle. With the plot at 0 to 100 and a
    // rectangle from 20 to 60, the window is -0.5 to 2, so the old view fills 0.2 to 0.6 of the
    // new one.
    ZoomX(Span{(cli.x0 - sel.x0) / sw, (cli.x1 - sel.x1) / sw + 1});
    ZoomY(Span{(sel.y1 - cli.y1) / sh, (sel.y0 - cli.y0) / sh + 1});
  } else {
    // Zooming in makes the rectangle the new view: 20 to 60 in a plot from 0 to 100 gives the
    // window 0.2 to 0.6.
    ZoomX(Span{(sel.x0 - cli.x0) / cw, (sel.x1 - cli.x1) / cw + 1});
    // Pixels count downwards but the view upwards, so y is measured from the plot's bottom edge:
    // 10 to 50 out of 100 becomes 0.5 to 0.9.
    ZoomY(Span{(cli.y1 - sel.y1) / ch, (cli.y0 - sel.y0) / ch + 1});
  }
}

void TZyChart::LeftUp() {
  if (Mouse == mLDown || Mouse == mLZoom || Mouse == mLegnd) {
    if (Mouse != mLDown) MarkDirty({chPaint});
    if (Mouse == mLZoom && RectCounts()) ZoomToSel();
    Mouse = mReady;
  }
  // Runs in every mode, as it also ends the gesture that a double click left open.
  ZoomKey(0);
}

void TZyChart::RightDown(TPoint p, bool shift, bool ctrl) {
  if (Mouse == mReady) {
    if (!(cli.x0 < cli.x1 && cli.y0 < cli.y1)) return;
    // In a pan p0 is the point that movement is measured from, and p1 is where the cursor would be
    // had it not been held back.
    sel = TRectF(p, p);
    SetLock(shift, ctrl);
    Mouse = mRDown;
  } else if (Mouse == mLDown || Mouse == mLZoom || Mouse == mLegnd) {
    // The right button calls off a left drag. The mode is then mReady, so neither button's release
    // zooms or opens the menu.
    if (Mouse != mLDown) MarkDirty({chPaint});
    Mouse = mReady;
  }
}

void TZyChart::RightUp(QPoint globalPos) {
  // No movement since the press, so this is a click. The event is sent synchronously, which is why
  // a flag set around the call is enough to let contextMenuEvent tell it from Qt's own.
  if (Mouse == mRDown) {
    Mouse = mReady;
    ZoomKey(0);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, mapFromGlobal(globalPos), globalPos);
    FMenuFromRelease = true;
    QApplication::sendEvent(this, &menu);
    FMenuFromRelease = false;
    return;
  }
  if (Mouse == mRMove) {
    Mouse = mReady;
    unsetCursor();
    // The cursor reappears where the drag would have taken it, kept inside the plot by MovePan.
    MoveCursorTo(sel.p1());
    if (Annotate()) MarkDirty({chPaint});
  }
  ZoomKey(0);
}

void TZyChart::mouseMoveEvent(QMouseEvent* e) {
  // This move comes from MoveCursorTo, which has already placed the annotation. Treated as a drag,
  // it would make MovePan warp the cursor again.
  if (MSkip) {
    MSkip = false;
    return;
  }
  TPoint p = MsgPoint(e->position());
  SetAnPos(p);
  switch (Mouse) {
    case mLDown:
    case mLZoom: MoveZoomRect(p); break;
    case mLegnd: MoveLegend(p); break;
    case mRDown:
    case mRMove: MovePan(p); break;
    default: break;
  }
}

void TZyChart::MoveZoomRect(TPoint p) {
  fl32 d = Doted->Width() / 2;
  // The free corner may leave the plot but not the chart, so a zoom can reach past the present
  // view: 120 in a plot from 0 to 100 ends the window at 1.2.
  sel.x1 = Clamp(p.x, d, Dims().w - d);
  sel.y1 = Clamp(p.y, d, Dims().h - d);
  // A press becomes a zoom drag at the first real movement; until then no rectangle is painted.
  if (Mouse == mLDown && (sel.x1 != sel.x0 || sel.y1 != sel.y0)) Mouse = mLZoom;
  if (MLock & zlX) sel.x1 = cli.x1;
  if (MLock & zlY) sel.y1 = cli.y1;
  MarkDirty({chPaint});
}

// Sets the legend's place as a fraction of the room left over in the plot, x from the left and y
// from the bottom. In a plot from 0 to 200, a legend 50 wide, grabbed 10 from its left edge with
// the cursor at 85, gets (85 - 10) / 150 = 0.5.
void TZyChart::MoveLegend(TPoint p) {
  fl32 rw = (cli.x1 - cli.x0) - (FLgRec.x1 - FLgRec.x0);
  // With under one unit of room the fraction would blow up, so the legend is centred. The room is
  // negative when the legend is wider than the plot.
  fl32 X = std::abs(rw) >= 1 ? (p.x - cli.x0 - sel.x1) / rw : 0.5f;
  fl32 rh = (cli.y1 - cli.y0) - (FLgRec.y1 - FLgRec.y0);
  fl32 Y = std::abs(rh) >= 1 ? (cli.y1 - p.y - sel.y1) / rh : 0.5f;
  LegendPos().SetRec(TPoint(X, Y));
}

void TZyChart::MovePan(TPoint p) {
  if (Mouse == mRDown && !(p == sel.p0())) {
    Mouse = mRMove;
    setCursor(Qt::BlankCursor);
  }
  if (Mouse == mRMove) {
    if (MLock & zlX) p.x = sel.x0;
    if (MLock & zlY) p.y = sel.y0;
    ZoomKey(zkPan);
    // The view moves against the drag, so the curves follow the hand: 10 to the right in a plot
    // 100 wide moves the view by -0.1. In y the sign flips, because pixels count downwards.
    MoveX((sel.x0 - p.x) / (cli.x1 - cli.x0));
    sel.x1 = Clamp(sel.x1 - sel.x0 + p.x, cli.x0, cli.x1);
    MoveY((p.y - sel.y0) / (cli.y1 - cli.y0));
    sel.y1 = Clamp(sel.y1 - sel.y0 + p.y, cli.y0, cli.y1);
  }
  if (CanWarpCursor()) {
    // Going back to the start after each step keeps the screen's edge from stopping a pan. Where
    // the cursor cannot be warped, the starting point moves along with it instead, so each step
    // still measures only the new movement.
    MoveCursorTo(sel.p0());
  } else {
    sel.x0 = p.x, sel.y0 = p.y;
  }
}

void TZyChart::leaveEvent(QEvent* e) {
  // A point outside the chart, as the cursor is no longer over it.
  SetAnPos(TPoint(-1, -1));
  QWidget::leaveEvent(e);
}

void TZyChart::wheelEvent(QWheelEvent* e) {
  // Some window systems turn a modified wheel into a horizontal one; a notch is a notch.
  QPoint d = e->angleDelta();
  Wheel(MsgPoint(e->position()), d.y() != 0 ? d.y() : d.x(), e->modifiers() & Qt::ShiftModifier,
        e->modifiers() & Qt::ControlModifier);
  e->accept();
}

void TZyChart::Wheel(TPoint p, int delta, bool shift, bool ctrl) {
  if (Mouse == mLegnd || delta == 0) return;
  TPoint a(0.5f, 0.5f);
  // During a drag the wheel zooms about the centre and keeps the drag's lock; otherwise the lock
  // comes from the keys held now and the zoom is about the aimed point.
  if (Mouse == mReady) {
    SetLock(shift, ctrl);
    if (!PointIn(TRectF(0, 0, Dims().w, Dims().h), p)) return;
    a = AimPoint(p);
  }
  // Qt reports 120 per notch of a common wheel. 480 gives a factor of 0.5, -120 gives 1.19, and
  // finer wheels get a matching fraction of a step.
  Real f = std::pow(kNotch, delta / 120.0);
  ZoomKey(zkWheel);
  if (!(MLock & zlX)) ZoomX(ZoomAbout(a.x, f));
  if (!(MLock & zlY)) ZoomY(ZoomAbout(a.y, f));
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TZyChart::keyPressEvent(QKeyEvent* e) {
  int k = KeyCode(e);
  bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
  TPoint p = CursorPoint();
  TPoint a = PointIn(cli, p) ? AimPoint(p) : TPoint(0.5f, 0.5f);
  SetLock(shift, ctrl);
  // The navigation keys use their own code as the gesture, which lets keyReleaseEvent recognise
  // the key that started it.
  if (k == vkClear || k == vkReturn || (k >= vkPrior && k <= vkDown)) ZoomKey(ui16(k));
  // Caps Lock reverses Shift: one of the two makes the arrows zoom, both or neither make them pan.
  bool zoomMode = shift != CapsLockOn(e);
  // During a mouse drag keys trigger no action, though the lock above is still updated.
  bool handled = Mouse == mReady && KeyAction(k, p, a, zoomMode, ctrl);
  if (handled)
    e->accept();
  else
    QWidget::keyPressEvent(e);
}

void TZyChart::keyReleaseEvent(QKeyEvent* e) {
  // A held key repeats as release and press pairs; only the real release ends its gesture.
  if (!e->isAutoRepeat() && KeyCode(e) != 0 && KeyCode(e) == GestureKey()) ZoomKey(0);
  QWidget::keyReleaseEvent(e);
}

bool TZyChart::KeyAction(int k, TPoint p, TPoint a, bool zoomMode, bool ctrl) {
  // Taken from the axes and not from MLock, because Shift sets a lock there but for the arrows
  // means zooming; Shift+Left would otherwise be blocked by its own modifier.
  bool lockX = Axis(apTop)->Locked() && Axis(apBtm)->Locked();
  bool lockY = Axis(apLft)->Locked() && Axis(apRgt)->Locked();
  switch (k) {
    case vkBack: ZoomKey(0); UndoZoom(); return true;
    case vkClear:
    case vkReturn: FullZoom(MLock); return true;
    case vkSpace: ZoomKey(0); RedoZoom(); return true;
    case vkPrior:
      // Jumps to the end of the range at an unchanged zoom: a view of length 0.4 becomes 0.6 to 1.
      if (!lockY) SetViewY(Span{1 - SpanLen(ViewY()), 1});
      return true;
    case vkNext:
      if (!lockY) SetViewY(Span{0, SpanLen(ViewY())});
      return true;
    case vkEnd:
      if (!lockX) SetViewX(Span{1 - SpanLen(ViewX()), 1});
      return true;
    case vkHome:
      if (!lockX) SetViewX(Span{0, SpanLen(ViewX())});
      return true;
    case vkLeft:
    case vkRight:
      if (!lockX) {
        bool left = k == vkLeft;
        if (zoomMode)
          ZoomX(ZoomAbout(a.x, left ? kUnNotch : kNotch));
        else
          MoveX(left ? -0.1 : 0.1);
      }
      return true;
    case vkUp:
    case vkDown:
      if (!lockY) {
        bool up = k == vkUp;
        if (zoomMode)
          ZoomY(ZoomAbout(a.y, up ? kNotch : kUnNotch));
        else
          MoveY(up ? 0.1 : -0.1);
      }
      return true;
    case vkDecimal:
    case vkOemPeriod:
      if (!PointIn(cli, p)) return true;
      ZoomKey(zkCentre);
      if (!(MLock & zlX)) {
        // Brings the aimed point to the middle: at 0.8 the view moves by 0.3. The cursor then goes
        // to the middle as well, but keeps its coordinate in a locked direction.
        MoveX(a.x - 0.5);
        p.x = (cli.x0 + cli.x1) / 2;
      }
      if (!(MLock & zlY)) {
        MoveY(a.y - 0.5);
        p.y = (cli.y0 + cli.y1) / 2;
      }
      MoveCursorTo(p);
      return true;
    default:
      break;
  }
  if (!ctrl || !CtrlKey(k)) return false;
  ZoomKey(0);
  return true;
}

// Returns whether the key is a Ctrl command, even if there was nothing to do, as with a digit
// beyond the last curve.
bool TZyChart::CtrlKey(int k) {
  if (k == vk0 || k == vkNum0) {
    SetDPI(TD2DItem::Factory()->DPI());
  } else if (k >= vk1 && k <= vk9) {
    if (k - vk1 < Count()) ToggleCurve(k - vk1);
  } else if (k == vkA) {
    SetAnnotate(!Annotate());
  } else if (k == vkC) {
    Command([this] { Copy(); });
  } else if (k == vkD) {
    if (AnRec.val) Command([this] { CopyText(AnCopyText()); });
  } else if (k == vkL) {
    SetLegendOn(!LegendOn());
  } else if (k == vkS) {
    Command([this] { Save(u""); });
  } else if (k == vkAdd || k == vkOemPlus) {
    // The reciprocal of the 0.9 below, so one step up and one down cancel out: 96 becomes 106.7
    // and then 96 again.
    ChangeDPI(10.0 / 9.0);
  } else if (k == vkSubtract || k == vkOemMinus) {
    ChangeDPI(0.9);
  } else {
    return false;
  }
  return true;
}

// The index must be below Count(); both callers check this first.
void TZyChart::ToggleCurve(int i) {
  TCvCore* c = GetCurve(i);
  c->SetVisible(!c->Visible());
}

void TZyChart::ChangeDPI(Real f) {
  TPoint d = DPI();
  SetDPI(TPoint(fl32(d.x * f), fl32(d.y * f)));
}

// ---------------------------------------------------------------------------------------------
// Export

TPoint TZyChart::ExportDPI(TExportRes r) {
  switch (r) {
    case erSystem: return TD2DItem::Factory()->DPI();
    case erCurrent: return DPI();
    default: return FCustDPI->Rec();
  }
}

void TZyChart::Copy() {
  TPoint dpi = ExportDPI(ExRes);
  if (ExFmt == efSVG) {
    CopyText(ExportSvg(dpi, false, u""));
    return;
  }
  std::unique_ptr<TWICBitmap> bmp(ExportBmp(dpi, false));
  if (ExFmt == efBMP)
    bmp->CopyBMP();
  else
    bmp->CopyPNG();
}

namespace {

// The format that a name's extension names (in any case), or -1 for none of the three.
int FormatOfName(const std::u16string& name) {
  const QString ext = QFileInfo(QString::fromStdU16String(name)).suffix();
  // Only the part after the last dot is compared, so "a.b.PNG" is a PNG.
  for (int f = efBMP; f <= efSVG; ++f)
    if (ext.compare(QLatin1String(ExportFmts[f].ext), Qt::CaseInsensitive) == 0) return f;
  return -1;
}

}  // namespace

void TZyChart::Save(std::u16string Name) {
  // A name given by the caller is used as it is, in the chosen format, with no dialog and no look
  // at its extension.
  if (!Name.empty()) return SaveAs(Name, ExFmt);
  SaveShown(AnPos());
}

void TZyChart::SaveShown(TPoint shownAt) {
  std::u16string name;
  if (!AskSaveName(AnsiToWide(ExportFmts[ExFmt].desc), AnsiToWide(ExportFmts[ExFmt].ext), name)) return;
  // A name of another of the formats is saved in that format; any other gets the chosen one's
  // extension, so that the contents always match the name.
  int fmt = FormatOfName(name);
  // With BMP chosen, "plot.txt" becomes "plot.txt.bmp".
  if (fmt < 0) name += u"." + AnsiToWide(ExportFmts[ExFmt].ext);
  // The dialog has taken the mouse away: the picture is the one shown when it was asked for.
  // (AnPos is relative to the plot, SetAnPos takes a point of the chart.)
  const TPoint now = AnPos();
  SetAnPos(DevPoint(shownAt));
  try {
    SaveAs(name, fmt < 0 ? ExFmt : TExportFmt(fmt));
  } catch (...) {
    // The annotation goes back to its place after a failure too, before the error travels on to
    // the caller.
    SetAnPos(DevPoint(now));
    throw;
  }
  SetAnPos(DevPoint(now));
}

void TZyChart::SaveAs(const std::u16string& name, TExportFmt fmt) {
  // The picture is complete in memory before the file is touched, so an error while drawing leaves
  // the file alone.
  const Bytes bytes = Picture(fmt);
  ReplaceFile(name, bytes.data(), si64(bytes.size()), "Save", this);
}

Bytes TZyChart::Picture(TExportFmt fmt) {
  TPoint dpi = ExportDPI(ExRes);
  if (fmt == efSVG) {
    // The encoding named to ExportSvg must match the one the text is converted to here.
    const std::string text = TextBytes(ExportSvg(dpi, false, u"UTF-8"), teUtf8);
    return Bytes(text.begin(), text.end());
  }
  std::unique_ptr<TWICBitmap> bmp(ExportBmp(dpi, false));
  if (fmt == efBMP) return bmp->Dump(GUID_ContainerFormatBmp);
  // PNG's time chunk is defined in UTC, with a two-byte year and single bytes for the rest, hence
  // the types below. As it holds the current time, two PNGs of the same chart can differ in their
  // bytes.
  TDateRec t = TimeSplit(NowUTC(), false);
  return bmp->Dump(GUID_ContainerFormatPng, nullptr, {u"InterlaceOption", u"FilterOption"},
                   {TPropValue(false), TPropValue(ui08(6))},
                   {u"/tEXt/CreatorTool", u"/tIME/year", u"/tIME/month", u"/tIME/day", u"/tIME/hour",
                    u"/tIME/minute", u"/tIME/second"},
                   {TPropValue(FormatW(u"%s-%s", {"TZyChart", TChCore::Version()})), TPropValue(ui16(t.year)),
                    TPropValue(ui08(t.month)), TPropValue(ui08(t.day)), TPropValue(ui08(t.hour)),
                    TPropValue(ui08(t.minute)), TPropValue(ui08(t.second))});
}

// Returns false when the user cancels, leaving name as it was; on entry name is the suggestion
// shown.
bool TZyChart::AskSaveName(const std::u16string& desc, const std::u16string& ext, std::u16string& name) {
  QFileDialog dlg(this);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
  dlg.setDefaultSuffix(QString::fromStdU16String(ext));
  dlg.selectFile(QString::fromStdU16String(name));
  dlg.setNameFilters({QString::fromStdU16String(FormatW(u"%s (*.%s)", {desc, ext})), QStringLiteral("All Files (*)")});
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  name = dlg.selectedFiles().first().toStdU16String();
  return true;
}

void TZyChart::Command(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& x) {
    QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), QString::fromStdU16String(x.Message()));
  }
}

// ---------------------------------------------------------------------------------------------
// Context menu

void TZyChart::contextMenuEvent(QContextMenuEvent* e) {
  // Accepted even when ignored below, so that Qt does not offer the event to the parent widget.
  e->accept();
  // Qt asks at the press of the right button; the chart opens its menu at the release.
  if (e->reason() == QContextMenuEvent::Mouse && !FMenuFromRelease) return;
  CancelMode();
  QPoint pos = e->globalPos();
  // A menu opened from the keyboard has no click position, so it opens at the plot's top left
  // corner, with the cursor moved there.
  if (e->reason() == QContextMenuEvent::Keyboard) pos = MoveCursorTo(cli.p0());
  ShowMenu(pos);
}

void TZyChart::ShowMenu(QPoint globalPos) {
  FMenuAnPos = AnPos();
  BuildMenu();
  if (FOnMenu) {
    FMenu->addSeparator();
    FOnMenu(FMenu.get(), MsgPoint(mapFromGlobal(QPointF(globalPos))));
  }
  // Returns at once while the menu is still open, so the menu has to outlive this call; FMenu
  // holds it until the next one is built.
  FMenu->popup(globalPos);
}

void TZyChart::BuildMenu() {
  // Has no parent widget, so FMenu is its sole owner. Building anew destroys the previous menu
  // with its actions and connections, and makes the check marks show the present state.
  FMenu = std::make_unique<QMenu>();
  QMenu* m = FMenu.get();
  auto item = [&](QMenu* menu, const std::u16string& caption, int tag, const QKeySequence& key = {}) {
    QAction* act = menu->addAction(QString::fromStdU16String(caption));
    act->setShortcut(key);
    act->setShortcutContext(Qt::WidgetShortcut);  // shown only; the keys are handled by the chart
    QObject::connect(act, &QAction::triggered, m, [this, tag] { MenuClick(tag); });
    return act;
  };
  // Stops at nine curves, since the shortcuts are the digits 1 to 9; with no curves the loop does
  // not run.
  for (int i = 0; i <= Min(8, Count() - 1); ++i) {
    QAction* a = item(m, GetCurve(i)->Name(), 100 + i, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
    a->setCheckable(true);
    a->setChecked(GetCurve(i)->Visible());
  }
  m->addSeparator();
  QAction* a = item(m, u"Legend", 1, QKeySequence(Qt::CTRL | Qt::Key_L));
  a->setCheckable(true);
  a->setChecked(LegendOn());
  a = item(m, u"Annotate", 2, QKeySequence(Qt::CTRL | Qt::Key_A));
  a->setCheckable(true);
  a->setChecked(Annotate());
  m->addSeparator();
  item(m, u"Reset View", 3, QKeySequence(Qt::Key_Return));
  item(m, u"Redo Zoom", 4, QKeySequence(Qt::Key_Space))->setEnabled(Redos() > 0);
  item(m, u"Undo Zoom", 5, QKeySequence(Qt::Key_Backspace))->setEnabled(Undos() > 0);
  m->addSeparator();
  item(m, u"Copy", 6, QKeySequence(Qt::CTRL | Qt::Key_C));
  item(m, u"Save As...", 7, QKeySequence(Qt::CTRL | Qt::Key_S));
  QMenu* sub = m->addMenu(QString::fromStdU16String(
      FormatW(u"%s, %s", {ExportFmts[ExFmt].name, DPIText(ExportDPI(ExRes))})));
  for (int f = efBMP; f <= efSVG; ++f) {
    a = item(sub, AnsiToWide(ExportFmts[f].name), 200 + f);
    a->setCheckable(true);
    a->setChecked(f == ExFmt);
  }
  sub->addSeparator();
  for (int r = erSystem; r <= erCustom; ++r) {
    a = item(sub, FormatW(u"%s (%s)", {ExportResNames[r], DPIText(ExportDPI(TExportRes(r)))}), 300 + r);
    a->setCheckable(true);
    a->setChecked(r == ExRes);
  }
}

// Decodes the tags given in BuildMenu: small numbers are commands, 100 and up curves, 200 and up
// formats, 300 and up resolutions.
void TZyChart::MenuClick(int tag) {
  switch (tag) {
    case 1: SetLegendOn(!LegendOn()); break;
    case 2: SetAnnotate(!Annotate()); break;
    case 3:
      ZoomKey(zkRect);
      // Resets both directions whatever lock the last gesture left in MLock. No button or key
      // release follows a menu choice, so the gesture is ended right here.
      FullZoom(0);
      ZoomKey(0);
      break;
    case 4: RedoZoom(); break;
    case 5: UndoZoom(); break;
    case 6: Command([this] { Copy(); }); break;
    case 7: Command([this] { SaveShown(FMenuAnPos); }); break;
    default:
      // Count() is checked again, as the curves may have changed while the menu was open.
      if (tag >= 100 && tag < 200 && tag - 100 < Count()) {
        ToggleCurve(tag - 100);
      } else if (tag >= 200 && tag < 203) {
        ExFmt = TExportFmt(tag - 200);
      } else if (tag >= 300 && tag < 303) {
        ExRes = TExportRes(tag - 300);
      }
  }
}

}  // namespace zy
