// Editing through table components of two sessions and of two processes: a record the other one
// changed since it was read is refused with 8708 and then shows as it is now; a record the other
// one is editing is refused with the lock error, and can be edited once the other lets it go.
// Reading through the query and table components of a process that keeps its tables open: a query
// run again, a look-up and a range show what another process saved in between. On the remote run
// this test's tables are the server's, and the other session and process open the company folder
// locally beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/cairn_query.h"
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

// As another program's two saves: appends the item with ID args[1] ("New", amount 5), then sets the
// amount of item 1 to args[2].
KESTAL_CHILD(ComponentsItemSaver) {
  ChildItems items(args[0]);
  items.table.Append();
  items.table.FieldByName("ID").SetAsInteger(std::stoi(args[1]));
  items.table.FieldByName("Name").SetAsString("New");
  items.table.FieldByName("Amount").SetAsInteger(5);
  items.table.Post();
  if (!items.table.Locate("ID", platform::Variant(1), {})) return 2;
  items.table.Edit();
  items.table.FieldByName("Amount").SetAsInteger(std::stoi(args[2]));
  items.table.Post();
  return 0;
}

// Does `args[2]` to the item with ID args[1]: "add" adds it (amount 5, notes "New"), "delete"
// deletes it, "Amount" or "Notes" sets that field to args[3].
KESTAL_CHILD(ComponentsItemChanger) {
  ChildItems items(args[0]);
  const int id = std::stoi(args[1]);
  if (args[2] == "add") {
    items.table.Append();
    items.table.FieldByName("ID").SetAsInteger(id);
    items.table.FieldByName("Amount").SetAsInteger(5);
    items.table.FieldByName("Notes").SetAsString("New");
    items.table.Post();
    return 0;
  }
  if (!items.table.Locate("ID", platform::Variant(id), {})) return 2;
  if (args[2] == "delete") {
    items.table.Delete();
    return 0;
  }
  items.table.Edit();
  items.table.FieldByName(args[2]).SetAsString(args[3]);
  items.table.Post();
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

// Another process's two saves (ComponentsItemSaver): item `id` added, item 1's amount set to
// `amount`.
void SaveElsewhere(const std::string& company, int id, int amount) {
  ASSERT_EQ(testing_support::RunChild("ComponentsItemSaver", {company, std::to_string(id), std::to_string(amount)}), 0);
}

// The query's rows as "ID:Amount".
std::vector<std::string> RowsOf(TCairnQuery& query) {
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    rows.push_back(query.FieldByName("ID").AsString() + ":" + query.FieldByName("Amount").AsString());
  }
  return rows;
}

// This process keeps Items open (as the program keeps its tables open while its windows show them)
// and has read every record, so every page it reads is cached; another process then saves a new
// item and changes item 1's amount. The query runs on a local session only: this program installs
// no remote kind of statement.
class QueryAfterAnotherProcessTest : public TableTest {
 protected:
  QueryAfterAnotherProcessTest() : kept(Items()) {
    default_session().SetPrivateDir(Subfolder("private"));
    kept->Open();
    Fill(*kept, 3);
    AllIds(*kept);
  }
  std::unique_ptr<TCairnTable> kept;
};

class LookUpsAfterAnotherProcessTest : public TableSessionsTest {
 protected:
  LookUpsAfterAnotherProcessTest() : kept(Items()) {
    kept->Open();
    Fill(*kept, 3);
  }
  std::unique_ptr<TCairnTable> kept;
};

