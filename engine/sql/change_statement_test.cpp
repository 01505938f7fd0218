// Data-changing statements beyond the fixtures: the walk over an index whose key the UPDATE
// changes, the batches of the statement's own transaction when a record is locked or progress
// stops it, and the caller's transaction around them.
#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

int32_t Execute(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  statement->Execute();
  return statement->RowsAffected();
}

int64_t Number(SqlDatabase& db, const std::string& sql) {
  auto statement = db.Statement();
  statement->Prepare(sql);
  return std::stoll(sql_testing::ResultRows(*statement->Execute().cursor, "I").at(0).at(0));
}

// Rows 1..count of T (ID, K, Pad) appended through a cursor.
void FillTable(SqlDatabase& db, int32_t count) {
  Execute(db, "CREATE TABLE T (ID INTEGER, K INTEGER, Pad VARCHAR(80), PRIMARY KEY (ID))");
  Execute(db, "CREATE INDEX ByK ON T (K)");
  auto cursor = OpenSqlCursor(*db.database, {.table_name = "T"});
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  const char pad[] = "padding";
  for (int32_t id = 1; id <= count; ++id) {
    cursor->InitRecord(record);
    cursor->SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&id));
    cursor->SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&id));
    cursor->SetFieldData(3, record, reinterpret_cast<const uint8_t*>(pad));
    cursor->AppendRecord(record, {.resync = false});
  }
}

TEST(ChangeStatement, AnUpdateOfTheWalkedIndexKeyChangesEachRecordOnce) {
  for (const sql_testing::CacheSize cache : {sql_testing::CacheSize{}, sql_testing::kSmallCache}) {
    SqlDatabase db(cache);
    FillTable(db, 300);
    auto statement = db.Statement();
    statement->Prepare("UPDATE T SET K = K + 100 WHERE K >= 1");
    // The condition reads a range of ByK, in whose order the rows come.
    const std::string plan = statement->Execute({}, {.plan_wanted = true}).plan;
    EXPECT_NE(plan.find("covers 300 rows or index keys"), std::string::npos) << plan;
    EXPECT_EQ(statement->RowsAffected(), 300);
    EXPECT_EQ(Number(db, "SELECT SUM(K - ID) FROM T"), 300 * 100);
    EXPECT_EQ(Execute(db, "UPDATE T SET K = K - 50 WHERE K BETWEEN 101 AND 400 COMMIT INTERVAL 7"), 300);
    EXPECT_EQ(Number(db, "SELECT SUM(K - ID) FROM T"), 300 * 50);
  }
}

// The default batch: the engine's data buffer bytes twice over, in records, at most its buffer count.
int32_t DefaultBatch(SqlDatabase& db) {
  const auto& settings = db.engine.Settings().Values();
  auto cursor = OpenSqlCursor(*db.database, {.table_name = "T"});
  return std::min<int32_t>(2 * settings.MaxTableDataBufferSize / cursor->GetRecordSize(),
                           settings.MaxTableDataBufferCount);
}

TEST(ChangeStatement, ALockedRecordInTheSecondBatchKeepsTheFirstBatchDeleted) {
  SqlDatabase db;
  FillTable(db, 20000);
  const int32_t batch = DefaultBatch(db);
  ASSERT_LT(batch, 15000);
  // Another cursor holds record batch + 100 for an edit.
  DatabaseHandle other = db.Use();
  auto holder = OpenSqlCursor(*other, {.table_name = "T"});
  std::vector<uint8_t> record(static_cast<size_t>(holder->GetRecordSize()));
  holder->First();
  for (int32_t id = 0; id != batch + 100;) {
    ASSERT_EQ(holder->GetNextRecord(record), 0);
    holder->GetFieldData(1, record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&id), 4));
  }
  ASSERT_EQ(holder->GetCurrentRecord(record, RecordLock::kForEdit), 0);

  auto statement = db.Statement();
  statement->Prepare("DELETE FROM T");
  try {
    statement->Execute();
    ADD_FAILURE() << "the delete went through a locked record";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_RECLOCKFAILED) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::to_string(batch) + " rows were committed"), std::string::npos)
        << e.what();
    EXPECT_EQ(e.Message(), e.what());
    // A copy of the error (as a caller that keeps it makes) says the same.
    const ECairnEngineError copy = e;
    EXPECT_EQ(copy.Message(), e.what());
  }
  EXPECT_EQ(statement->RowsAffected(), batch);
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T"), 20000 - batch);

  // Inside the caller's transaction nothing commits on its own, and ROLLBACK keeps every row.
  Execute(db, "START TRANSACTION");
  EXPECT_THROW(Execute(db, "DELETE FROM T"), ECairnEngineError);
  Execute(db, "ROLLBACK");
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T"), 20000 - batch);
  holder->CancelRecord();
  Execute(db, "START TRANSACTION");
  EXPECT_EQ(Execute(db, "DELETE FROM T WHERE ID <= 15000"), 15000 - batch);
  Execute(db, "ROLLBACK");
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T"), 20000 - batch);
}

