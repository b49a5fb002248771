// The chart control placed on forms: Qt's events carry the mouse gestures (zoom rectangle, pan,
// legend drag, wheel), the keyboard model, focus and size; the control owns its context menu and
// the export commands (clipboard and file, as BMP, PNG or SVG).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "chart/ch_user.h"

class QMenu;

namespace zy {

enum TExportFmt { efBMP, efPNG, efSVG };
enum TExportRes { erSystem, erCurrent, erCustom };

// Name, extension and description of each export format.
struct TExportFmtInfo {
  const char* name;
  const char* ext;
  const char* desc;
};
extern const TExportFmtInfo ExportFmts[3];
extern const char* const ExportResNames[3];

class TZyChart : public TChUser {
 public:
  ZY_CLASS(TZyChart)
  explicit TZyChart(QWidget* AOwner = nullptr);
  ~TZyChart() noexcept override;

  TExportFmt ExportFmt() const { return ExFmt; }
  void SetExportFmt(TExportFmt v) { ExFmt = v; }
  TExportRes ExportRes() const { return ExRes; }
  void SetExportRes(TExportRes v) { ExRes = v; }
  TPointRec& CustomDPI() { return *FCustDPI; }
  void SetCustomDPI(const TPointRec& r) { FCustDPI->Assign(r); }
  bool ShowFocus() const { return FShowFoc; }
  void SetShowFocus(bool v);

  // The chart in the export format at the export resolution, to the clipboard or to a file;
  // Save asks for the name when it is empty. A failed save leaves an existing file as it was.
  void Copy();
  void Save(std::u16string Name);
  // The bytes that Save writes in format fmt.
  Bytes Picture(TExportFmt fmt);
  // The resolution of a choice.
  TPoint ExportDPI(TExportRes r);
  // The centre of the device pixel under a widget position, in DIPs of the chart.
  TPoint MsgPoint(QPointF pos) const;
  // The context menu as last shown (none before the first).
  QMenu* Menu() const { return FMenu.get(); }
  // Adds the owner's items to the context menu as it is built; at: where it opened, in DIPs of
  // the chart.
  using TOnMenu = std::function<void(QMenu* menu, TPoint at)>;
  void SetOnMenu(TOnMenu f) { FOnMenu = std::move(f); }

 protected:
  void BeginRead() override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool event(QEvent* e) override;

  // The paint routine of the window: the chart with its overlays, then the zoom rectangle or
  // the focus frame.
  void WindowPaint();

 private:
  void SetLock(bool shift, bool ctrl);
  TPoint CursorPoint() const;
  QPoint MoveCursorTo(TPoint p);
  TPoint AimPoint(TPoint p) const;
  void CancelMode();

  void LeftDown(TPoint p, bool shift, bool ctrl);
  void LeftUp();
  bool RectCounts() const;
  void ZoomToSel();
  void RightDown(TPoint p, bool shift, bool ctrl);
  void RightUp(QPoint globalPos);
  void MoveZoomRect(TPoint p);
  void MoveLegend(TPoint p);
  void MovePan(TPoint p);
  void Wheel(TPoint p, int delta, bool shift, bool ctrl);
  // The key's action; false when the chart does nothing with it.
  bool KeyAction(int k, TPoint p, TPoint a, bool zoomMode, bool ctrl);
  bool CtrlKey(int k);
  void ChangeDPI(Real f);
  void ToggleCurve(int i);

  void BuildMenu();
  void MenuClick(int tag);
  void ShowMenu(QPoint globalPos);
  bool AskSaveName(const std::u16string& desc, const std::u16string& ext, std::u16string& name);
  // Asks for a name and saves the picture with the annotation at shownAt (AnPos when the command
  // was given: the dialog takes the mouse away).
  void SaveShown(TPoint shownAt);
  void SaveAs(const std::u16string& name, TExportFmt fmt);
  // Runs a command of the menu or the keyboard, showing its error instead of passing it on.
  void Command(const std::function<void()>& f);

  TRectF sel;
  bool Focus = false;
  bool MSkip = false;
  TZoomLock MLock = 0;
  TExportFmt ExFmt = efBMP;
  TExportRes ExRes = erCurrent;
  std::unique_ptr<QMenu> FMenu;
  std::unique_ptr<TPointRec> FCustDPI;
  bool FShowFoc = true;
  // The context menu event sent for a right release without move (Qt's own comes at the press).
  bool FMenuFromRelease = false;
  // Where the annotation was when the context menu opened (the menu takes the mouse away).
  TPoint FMenuAnPos{-1, -1};
  TOnMenu FOnMenu;
};

}  // namespace zy
