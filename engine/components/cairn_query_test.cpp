// The query component: runs of several statements, parameters through the component, errors and
// their answers, the rollback rule, the master link, and the database's ExecuteSQL.
#include "engine/components/cairn_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_table.h"
#include "engine/components/components_test_support.h"
#include "engine/core/values/engine_error.h"
#include "platform/dataset/data_source.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;
using platform::Variant;

// Gives the tests a Company database holding an empty Item table. ID is the primary key, so
// inserting an existing ID is how the error tests provoke a failure, and Qty stays NULL unless a
// statement sets it, which some tests use to pick out their own rows.
class QueryTest : public ComponentsTest {
 protected:
  QueryTest() {
    // The private folder and the database are set up first, because the CREATE TABLE below already
    // runs through that database.
    default_session().SetPrivateDir(Subfolder("private"));
    PlaceCompany(database);
    Run("CREATE TABLE Item (ID INTEGER, Name VARCHAR(20), Qty INTEGER, Notes MEMO, PRIMARY KEY (ID))");
  }

  // Returns the rows affected, summed over the statements of the text. An error passes on to the
  // caller, so a failing setup statement fails the test.
  int32_t Run(const std::string& sql) { return database.ExecuteSQL(sql); }

  // The query comes back closed. Setting the text already reads its first statement, so Params and
  // StatementText can be used before anything has run.
  std::unique_ptr<TCairnQuery> Query(const std::string& sql) {
    auto query = std::make_unique<TCairnQuery>();
    query->SetDatabaseName("Company");
    query->SetSQL(sql);
    return query;
  }

  // Item rows 1..count named "Item <id>" with quantity id.
  void Fill(int count) {
    // ID and Qty start out equal, so row 3 is (3, 'Item 3', 3) with NULL Notes. A second call in
    // the same test would meet the primary key at ID 1.
    for (int id = 1; id <= count; ++id) {
      Run("INSERT INTO Item (ID, Name, Qty) VALUES (" + std::to_string(id) + ", 'Item " + std::to_string(id) + "', " +
          std::to_string(id) + ")");
    }
  }

  // The first column of every row of a SELECT, as text ("null" for NULL).
  std::vector<std::string> Column(const std::string& sql) {
    // Reads through a query of its own, so the query under test keeps its position and counts.
    // Since column 0 alone is returned, callers that need an order list the sort column second, as
    // in "SELECT Qty, ID ... ORDER BY ID".
    auto query = Query(sql);
    query->Open();
    std::vector<std::string> values;
    for (; !query->Eof(); query->Next()) {
      const platform::TField& field = query->Fields()[0];
      values.push_back(field.IsNull() ? "null" : field.AsString());
    }
    return values;
  }
  // "none" means that no row came back, while "null" means a row whose value is NULL.
  std::string Scalar(const std::string& sql) {
    const std::vector<std::string> values = Column(sql);
    return values.empty() ? "none" : values.front();
  }

  TCairnDatabase database;
};

// ---- Runs of several statements

TEST_F(QueryTest, OpenRunsTheChangesThenOpensOnTheLastSelectAndTheTextRewinds) {
  Fill(3);
  auto query = Query("UPDATE Item SET Qty = Qty + 10 WHERE ID < 3;\nSELECT ID, Qty FROM Item ORDER BY ID");
  // Already the first statement before any run. The text leaves out the separating ";" and ends in
  // a line break.
  EXPECT_EQ(query->StatementText(), "UPDATE Item SET Qty = Qty + 10 WHERE ID < 3\n");
  query->Open();
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(query->RowsAffected(), 2 + 3) << "the update's rows and the select's";
  // Row 1 started with Qty 1, and the update has added 10 before the SELECT reads it.
  EXPECT_EQ(query->FieldByName("Qty").AsInteger(), 11);
  EXPECT_EQ(query->RecordCount(), 3);
  EXPECT_EQ(query->StatementText(), "UPDATE Item SET Qty = Qty + 10 WHERE ID < 3\n") << "back at the first statement";

  // Run again: the whole text, from the update.
  query->Close();
  // Had the run resumed at the SELECT, Qty would still be 11. The update runs a second time, so
  // rows 1 and 2 go from 11 and 12 to 21 and 22, and row 3 keeps its 3.
  query->Open();
  EXPECT_EQ(query->FieldByName("Qty").AsInteger(), 21);
  EXPECT_EQ(Column("SELECT Qty, ID FROM Item ORDER BY ID"), (std::vector<std::string>{"21", "22", "3"}));
}

