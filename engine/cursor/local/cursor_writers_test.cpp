// Writers committing transactions into one table with secondary indexes: two real processes (the
// way several copies of the program share a company folder) and two threads of one process with
// sessions of their own. Each writer posts one change per transaction, so the pages it cached are
// dropped at every commit of the other writer and read back by its next transaction. Afterwards
// every index holds exactly the records the table holds, with their last values, and the table
// verifies. Beside them: the same reading back in one writer, and a cursor opened after another
// writer's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::Touch;
using table_testing::WaitForFile;

constexpr const char* kTable = "Ledger";
constexpr int32_t kWriterSpan = 1'000'000;
// Transactions per writer: enough for every index to grow several levels of pages.
constexpr int32_t kTransactions = 400;

// A unique integer primary key, a non-unique text index with many equal names and a unique
// float index; a modification changes both secondary keys.
TableDefinition WritersDefinition() {
  return Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByPrice", .fields = {kPrice}, .unique = true}},
                    IndexSpec{"", {kAmount}}, 40);
}

Row RowFor(int32_t amount, int32_t version) {
  return {"name " + std::to_string((amount * 7 + version) % 13) + std::string(20, 'n'), amount, amount + version * 0.5};
}

// Writer w's transaction i: the append of amount w * kWriterSpan + i; mixed, every third also
// modifies the append of two transactions before and every fifth deletes that of three before.
struct Step {
  int32_t append = 0;
  int32_t modify = -1;  // an amount, or -1
  int32_t erase = -1;
};

Step StepFor(int32_t writer, int32_t i, bool mixed) {
  const int32_t base = writer * kWriterSpan;
  Step step{.append = base + i};
  if (!mixed) return step;
  if (i % 3 == 2) step.modify = base + i - 2;
  if (i % 5 == 4) step.erase = base + i - 3;
  return step;
}

// The records the writers leave: amount -> version of its values.
std::map<int32_t, int32_t> Expected(int32_t writers, int32_t transactions, bool mixed) {
  std::map<int32_t, int32_t> records;
  for (int32_t w = 1; w <= writers; ++w) {
    for (int32_t i = 0; i < transactions; ++i) {
      const Step step = StepFor(w, i, mixed);
      records[step.append] = 0;
      if (step.modify >= 0 && records.count(step.modify) != 0) ++records[step.modify];
      if (step.erase >= 0) records.erase(step.erase);
    }
  }
  return records;
}

// Stands the cursor (primary index) on the record with the amount and reads it for an edit into
// record; false when there is none.
bool EditRecord(LocalCursor& cursor, int32_t amount, std::vector<uint8_t>& record) {
  const std::vector<uint8_t> key = RecordOf(cursor, {std::nullopt, amount, std::nullopt});
  if (!cursor.FindKey({.record = key})) return false;
  record.assign(cursor.GetCurrentRecordBuffer().begin(), cursor.GetCurrentRecordBuffer().end());
  return cursor.GetCurrentRecord(record, RecordLock::kForEdit) == 0;
}

struct WriterRun {
  int32_t writer = 0;
  bool restricted = false;  // a transaction over the table, else over the whole database
  bool mixed = false;
  // Between transactions, as a person between two postings: the other writer gets its turns.
  std::chrono::microseconds pause{0};
};

// One writer's transactions on its own session and database, one cursor for all of them. 0 when
// every one committed.
int RunWriter(Fixture& fixture, const WriterRun& run) {
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName(kTable);
  cursor.Open();
  std::vector<uint8_t> record;
  std::map<int32_t, int32_t> versions;
  for (int32_t i = 0; i < kTransactions; ++i) {
    const Step step = StepFor(run.writer, i, run.mixed);
    if (run.restricted) {
      fixture.database->StartTransaction({kTable});
    } else {
      fixture.database->StartTransaction();
    }
    try {
      record = RecordOf(cursor, RowFor(step.append, 0));
      cursor.AppendRecord(record);
      versions[step.append] = 0;
      if (step.modify >= 0 && versions.count(step.modify) != 0) {
        if (!EditRecord(cursor, step.modify, record)) throw std::runtime_error("no record to modify");
        // The fields change; the record's header (status, link, RecordID, hash) stays as read.
        const std::vector<uint8_t> changed = RecordOf(cursor, RowFor(step.modify, ++versions[step.modify]));
        constexpr size_t kFields = record_layout::kRecordHash + record_layout::kRecordHashSize;
        std::copy(changed.begin() + kFields, changed.end(), record.begin() + kFields);
        cursor.ModifyRecord(record);
      }
      if (step.erase >= 0) {
        if (!EditRecord(cursor, step.erase, record)) throw std::runtime_error("no record to delete");
        cursor.DeleteRecord(record);
        versions.erase(step.erase);
      }
      fixture.database->Commit();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "writer " << run.writer << ", transaction " << i << ": " << error.what();
      fixture.database->Rollback();
      return 2;
    }
    std::this_thread::sleep_for(run.pause);
  }
  return 0;
}

