// The statement object: plans of each WHERE and join shape against golden texts, the canned
// result table's files, positions in errors, parameters, the row limit, progress, live results,
// saving a result, result column names and the limits of the clauses.
#include "engine/sql/query_statement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/sql/plan/plan_text.h"
#include "engine/sql/sql_test_support.h"
#include "testing/test_paths.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

// Tests below rest on these numbers. Names run Name0 to Name6 and cities City0 to City2. An
// order's customer is 1 + id % 25, so orders go to customers 1 to 25 while only 20 exist, and an
// inner join drops the orders of 21 to 25. Customer 3 has orders 2, 27 and 52. The totals 10 to
// 600 add up to 18300. A change here also changes the golden plans.
void MakeTables(SqlDatabase& db) {
  for (const char* sql : {
           "CREATE TABLE Customer (CustID INTEGER, Name VARCHAR(20), City VARCHAR(20), PRIMARY KEY (CustID))",
           "CREATE TABLE Orders (OrderID INTEGER, CustID INTEGER, Total INTEGER, PRIMARY KEY (OrderID))",
           "CREATE INDEX ByCust ON Orders (CustID)",
           "CREATE INDEX ByName ON Customer (Name)",
       }) {
    db.Run(sql);
  }
  for (int id = 1; id <= 20; ++id) {
    db.Run("INSERT INTO Customer VALUES (" + std::to_string(id) + ", 'Name" + std::to_string(id % 7) + "', 'City" +
           std::to_string(id % 3) + "')");
  }
  for (int id = 1; id <= 60; ++id) {
    db.Run("INSERT INTO Orders VALUES (" + std::to_string(id) + ", " + std::to_string(1 + id % 25) + ", " +
           std::to_string(id * 10) + ")");
  }
}

// Reads the result out into strings of its own, one per row with the values joined by "|", so the
// rows outlast the next Prepare or Execute, which ends the cursor.
std::vector<std::string> Rows(SqlCursor& cursor, const std::string& types = "T") {
  std::vector<std::string> rows;
  for (const auto& row : sql_testing::ResultRows(cursor, types)) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "|" : "") + row[i];
    rows.push_back(text);
  }
  return rows;
}

// Gives an empty string when the action throws nothing, so a caller that searches the text for a
// code or message also fails when no error came.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// ---- Plans ---------------------------------------------------------------------------------------
//
// plans.golden holds cases: "=== " and the statement, then its plan line by line (blank lines too)
// up to the next case. The seconds of the footer read "<seconds>". With KESTAL_UPDATE_GOLDEN=1 the
// test writes the plans it gets back into the file.

struct PlanCase {
  // Read from a single header line, so a statement in the golden file cannot hold a line break.
  std::string statement;
  // Ends in one line break after reading, the form PlanOf gives, so the two compare directly.
  std::string plan;
};

// A missing file gives no cases, since the stream then yields no line. Lines ahead of the first
// header are dropped.
std::vector<PlanCase> ReadPlans(const std::string& path) {
  std::ifstream in(path);
  std::vector<PlanCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back({line.substr(4), ""});
    } else if (!cases.empty()) {
      cases.back().plan += line + "\n";
    }
  }
  for (PlanCase& plan_case : cases) {
    // The writer puts an empty line after each plan for legibility. Trimming to one final line
    // break takes it off again, while blank lines inside a plan stay.
    while (plan_case.plan.size() >= 2 && plan_case.plan.substr(plan_case.plan.size() - 2) == "\n\n") {
      plan_case.plan.pop_back();
    }
  }
  return cases;
}

// Runs the statement and brings its plan into the form the golden file keeps: bare line feeds, the
// varying run time replaced by a fixed word, and one line break added at the end.
std::string PlanOf(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  const std::string text = statement->Execute({}, {.plan_wanted = true}).plan;
  std::string plan = std::regex_replace(text, std::regex("\r\n"), "\n");
  plan = std::regex_replace(plan, std::regex(" in [0-9.e-]+ seconds"), " in <seconds> seconds");
  return plan + "\n";
}