TEST_F(QueryTest, OpenNeedsASelectLastAndExecSqlOpensOnlyThen) {
  Fill(2);
  auto query = Query("DELETE FROM Item WHERE ID = 1");
  // That there is no result shows only after the DELETE has run, so the error does not undo the
  // change: one of the two rows is left.
  EXPECT_EQ(MessageOf([&] { query->Open(); }), "Error creating table handle");
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->DBFlags(), 0) << "the database is given back";
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item"), "1") << "the statement ran";

  auto empty = Query("");
  EXPECT_EQ(MessageOf([&] { empty->Open(); }), "No SQL statement available");

  query->SetSQL("INSERT INTO Item (ID) VALUES (7); INSERT INTO Item (ID) VALUES (8)");
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  // One row from each of the two inserts.
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_EQ(query->DBFlags(), 0);
  EXPECT_FALSE(query->Prepared());

  query->SetSQL("INSERT INTO Item (ID) VALUES (9); SELECT COUNT(*) FROM Item");
  query->ExecSQL();
  ASSERT_TRUE(query->Active());
  // Row 2 survived the DELETE, and 7, 8 and 9 were added, which makes 4.
  EXPECT_EQ(query->Fields()[0].AsInteger(), 4);
  EXPECT_EQ(MessageOf([&] { query->ExecSQL(); }), "Cannot perform this operation on an open dataset");
}

TEST_F(QueryTest, ErrorsNameTheLineAndColumnInTheWholeText) {
  struct Case {
    const char* sql;
    int32_t line;
    int32_t column;
  };
  const Case cases[] = {
      {"SELECT ID x y FROM Item", 1, 13},
      {"UPDATE Item SET Qty = 1; SELECT ID x y FROM Item", 1, 38},
      {"UPDATE Item SET Qty = 1;\n  SELECT ID x y FROM Item", 2, 15},
      {"/* one */ UPDATE Item SET Qty = 1;\r\n-- two\r\nSELECT ID\n  x y FROM Item", 4, 5},
  };
  for (const Case& c : cases) {
    auto query = Query(c.sql);
    try {
      // The UPDATE of the later cases runs before the faulty SELECT is prepared. Item is empty
      // here, so it changes no row.
      query->Open();
      // Without this an Open that raises nothing would let the case pass unchecked.
      ADD_FAILURE() << c.sql;
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), 11949) << c.sql;
      EXPECT_EQ(error.Line(), c.line) << c.sql;
      EXPECT_EQ(error.Column(), c.column) << c.sql;
    }
  }
}

TEST_F(QueryTest, SettingTheSameTextKeepsTheQueryOpenAndAnotherClosesIt) {
  Fill(1);
  auto query = Query("SELECT * FROM Item");
  query->Open();
  // An equal text must not go through the close and release that the different text below sets
  // off.
  query->SetSQL("SELECT * FROM Item");
  EXPECT_TRUE(query->Active());
  EXPECT_TRUE(query->Prepared());
  query->SetSQL("SELECT ID FROM Item");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  // Both uses are gone: the one of the open query and the one of the prepared statement.
  EXPECT_EQ(query->DBFlags(), 0);
}

TEST_F(QueryTest, MaxRowCountLimitsTheRowsOfASelectNotTheRowsAChangeTouches) {
  Fill(25);
  auto query = Query("SELECT * FROM Item");
  query->SetMaxRowCount(10);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 10);
  query->Close();
  // The limit of 10 is still set, yet the UPDATE below reaches all 25 rows.
  query->SetSQL("UPDATE Item SET Qty = 0");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 25);
}

