// Editing through table components of two sessions and of two processes: a record the other one
// changed since it was read is refused with 8708 and then shows as it is now; a record the other
// one is editing is refused with the lock error, and can be edited once the other lets it go. On
// the remote run this test's tables are the server's, and the other session and process open the
// company folder locally beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/components/cairn_table.h"
#include "engine/components/table_test_support.h"
#include "engine/core/database/data_table_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "testing/child_process.h"

namespace cairn {
namespace {

using components_testing::TableSessionsTest;
using table_testing::CodeOf;
using table_testing::WaitForFile;

// The dataset components of a child process on the company folder args[0], with the Items table
// open on the record with ID 1.
struct ChildItems {
  explicit ChildItems(const std::string& folder) {
    RegisterLocalKinds();
    components.Engine().SetTableWriteLockWaitTime(1);
    database.SetDatabaseName("Company");
    database.SetDirectory(folder);
    table.SetDatabaseName("Company");
    table.SetTableName("Items");
    table.Open();
  }
  DatasetComponents components;
  TCairnDatabase database;
  TCairnTable table;
};

// Renames the record with ID 1 to args[1].
KESTAL_CHILD(ComponentsRecordEditor) {
  ChildItems items(args[0]);
  if (!items.table.Locate("ID", platform::Variant(1), {})) return 2;
  items.table.Edit();
  items.table.FieldByName("Name").SetAsString(args[1]);
  items.table.Post();
  return 0;
}

// Edits the record with ID 1 (holding its lock), says so in the file "editing", and cancels the
// edit once the file "done" appears.
KESTAL_CHILD(ComponentsRecordHolder) {
  ChildItems items(args[0]);
  if (!items.table.Locate("ID", platform::Variant(1), {})) return 2;
  items.table.Edit();
  std::ofstream(args[0] + "/editing") << "editing";
  if (!WaitForFile(args[0] + "/done")) return 3;
  items.table.Cancel();
  return 0;
}

// A second session of this process with its own database component on the company folder.
struct OtherSession {
  explicit OtherSession(const std::string& folder) {
    session.SetSessionName("Other");
    session.SetLockWaitTime(5);
    // Made once the session has its name, so that it joins it.
    database = std::make_unique<TCairnDatabase>(&session);
    database->SetDatabaseName("Company");
    database->SetDirectory(folder);
  }
  TCairnSession session;
  std::unique_ptr<TCairnDatabase> database;
};

class TableEditsTest : public TableSessionsTest {
 protected:
  TableEditsTest() : mine(Items()) {
    default_session().SetLockWaitTime(5);
    mine->Open();
    Fill(*mine, 3);
    mine->First();
  }
  std::unique_ptr<TCairnTable> mine;
};

TEST_P(TableEditsTest, ARecordAnotherSessionChangedIsRefusedAndThenReadsAsItIsNow) {
  OtherSession other(CompanyFolder());
  auto theirs = Items("Other");
  theirs->Open();
  ASSERT_TRUE(theirs->Locate("ID", platform::Variant(1), {}));
  theirs->Edit();
  theirs->FieldByName("Name").SetAsString("Theirs");
  theirs->Post();

  EXPECT_EQ(mine->FieldByName("Name").AsString(), "Item 1") << "read before the change";
  EXPECT_EQ(CodeOf([&] { mine->Edit(); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(mine->State(), platform::dsBrowse);
  EXPECT_EQ(mine->FieldByName("Name").AsString(), "Theirs") << "the record as it is now";
  mine->Edit();
  mine->FieldByName("Name").SetAsString("Mine");
  mine->Post();
  theirs->Refresh();
  EXPECT_EQ(theirs->FieldByName("Name").AsString(), "Mine");
}

TEST_P(TableEditsTest, ARecordAnotherSessionEditsIsLockedUntilItLetsGo) {
  OtherSession other(CompanyFolder());
  auto theirs = Items("Other");
  theirs->Open();
  ASSERT_TRUE(theirs->Locate("ID", platform::Variant(1), {}));
  theirs->Edit();
  EXPECT_EQ(CodeOf([&] { mine->Edit(); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(mine->State(), platform::dsBrowse);
  theirs->Cancel();
  mine->Edit();
  mine->FieldByName("Amount").SetAsInteger(5);
  mine->Post();
  EXPECT_EQ(mine->FieldByName("Amount").AsInteger(), 5);
}

TEST_P(TableEditsTest, AnotherProcessChangingTheRecordGives8708) {
  ASSERT_EQ(testing_support::RunChild("ComponentsRecordEditor", {CompanyFolder(), "Elsewhere"}), 0);
  EXPECT_EQ(CodeOf([&] { mine->Edit(); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(mine->FieldByName("Name").AsString(), "Elsewhere");
  mine->Edit();
  mine->Post();
}

TEST_P(TableEditsTest, AnotherProcessEditingTheRecordHoldsItsLock) {
  testing_support::ChildProcess holder("ComponentsRecordHolder", {CompanyFolder()});
  ASSERT_TRUE(WaitForFile(CompanyFolder() + "/editing"));
  EXPECT_EQ(CodeOf([&] { mine->Edit(); }), CAIRN_RECLOCKFAILED);
  std::ofstream(CompanyFolder() + "/done") << "done";
  ASSERT_EQ(holder.Wait(), 0);
  mine->Edit();
  mine->FieldByName("Amount").SetAsInteger(7);
  mine->Post();
  EXPECT_EQ(mine->FieldByName("Amount").AsInteger(), 7);
}

KESTAL_TABLE_SUITE_BOTH_WAYS(TableEditsTest);

}  // namespace
}  // namespace cairn