// Each query prepared afresh at each run, and prepared once and kept prepared between its runs.
TEST_F(QueryAfterAnotherProcessTest, AQueryRunAgainShowsWhatAnotherProcessSaved) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared once" : "prepared at each run");
    const int id = prepared ? 5 : 4;
    auto query = [&](const std::string& sql) {
      auto made = std::make_unique<TCairnQuery>();
      made->SetDatabaseName("Company");
      made->SetSQL(sql);
      if (prepared) made->SetPrepared(true);
      return made;
    };
    auto rows = query("SELECT ID, Amount FROM Items WHERE Amount > 0 ORDER BY ID");
    auto count = query("SELECT COUNT(*) AS N FROM Items");
    auto run = [](TCairnQuery& ran) {
      ran.Open();
      std::vector<std::string> values = RowsOf(ran);
      ran.Close();
      return values;
    };
    const std::vector<std::string> before = run(*rows);
    count->Open();
    const int counted = count->FieldByName("N").AsInteger();
    count->Close();
    SaveElsewhere(CompanyFolder(), id, 100 + id);
    // The count first: the other query's run would bring the table up to date for it.
    count->Open();
    EXPECT_EQ(count->FieldByName("N").AsInteger(), counted + 1);
    count->Close();
    std::vector<std::string> after = before;
    after.front() = "1:" + std::to_string(100 + id);
    after.push_back(std::to_string(id) + ":5");
    EXPECT_EQ(run(*rows), after);
  }
}

TEST_P(LookUpsAfterAnotherProcessTest, ALookUpARangeAndARefreshOfAKeptTableShowWhatAnotherProcessSaved) {
  auto other = Items();
  other->Open();
  AllIds(*other);
  struct Case {
    const char* operation;
    std::function<bool(int id, int amount)> sees;
  };
  const std::vector<Case> cases = {
      {"Locate", [&](int id, int) { return kept->Locate("ID", platform::Variant(id), {}); }},
      {"Lookup",
       [&](int, int amount) {
         return kept->Lookup("ID", platform::Variant(1), "Amount") == platform::Variant(amount);
       }},
      {"SetRange",
       [&](int id, int) {
         kept->SetRange({platform::Variant(id)}, {platform::Variant(id)});
         const bool seen = !kept->Eof() && kept->FieldByName("ID").AsInteger() == id;
         kept->CancelRange();
         return seen;
       }},
      {"Refresh",
       [&](int id, int) {
         kept->Refresh();
         kept->Last();
         return kept->FieldByName("ID").AsInteger() == id;
       }},
      {"First of another table component",
       [&](int id, int) {
         other->First();
         return IdsFromHere(*other).back() == id;
       }},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    AllIds(*kept);
    SaveElsewhere(CompanyFolder(), id, 100 + id);
    EXPECT_TRUE(c.sees(id, 100 + id));
    ++id;
  }
}

// A range set again with the values in force (as a poster's look-up of the same key does) reads
// its rows as another process left them, as every other read does.
TEST_P(LookUpsAfterAnotherProcessTest, TheSameRangeSetAgainShowsWhatAnotherProcessDidToItsRow) {
  struct Case {
    int id;
    std::vector<std::string> change;  // the child's operation and value
    std::string row;                  // "amount/notes" after the change; empty: the range is empty
  };
  const std::vector<Case> cases = {
      {1, {"Amount", "111"}, "111/Notes 1"},
      {2, {"Notes", "Changed"}, "20/Changed"},
      {3, {"delete"}, ""},
      {4, {"add"}, "5/New"},
  };
  const auto row = [&] {
    if (kept->IsEmpty()) return std::string();
    return kept->FieldByName("Amount").AsString() + "/" + kept->FieldByName("Notes").AsString();
  };
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(kept->Locate("ID", platform::Variant(id), {}));
    kept->Edit();
    kept->FieldByName("Notes").SetAsString("Notes " + std::to_string(id));
    kept->Post();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.front());
    const std::vector<platform::Variant> key = {platform::Variant(c.id)};
    kept->SetRange(key, key);
    ASSERT_EQ(row(), c.id <= 3 ? std::to_string(c.id * 10) + "/Notes " + std::to_string(c.id) : "");
    std::vector<std::string> args = {CompanyFolder(), std::to_string(c.id)};
    args.insert(args.end(), c.change.begin(), c.change.end());
    ASSERT_EQ(testing_support::RunChild("ComponentsItemChanger", args), 0);
    kept->SetRange(key, key);
    EXPECT_EQ(row(), c.row);
    kept->CancelRange();
  }
}

KESTAL_TABLE_SUITE_BOTH_WAYS(LookUpsAfterAnotherProcessTest);

}  // namespace
}  // namespace cairn