TEST_F(QueryTest, ALiveResultWritesToTheTableAndThePlanIsKeptWhenWanted) {
  Fill(2);
  auto query = Query("SELECT * FROM Item WHERE ID = 2");
  query->SetRequestLive(true);
  query->SetPlanWanted(true);
  query->Open();
  EXPECT_GT(query->PlanText().Count(), 0);
  // Edit and Post work on the result of the SELECT, so the test stops here if the engine did not
  // give a live one.
  ASSERT_TRUE(query->CanModify());
  query->Edit();
  query->FieldByName("Qty").SetAsInteger(99);
  query->Post();
  query->Close();
  EXPECT_EQ(Scalar("SELECT Qty FROM Item WHERE ID = 2"), "99");

  // Allowed because the query was closed above. RequestLive is still on, so this shows that the
  // read-only flag alone is enough for GetCanModify to answer false.
  query->SetReadOnly(true);
  query->Open();
  EXPECT_FALSE(query->CanModify());
  EXPECT_EQ(MessageOf([&] { query->SetReadOnly(false); }), "Cannot perform this operation on an open dataset");
}

TEST_F(QueryTest, PreparingHoldsTheDatabaseAndADisconnectingDatabaseClosesTheQuery) {
  Fill(2);
  auto query = Query("SELECT * FROM Item");
  query->SetPrepared(true);
  EXPECT_TRUE(query->Prepared());
  // No result is open yet: the prepared statement by itself counts as one use.
  EXPECT_EQ(database.UseCount(), 1);
  query->SetPrepared(false);
  EXPECT_EQ(database.UseCount(), 0);
  EXPECT_EQ(query->DBFlags(), 0);

  query->Open();
  EXPECT_EQ(MessageOf([&] { query->SetPrepared(false); }), "Cannot perform this operation on an open dataset");
  // Closing the database closes the query that is open on it, which drops the use for the open
  // result and the one for the statement.
  database.Close();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(query->DBFlags(), 0);

  // A new database name lets go of a preparation first.
  query->SetPrepared(true);
  // The use taken by preparing belongs to the old database, so it has to be given back before the
  // name changes. The use count below would otherwise stay at 1.
  query->SetDatabaseName("Memory");
  EXPECT_FALSE(query->Prepared());
  EXPECT_EQ(database.UseCount(), 0);

  // Blanks count as an empty statement. The use taken for the attempt must be returned when
  // preparing fails, so no flag may remain.
  auto blank = Query("  ");
  EXPECT_EQ(MessageOf([&] { blank->SetPrepared(true); }), "No SQL statement available");
  EXPECT_EQ(blank->DBFlags(), 0);
}

TEST_F(QueryTest, EachKindOfStatementReportsThroughItsEvents) {
  Fill(30);
  // The UPDATE makes all 30 Qty values equal on purpose: the unique index then finds 29
  // duplicates, which sets off the data loss event.
  auto query = Query(
      "UPDATE Item SET Qty = 1;\n"
      "CREATE UNIQUE INDEX ByQty ON Item (Qty);\n"
      "VERIFY TABLE Item");
  std::vector<uint16_t> query_progress;
  int lost = 0;
  int verify_steps = 0;
  query->OnQueryProgress = [&](platform::TDataSet& sender, uint16_t percent, bool&) {
    EXPECT_EQ(&sender, query.get());
    query_progress.push_back(percent);
  };
  query->OnDataLost = [&](platform::TDataSet&, TDataLossCause cause, const std::string&, bool& go_on,
                          bool& stop_asking) {
    ++lost;
    EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
    // Accepts the loss, so the index build continues. With stop_asking also set, the 29 lost rows
    // cause one call instead of 29.
    go_on = true;
    stop_asking = true;
  };
  query->OnVerifyProgress = [&](platform::TDataSet&, const std::string&, uint16_t) { ++verify_steps; };
  std::vector<uint16_t> index_progress;
  query->OnIndexProgress = [&](platform::TDataSet& sender, uint16_t percent) {
    EXPECT_EQ(&sender, query.get());
    index_progress.push_back(percent);
  };
  query->ExecSQL();
  ASSERT_FALSE(query_progress.empty());
  EXPECT_EQ(query_progress.back(), 100);
  ASSERT_FALSE(index_progress.empty());
  EXPECT_TRUE(std::is_sorted(index_progress.begin(), index_progress.end()));
  EXPECT_EQ(index_progress.back(), 100) << "the index build reports its progress";
  EXPECT_EQ(lost, 1) << "asked once, then not again";
  EXPECT_GT(verify_steps, 0);
  // The 30 rows of the UPDATE are the whole sum, so the index and verify statements add nothing to
  // it.
  EXPECT_EQ(query->RowsAffected(), 30);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item"), "1") << "the duplicates gave way to the unique index";
}

