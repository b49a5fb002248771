// A call from any thread run on the GUI thread: an event of our own, whose hand-over through
// Qt's (uninstrumented) queue is marked for the thread sanitizer, so the data the poster wrote
// before it is seen as handed over.
#pragma once

#include <QObject>

#include "lib/zy_lib.h"

namespace zy {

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
