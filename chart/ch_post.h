// A call from any thread run on the GUI thread: an event of our own, whose hand-over through
// Qt's (uninstrumented) queue is marked for the thread sanitizer, so the data the poster wrote
// before it is seen as handed over. Every hand-over of results to the GUI thread goes this way.
#pragma once

#include <QObject>

#include "lib/zy_lib.h"

class QEvent;

namespace zy {

// Any thread: queues f for target's thread, where target's event() passes it to RunPosted.
void PostCall(QObject* target, TMethod f);
// The receiving thread: the first of our code to read an event from Qt's queue (an event filter
// that sees events before their target, or RunPosted) calls this, so that the thread sanitizer
// sees the poster's hand-over.
void TakePosted(QEvent* e);
// The receiving thread: runs the call that e carries (orElse for an empty one) and answers whether
// e was a posted call.
bool RunPosted(QEvent* e, const TMethod& orElse = {});

class TPostTarget : public QObject {
 public:
  // onEvent runs on the thread this object lives on (the one that made it).
  explicit TPostTarget(TMethod onEvent);
  // Any thread: onEvent, or f, runs on the target's thread (f not at all once the target went).
  void Post();
  void Post(TMethod f);

 protected:
  bool event(QEvent* e) override;

 private:
  TMethod FOnEvent;
};

}  // namespace zy