// The table statements work on the table they name, each leaving it for the next.
TEST_F(QueryTest, TableStatementsWorkOnTheNamedTable) {
  Fill(5);
  // Each Run uses a new query, so the statements that follow depend on the table having been
  // released by the one before.
  Run("ALTER TABLE Item ADD COLUMN Price INTEGER");
  Run("UPDATE Item SET Price = Qty * 10");
  // Prices are 10, 20, 30, 40 and 50, which sum to 150.
  EXPECT_EQ(Scalar("SELECT SUM(Price) FROM Item"), "150");
  EXPECT_EQ(Run("OPTIMIZE TABLE Item NOBACKUP"), 5);
  Run("REPAIR TABLE Item");
  Run("RENAME TABLE Item TO Goods");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Goods"), "5");
  // Spare is there to show that the DROP below removes the named table and leaves the other.
  Run("CREATE TABLE Spare (A INTEGER)");
  Run("DROP TABLE Goods");
  // Goods is already gone. IF EXISTS turns what would be an error into a statement that does
  // nothing.
  Run("DROP TABLE IF EXISTS Goods");
  EXPECT_FALSE(database.EngineDatabase()->TableExists("Goods"));
  EXPECT_TRUE(database.EngineDatabase()->TableExists("Spare"));
}

TEST_F(QueryTest, WithoutParamCheckTheCallersParametersGoByPosition) {
  Fill(3);
  auto query = std::make_unique<TCairnQuery>();
  query->SetDatabaseName("Company");
  // Must come before SetSQL, which reads the first statement at once and would create First and
  // Second. That is why the Query helper, which sets the text itself, is not used here.
  query->SetParamCheck(false);
  query->SetSQL("SELECT ID FROM Item WHERE ID = :First OR ID = :Second");
  EXPECT_EQ(query->Params().Count(), 0);
  // The names match nothing in the text, so the order of adding decides: 3 goes to :First and 1 to
  // :Second, and two rows are found.
  query->Params().Add("x").SetAsInteger(3);
  query->Params().Add("y").SetAsInteger(1);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
}

// ---- Errors and their answers

