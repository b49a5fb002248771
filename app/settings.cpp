#include "app/settings.h"

#include <QDir>
#include <QSettings>
#include <QSplitter>
#include <cmath>

#include "app/main_form.h"

namespace zy {

namespace {

const QString KeyGeometry = QStringLiteral("window/geometry");
const QString KeyState = QStringLiteral("window/state");
const QString KeySplit = QStringLiteral("window/spectrumSplit");
const QString KeyFolder = QStringLiteral("openDialog/folder");
const QString KeyWindow = QStringLiteral("spectrum/window");
const QString KeyWhole = QStringLiteral("view/wholeFile");

// A window's parameter is stored under the window's name, so that the list may grow.
QString ParKey(int wnd) { return QStringLiteral("spectrum/parameter/") + QString::fromUtf8(WndInfo[wnd].name); }

bool HasParameter(int wnd) { return SpanOk(WndInfo[wnd].span); }

void ReadWindowChoice(const QSettings& s, TForm1& form) {
  const QString name = s.value(KeyWindow).toString();
  for (int i = 0; i < WndCount; ++i) {
    if (HasParameter(i)) {
      bool ok = false;
      const Real v = s.value(ParKey(i)).toDouble(&ok);
      if (ok && std::isfinite(v) && SpanFit(WndInfo[i].span, v) == v) form.WPar[i] = v;
    }
    if (name == QString::fromUtf8(WndInfo[i].name)) form.WTyp = TWnd(i);
  }
  // The next load puts the choice on the controls.
  form.WFlg += {dWTyp};
}

// Writes the settings when the window closes.
class TSettingsKeeper : public QObject {
 public:
  explicit TSettingsKeeper(TForm1& form) : QObject(&form), FForm(form) { form.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == &FForm && e->type() == QEvent::Close) WriteSettings(FForm);
    return false;
  }

 private:
  TForm1& FForm;
};

}  // namespace

void ReadSettings(TForm1& form) {
  const QSettings s;
  if (s.status() != QSettings::NoError) return;
  form.restoreGeometry(s.value(KeyGeometry).toByteArray());
  form.restoreState(s.value(KeyState).toByteArray());
  form.spFreq->restoreState(s.value(KeySplit).toByteArray());
  const QString folder = s.value(KeyFolder).toString();
  if (!folder.isEmpty() && QDir(folder).exists()) form.OpenFolder = folder;
  ReadWindowChoice(s, form);
  const QVariant whole = s.value(KeyWhole);
  if (whole.toString() == "true" || whole.toString() == "false") form.SetWholeMode(whole.toBool(), true);
}

void WriteSettings(const TForm1& form) {
  QSettings s;
  s.setValue(KeyGeometry, form.saveGeometry());
  s.setValue(KeyState, form.saveState());
  s.setValue(KeySplit, form.spFreq->saveState());
  s.setValue(KeyFolder, form.OpenFolder);
  s.setValue(KeyWindow, QString::fromUtf8(WndInfo[form.WTyp].name));
  for (int i = 0; i < WndCount; ++i)
    if (HasParameter(i)) s.setValue(ParKey(i), double(form.WPar[i]));
  s.setValue(KeyWhole, form.WholeKept());
}

void KeepSettings(TForm1& form) {
  ReadSettings(form);
  new TSettingsKeeper(form);
}

}  // namespace zy
