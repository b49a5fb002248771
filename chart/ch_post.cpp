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

// An event that carries the call it asks for.
class TCallEvent : public QEvent {
 public:
  explicit TCallEvent(TMethod f) : QEvent(PostKind()), Call(std::move(f)) {}
  const TMethod Call;
};

}  // namespace

TPostTarget::TPostTarget(TMethod onEvent) : FOnEvent(std::move(onEvent)) {}

void TPostTarget::Post() { Post(nullptr); }

void TPostTarget::Post(TMethod f) {
  auto* e = new TCallEvent(std::move(f));
  pf::HandOver(e);
  QCoreApplication::postEvent(this, e);
}

bool TPostTarget::event(QEvent* e) {
  pf::TakeOver(e);
  if (e->type() != PostKind()) return QObject::event(e);
  const TMethod& f = static_cast<TCallEvent*>(e)->Call;
  if (f)
    f();
  else
    FOnEvent();
  return true;
}

}  // namespace zy