TEST_F(QueryTest, QueryErrorAnswersContinueRetryOrAbort) {
  Fill(2);
  // The second insert meets an existing key.
  const std::string text =
      "INSERT INTO Item (ID) VALUES (5);\n"
      "INSERT INTO Item (ID) VALUES (1);\n"
      "INSERT INTO Item (ID) VALUES (6)";
  struct Case {
    TAbortAction answer;
    std::vector<std::string> ids;
    bool aborted;
  };
  // With aaContinue the duplicate 1 is skipped and 6 still goes in. With aaAbort the run ends
  // there, but 5 stays because no transaction was started.
  const Case cases[] = {
      {aaContinue, {"1", "2", "5", "6"}, false},
      {aaAbort, {"1", "2", "5"}, true},
  };
  for (const Case& c : cases) {
    // Removes the 5 and 6 of the case before, whose Qty is NULL, while the rows of Fill have one.
    // Otherwise the first insert would fail as well and the error count would be off.
    Run("DELETE FROM Item WHERE Qty IS NULL");
    auto query = Query(text);
    int errors = 0;
    int after = 0;
    query->OnQueryError = [&](platform::TDataSet&, const std::exception& error, TAbortAction& action) {
      ++errors;
      EXPECT_NE(std::string(error.what()).find("9729"), std::string::npos) << error.what();
      action = c.answer;
    };
    query->AfterExecute = [&](platform::TDataSet&) { ++after; };
    // An abort still leaves ExecSQL by an exception, so the caller can tell a stopped run from a
    // complete one.
    const std::string message = MessageOf([&] { query->ExecSQL(); });
    EXPECT_EQ(message, c.aborted ? "Operation aborted" : "") << c.answer;
    EXPECT_EQ(errors, 1);
    // After aaContinue the event comes for the failed statement too, which makes 3. After aaAbort
    // it has come for the first insert alone.
    EXPECT_EQ(after, c.aborted ? 1 : 3);
    EXPECT_EQ(query->RowsAffected(), c.aborted ? 1 : 2);
    EXPECT_EQ(Column("SELECT ID FROM Item ORDER BY ID"), c.ids) << c.answer;
    EXPECT_EQ(query->StatementText(), "INSERT INTO Item (ID) VALUES (5)\n") << "rewound, also after an abort";
  }
}

