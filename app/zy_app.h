// The application object: no exception ever crosses Qt's event loop. Whatever a handler raises
// is shown to the user in a modal message box, as the framework's default report would, and
// the program goes on.
#pragma once

#include <QApplication>
#include <exception>
#include <iosfwd>

namespace zy {

// The message of e: the system's own text for an Exception, "out of memory" for bad_alloc.
QString ErrorText(const std::exception& e);
// Shows e's message in a modal message box over the active window, or writes it to the stream
// set with ReportErrorsTo.
void ShowError(const std::exception& e);
// Errors go to err instead of a message box, which nobody could close without a display (the
// headless export); nullptr restores the box.
void ReportErrorsTo(std::ostream* err);
// How many errors have gone to the stream since ReportErrorsTo last named one.
int ErrorsReported();

class TZyApplication : public QApplication {
 public:
  TZyApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace zy
