// A prepared query's plan kept from one execution to the next: taken only while nothing it was made
// from changed, each execution on it giving the rows a plan made afresh gives and leaving the
// cursors as it found them.
#include "engine/sql/plan/kept_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/core/values/engine_error_codes.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/statement_dispatch.h"

namespace cairn {
namespace {

using sql_testing::CacheSize;
using sql_testing::SqlDatabase;

// One statement prepared on the database and executed through its run as a statement executes it,
// with INTEGER parameter values put where the statement's own execution puts them.
class PreparedRun {
 public:
  PreparedRun(TDataDirectory& database, const std::string& sql) {
    parser_.Settings.DatabaseName = "Company";
    parsed_ = parser_.Parse(sql);
    context_.Database = &database;
    context_.Verifier = &parser_.Verifier();
    context_.Plan = &writer_;
    context_.ParameterTokens = parser_.ParameterTokens();
    prepared_ = PrepareQuery(context_, *parsed_);
    run_ = MakeQueryRun(*prepared_);
  }

  void SetParameters(const std::vector<int32_t>& values) {
    for (size_t i = 0; i < values.size() && i < context_.ParameterTokens.size(); ++i) {
      std::vector<TExpToken*> targets = {context_.ParameterTokens[i]};
      if (i < context_.ParameterCopies.size() && !context_.ParameterCopies[i].empty()) {
        targets = context_.ParameterCopies[i];
      }
      for (TExpToken* token : targets) {
        token->DataType = kFieldTypeInteger;
        token->SubType = 0;
        token->Scale = 0;
        token->IsNull = false;
        token->SetBufferSize(kTokenMinBufferSize);
        token->DataSize = sizeof(int32_t);
        std::memset(token->Value(), 0, static_cast<size_t>(token->BufferSize()));
        std::memcpy(token->Value(), &values[i], sizeof(int32_t));
      }
    }
  }

  // The rows of one execution, sorted; each table's cursor is checked to stand as it stood before.
  std::vector<std::string> Rows(bool plan_text = false) {
    std::vector<uint8_t> indexes;
    for (const auto& table : prepared_->Tables()) indexes.push_back(table->Cursor->IndexNumber());
    writer_.Reset(plan_text);
    EXPECT_TRUE(ExecuteQuery(*run_));
    for (size_t i = 0; i < indexes.size(); ++i) {
      const SqlCursor& cursor = *prepared_->Tables()[i]->Cursor;
      EXPECT_FALSE(cursor.Filtered()) << prepared_->Tables()[i]->CorrelationName;
      EXPECT_FALSE(cursor.RangeActive()) << prepared_->Tables()[i]->CorrelationName;
      EXPECT_EQ(cursor.IndexNumber(), indexes[i]) << prepared_->Tables()[i]->CorrelationName;
    }
    std::vector<std::string> rows;
    for (const auto& values : sql_testing::ResultRows(*run_->ResultCursor(), "I")) {
      std::string row;
      for (const std::string& value : values) row += value + "|";
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  bool Kept() { return run_->Plan().LastWasKept(); }

 private:
  SqlParser parser_;
  PlanWriter writer_;
  StatementContext context_;
  std::unique_ptr<TDataQuery> parsed_;
  std::unique_ptr<PreparedQuery> prepared_;
  std::unique_ptr<QueryRun> run_;
};

// Rows (k, value(k)) for k in [from, to), through one cursor.
void InsertRows(SqlDatabase& db, const std::string& table, int from, int to, int (*value)(int)) {
  SqlCursorPtr cursor = OpenSqlCursor(*db.database, {.table_name = table});
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  for (int32_t k = from; k < to; ++k) {
    const int32_t v = value(k);
    cursor->InitRecord(record);
    cursor->SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&k));
    cursor->SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&v));
    cursor->AppendRecord(record);
  }
}

// a and b: 40 rows, k = 0..39, v = k mod 4 (a) and k mod 5 (b), each indexed on v; c: 10 rows,
// k = v = 0..9.
void MakeJoinedTables(SqlDatabase& db) {
  db.Run("CREATE TABLE a (k INTEGER, v INTEGER)");
  db.Run("CREATE TABLE b (k INTEGER, v INTEGER)");
  db.Run("CREATE TABLE c (k INTEGER, v INTEGER)");
  db.Run("CREATE INDEX av ON a (v)");
  db.Run("CREATE INDEX bv ON b (v)");
  InsertRows(db, "a", 0, 40, [](int k) { return k % 4; });
  InsertRows(db, "b", 0, 40, [](int k) { return k % 5; });
  InsertRows(db, "c", 0, 10, [](int k) { return k; });
}