TEST(StatementPlan, PlansOfEachShapeMatchTheirGoldenText) {
  SqlDatabase db;
  MakeTables(db);
  const std::string path = testing_support::SourcePath(KESTAL_SQL_TESTDATA) + "/plans.golden";
  std::vector<PlanCase> cases = ReadPlans(path);
  // Without this an unreadable file would pass with nothing compared, and an update run would go
  // on to write an empty file.
  ASSERT_FALSE(cases.empty());
  // Only the variable's presence counts, so setting it to 0 updates as well.
  const bool update = std::getenv("KESTAL_UPDATE_GOLDEN") != nullptr;
  for (PlanCase& plan_case : cases) {
    const std::string plan = PlanOf(db, plan_case.statement);
    if (update) {
      plan_case.plan = plan;
    } else {
      EXPECT_EQ(plan_case.plan, plan) << plan_case.statement;
    }
    // The width of 10'000 keeps the wrapper from breaking lines again: it only splits the plan at
    // its line breaks, so the check measures the lines as the engine wrapped them. It runs in
    // update mode too, where no plan is compared.
    for (const std::string& line : WrapPlanEntry(plan, 10'000)) EXPECT_LE(line.size(), kPlanWidth) << line;
  }
  if (update) {
    // Opening the stream empties the file, so it happens only after the cases were read and all
    // their plans collected.
    std::ofstream out(path);
    for (const PlanCase& plan_case : cases) out << "=== " << plan_case.statement << "\n" << plan_case.plan << "\n";
  }
}

TEST(StatementPlan, WrapsAtSpacesCommasAndHyphensWithinEightyColumns) {
  // The first 70 characters leave room for 9 more after the space, too few for the ten b's, so the
  // line breaks at that space. The next 26 characters stand alone because the break falls on the
  // space before the e's. The 100 e's offer no place to break and are cut at 80, leaving 20.
  const std::string entry = std::string(70, 'a') + " bbbbbbbbbb,cccccccccc-dddd " + std::string(100, 'e');
  const std::vector<std::string> lines = WrapPlanEntry(entry);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(70, 'a'));
  EXPECT_EQ(lines[1], "bbbbbbbbbb,cccccccccc-dddd");
  EXPECT_EQ(lines[2], std::string(80, 'e'));
  EXPECT_EQ(lines[3], std::string(20, 'e'));
  // A line break in the entry is kept, and so is the empty line between two of them.
  EXPECT_EQ(WrapPlanEntry("one\n\ntwo"), (std::vector<std::string>{"one", "", "two"}));
}

TEST(StatementPlan, TablePasswordsNeverShowInThePlan) {
  // A doubled quote belongs to the password, so the mask must run on to the real closing quote:
  // stopping at the first one would leave part of the password in the text. The mask has eight
  // stars whatever the length.
  EXPECT_EQ(MaskStatementSecrets("SELECT a FROM t ENCRYPTED WITH 'se''cret' LOCALE CODE 0"),
            "SELECT a FROM t ENCRYPTED WITH '********' LOCALE CODE 0");
  // The same words inside a string literal are data and stay as they are.
  EXPECT_EQ(MaskStatementSecrets("SELECT 'encrypted with ''x''' FROM t"), "SELECT 'encrypted with ''x''' FROM t");
  SqlDatabase db;
  MakeTables(db);
  const std::string plan = PlanOf(db, "SELECT Name FROM Customer ENCRYPTED WITH 'hush'");
  EXPECT_EQ(plan.find("hush"), std::string::npos);
  EXPECT_NE(plan.find("ENCRYPTED WITH '********'"), std::string::npos);
  // The result table is encrypted with it, and the session is left as it was.
  auto statement = db.Statement();
  statement->Prepare("SELECT Name INTO Secret FROM Customer WHERE CustID < 4 ENCRYPTED WITH 'hush'");
  statement->Execute();
  EXPECT_TRUE(statement->GetResultCursor()->GetTableSettings().header.encrypted);
  // Ends the statement first, so the check sees what the session holds once the statement is gone.
  statement.reset();
  EXPECT_FALSE(db.session->HasPassword("hush"));
}

// ---- The canned result table --------------------------------------------------------------------

// The table files of a folder (the database's lock file left out).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".lck") names.push_back(entry.path().filename());
  }
  // A directory iterator gives names in no fixed order; sorting lets two listings be compared as a
  // whole.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StatementResult, ResultTableFilesLiveWhileTheCursorIsOpen) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->Prepare("SELECT Name, COUNT(*) FROM Customer GROUP BY Name");
  ExecuteResult result = statement->Execute();
  ASSERT_NE(result.cursor, nullptr);
  // One group for each of the seven names.
  EXPECT_EQ(result.cursor->GetRecordCount(), 7);
  EXPECT_FALSE(statement->LiveResult());
  const std::vector<std::string> open_files = FilesIn(db.private_dir.path());
  EXPECT_GE(open_files.size(), 2u) << "the result's data and index files";
  // Executing again empties and fills the same table.
  statement->Execute();
  EXPECT_EQ(FilesIn(db.private_dir.path()), open_files);
  // Dropping the preparation deletes the files while the statement object lives on. It needs a new
  // Prepare before it can execute again, and the second round checks that destroying the statement
  // deletes them as well.
  statement->ReleaseStatement();
  EXPECT_EQ(FilesIn(db.private_dir.path()), std::vector<std::string>{});
  statement->Prepare("SELECT Name FROM Customer WHERE CustID < 3");
  statement->Execute();
  statement.reset();
  EXPECT_TRUE(FilesIn(db.private_dir.path()).empty());
}

