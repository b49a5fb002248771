#include "draw/d2d_fact.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "lib/zy_com.h"
#include "platform/gui/pf_paint.h"

namespace zy {

// ---------------------------------------------------------------------------------------------
// TD2DItem

TD2DItem::TD2DItem(TD2DPool* owner) { SetOwner(owner); }

TD2DItem::~TD2DItem() { SetOwner(nullptr); }

void TD2DItem::SetOwner(TD2DPool* owner) {
  if (FOwner) {
    auto& items = FOwner->FItems;
    // Pools destroy last to first, so the item is usually at the end.
    auto it = std::find(items.rbegin(), items.rend(), this);
    if (it != items.rend()) items.erase(std::next(it).base());
  }
  FOwner = owner;
  if (owner) owner->FItems.push_back(this);
}

// ---------------------------------------------------------------------------------------------
// TD2DPool

TD2DPool::~TD2DPool() { Clear(); }

void TD2DPool::Drop() {
  // Index loop: an item's Drop never registers items, but it must not invalidate us either.
  for (std::size_t i = 0; i < FItems.size(); ++i) FItems[i]->Drop();
  TD2DItem::Drop();
}

void TD2DPool::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

void KindError(const TObject* obj, int kind, std::span<const char* const> kindNames,
               std::string_view what) {
  std::string name = EnumText(kind, kindNames, static_cast<int>(kindNames.size()) - 1);
  throw NewErrorFmt("%s does not support %s", {name, what}, obj, "ChkType");
}

// ---------------------------------------------------------------------------------------------
// TFactory

namespace {

std::atomic<TFactory*> TheFactory{nullptr};

// Owns the factory. Shutdown empties it before the application object goes; at program end it
// is only a last resort, after which no Qt GUI object may be left.
struct FactoryKeeper {
  std::unique_ptr<TFactory> factory;
  ~FactoryKeeper() { factory.reset(); }
};

FactoryKeeper& Keeper() {
  static FactoryKeeper keeper;
  return keeper;
}

}  // namespace

TFactory* TD2DItem::Factory() {
  TFactory* f = TheFactory.load(std::memory_order_acquire);
  if (f) return f;
  TCodeLock& lock = FactoryLock();
  lock.Enter();
  try {
    f = TheFactory.load(std::memory_order_relaxed);
    if (!f) {
      FactoryKeeper& keeper = Keeper();
      keeper.factory = std::make_unique<TFactory>();
      f = keeper.factory.get();
      TheFactory.store(f, std::memory_order_release);
    }
  } catch (...) {
    lock.Leave();
    throw;
  }
  lock.Leave();
  return f;
}

TFactory::TFactory() : TD2DPool(nullptr) { ReloadMetrics(); }

bool TFactory::Shutdown() {
  TLockScope l(FactoryLock());
  std::unique_ptr<TFactory> f = std::move(Keeper().factory);
  TheFactory.store(nullptr, std::memory_order_release);
  return f != nullptr;
}

TFactory* TFactory::Current() { return TheFactory.load(std::memory_order_acquire); }

TFactory::~TFactory() {
  Clear();
  TFactory* self = this;
  TheFactory.compare_exchange_strong(self, nullptr);
}

void TFactory::ReloadMetrics() { pf::DesktopDpi(FDPI.x, FDPI.y); }

}  // namespace zy
