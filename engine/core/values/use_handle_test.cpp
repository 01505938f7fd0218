#include "engine/core/values/use_handle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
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
  void ReleaseUse(const std::shared_ptr<Thing>& thing, const NoUseData&, const NoUseData&) noexcept override {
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

struct Special : Thing {
  int extra = 0;
};
struct HowTaken {
  bool quiet = false;
};
struct HowGiven {
  bool discard = false;
};

// An owner whose uses carry how they were taken, whose holders choose how they give them back,
// and whose release may fail.
class ChoosingOwner : public UseOwner<Thing, HowTaken, HowGiven> {
 public:
  UseHandle<Special, Thing, HowTaken, HowGiven> Use(const std::shared_ptr<Special>& thing, HowTaken taken) {
    ++uses;
    return MakeHandle(thing, taken);
  }
  int uses = 0;
  std::vector<std::pair<bool, bool>> released;  // (quiet, discard) of each release
  bool fail = false;

 private:
  void ReleaseUse(const std::shared_ptr<Thing>&, const HowTaken& taken, const HowGiven& given) override {
    --uses;
    released.emplace_back(taken.quiet, given.discard);
    if (fail) throw std::runtime_error("cannot write");
  }
};

TEST(UseHandleTest, AUseCarriesHowItWasTakenAndTheHolderChoosesHowToGiveItBack) {
  ChoosingOwner owner;
  auto special = std::make_shared<Special>();
  {
    auto typed = owner.Use(special, {.quiet = true});
    typed->extra = 3;  // the derived view
    EXPECT_TRUE(typed.TakenAs().quiet);
    UseHandle<Thing, Thing, HowTaken, HowGiven> counted = std::move(typed);  // the use moves along
    EXPECT_FALSE(typed);                                                     // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(owner.uses, 1);
    counted.Release({.discard = true});
    EXPECT_FALSE(counted);
  }
  EXPECT_EQ(owner.released, (std::vector<std::pair<bool, bool>>{{true, true}}));

  // A failing release reaches the holder that asked for it, and the use is given back once.
  owner.fail = true;
  auto failing = owner.Use(special, {});
  EXPECT_THROW(failing.Release(), std::runtime_error);
  EXPECT_FALSE(failing);
  EXPECT_NO_THROW(failing.Release());
  // A destructor swallows it.
  { auto quiet = owner.Use(special, {}); }
  EXPECT_EQ(owner.uses, 0);
  EXPECT_EQ(owner.released.size(), 3u);
}

}  // namespace
}  // namespace cairn