// ---- Statements ----------------------------------------------------------------------------------

TEST(Statement, ErrorsNameTheirPositionInTheWholeText) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  EXPECT_EQ(ErrorOf([&] { statement->Prepare("SELECT Nope FROM Customer", 3, 5); }),
            "Cairn Engine Error # 11949 SQL parsing error - Expected column name but instead found Nope in SELECT SQL "
            "statement at line 3, column 12");
  EXPECT_EQ(ErrorOf([&] { statement->Prepare("SELECT Name\nFROM Customer\nORDER BY 3"); }),
            "Cairn Engine Error # 11949 SQL parsing error - Expected column number but instead found 3 in SELECT SQL "
            "statement at line 3, column 10");
  EXPECT_NE(ErrorOf([&] { statement->Prepare("SELECT Name FROM Missing"); }).find("11010"), std::string::npos);
}

TEST(Statement, ClauseChecksRefuseWithTheirMessages) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  std::string order_by = "SELECT CustID FROM Customer ORDER BY 1";
  // One column is already in the text, so 127 more make 128, one above the limit.
  for (int i = 0; i < 127; ++i) order_by += ", 1";
  const struct {
    std::string sql;
    std::string message;
  } cases[] = {
      {"SELECT * AS x FROM Customer", "Invalid use of column correlation name x"},
      {"SELECT z.* FROM Customer", "Expected column name"},
      {order_by, "Maximum number of ORDER BY columns (127) exceeded"},
      {"SELECT Name FROM Customer ORDER BY 2", "Expected column number but instead found 2"},
      {"SELECT Name, COUNT(*) FROM Customer GROUP BY Nope", "Expected column name but instead found Nope"},
      {"SELECT NULL FROM Customer", "Invalid column expression"},
  };
  // The same statement takes every failing text in turn, so a refused Prepare must leave it fit
  // for the next one.
  for (const auto& c : cases) {
    EXPECT_NE(ErrorOf([&] { statement->Prepare(c.sql); }).find(c.message), std::string::npos) << c.sql;
  }
  std::string group_by = "SELECT CustID, COUNT(*) FROM Customer GROUP BY 1";
  // Together with the first column this makes 129, one above the GROUP BY limit of 128.
  for (int i = 0; i < 128; ++i) group_by += ", 1";
  EXPECT_NE(ErrorOf([&] { statement->Prepare(group_by); }).find("Maximum number of GROUP BY columns (128) exceeded"),
            std::string::npos);
}

