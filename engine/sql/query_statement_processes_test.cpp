// Statements prepared once and executed again after another process changed their table: each
// execution reads what the files hold when it runs, though the statement's cursors, and another
// cursor of this process, kept the table open with every page cached since the last one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "engine/sql/sql_test_support.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

// Another program's statements on the folder args[0]: inserts the item args[1] (amount 5) and sets
// item 1's amount to args[2].
KESTAL_CHILD(SqlItemSaver) {
  RegisterLocalKinds();
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    testing_support::TempDir private_dir;
    std::unique_ptr<TDataSession> session = NewLocalSession(engine);
    session->SetPrivateDir(private_dir.path() + "/");
    DatabaseHandle database = session->OpenDatabase("Company", args.at(0));
    for (const std::string& sql : {"INSERT INTO Item (ID, Amount) VALUES (" + args.at(1) + ", 5)",
                                   "UPDATE Item SET Amount = " + args.at(2) + " WHERE ID = 1"}) {
      TQueryStatement statement(database->ShareUse());
      statement.Prepare(sql);
      statement.Execute();
      if (statement.RowsAffected() != 1) return 2;
    }
  }
  engine.Stop();
  return 0;
}

std::vector<std::string> ExecutedRows(TQueryStatement& statement) {
  std::vector<std::string> rows;
  for (const auto& row : sql_testing::ResultRows(*statement.Execute().cursor, "I")) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "|" : "") + row[i];
    rows.push_back(text);
  }
  return rows;
}

TEST(StatementProcesses, EachExecutionOfAPreparedStatementSeesWhatAnotherProcessSavedSince) {
  SqlDatabase db;
  db.Run("CREATE TABLE Item (ID INTEGER, Amount INTEGER, PRIMARY KEY (ID))");
  db.Run("CREATE INDEX ByAmount ON Item (Amount)");
  for (const char* row : {"(1, 10)", "(2, 20)", "(3, 30)"}) db.Run(std::string("INSERT INTO Item VALUES ") + row);
  // A cursor of this process keeps the table open, every page read.
  CursorHandle kept = db.database->OpenCursor({.table_name = "Item"});
  std::vector<uint8_t> record(static_cast<size_t>(kept->GetRecordSize()));
  for (kept->First(); kept->GetNextRecord(record) == 0;) {
  }

  // Each statement and what it gives before and after item 4 (amount 5) came and item 1's amount
  // became 40.
  struct Case {
    const char* sql;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"SELECT COUNT(*) FROM Item", {"3"}, {"4"}},
      {"SELECT MAX(Amount) FROM Item", {"30"}, {"40"}},
      {"SELECT SUM(Amount) FROM Item", {"60"}, {"95"}},
      {"SELECT ID, Amount FROM Item ORDER BY ID", {"1|10", "2|20", "3|30"}, {"1|40", "2|20", "3|30", "4|5"}},
      {"SELECT ID FROM Item WHERE Amount < 15", {"1"}, {"4"}},
  };
  std::vector<std::unique_ptr<TQueryStatement>> statements;
  for (const Case& c : cases) {
    statements.push_back(db.Statement());
    statements.back()->Prepare(c.sql);
    EXPECT_EQ(ExecutedRows(*statements.back()), c.before) << c.sql;
  }
  ASSERT_EQ(testing_support::RunChild("SqlItemSaver", {db.folder.path(), "4", "40"}), 0);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ExecutedRows(*statements[i]), cases[i].after) << cases[i].sql;
}

}  // namespace
}  // namespace cairn