TEST_F(QueryTest, ARetriedStatementRunsAgainAndTheNextErrorSeesTheRetryAnswer) {
  Fill(2);
  auto query = Query("INSERT INTO Item (ID) VALUES (1); INSERT INTO Item (ID) VALUES (2)");
  std::vector<TAbortAction> seen;
  int before = 0;
  query->BeforeExecute = [&](platform::TDataSet&) { ++before; };
  query->OnQueryError = [&](platform::TDataSet&, const std::exception&, TAbortAction& action) {
    // The action arrives holding the previous answer of this run, or aaContinue at the first
    // error. Recording it before it is changed lets the test check that.
    seen.push_back(action);
    if (seen.size() == 1) {
      // The key is free now: the same statement succeeds when run again.
      Run("DELETE FROM Item WHERE ID = 1");
      action = aaRetry;
    } else {
      // Has to be set explicitly. The action comes in as aaRetry here, and since ID 2 is still
      // taken, leaving it would run the second insert again without end.
      action = aaContinue;
    }
  };
  query->ExecSQL();
  EXPECT_EQ(seen, (std::vector<TAbortAction>{aaContinue, aaRetry}));
  // The first insert runs twice and the second once.
  EXPECT_EQ(before, 3);
  // Only the retried insert succeeded. The handler's DELETE ran in a query of its own and does not
  // count here.
  EXPECT_EQ(query->RowsAffected(), 1);
  EXPECT_EQ(Column("SELECT ID FROM Item ORDER BY ID"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(QueryTest, StoppingAtAnErrorRollsBackOnlyATransactionTheRunStarted) {
  Fill(1);
  struct Case {
    const char* sql;
    bool outer;           // the caller started a transaction first
    bool handler_aborts;  // else no handler
    bool five_kept;       // the row inserted before the error
    bool in_transaction;  // afterwards
  };
  // In the first two cases the run opened the transaction, so the error takes back row 5, with or
  // without a handler. In the third, COMMIT has already ended it, so 5 stays. In the fourth the
  // transaction is the caller's and must stay open with 5 in it. In the last there is none, and 5
  // was written at once.
  const Case cases[] = {
      {"START TRANSACTION; INSERT INTO Item (ID) VALUES (5); INSERT INTO Item (ID) VALUES (1)", false, false, false,
       false},
      {"START TRANSACTION; INSERT INTO Item (ID) VALUES (5); INSERT INTO Item (ID) VALUES (1)", false, true, false,
       false},
      {"START TRANSACTION; INSERT INTO Item (ID) VALUES (5); COMMIT; INSERT INTO Item (ID) VALUES (1)", false, false,
       true, false},
      {"INSERT INTO Item (ID) VALUES (5); INSERT INTO Item (ID) VALUES (1)", true, false, true, true},
      {"INSERT INTO Item (ID) VALUES (5); INSERT INTO Item (ID) VALUES (1)", false, false, true, false},
  };
  for (const Case& c : cases) {
    Run("DELETE FROM Item WHERE ID = 5");
    if (c.outer) database.StartTransaction();
    auto query = Query(c.sql);
    if (c.handler_aborts) {
      query->OnQueryError = [](platform::TDataSet&, const std::exception&, TAbortAction& action) { action = aaAbort; };
    }
    // A message is expected in every case: the engine's own error without a handler, or that of
    // the abort.
    EXPECT_NE(MessageOf([&] { query->ExecSQL(); }), "") << c.sql;
    EXPECT_EQ(database.InTransaction(), c.in_transaction) << c.sql;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item WHERE ID = 5"), c.five_kept ? "1" : "0") << c.sql;
    // Ends the caller's transaction of the fourth case, so that the next case does not start
    // inside it.
    if (database.InTransaction()) database.Rollback();
  }
}

// ---- Parameters

TEST_F(QueryTest, ParametersComeFromTheTextAndShareValuesByName) {
  Fill(3);
  // Three positions become parameters. Brackets allow a name with a blank, the quoted ':x' is
  // plain text, and :a names the same parameter as :A because case does not matter.
  auto query = Query("SELECT ID FROM Item WHERE ID = :A OR Qty = :[My Name] OR Name = ':x' OR ID = :a");
  ASSERT_EQ(query->Params().Count(), 3);
  EXPECT_EQ(query->Params()[1].Name(), "My Name");
  EXPECT_EQ(query->StatementText(), "SELECT ID FROM Item WHERE ID = ? OR Qty = ? OR Name = ':x' OR ID = ?\n");
  // The second A is the first: both positions take the value.
  static_cast<TCairnParam&>(query->Params().Items(2)).SetAsInteger(1);
  query->ParamByName("My Name").SetAsInteger(3);
  query->Open();
  std::vector<int> ids;
  for (; !query->Eof(); query->Next()) ids.push_back(query->Fields()[0].AsInteger());
  // Row 1 matches ID = 1, and row 3 matches Qty = 3 through "My Name".
  EXPECT_EQ(ids, (std::vector<int>{1, 3}));

  // A new text keeps the values of the names it still has.
  query->SetSQL("SELECT ID FROM Item WHERE ID = :a");
  // The value 1 is found again although the name is now written in lower case.
  EXPECT_EQ(query->ParamByName("A").AsInteger(), 1);
  EXPECT_EQ(MessageOf([&] { query->ParamByName("My Name"); }), "Parameter 'My Name' not found");
}

TEST_F(QueryTest, TextParametersLoseTrailingBlanksAreNullWhenEmptyAndGoAsMemoWhenLong) {
  auto insert = Query("INSERT INTO Item (ID, Name, Notes) VALUES (:ID, :Name, :Notes)");
  // Long enough to go as a memo instead of as ordinary text. The exact length matters only in that
  // the whole text must come back.
  const std::string long_text(600, 'x');
  struct Row {
    int id;
    const char* name;
    std::string notes;
  };
  // "Bolt   " is stored as "Bolt". Three blanks are empty once trimmed, so they become NULL just
  // as "" does, for Name and Notes alike.
  const Row rows[] = {{1, "Bolt   ", "short"}, {2, "   ", ""}, {3, "", long_text}};
  for (const Row& row : rows) {
    insert->ParamByName("ID").SetAsInteger(row.id);
    insert->ParamByName("Name").SetAsString(row.name);
    insert->ParamByName("Notes").SetAsString(row.notes);
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), 1);
  }
  EXPECT_EQ(Column("SELECT Name, ID FROM Item ORDER BY ID"), (std::vector<std::string>{"Bolt", "null", "null"}));
  EXPECT_EQ(Column("SELECT Notes, ID FROM Item ORDER BY ID"), (std::vector<std::string>{"short", "null", long_text}));
}

TEST_F(QueryTest, EachStatementTakesItsParametersAndTheValuesSurviveTheRewind) {
  auto query = Query(
      "INSERT INTO Item (ID, Name) VALUES (:ID, :Name);\n"
      "UPDATE Item SET Qty = :Qty WHERE ID = :ID");
  // Qty belongs to the second statement and does not exist until the run gets there, so it cannot
  // be set here.
  ASSERT_EQ(query->Params().Count(), 2) << "the first statement's";
  query->ParamByName("ID").SetAsInteger(4);
  query->ParamByName("Name").SetAsString("Four");
  int asked = 0;
  query->OnGetParams = [&](platform::TDataSet&) {
    ++asked;
    // The event comes before each of the two statements. During the INSERT there is no Qty and
    // FindParam gives null, where ParamByName would raise an error.
    if (TCairnParam* qty = query->Params().FindParam("Qty")) qty->SetAsInteger(40);
  };
  query->ExecSQL();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(query->RowsAffected(), 2);
  EXPECT_EQ(Scalar("SELECT Qty FROM Item WHERE ID = 4"), "40");
  ASSERT_EQ(query->Params().Count(), 2) << "back at the first statement";
  // The UPDATE has no Name parameter, so this value had to be kept outside Params while that
  // statement ran.
  EXPECT_EQ(query->ParamByName("Name").AsString(), "Four");

  query->ParamByName("ID").SetAsInteger(5);
  query->ExecSQL();
  // Only ID was changed for the second run, so the new row 5 takes the name "Four" again.
  EXPECT_EQ(Column("SELECT Name, ID FROM Item ORDER BY ID"), (std::vector<std::string>{"Four", "Four"}));
  EXPECT_EQ(Scalar("SELECT Qty FROM Item WHERE ID = 5"), "40");
}

TEST_F(QueryTest, AParameterWithoutTypeOrValueFailsBeforeTheEngineSeesIt) {
  Fill(1);
  auto query = Query("DELETE FROM Item WHERE ID = :ID");
  // The parameter was neither given a value nor a type. The run must fail instead of deleting with
  // a NULL or a default, and the row count below confirms it.
  EXPECT_NE(MessageOf([&] { query->ExecSQL(); }), "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Item"), "1");
  // The failed run leaves the query usable: with a value the same text now works.
  query->ParamByName("ID").SetAsInteger(1);
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 1);
}