// Arguments: folder, writer number, "restricted" or "whole", "mixed" or "appends". Says it is
// ready in a file and starts when the parent says go, so both writers overlap from the start.
KESTAL_CHILD(CursorTransactionWriter) {
  Fixture fixture(args[0]);
  const int32_t writer = std::stoi(args[1]);
  Touch(args[0] + "/ready" + args[1]);
  if (!WaitForFile(args[0] + "/go")) return 3;
  return RunWriter(fixture, {.writer = writer,
                             .restricted = args[2] == "restricted",
                             .mixed = args[3] == "mixed",
                             .pause = std::chrono::microseconds(500)});
}

class CursorWritersTest : public ::testing::TestWithParam<bool> {
 protected:
  CursorWritersTest() {
    Fixture fixture(dir.path());
    cursor_testing::MakeTable(*fixture.database, kTable, WritersDefinition(), {});
  }

  bool Restricted() const { return GetParam(); }

  void RunTwoProcesses(bool mixed) {
    const std::string mode = Restricted() ? "restricted" : "whole";
    const std::string what = mixed ? "mixed" : "appends";
    testing_support::ChildProcess first("CursorTransactionWriter", {dir.path(), "1", mode, what});
    testing_support::ChildProcess second("CursorTransactionWriter", {dir.path(), "2", mode, what});
    EXPECT_TRUE(WaitForFile(dir.path() + "/ready1") && WaitForFile(dir.path() + "/ready2"));
    Touch(dir.path() + "/go");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
  }

  // Every index shows exactly the expected records, each once and with its last values; every
  // tree and the whole table verify. Returns how often the writer changes along the records in
  // the order they were made (RecordID): the writers' transactions really interleaved.
  int32_t CheckTable(const std::map<int32_t, int32_t>& expected) {
    Fixture fixture(dir.path());
    std::vector<std::pair<int32_t, int32_t>> made;  // RecordID, writer
    {
      LocalCursor cursor(*fixture.database);
      cursor.SetTableName(kTable);
      cursor.Open();
      TDataFile& data = cursor.Table().DataFile();
      EXPECT_EQ(data.GetRecordCount(), static_cast<int32_t>(expected.size()));
      EXPECT_TRUE(EveryIndexVerifies(cursor.Table()));
      for (const char* index : {"", "ByName", "ByPrice"}) {
        SCOPED_TRACE(std::string("index '") + index + "'");
        cursor.SetIndexName(index);
        std::map<int32_t, int32_t> seen;
        for (const auto& record : Records(cursor)) {
          const int32_t amount = AmountOf(data, record).value_or(-1);
          if (*index == '\0') made.emplace_back(bytes::GetI32(record, record_layout::kRecordID), amount / kWriterSpan);
          ++seen[amount];
          const auto found = expected.find(amount);
          if (found == expected.end()) {
            ADD_FAILURE() << "record " << amount << " should not be there";
          } else {
            EXPECT_EQ(NameOf(data, record), RowFor(amount, found->second).name) << amount;
          }
        }
        EXPECT_EQ(seen.size(), expected.size());
        for (const auto& [amount, times] : seen) EXPECT_EQ(times, 1) << amount;
      }
    }
    LocalCursor verifier(*fixture.database);
    verifier.SetTableName(kTable);
    verifier.SetOpenOptions({.exclusive = true});
    std::vector<std::string> log;
    verifier.Hooks().SetLogHook({&log, [](void* lines, std::string_view text) {
                                   static_cast<std::vector<std::string>*>(lines)->emplace_back(text);
                                 }});
    EXPECT_TRUE(verifier.VerifyOrRepairTable({}));
    // Only the lines that say when it started and ended.
    if (log.size() > 2) {
      for (const std::string& line : log) ADD_FAILURE() << line;
    }
    std::sort(made.begin(), made.end());
    int32_t switches = 0;
    for (size_t n = 1; n < made.size(); ++n) switches += made[n].second != made[n - 1].second ? 1 : 0;
    return switches;
  }

