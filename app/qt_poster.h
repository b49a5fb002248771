// The worker's end-of-run message for Qt: a posted call (chart/ch_post.h), handled in the form's
// QObject on the GUI thread while the worker waits for it.
#pragma once

#include "lib/zy_sys_thread.h"

class QEvent;
class QObject;

namespace zy {

class TQtSyncPoster : public TSyncPoster {
 public:
  // target must outlive the workers that post to it; its event() calls Deliver.
  explicit TQtSyncPoster(QObject* target) : FTarget(target) {}
  // Worker thread: queues the message for the target's thread. It names the worker and the ident
  // of the run that posted it: a thread object freed meanwhile, or another one that took its
  // address, is not served by a message that was not its own.
  void Post(TThread* thread, ui32 ident) override;
  // GUI thread: serves e when it is a posted message and answers whether it was one.
  static bool Deliver(QEvent* e);
  // GUI thread: see TakePosted.
  static void Received(QEvent* e);

 private:
  QObject* FTarget;
};

}  // namespace zy
