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

void PostCall(QObject* target, TMethod f) {
  auto* e = new TCallEvent(std::move(f));
  pf::HandOver(e);
  QCoreApplication::postEvent(target, e);
}

void TakePosted(QEvent* e) { pf::TakeOver(e); }

bool RunPosted(QEvent* e, const TMethod& orElse) {
  TakePosted(e);
  if (e->type() != PostKind()) return false;
  const TMethod& f = static_cast<TCallEvent*>(e)->Call;
  if (f)
    f();
  else if (orElse)
    orElse();
  return true;
}

TPostTarget::TPostTarget(TMethod onEvent) : FOnEvent(std::move(onEvent)) {}

void TPostTarget::Post() { Post(nullptr); }

void TPostTarget::Post(TMethod f) { PostCall(this, std::move(f)); }

bool TPostTarget::event(QEvent* e) { return RunPosted(e, FOnEvent) || QObject::event(e); }

}  // namespace zy
