#include "engine/core/values/use_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace cairn {
namespace {

struct Thing {
  int value = 0;
};

// An owner that counts uses per object and forgets an object with its last use.
class Owner : public UseOwner<Thing> {
 public:
  UseHandle<Thing> Use(const std::shared_ptr<Thing>& thing) {
    ++uses[thing.get()];
    return MakeHandle(thing);
  }
  std::map<const Thing*, int> uses;
  int releases = 0;

 private:
  void ReleaseUse(const std::shared_ptr<Thing>& thing) noexcept override {
    if (--uses[thing.get()] == 0) uses.erase(thing.get());
    ++releases;
  }
};

TEST(UseHandleTest, EachHandleGivesItsUseBackOnceWhereverItEnds) {
  Owner owner;
  auto thing = std::make_shared<Thing>();
  {
    UseHandle<Thing> a = owner.Use(thing);
    UseHandle<Thing> b = owner.Use(thing);
    EXPECT_EQ(owner.uses[thing.get()], 2);
    UseHandle<Thing> moved = std::move(a);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    a.Reset();        // and giving nothing back is harmless
    EXPECT_EQ(owner.releases, 0);
    b.Reset();
    EXPECT_EQ(owner.releases, 1);
    b.Reset();
    EXPECT_EQ(owner.releases, 1);
    moved = owner.Use(thing);  // assigning gives the old use back first
    EXPECT_EQ(owner.releases, 2);
    EXPECT_EQ(owner.uses[thing.get()], 1);
    std::vector<UseHandle<Thing>> many;
    for (int i = 0; i < 100; ++i) many.push_back(owner.Use(thing));  // moved while the vector grows
    EXPECT_EQ(owner.uses[thing.get()], 101);
  }
  EXPECT_EQ(owner.releases, 103);
  EXPECT_TRUE(owner.uses.empty());
}

TEST(UseHandleTest, AHandleKeepsItsObjectAliveAfterTheOwnerLetsGo) {
  Owner owner;
  auto thing = std::make_shared<Thing>();
  std::weak_ptr<Thing> watch = thing;
  UseHandle<Thing> handle = owner.Use(thing);
  thing.reset();  // the owner's own reference is gone
  ASSERT_FALSE(watch.expired());
  handle->value = 7;
  EXPECT_EQ((*handle).value, 7);
  handle.Reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace cairn