TEST(Statement, ResultColumnsTakeUniqueDefaultNames) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  const std::string alias(70, 'z');
  // The second Name gets a suffix because the first took it. RecordID gets one although no other
  // column of the list bears it, so that name counts as taken from the start. The alias of 70
  // characters is cut to 60. The GROUP BY positions are those of the columns without an aggregate.
  statement->Prepare(
      "SELECT c.Name, o.CustID AS Name, Total AS RecordID, COUNT(*), SUM(Total + 1), LIST(Name), "
      "Total * 2, CustID AS " +
      alias + " FROM Customer c, Orders o WHERE c.CustID = o.CustID GROUP BY 1, 2, 3, 7, 8");
  SqlCursor& cursor = *statement->Execute().cursor;
  std::vector<std::string> names;
  // Field positions count from 1.
  for (int16_t n = 1; n <= cursor.Fields().Count(); ++n) names.push_back(cursor.Fields().At(n)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Name_1", "RecordID_1", "Count Of *", "Sum Of Expr",
                                             "List Of Name", "Expression", std::string(60, 'z')}));
}

TEST(Statement, ParametersTakeNewValuesAtEachExecution) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->Prepare("SELECT OrderID FROM Orders WHERE Total > ? AND CustID = ?");
  EXPECT_EQ(statement->ParameterCount(), 2);
  FieldDescriptor descriptors[2];
  descriptors[0].SetType(kFieldTypeInteger);
  descriptors[0].SetFieldSize(4);
  descriptors[0].SetOffset(0);
  descriptors[1] = descriptors[0];
  // The first parameter fills bytes 0 to 4, its null byte and a four-byte integer, so the second
  // starts at 5.
  descriptors[1].SetOffset(5);
  auto run = [&](int32_t total, int32_t customer) {
    // Sets the null bytes at 0 and 5 to 1, meaning a value follows; the copies below fill bytes 1
    // to 4 and 6 to 9.
    uint8_t values[10] = {1, 0, 0, 0, 0, 1};
    std::memcpy(values + 1, &total, 4);
    std::memcpy(values + 6, &customer, 4);
    // The rows are read out before the lambda returns, while the value record on its stack still
    // exists.
    return Rows(*statement->Execute({.descriptors = descriptors, .values = values}).cursor);
  };
  // Customer 3's orders 2, 27 and 52 have totals 20, 270 and 520, so a bound of 300 leaves only
  // 52.
  EXPECT_EQ(run(0, 3), (std::vector<std::string>{"2", "27", "52"}));
  EXPECT_EQ(run(300, 3), (std::vector<std::string>{"52"}));
  EXPECT_EQ(statement->RowsAffected(), 1);
}