void RunOnce(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  statement->Execute();
}

TEST(KeptPlanTest, AnExecutionKeepsTheLastPlanOnlyWhileNothingItWasMadeFromChanged) {
  // The parameter placed as a WHERE filter, and read by a join for each row before it.
  const std::vector<std::string> statements = {
      "SELECT a.k, b.k, c.k FROM a, b, c WHERE a.v = ? AND (1 = b.v OR b.v = 2) AND c.v < 5 AND a.k = c.k",
      "SELECT a.k, c.k FROM a JOIN c ON a.k = c.k + ? WHERE a.v < 3"};
  // Each case changes something between the first execution (parameter 1) and the second.
  struct Case {
    const char* change;
    std::function<void(SqlDatabase&)> make;
    int parameter;  // of the second execution
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing", [](SqlDatabase&) {}, 1, true},
      {"another parameter value", [](SqlDatabase&) {}, 2, false},
      {"rows added within twice the count",
       [](SqlDatabase& db) { InsertRows(db, "a", 0, 30, [](int k) { return k % 3; }); }, 1, true},
      {"rows added past twice the count",
       [](SqlDatabase& db) { InsertRows(db, "c", 0, 11, [](int k) { return k % 3; }); }, 1, false},
      {"rows deleted below half the count", [](SqlDatabase& db) { RunOnce(db, "DELETE FROM a WHERE k > 18"); }, 1,
       false},
  };
  for (const CacheSize cache : {CacheSize{}, sql_testing::kSmallestCache}) {
    for (const std::string& sql : statements) {
      for (const Case& test : cases) {
        SCOPED_TRACE(sql + ", changed: " + test.change);
        SqlDatabase db(cache);
        MakeJoinedTables(db);
        PreparedRun kept(*db.database, sql);
        kept.SetParameters({1});
        kept.Rows();
        EXPECT_FALSE(kept.Kept());
        test.make(db);
        kept.SetParameters({test.parameter});
        const std::vector<std::string> rows = kept.Rows();
        EXPECT_EQ(kept.Kept(), test.kept);
        // The rows of the same statement planned afresh, with the parameter value the run saw.
        PreparedRun fresh(*db.database, sql);
        fresh.SetParameters({test.parameter});
        EXPECT_EQ(rows, fresh.Rows());
        EXPECT_FALSE(rows.empty());
      }
    }
  }
}

// A table's indexes are added and dropped only where it is open exclusively: never under a prepared
// statement that reads it, so they stand as its kept plan found them.
TEST(KeptPlanTest, IndexesCannotChangeUnderAPreparedStatement) {
  SqlDatabase db;
  MakeJoinedTables(db);
  PreparedRun run(*db.database, "SELECT a.k, c.k FROM a, c WHERE a.v = 1 AND a.k = c.k");
  const std::vector<std::string> rows = run.Rows();
  for (const char* sql : {"CREATE INDEX cv ON c (v)", "DROP INDEX a.av"}) {
    SCOPED_TRACE(sql);
    try {
      RunOnce(db, sql);
      ADD_FAILURE() << "the index changed under the statement";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_OSEACCES);
    }
    EXPECT_EQ(run.Rows(), rows);
    EXPECT_TRUE(run.Kept());
  }
}

TEST(KeptPlanTest, SomePlansAreMadeAfreshForEveryExecution) {
  struct Case {
    const char* why;
    std::string sql;
    bool plan_text;
  };
  const std::vector<Case> cases = {
      {"a plan text is wanted", "SELECT a.k, c.k FROM a, c WHERE a.v = 1 AND a.k = c.k", true},
      {"a condition calls a function", "SELECT a.k, c.k FROM a, c WHERE ABS(a.v - 2) = 1 AND a.k = c.k", false},
      {"a sub-query", "SELECT a.k, c.k FROM a, c WHERE a.v IN (SELECT v FROM b WHERE k < 2) AND a.k = c.k", false},
      {"no joins", "SELECT k FROM a WHERE v = 1", false},
  };
  SqlDatabase db;
  MakeJoinedTables(db);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.why);
    PreparedRun run(*db.database, test.sql);
    const std::vector<std::string> first = run.Rows(test.plan_text);
    EXPECT_EQ(run.Rows(test.plan_text), first);
    EXPECT_FALSE(run.Kept());
  }
}

}  // namespace
}  // namespace cairn
