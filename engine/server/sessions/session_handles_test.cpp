// The handles a session gives its client: typed, its own, never reused, freed with their owner, and
// never freed under a request that waits for its client.
#include "engine/server/sessions/session_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/values/engine_error.h"

namespace cairn {
namespace {

// An object that writes its name into a shared list when it goes.
class Recorded final : public ServedObject {
 public:
  static constexpr HandleKind kKind = HandleKind::kStatement;
  Recorded(std::string name, std::vector<std::string>& gone, HandleKind kind = kKind)
      : name_(std::move(name)), gone_(gone), kind_(kind) {}
  ~Recorded() override { gone_.push_back(name_); }
  HandleKind Kind() const override { return kind_; }
  TDataDirectory& Database() const override { throw std::logic_error("no database in this test"); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string>& gone_;
  HandleKind kind_;
};

class SessionHandlesTest : public ::testing::Test {
 protected:
  int32_t Add(SessionHandles& table, const std::string& name, int32_t owner = 0) {
    return table.Add(std::make_unique<Recorded>(name, gone), owner);
  }
  std::vector<std::string> gone;
};

TEST_F(SessionHandlesTest, AnIdNamesOnlyItsOwnLiveObjectOfItsOwnKind) {
  SessionHandles mine(16);
  SessionHandles theirs(16);
  const int32_t statement = Add(mine, "statement");
  const int32_t filter = mine.Add(std::make_unique<Recorded>("filter", gone, HandleKind::kFilter));
  const int32_t foreign = Add(theirs, "foreign");
  EXPECT_EQ(mine.Get<Recorded>(statement).Name(), "statement");
  EXPECT_EQ(&mine.Get(filter, HandleKind::kFilter), &mine.Get(filter, HandleKind::kFilter));

  const struct {
    const char* what;
    int32_t id;
    HandleKind kind;
  } refused[] = {
      {"another session's id", foreign, HandleKind::kStatement},
      {"an object of another kind", filter, HandleKind::kStatement},
      {"a kind the object is not", statement, HandleKind::kCursor},
      {"no handle", 0, HandleKind::kStatement},
      {"a negative id", -1, HandleKind::kStatement},
      {"an id past the last one", filter + 1, HandleKind::kStatement},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(table_testing::CodeOf([&] { mine.Get(c.id, c.kind); }), CAIRN_REMOTEINVREQUEST);
  }
  EXPECT_EQ(table_testing::CodeOf([&] { Add(mine, "orphan", foreign); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(mine.Count(), 2u);
}

TEST_F(SessionHandlesTest, AFreedIdIsNeverGivenOutAgain) {
  SessionHandles table(4);
  std::vector<int32_t> given;
  for (int round = 0; round < 50; ++round) {
    const int32_t id = Add(table, "object");
    EXPECT_GT(id, 0);
    for (const int32_t old : given) EXPECT_NE(id, old);
    given.push_back(id);
    table.Remove(id);
    EXPECT_EQ(table_testing::CodeOf([&] { table.Get<Recorded>(id); }), CAIRN_REMOTEINVREQUEST);
  }
  table.Remove(given.front());  // a freed id again is nothing
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(SessionHandlesTest, AnObjectGoesWithWhatBelongsToItTheLastMadeFirst) {
  SessionHandles table(16);
  const int32_t database = Add(table, "database");
  const int32_t other = Add(table, "other database");
  const int32_t cursor = Add(table, "cursor", database);
  Add(table, "blob", cursor);
  Add(table, "statement", database);
  Add(table, "other cursor", other);
  EXPECT_EQ(table.Owned(database).size(), 2u);

  table.Remove(database);
  EXPECT_EQ(gone, (std::vector<std::string>{"statement", "blob", "cursor", "database"}));
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table_testing::CodeOf([&] { table.Get<Recorded>(cursor); }), CAIRN_REMOTEINVREQUEST);

  gone.clear();
  table.Clear();
  EXPECT_EQ(gone, (std::vector<std::string>{"other cursor", "other database"}));
}

TEST_F(SessionHandlesTest, OneHandleOverTheLimitIsRefusedAndNothingIsKept) {
  SessionHandles table(2);
  Add(table, "first");
  const int32_t second = Add(table, "second");
  EXPECT_EQ(table_testing::CodeOf([&] { Add(table, "third"); }), CAIRN_OSENOMEM);
  EXPECT_EQ(gone, std::vector<std::string>{"third"});  // refused, and freed at once
  EXPECT_EQ(table.Count(), 2u);
  table.Remove(second);
  EXPECT_GT(Add(table, "fourth"), second);
}

// What a waiting request marked is busy for the requests nested in its wait, with its owners and
// what belongs to it: they can neither take it nor free it, by any removal, and nothing is freed
// by a refused one; the rest of the table is theirs, and once the nested request is over the
// waiting request frees what it likes.
TEST_F(SessionHandlesTest, WhatAWaitingRequestMarkedIsBusyForTheRequestsNestedInItsWait) {
  SessionHandles table(16);
  const int32_t owner = Add(table, "owner");
  const int32_t used = Add(table, "used", owner);
  const int32_t belonging = Add(table, "belonging", used);
  const int32_t sibling = Add(table, "sibling", owner);
  SessionHandles::Marks waiting(table);
  waiting.Use(used, Recorded::kKind);
  {
    const SessionHandles::Nested nested(table);
    SessionHandles::Marks request(table);
    for (const int32_t id : {owner, used, belonging}) {
      EXPECT_EQ(table_testing::CodeOf([&] { request.Use(id, Recorded::kKind); }), CAIRN_REMOTECALLBACKERR);
      EXPECT_EQ(table_testing::CodeOf([&] { table.Remove(id); }), CAIRN_REMOTECALLBACKERR);
    }
    EXPECT_EQ(table_testing::CodeOf([&] { table.RemoveOwned(owner, Recorded::kKind); }), CAIRN_REMOTECALLBACKERR);
    EXPECT_EQ(table_testing::CodeOf([&] { table.Clear(); }), CAIRN_REMOTECALLBACKERR);
    EXPECT_TRUE(gone.empty());
    request.Use(sibling, Recorded::kKind);
    table.Remove(sibling);
    EXPECT_EQ(gone, std::vector<std::string>{"sibling"});
  }
  table.Remove(owner);
  EXPECT_EQ(gone, (std::vector<std::string>{"sibling", "belonging", "used", "owner"}));
}

}  // namespace
}  // namespace cairn
