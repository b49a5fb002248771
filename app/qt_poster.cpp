#include "app/qt_poster.h"

#include <QCoreApplication>

#include "platform/os/pf_thread.h"

namespace zy {

TSyncEvent::TSyncEvent(TThread* thread, ui32 ident) : QEvent(Kind()), Thread(thread), Ident(ident) {}

QEvent::Type TSyncEvent::Kind() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TQtSyncPoster::Post(TThread* thread, ui32 ident) {
  auto* e = new TSyncEvent(thread, ident);
  pf::HandOver(e);
  QCoreApplication::postEvent(FTarget, e);
}

void TQtSyncPoster::Received(QEvent* e) { pf::TakeOver(e); }

bool TQtSyncPoster::Deliver(QEvent* e) {
  Received(e);
  if (e->type() != TSyncEvent::Kind()) return false;
  auto* s = static_cast<TSyncEvent*>(e);
  TThread::OnMsg(s->Thread, s->Ident);
  return true;
}

}  // namespace zy