// A run's join filters and key searches are its own: a join prepared once answers each execution
// with that execution's parameter values and rows, as a statement prepared afresh does.
TEST(Statement, AJoinPreparedOnceAnswersEachExecutionAsAFreshOne) {
  SqlDatabase db;
  MakeTables(db);
  // The first join finds customers by key search on their primary index, the second filters them
  // by name for each customer found.
  const std::string sql =
      "SELECT c.Name, o.OrderID, d.CustID FROM Orders o, Customer c, Customer d "
      "WHERE c.CustID = o.CustID AND d.Name = c.Name AND d.CustID < c.CustID AND o.Total > ?";
  auto prepared = db.Statement();
  prepared->Prepare(sql);
  FieldDescriptor descriptor;
  descriptor.SetType(kFieldTypeInteger);
  descriptor.SetFieldSize(4);
  descriptor.SetOffset(0);
  auto run = [&](TQueryStatement& statement, int32_t total) {
    uint8_t values[5] = {1};
    std::memcpy(values + 1, &total, 4);
    std::vector<std::string> rows =
        Rows(*statement.Execute({.descriptors = {&descriptor, 1}, .values = values}).cursor);
    // The query has no ORDER BY, so the rows are compared without regard to their order.
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto fresh = [&](int32_t total) {
    auto statement = db.Statement();
    statement->Prepare(sql);
    return run(*statement, total);
  };
  // The bound goes down and then up again, so a filter kept from an earlier run would show as
  // missing or surplus rows.
  for (int32_t total : {400, 100, 550}) {
    const std::vector<std::string> expected = fresh(total);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(run(*prepared, total), expected) << "Total > " << total;
  }
  db.Run("INSERT INTO Orders VALUES (61, 10, 1000)");
  auto change = db.Statement();
  change->Prepare("DELETE FROM Orders WHERE OrderID = 27");
  change->Execute();
  const std::vector<std::string> expected = fresh(400);
  EXPECT_EQ(run(*prepared, 400), expected);
  // Order 61 belongs to customer 10, whose name is Name3 (10 % 7). The only lower customer of that
  // name is 3, which gives this row.
  EXPECT_NE(std::find(expected.begin(), expected.end(), "Name3|61|3"), expected.end());
}

TEST(Statement, RowLimitCountsResultRowsNotAggregatedOnes) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  // Set once, the limit holds through the later preparations of this statement.
  statement->SetMaxRowCount(3);
  statement->Prepare("SELECT OrderID FROM Orders");
  EXPECT_EQ(Rows(*statement->Execute().cursor).size(), 3u);
  statement->Prepare("SELECT COUNT(*), SUM(Total) FROM Orders WHERE OrderID > 0");
  // All 60 orders are counted and summed in spite of the limit of 3, because the result itself is
  // one row.
  EXPECT_EQ(Rows(*statement->Execute().cursor), (std::vector<std::string>{"60|18300"}));
  statement->Prepare("SELECT DISTINCT CustID FROM Orders");
  EXPECT_EQ(Rows(*statement->Execute().cursor).size(), 3u);
  statement->Prepare("SELECT CustID, COUNT(*) FROM Orders GROUP BY CustID");
  EXPECT_EQ(Rows(*statement->Execute().cursor).size(), 3u);
}

TEST(Statement, AProgressHandlerCanStopTheQuery) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  std::vector<uint16_t> seen;
  statement->SetAbortProgressEvent([&](uint16_t percent, bool& abort) {
    seen.push_back(percent);
    abort = percent >= 50;
  });
  statement->Prepare("SELECT OrderID FROM Orders");
  ExecuteResult result = statement->Execute({}, {.progress_wanted = true});
  EXPECT_FALSE(result.completed);
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), 50);
  // A stopped execution still returns a cursor, on the rows collected up to then.
  EXPECT_LT(result.cursor->GetRecordCount(), 60);
  // Removes the stopping handler, so the same preparation can run to its end.
  statement->SetAbortProgressEvent(nullptr);
  seen.clear();
  statement->SetProgressEvent([&](uint16_t percent) { seen.push_back(percent); });
  EXPECT_TRUE(statement->Execute({}, {.progress_wanted = true}).completed);
  EXPECT_EQ(seen.back(), 100);
}

TEST(Statement, AJoinThatReadsForLongCanBeStoppedBeforeItsDriverMoves) {
  SqlDatabase db(sql_testing::kSmallCache);
  for (const char* name : {"A", "B", "C", "D"}) {
    auto create = db.Statement();
    create->Prepare(std::string("CREATE TABLE ") + name + " (N INTEGER)");
    create->Execute();
    for (int32_t n = 0; n < 60; ++n) {
      auto insert = db.Statement();
      insert->Prepare(std::string("INSERT INTO ") + name + " VALUES (" + std::to_string(n) + ")");
      insert->Execute();
    }
  }
  auto statement = db.Statement();
  std::vector<uint16_t> seen;
  statement->SetAbortProgressEvent([&](uint16_t percent, bool& abort) {
    seen.push_back(percent);
    abort = true;
  });
  // 60 ** 4 candidate rows of which none passes: far too many to wait for.
  statement->Prepare("SELECT A.N FROM A, B, C, D WHERE A.N + B.N + C.N + D.N < 0");
  ExecuteResult result = statement->Execute({}, {.progress_wanted = true});
  EXPECT_FALSE(result.completed);
  // Asked while the first record of the driver was still being joined.
  EXPECT_EQ(seen, std::vector<uint16_t>{0});
}