TEST(ChangeStatement, AKeyViolationInALaterBatchKeepsItsCode) {
  SqlDatabase db;
  Execute(db, "CREATE TABLE Source (ID INTEGER, Name VARCHAR(10))");
  Execute(db, "CREATE TABLE Target (ID INTEGER, Name VARCHAR(10), PRIMARY KEY (ID))");
  for (int32_t id = 1; id <= 30; ++id) Execute(db, "INSERT INTO Source VALUES (" + std::to_string(id) + ", 'x')");
  Execute(db, "INSERT INTO Source VALUES (5, 'again')");
  try {
    Execute(db, "INSERT INTO Target SELECT ID, Name FROM Source COMMIT INTERVAL 10");
    ADD_FAILURE() << "the duplicate key went in";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.Code(), CAIRN_KEYVIOL) << e.what();
    EXPECT_NE(std::string(e.what()).find("(30 rows were committed before the error)"), std::string::npos) << e.what();
    EXPECT_EQ(e.Message(), e.what());
  }
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM Target"), 30);
}

TEST(ChangeStatement, CreateTableChoosesTheIndexPageSizeFromTheLongestKey) {
  struct Case {
    const char* sql;
    int32_t page;
  };
  const Case cases[] = {
      {"CREATE TABLE T (A INTEGER, B VARCHAR(40), PRIMARY KEY (A))", 4096},
      {"CREATE TABLE T (A INTEGER, B VARCHAR(300), PRIMARY KEY (B))", 8192},
      {"CREATE TABLE T (A INTEGER, B VARCHAR(200), PRIMARY KEY (A, B))", 4096},
      {"CREATE TABLE T (A INTEGER, B VARCHAR(400), PRIMARY KEY (A, B))", 8192},
      {"CREATE TABLE T (A VARCHAR(300), B VARCHAR(300))", 4096},
      {"CREATE TABLE T (A VARCHAR(400), B VARCHAR(200), PRIMARY KEY (A, B))", 16384},
      {"CREATE TABLE T (A VARCHAR(400), B VARCHAR(200), PRIMARY KEY (A, B) INDEX PAGE SIZE 16384)", 16384},
      {"CREATE TABLE T (A INTEGER, B VARCHAR(20), PRIMARY KEY (A) INDEX PAGE SIZE 8192)", 8192},
  };
  for (const Case& c : cases) {
    SqlDatabase db;
    Execute(db, c.sql);
    auto cursor = OpenSqlCursor(*db.database, {.table_name = "T"});
    EXPECT_EQ(cursor->GetTableSettings().header.index_page_size, c.page) << c.sql;
  }
}

TEST(ChangeStatement, StoppingAnUpdateRollsBackOnlyTheCurrentBatch) {
  SqlDatabase db(sql_testing::kSmallCache);
  FillTable(db, 1000);
  auto statement = db.Statement();
  statement->SetAbortProgressEvent([](uint16_t percent, bool& abort) { abort = percent >= 50; });
  statement->Prepare("UPDATE T SET Pad = 'changed' COMMIT INTERVAL 100");
  EXPECT_FALSE(statement->Execute({}, {.progress_wanted = true}).completed);
  const int32_t kept = statement->RowsAffected();
  EXPECT_GT(kept, 0);
  EXPECT_EQ(kept % 100, 0);
  EXPECT_LT(kept, 1000);
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T WHERE Pad = 'changed'"), kept);
}

TEST(ChangeStatement, ParametersFillTheValuesOfEachExecution) {
  SqlDatabase db;
  FillTable(db, 0);
  auto statement = db.Statement();
  statement->Prepare("INSERT INTO T (ID, K, Pad) VALUES (?, ? * 2, ?)");
  FieldDescriptor descriptors[3];
  descriptors[0].SetType(kFieldTypeInteger);
  descriptors[0].SetFieldSize(4);
  descriptors[1] = descriptors[0];
  descriptors[1].SetOffset(5);
  descriptors[2].SetType(kFieldTypeString);
  descriptors[2].SetFieldSize(200);
  descriptors[2].SetOffset(10);
  for (int32_t id = 1; id <= 3; ++id) {
    std::vector<uint8_t> values(211, 0);
    values[0] = values[5] = values[10] = 1;
    std::memcpy(values.data() + 1, &id, 4);
    std::memcpy(values.data() + 6, &id, 4);
    // A text longer than the column is cut to it.
    const std::string pad(150, static_cast<char>('a' + id));
    std::memcpy(values.data() + 11, pad.data(), pad.size());
    statement->Execute({.descriptors = descriptors, .values = values});
    EXPECT_EQ(statement->RowsAffected(), 1);
  }
  EXPECT_EQ(Number(db, "SELECT SUM(K) FROM T"), 12);
  EXPECT_EQ(Number(db, "SELECT MAX(LENGTH(Pad)) FROM T"), 80);
}

}  // namespace
}  // namespace cairn
