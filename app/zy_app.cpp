#include "app/zy_app.h"

#include <QMessageBox>
#include <new>
#include <ostream>

#include "lib/zy_lib.h"

namespace zy {

QString ErrorText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("out of memory");
  return QString::fromUtf8(e.what());
}

namespace {

std::ostream* ErrorStream = nullptr;
int ErrorCount = 0;

}  // namespace

void ReportErrorsTo(std::ostream* err) {
  ErrorStream = err;
  ErrorCount = 0;
}

int ErrorsReported() { return ErrorCount; }

void ShowError(const std::exception& e) {
  if (ErrorStream) {
    *ErrorStream << "scopelet: " << ErrorText(e).toStdString() << '\n';
    ++ErrorCount;
    return;
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), ErrorText(e), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

TZyApplication::TZyApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The names say where the settings live; the desktop file name ties the windows to the
  // installed entry and its icon.
  setOrganizationName(QStringLiteral("Scopelet"));
  setApplicationName(QStringLiteral("Scopelet"));
  setDesktopFileName(QStringLiteral("scopelet"));
}

bool TZyApplication::notify(QObject* receiver, QEvent* e) {
  try {
    return QApplication::notify(receiver, e);
  } catch (const std::exception& x) {
    // Exception and bad_alloc derive from std::exception; anything else is a fault of ours
    // and is better left to terminate than guessed at.
    ShowError(x);
  }
  return false;
}

}  // namespace zy
