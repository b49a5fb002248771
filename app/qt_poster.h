// The worker's end-of-run message for Qt: a custom event of a registered type, posted to the
// form's QObject and handled there in the GUI thread.
#pragma once

#include <QEvent>

#include "lib/zy_sys_thread.h"

class QObject;

namespace zy {

// Names the worker and the ident of the run that posted it: a thread object freed meanwhile, or
// another one that took its address, is not served by a message that was not its own.
class TSyncEvent : public QEvent {
 public:
  TSyncEvent(TThread* thread, ui32 ident);
  static QEvent::Type Kind();

  TThread* const Thread;
  const ui32 Ident;
};

class TQtSyncPoster : public TSyncPoster {
 public:
  // target must outlive the workers that post to it; its event() calls Deliver.
  explicit TQtSyncPoster(QObject* target) : FTarget(target) {}
  // Worker thread: queues the event for the target's thread.
  void Post(TThread* thread, ui32 ident) override;
  // GUI thread: serves e when it is a TSyncEvent and answers whether it was one.
  static bool Deliver(QEvent* e);
  // GUI thread: the first of our code to read an event from Qt's queue (an application-wide event
  // filter, or Deliver) calls this, so that the thread sanitizer sees the worker's hand-over.
  static void Received(QEvent* e);

 private:
  QObject* FTarget;
};

}  // namespace zy
