// Data-changing statements beyond the fixtures: the walk over an index whose key the UPDATE
// changes, the batches of the statement's own transaction when a record is locked or progress
// stops it, and the caller's transaction around them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// The layout of `count` integer parameters: each a null flag byte and four value bytes, one after the other.
std::vector<FieldDescriptor> IntegerParameters(int32_t count) {
  std::vector<FieldDescriptor> descriptors(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    descriptors[static_cast<size_t>(i)].SetType(kFieldTypeInteger);
    descriptors[static_cast<size_t>(i)].SetFieldSize(4);
    descriptors[static_cast<size_t>(i)].SetOffset(static_cast<uint16_t>(5 * i));
  }
  return descriptors;
}

TEST(ChangeStatement, ParametersFillTheValuesOfEachExecution) {
  SqlDatabase db;
  FillTable(db, 0);
  auto statement = db.Statement();
  statement->Prepare("INSERT INTO T (ID, K, Pad) VALUES (?, ? * 2, ?)");
  std::vector<FieldDescriptor> descriptors = IntegerParameters(2);
  descriptors.emplace_back();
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

// One parameter of an execution: its type, its value's bytes (a BLOB's go apart) and whether it
// is null.
struct Param {
  EngineFieldType type = kFieldTypeInteger;
  std::vector<uint8_t> bytes;
  bool null = false;
};

Param IntegerParam(int32_t value) {
  Param p{.type = kFieldTypeInteger, .bytes = std::vector<uint8_t>(4)};
  std::memcpy(p.bytes.data(), &value, 4);
  return p;
}
Param SmallIntParam(int16_t value) {
  Param p{.type = kFieldTypeSmallInt, .bytes = std::vector<uint8_t>(2)};
  std::memcpy(p.bytes.data(), &value, 2);
  return p;
}
Param FloatParam(double value) {
  Param p{.type = kFieldTypeFloat, .bytes = std::vector<uint8_t>(8)};
  std::memcpy(p.bytes.data(), &value, 8);
  return p;
}
Param TextParam(const std::string& text) {
  Param p{.type = kFieldTypeString, .bytes = std::vector<uint8_t>(text.begin(), text.end())};
  p.bytes.push_back(0);
  return p;
}
Param BlobParam(const std::string& bytes) {
  return Param{.type = kFieldTypeBlob, .bytes = std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
Param NullParam(EngineFieldType type) { return Param{.type = type, .bytes = std::vector<uint8_t>(4), .null = true}; }

// Executes the statement once with these parameters, laid out one after the other.
void ExecuteWith(TQueryStatement& statement, const std::vector<Param>& params) {
  std::vector<FieldDescriptor> descriptors(params.size());
  std::vector<uint8_t> values;
  std::vector<std::span<const uint8_t>> blobs(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    descriptors[i].SetType(p.type);
    descriptors[i].SetOffset(static_cast<uint16_t>(values.size()));
    values.push_back(p.null ? 0 : 1);
    if (p.type == kFieldTypeBlob) {
      blobs[i] = p.bytes;
      continue;
    }
    descriptors[i].SetFieldSize(static_cast<uint16_t>(p.bytes.size()));
    values.insert(values.end(), p.bytes.begin(), p.bytes.end());
  }
  statement.Execute({.descriptors = descriptors, .values = values, .blob_values = blobs});
}

// One prepared INSERT executed with other parameter types each time: each execution's values are
// typed and converted by that execution's types, whether a value is a bare parameter or an
// expression over one; a value its column cannot take fails that execution alone, with the
// engine's execution error, and leaves the table as it was.
TEST(ChangeStatement, APreparedInsertTakesEachExecutionsParameterTypes) {
  struct Case {
    const char* name;
    std::vector<Param> params;  // ID (bare), K (in ? * 2), Pad (bare)
    const char* row;            // the row the execution adds, or nullptr when it fails
    uint16_t error = 0;         // the engine error of a failed execution
  };
  const Case cases[] = {
      {"integers", {IntegerParam(1), IntegerParam(2), TextParam("a")}, "1|4|a"},
      {"a float in the expression", {IntegerParam(2), FloatParam(2.5), TextParam("b")}, "2|5|b"},
      {"a small integer in the expression", {IntegerParam(3), SmallIntParam(3), TextParam("c")}, "3|6|c"},
      {"a float for the bare integer column", {FloatParam(4), IntegerParam(1), TextParam("d")}, "4|2|d"},
      {"a null in the expression", {IntegerParam(5), NullParam(kFieldTypeInteger), TextParam("e")}, "5|NULL|e"},
      {"a null for the bare text column", {IntegerParam(6), IntegerParam(1), NullParam(kFieldTypeString)}, "6|2|NULL"},
      // A bare value its column cannot take fails when it is stored; an expression that cannot take
      // its operand fails when the execution types it.
      {"bytes for the integer column", {BlobParam("xyz"), IntegerParam(1), TextParam("f")}, nullptr, CAIRN_SQLEXEC},
      {"bytes in the expression", {IntegerParam(7), BlobParam("xyz"), TextParam("g")}, nullptr, CAIRN_SQLPARSE},
      {"integers after the failures", {IntegerParam(8), IntegerParam(4), TextParam("h")}, "8|8|h"},
  };
  for (const sql_testing::CacheSize cache : {sql_testing::CacheSize{}, sql_testing::kSmallCache}) {
    SqlDatabase db(cache);
    FillTable(db, 0);
    auto statement = db.Statement();
    statement->Prepare("INSERT INTO T (ID, K, Pad) VALUES (?, ? * 2, ?)");
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.row == nullptr) {
        try {
          ExecuteWith(*statement, c.params);
          ADD_FAILURE() << "the row went in";
        } catch (const ECairnEngineError& e) {
          EXPECT_EQ(e.Code(), c.error) << e.what();
        }
      } else {
        ExecuteWith(*statement, c.params);
        EXPECT_EQ(statement->RowsAffected(), 1);
        std::vector<std::string> row;
        std::string rest = c.row;
        for (size_t bar = rest.find('|'); bar != std::string::npos; bar = rest.find('|')) {
          row.push_back(rest.substr(0, bar));
          rest.erase(0, bar + 1);
        }
        row.push_back(rest);
        expected.push_back(row);
      }
      auto select = db.Statement();
      select->Prepare("SELECT ID, K, Pad FROM T ORDER BY ID");
      EXPECT_EQ(sql_testing::ResultRows(*select->Execute().cursor, "IIT"), expected);
    }
  }
}

// A prepared INSERT reports the auto-increment value each execution gave as the session's last
// identity; one into a table without such a field leaves it as it was.
TEST(ChangeStatement, EachExecutionOfAPreparedInsertReportsItsIdentity) {
  SqlDatabase db;
  Execute(db, "CREATE TABLE Ticket (Title VARCHAR(10), No AUTOINC)");
  Execute(db, "CREATE TABLE Plain (ID INTEGER, Title VARCHAR(10))");
  auto ticket = db.Statement();
  ticket->Prepare("INSERT INTO Ticket (Title) VALUES (?)");
  auto plain = db.Statement();
  plain->Prepare("INSERT INTO Plain (ID, Title) VALUES (7, ?)");
  const struct {
    TQueryStatement* statement;
    const char* title;
    int32_t identity;
  } steps[] = {
      {ticket.get(), "one", 1}, {ticket.get(), "two", 2}, {plain.get(), "plain", 2}, {ticket.get(), "three", 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.title);
    ExecuteWith(*step.statement, {TextParam(step.title)});
    EXPECT_EQ(db.session->LastIdentity, step.identity);
    EXPECT_EQ(Number(db, "SELECT @@IDENTITY"), step.identity);
  }
}

// What a prepared INSERT found of its table (the fields it assigns, the identity field) holds
// while it stays prepared: a statement that would restructure, drop or empty the table is refused
// (11013) and the INSERT goes on adding rows; once the INSERT is released the statement goes
// through, and preparing the INSERT again finds the table as it now is.
TEST(ChangeStatement, APreparedInsertKeepsItsTableUntilReleased) {
  struct Case {
    const char* sql;
    const char* insert_after;  // prepared again once the statement went through
    uint16_t error_after;      // its error, or 0 when it adds a row
  };
  const Case cases[] = {
      {"ALTER TABLE T ADD Extra INTEGER", "INSERT INTO T (ID, K, Extra) VALUES (?, ?, 5)", 0},
      {"ALTER TABLE T DROP Pad", "INSERT INTO T (ID, K, Pad) VALUES (?, ?, 'c')", CAIRN_SQLPARSE},
      {"CREATE INDEX ByPad ON T (Pad)", "INSERT INTO T (ID, K) VALUES (?, ?)", 0},
      {"EMPTY TABLE T", "INSERT INTO T (ID, K) VALUES (?, ?)", 0},
      {"DROP TABLE T", "INSERT INTO T (ID, K) VALUES (?, ?)", CAIRN_OSENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SqlDatabase db;
    FillTable(db, 0);
    auto statement = db.Statement();
    statement->Prepare("INSERT INTO T (ID, K, Pad) VALUES (?, ?, ?)");
    ExecuteWith(*statement, {IntegerParam(1), IntegerParam(1), TextParam("a")});
    try {
      Execute(db, c.sql);
      ADD_FAILURE() << "the table changed under the prepared INSERT";
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.Code(), CAIRN_OSEACCES) << e.what();
    }
    ExecuteWith(*statement, {IntegerParam(2), IntegerParam(2), TextParam("b")});
    EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T"), 2);
    statement->ReleaseStatement();
    Execute(db, c.sql);
    try {
      statement->Prepare(c.insert_after);
      ExecuteWith(*statement, {IntegerParam(3), IntegerParam(3)});
      EXPECT_EQ(c.error_after, 0);
      EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T WHERE ID = 3"), 1);
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.Code(), c.error_after) << e.what();
    }
  }
}

