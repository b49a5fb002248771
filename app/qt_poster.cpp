#include "app/qt_poster.h"

#include "chart/ch_post.h"

namespace zy {

void TQtSyncPoster::Post(TThread* thread, ui32 ident) {
  PostCall(FTarget, [thread, ident] { TThread::OnMsg(thread, ident); });
}

void TQtSyncPoster::Received(QEvent* e) { TakePosted(e); }

bool TQtSyncPoster::Deliver(QEvent* e) { return RunPosted(e); }

}  // namespace zy
