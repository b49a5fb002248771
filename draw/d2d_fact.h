// Ownership of drawing resources: every resource is an item of a pool, pools form a tree rooted
// in the process-wide factory, and dropping a node releases the platform objects of everything
// below it while every item keeps its settings.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <span>
#include <string_view>
#include <vector>

#include "draw/d2d_types.h"

namespace zy {

class TD2DPool;
class TFactory;

// Base of every drawing resource. Registers itself with its owner pool and leaves it when
// destroyed.
class TD2DItem : public TObject {
 public:
  ZY_CLASS(TD2DItem)
  explicit TD2DItem(TD2DPool* owner);
  ~TD2DItem() override;
  TD2DItem(const TD2DItem&) = delete;
  TD2DItem& operator=(const TD2DItem&) = delete;

  // Releases the platform object; the settings stay. Overrides call the inherited one.
  virtual void Drop() {}

  TD2DPool* Owner() const { return FOwner; }
  // The process-wide factory, made on first call.
  static TFactory* Factory();

 protected:
  // Moves the item to the end of another pool's list (a brush given another bitmap, a text
  // given another font).
  void SetOwner(TD2DPool* owner);

 private:
  TD2DPool* FOwner = nullptr;
};

// An item that owns other items, in order of registration.
class TD2DPool : public TD2DItem {
 public:
  ZY_CLASS(TD2DPool)
  explicit TD2DPool(TD2DPool* owner) : TD2DItem(owner) {}
  ~TD2DPool() override;

  // Drops every owned item, first to last; the items stay owned.
  void Drop() override;
  // Destroys every owned item, last to first.
  void Clear();
  // Drops the owned items of class T only.
  template <class T>
  void DropOf() {
    for (TD2DItem* item : FItems)
      if (auto* t = dynamic_cast<T*>(item)) t->Drop();
  }
  const std::vector<TD2DItem*>& Items() const { return FItems; }

 private:
  friend class TD2DItem;
  std::vector<TD2DItem*> FItems;
};

// The root pool; one per process, made on first use. Its items hold Qt GUI objects (fonts,
// images), which must go while the application object still exists: the application's main and
// the tests call Shutdown before the QGuiApplication ends.
class TFactory : public TD2DPool {
 public:
  ZY_CLASS(TFactory)
  TFactory();
  ~TFactory() override;

  // Destroys the factory with every item it still owns; answers whether there was one. A later
  // use of the drawing layer makes a new factory.
  static bool Shutdown();
  // The factory if one exists now, without making one.
  static TFactory* Current();

  // Desktop resolution in dots per inch, as of creation or the last ReloadMetrics.
  TPoint DPI() const { return FDPI; }
  void ReloadMetrics();

 private:
  TPoint FDPI;
};

// Raises "%s does not support %s" (routine "ChkType") with the platform name of the object's kind
// (or "[0x%.8x]" for a kind outside the names) and the description of what was asked.
[[noreturn]] void KindError(const TObject* obj, int kind, std::span<const char* const> kindNames,
                            std::string_view what);

// ---------------------------------------------------------------------------------------------
// Conversions to the platform's value types

inline QPointF QtPoint(TPoint p) { return {p.x, p.y}; }
inline QRectF QtRect(const TRectF& r) { return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)); }
inline QColor QtColor(const TColor& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
inline QTransform QtMatrix(const TMtx32& m) { return {m.m11, m.m12, m.m21, m.m22, m.m31, m.m32}; }
inline TMtx32 MtxOf(const QTransform& t) {
  return {fl32(t.m11()), fl32(t.m12()), fl32(t.m21()), fl32(t.m22()), fl32(t.dx()), fl32(t.dy())};
}
inline TPoint PointOf(QPointF p) { return {fl32(p.x()), fl32(p.y())}; }
inline TRectF RectOf(const QRectF& r) {
  return {fl32(r.left()), fl32(r.top()), fl32(r.right()), fl32(r.bottom())};
}

}  // namespace zy