// ---- The master link

class MasterQueryTest : public QueryTest {
 protected:
  MasterQueryTest() {
    Fill(3);
    Run("CREATE TABLE Line (ItemID INTEGER, N INTEGER)");
    // Items 1, 2 and 3 get two, one and three lines with distinct N values, so a result tells
    // which master record it was read for.
    for (const char* row : {"(1, 10)", "(1, 11)", "(2, 20)", "(3, 30)", "(3, 31)", "(3, 32)"}) {
      Run(std::string("INSERT INTO Line VALUES ") + row);
    }
    master = std::make_unique<TCairnTable>();
    master->SetDatabaseName("Company");
    master->SetTableName("Item");
    source.SetDataSet(master.get());
  }
  // Runs before the members are destroyed, so the source lets go of the master while both still
  // exist.
  ~MasterQueryTest() override { source.SetDataSet(nullptr); }

  static std::vector<int> Ns(TCairnQuery& query) {
    std::vector<int> ns;
    // Starts from First, so it gives the full list wherever the query stands, and leaves the query
    // at its end.
    for (query.First(); !query.Eof(); query.Next()) ns.push_back(query.FieldByName("N").AsInteger());
    return ns;
  }

  std::unique_ptr<TCairnTable> master;
  platform::TDataSource source;
};