  testing_support::TempDir dir;
};

TEST_P(CursorWritersTest, TwoProcessesAppendingOnePerTransactionLeaveSoundIndexes) {
  RunTwoProcesses(false);
  EXPECT_GE(CheckTable(Expected(2, kTransactions, false)), 10);
}

TEST_P(CursorWritersTest, TwoProcessesAppendingModifyingAndDeletingLeaveSoundIndexes) {
  RunTwoProcesses(true);
  EXPECT_GE(CheckTable(Expected(2, kTransactions, true)), 10);
}

TEST_P(CursorWritersTest, TwoThreadsWithSessionsOfTheirOwnLeaveSoundIndexes) {
  std::vector<int> results(2, -1);
  {
    std::vector<std::thread> writers;
    for (int32_t w = 1; w <= 2; ++w) {
      writers.emplace_back([&, w] {
        Fixture fixture(dir.path());
        results[static_cast<size_t>(w - 1)] = RunWriter(
            fixture, {.writer = w, .restricted = Restricted(), .mixed = true, .pause = std::chrono::microseconds(500)});
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  EXPECT_EQ(results, std::vector<int>(2, 0));
  EXPECT_GE(CheckTable(Expected(2, kTransactions, true)), 10);
}

INSTANTIATE_TEST_SUITE_P(Transactions, CursorWritersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Restricted" : "Whole");
                         });

// The same in one writer: before each transaction the pages leave the cache (as they do at another
// writer's commit, or by eviction), so the transaction's changes read them back, the pages beside
// a split among them.
TEST(CursorWriterTest, ATransactionReadsBackSecondaryIndexPagesInTheirOwnFormat) {
  testing_support::TempDir dir;
  Fixture fixture(dir.path());
  std::vector<Row> rows;
  for (int32_t amount = 1; amount <= 200; ++amount) rows.push_back(RowFor(amount, 0));
  cursor_testing::MakeTable(*fixture.database, kTable, WritersDefinition(), rows);
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName(kTable);
  cursor.Open();
  for (int32_t amount = 201; amount <= 300; ++amount) {
    cursor.Table().DiscardBuffers({.reread_headers = true});
    fixture.database->StartTransaction();
    std::vector<uint8_t> record = RecordOf(cursor, RowFor(amount, 0));
    cursor.AppendRecord(record);
    fixture.database->Commit();
  }
  EXPECT_TRUE(EveryIndexVerifies(cursor.Table()));
  for (const char* index : {"", "ByName", "ByPrice"}) {
    cursor.SetIndexName(index);
    EXPECT_EQ(Records(cursor).size(), 300u) << index;
  }
}

// Under strict change detection a cursor's open takes the read lock at once; when the table
// object was already open and another writer committed since, the open finds the change before it
// has chosen its index, and must simply take the table as it now is.
TEST(CursorWriterTest, ACursorOpenedAfterAnotherWritersCommitShowsIt) {
  testing_support::TempDir dir;
  Fixture ours(dir.path());
  cursor_testing::MakeTable(*ours.database, kTable, WritersDefinition(), {});
  ours.session->StrictChangeDetection = true;
  LocalCursor first(*ours.database);
  first.SetTableName(kTable);
  first.Open();
  {
    Fixture theirs(dir.path());
    LocalCursor writer(*theirs.database);
    writer.SetTableName(kTable);
    writer.Open();
    for (int32_t amount = 1; amount <= 3; ++amount) {
      std::vector<uint8_t> record = RecordOf(writer, RowFor(amount, 0));
      writer.AppendRecord(record);
    }
  }
  LocalCursor second(*ours.database);
  second.SetTableName(kTable);
  second.Open();
  EXPECT_EQ(second.GetRecordCount(), 3);
  EXPECT_EQ(cursor_testing::Amounts(second), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cairn