// The rows of T in physical order: (slot, ID) each, through a cursor of its own.
std::vector<std::pair<int32_t, int32_t>> RowsBySlot(SqlDatabase& db) {
  auto cursor = OpenSqlCursor(*db.database, {.table_name = "T"});
  cursor->SetIndexByNumber(kPhysicalOrder);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  std::vector<std::pair<int32_t, int32_t>> rows;
  cursor->First();
  while (cursor->GetNextRecord(record) == 0) {
    int32_t id = 0;
    cursor->GetFieldData(1, record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&id), sizeof(id)));
    rows.emplace_back(cursor->GetPhysicalRecordNumber(), id);
  }
  return rows;
}

// A prepared INSERT into a table whose records another statement deletes meanwhile: the new rows
// take the deleted slots, newest deleted first, then slots at the end; every row is there, once,
// for a cursor opened afterwards. With few deleted records the open reads only their chain, with
// many it reads the table; both must show the same rows.
TEST(ChangeStatement, InsertsTakeTheDeletedSlotsAndEveryRowStays) {
  struct Case {
    const char* name;
    int32_t first_deleted;
    int32_t last_deleted;
    sql_testing::CacheSize cache;
  };
  const Case cases[] = {
      {"few deleted", 101, 110, {}},
      {"few deleted, small caches", 101, 110, sql_testing::kSmallCache},
      {"many deleted", 51, 250, {}},
      {"many deleted, small caches", 51, 250, sql_testing::kSmallCache},
  };
  constexpr int32_t kRows = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SqlDatabase db(c.cache);
    FillTable(db, kRows);
    auto insert = db.Statement();
    insert->Prepare("INSERT INTO T (ID, K, Pad) VALUES (?, ?, 'new')");
    const std::vector<FieldDescriptor> descriptors = IntegerParameters(2);
    int32_t next_id = kRows;
    const auto add = [&] {
      ++next_id;
      uint8_t values[10] = {1, 0, 0, 0, 0, 1};
      std::memcpy(values + 1, &next_id, 4);
      std::memcpy(values + 6, &next_id, 4);
      insert->Execute({.descriptors = descriptors, .values = values});
      EXPECT_EQ(insert->RowsAffected(), 1);
    };
    add();  // the statement's cursor is open before the delete
    const int32_t deleted = c.last_deleted - c.first_deleted + 1;
    EXPECT_EQ(Execute(db, "DELETE FROM T WHERE ID BETWEEN " + std::to_string(c.first_deleted) + " AND " +
                              std::to_string(c.last_deleted)),
              deleted);
    // A cursor opened with half the deleted slots taken again (so deleted records remain) and one
    // opened with all of them taken show every row once and none of the deleted.
    const auto check_rows = [&] {
      std::map<int32_t, int32_t> slot_of;
      for (const auto& [slot, id] : RowsBySlot(db)) EXPECT_TRUE(slot_of.emplace(id, slot).second) << "ID " << id;
      std::vector<int32_t> ids;
      for (const auto& [id, slot] : slot_of) ids.push_back(id);
      std::vector<int32_t> expected;
      for (int32_t id = 1; id <= next_id; ++id) {
        if (id < c.first_deleted || id > c.last_deleted) expected.push_back(id);
      }
      EXPECT_EQ(ids, expected);
      EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM T"), static_cast<int64_t>(expected.size()));
      return slot_of;
    };
    for (int32_t i = 0; i < deleted / 2; ++i) add();
    check_rows();
    for (int32_t i = deleted / 2; i < deleted + 2; ++i) add();
    insert.reset();
    std::map<int32_t, int32_t> slot_of = check_rows();
    // The first row after the delete takes the slot deleted last; the deleted slots are all
    // taken before the table grows past the slot of the row added before the delete.
    EXPECT_EQ(slot_of[kRows + 2], c.last_deleted);
    EXPECT_EQ(slot_of[kRows + 1 + deleted], c.first_deleted);
    EXPECT_EQ(slot_of[kRows + 2 + deleted], kRows + 2);
  }
}

}  // namespace
}  // namespace cairn