TEST_F(MasterQueryTest, UnboundParametersFollowTheMasterAndTheQueryRunsAgainOnScroll) {
  auto detail = Query("SELECT N FROM Line WHERE ItemID = :ID ORDER BY N");
  detail->SetDataSource(&source);
  // The master opens first, because the detail takes its ID from the master's current record when
  // it opens.
  master->Open();
  detail->Open();
  EXPECT_EQ(Ns(*detail), (std::vector<int>{10, 11}));
  // A value filled in from the master does not count as bound. If it did, the next scroll would
  // keep it and the detail would stay on item 1.
  EXPECT_FALSE(detail->ParamByName("ID").Bound());
  // The test never reopens the detail itself: the move reaches it through the data link, which
  // closes and opens it with the new ID.
  master->Next();
  EXPECT_EQ(Ns(*detail), (std::vector<int>{20}));
  master->Last();
  EXPECT_EQ(Ns(*detail), (std::vector<int>{30, 31, 32}));

  std::vector<platform::TField*> master_fields;
  std::vector<platform::TField*> detail_fields;
  detail->GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0], &master->FieldByName("ID"));
  // The link is by parameter name, so the master's ID is reported even though the detail's result
  // has the column N alone.
  EXPECT_TRUE(detail_fields.empty()) << "the query shows no ID";

  // A value the caller gave stays.
  detail->ParamByName("ID").SetAsInteger(2);
  master->First();
  EXPECT_EQ(Ns(*detail), (std::vector<int>{20}));
}

TEST_F(MasterQueryTest, AParameterTheMasterLacksAndACircularLinkAreRefused) {
  auto detail = Query("SELECT N FROM Line WHERE ItemID = :Missing");
  detail->SetDataSource(&source);
  master->Open();
  // The name is looked up among the master's fields when the run fills its parameters, so the
  // error comes at Open and not when the source is set.
  EXPECT_EQ(MessageOf([&] { detail->Open(); }), "Field 'Missing' not found");

  // A source on the detail itself is the shortest circle: every move of the query would make it
  // run again.
  platform::TDataSource own;
  own.SetDataSet(detail.get());
  EXPECT_EQ(MessageOf([&] { detail->SetDataSource(&own); }), "Circular data links are not allowed");
  // The local source is destroyed before the detail, so it is detached while both are alive.
  own.SetDataSet(nullptr);
}

// ---- ExecuteSQL

TEST_F(QueryTest, ExecuteSqlConnectsRunsWithParametersAndCanLeaveItsQueryOpen) {
  // Shows that ExecuteSQL connects a closed database by itself. The result 2 is the sum over both
  // inserts.
  database.Close();
  EXPECT_EQ(Run("INSERT INTO Item (ID) VALUES (1); INSERT INTO Item (ID) VALUES (2)"), 2);
  EXPECT_TRUE(database.Connected());

  TCairnParams params;
  params.Add("Low").SetAsInteger(2);
  // Low is matched by name, and with rows 1 and 2 in the table the condition ID >= 2 touches one.
  EXPECT_EQ(database.ExecuteSQL("UPDATE Item SET Qty = 7 WHERE ID >= :Low", &params), 1);

  TCairnQuery query;
  // This name is there to be replaced: ExecuteSQL binds the query it is given to its own database.
  query.SetDatabaseName("elsewhere");
  // The returned 1 counts the row selected. As the caller supplied the query, it stays open on the
  // result after the call.
  EXPECT_EQ(database.ExecuteSQL("SELECT ID, Qty FROM Item WHERE ID >= :Low", &params, &query), 1);
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(query.DatabaseName(), "Company");
  EXPECT_EQ(query.FieldByName("Qty").AsInteger(), 7);

  EXPECT_NE(MessageOf([&] { database.ExecuteSQL("DELETE FROM Nowhere"); }), "");
}

}  // namespace
}  // namespace cairn