TEST(Statement, ALiveResultIsTheTablesOwnCursor) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->SetRequestLive(true);
  // The primary key serves this order, which lets the table's own cursor deliver it. City1 holds
  // customers 1, 4, 7, 10, 13, 16 and 19, hence seven records.
  statement->Prepare("SELECT * FROM Customer WHERE City = 'City1' ORDER BY CustID");
  EXPECT_TRUE(statement->LiveResult());
  SqlCursor& cursor = *statement->Execute().cursor;
  EXPECT_EQ(cursor.GetRecordCount(), 7);
  EXPECT_FALSE(cursor.ReadOnly());
  statement->Prepare("SELECT Name FROM Customer");
  EXPECT_FALSE(statement->LiveResult()) << "a cursor shows its table's fields: only SELECT * can be live";
  statement->Prepare("SELECT * FROM Customer ORDER BY City");
  EXPECT_FALSE(statement->LiveResult()) << "no index serves the order";
}

TEST(Statement, SaveResultCopiesTheRowsIntoATable) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->Prepare("SELECT CustID, SUM(Total) AS Amount FROM Orders GROUP BY CustID");
  statement->Execute();
  // Must come before the next Prepare, which drops the result being copied. The saved table
  // remains and is queried by that very statement.
  statement->SaveResult("", "Totals");
  statement->Prepare("SELECT COUNT(*), SUM(Amount) FROM Totals");
  // One row for each of the 25 customer numbers in Orders, including the five without a Customer
  // record.
  EXPECT_EQ(Rows(*statement->Execute().cursor), (std::vector<std::string>{"25|18300"}));
}

TEST(Statement, SelectIntoMakesANewTableAndNeverReplacesOne) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->Prepare("SELECT City, COUNT(*) AS N INTO ByCity FROM Customer GROUP BY City");
  statement->Execute();
  // Ends the statement and its cursor before the table is read again: a table made by INTO has to
  // outlive them, unlike a canned result.
  statement.reset();
  auto again = db.Statement();
  again->Prepare("SELECT SUM(N) FROM ByCity");
  EXPECT_EQ(Rows(*again->Execute().cursor), (std::vector<std::string>{"20"}));
  // The refusal comes from Prepare, before any row is written, and the count below confirms that
  // Orders kept its 60 rows.
  EXPECT_NE(ErrorOf([&] { again->Prepare("SELECT Name INTO Orders FROM Customer"); }).find("13060"), std::string::npos);
  again->Prepare("SELECT COUNT(*) FROM Orders");
  EXPECT_EQ(Rows(*again->Execute().cursor), (std::vector<std::string>{"60"}));
}

TEST(Statement, MinAndMaxOfAnIndexedColumnReadTheIndexEnds) {
  SqlDatabase db;
  MakeTables(db);
  auto statement = db.Statement();
  statement->Prepare("SELECT MIN(Name) FROM Customer");
  EXPECT_EQ(Rows(*statement->Execute({}, {.plan_wanted = true}).cursor), (std::vector<std::string>{"Name0"}));
  statement->Prepare("SELECT MAX(CustID) FROM Orders WHERE Total < 300");
  // Totals below 300 are orders 1 to 29, and order 24 among them belongs to customer 25.
  EXPECT_EQ(Rows(*statement->Execute().cursor), (std::vector<std::string>{"25"}));
  statement->Prepare("SELECT COUNT(*) FROM Orders WHERE CustID = 3");
  EXPECT_EQ(Rows(*statement->Execute().cursor), (std::vector<std::string>{"3"}));
}

}  // namespace
}  // namespace cairn
