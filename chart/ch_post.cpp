#include "chart/ch_post.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/os/pf_thread.h"

namespace zy {

namespace {

QEvent::Type PostKind() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

TPostTarget::TPostTarget(TMethod onEvent) : FOnEvent(std::move(onEvent)) {}

void TPostTarget::Post() {
  auto* e = new QEvent(PostKind());
  pf::HandOver(e);
  QCoreApplication::postEvent(this, e);
}

bool TPostTarget::event(QEvent* e) {
  pf::TakeOver(e);
  if (e->type() != PostKind()) return QObject::event(e);
  FOnEvent();
  return true;
}

}  // namespace zy
