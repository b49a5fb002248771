/*
 * Checks ownership in the drawing layer: a pool destroys the items created with it as owner, can
 * release their platform objects while keeping the items, and can itself be an item of another
 * pool. The test items make this visible through a shared log and a flag. The factory tests work
 * on one process-wide instance, so the shutdown test ends by creating a fresh one.
 */
#include "draw/d2d_fact.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zy {
namespace {

// An item that logs its drops and destruction and holds a stand-in platform object.
class TLogItem : public TD2DItem {
 public:
  TLogItem(TD2DPool* owner, std::string name, std::vector<std::string>& log)
      : TD2DItem(owner), Name(std::move(name)), Log(log) {}
  ~TLogItem() override { Log.push_back("destroy " + Name); }
  void Drop() override {
    Realised = false;
    TD2DItem::Drop();
  }
  void Use() { Realised = true; }

  std::string Name;
  // Held by reference and written by the destructor, so a test declares its log before a pool on
  // the stack, which is then destroyed first.
  std::vector<std::string>& Log;
  bool Realised = false;
};

class TOtherItem : public TLogItem {
  using TLogItem::TLogItem;
};

TEST(Pool, DestroysItsItemsLastToFirst) {
  std::vector<std::string> log;
  auto* pool = new TD2DPool(nullptr);
  new TLogItem(pool, "a", log);
  // The inner pool is the second item of the outer one, so its own item b is destroyed between c
  // and a.
  auto* sub = new TD2DPool(pool);
  new TLogItem(sub, "b", log);
  new TLogItem(pool, "c", log);
  delete pool;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy c", "destroy b", "destroy a"}));
}

TEST(Pool, DestroyingAnItemUnregistersIt) {
  std::vector<std::string> log;
  TD2DPool pool(nullptr);
  auto* a = new TLogItem(&pool, "a", log);
  auto* b = new TLogItem(&pool, "b", log);
  auto* c = new TLogItem(&pool, "c", log);
  delete b;
  EXPECT_EQ(pool.Items(), (std::vector<TD2DItem*>{a, c}));
  EXPECT_EQ(a->Owner(), &pool);
}

TEST(Pool, DropKeepsItemsButReleasesTheirPlatformObjects) {
  std::vector<std::string> log;
  TD2DPool pool(nullptr);
  auto* sub = new TD2DPool(&pool);
  auto* a = new TLogItem(&pool, "a", log);
  auto* b = new TLogItem(sub, "b", log);
  a->Use();
  b->Use();
  pool.Drop();
  EXPECT_FALSE(a->Realised);
  EXPECT_FALSE(b->Realised);
  // The two are sub and a; b counts in sub, through which Drop reached it.
  EXPECT_EQ(pool.Items().size(), 2u);
  EXPECT_TRUE(log.empty());
}

TEST(Pool, DropOfReachesOnlyThatClass) {
  std::vector<std::string> log;
  TD2DPool pool(nullptr);
  auto* plain = new TLogItem(&pool, "plain", log);
  auto* other = new TOtherItem(&pool, "other", log);
  plain->Use();
  other->Use();
  // plain is an object of the base class, so it does not match and keeps its platform object.
  pool.DropOf<TOtherItem>();
  EXPECT_TRUE(plain->Realised);
  EXPECT_FALSE(other->Realised);
}

TEST(Factory, IsOneInstanceAlsoWhenRequestedFromTwoThreadsAtOnce) {
  // One slot per thread avoids a data race, and both are read only after the joins.
  TFactory* seen[2] = {};
  std::thread t1([&] { seen[0] = TD2DItem::Factory(); });
  std::thread t2([&] { seen[1] = TD2DItem::Factory(); });
  t1.join();
  t2.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(TD2DItem::Factory(), seen[0]);
  EXPECT_GT(seen[0]->DPI().x, 0);
}

// Shutdown destroys the factory with everything it owns, so that no Qt GUI object of the drawing
// layer outlives the application object; the next use makes a new factory.
TEST(Factory, ShutdownDestroysItWithWhatItOwns) {
  std::vector<std::string> log;
  new TLogItem(TD2DItem::Factory(), "owned", log);
  EXPECT_NE(TFactory::Current(), nullptr);
  EXPECT_TRUE(TFactory::Shutdown());
  EXPECT_EQ(log, std::vector<std::string>{"destroy owned"});
  EXPECT_EQ(TFactory::Current(), nullptr);
  EXPECT_FALSE(TFactory::Shutdown());
  TFactory* again = TD2DItem::Factory();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(TFactory::Current(), again);
}

}  // namespace
}  // namespace zy
