// The local cursor's lifecycle: names and options, open and close with their hooks and
// descriptors, the first position, change detection between cursors and the read brackets, a
// table whose index file was lost, opened exclusively or shared, and what an open table holds that
// keeps other programs out.
#include "engine/cursor/local/local_cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/formats/index_file_header.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::AppendRows;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::MakeTable;
using cursor_testing::Row;
using table_testing::CodeOf;

class LocalCursorTest : public ::testing::Test {
 protected:
  LocalCursorTest() : fixture(dir.path()) {}

  std::vector<Row> Rows(int32_t count) {
    std::vector<Row> rows;
    for (int32_t i = 0; i < count; ++i) rows.push_back({"n" + std::to_string(i % 7), i * 10, i / 2.0});
    return rows;
  }

  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(LocalCursorTest, NamesAndOptionsAreSetWhileClosed) {
  MakeTable(*fixture.database, "Items", Definition(), {});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("/some/folder/Items.dat");
  EXPECT_EQ(cursor.RealTableName(), "Items");
  cursor.SetTableName(std::string(70, 'T'));
  EXPECT_EQ(cursor.RealTableName(), std::string(60, 'T'));
  cursor.SetTableName("Items");
  cursor.SetDisplayName("Shown");
  EXPECT_EQ(cursor.GetTableName(), "Shown");
  cursor.Open();
  cursor.Open();  // nothing happens
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("Items"); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor.SetOpenOptions({.exclusive = true}); }), CAIRN_TABLEOPEN);
  cursor.SetDisplayName("Other");  // allowed while open
  cursor.Close();
  cursor.Close();  // nothing happens
  EXPECT_FALSE(cursor.Active());
  cursor.SetTableName("Items");
}

// A closed cursor holds no table: locking and flushing it is refused as for any other call that needs
// the table, and unlocking it has nothing to give back.
TEST_F(LocalCursorTest, TableLocksAndFlushesOfAClosedCursorAreRefusedNotFollowed) {
  MakeTable(*fixture.database, "Items", Definition(), {});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  EXPECT_EQ(CodeOf([&] { cursor.LockTable(); }), CAIRN_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { cursor.FlushBuffers(); }), CAIRN_NOCURRREC);
  cursor.UnlockTable();
  cursor.Open();
  cursor.LockTable();
  cursor.Close();
  cursor.UnlockTable();  // closing gave the lock back with the table
  EXPECT_FALSE(cursor.Active());
}

TEST_F(LocalCursorTest, CheckErrorNamesTheTableItselfNotTheDisplayName) {
  MakeTable(*fixture.database, "Items", Definition(), {});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.SetDisplayName("Shown");
  cursor.Open();
  cursor.CheckError(0, "nothing");
  try {
    cursor.CheckError(CAIRN_KEYORRECDELETED, "changed meanwhile");
    FAIL() << "no error";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_KEYORRECDELETED);
    EXPECT_EQ(error.Table(), "Items");
    EXPECT_EQ(error.ErrorMessage(), "changed meanwhile");
  }
}

TEST_F(LocalCursorTest, OpenStandsBeforeTheFirstRecordOfThePrimaryIndexAndCopiesTheDescriptors) {
  TableDefinition definition = Definition();
  definition.Fields[1].SetDefault("7");
  definition.Fields[2].SetRequired(true);
  MakeTable(*fixture.database, "Items", definition, {{"b", 2, 0}, {"a", 1, 0}, {"c", 3, 0}});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.Open();
  EXPECT_EQ(cursor.IndexNumber(), 0);
  EXPECT_EQ(cursor.GetKeySize(), 5);
  EXPECT_TRUE(cursor.Bof());
  EXPECT_FALSE(cursor.Eof());
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  EXPECT_EQ(cursor.GetRecordNumber(), 1);
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 1);
  EXPECT_TRUE(cursor.HasDefaults());
  EXPECT_TRUE(cursor.HasConstraints());
  EXPECT_FALSE(cursor.HasAutoInc());
  const FieldDescriptor* amount = cursor.Fields().At(kAmount);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(bytes::GetShortText(amount->Bytes(), field_descriptor::kOrigin, 100), "Items.Amount");
  EXPECT_EQ(bytes::GetU16(amount->Bytes(), field_descriptor::kBaseFieldNumber), kAmount);
  EXPECT_EQ(bytes::GetShortText(amount->Bytes(), field_descriptor::kOriginDatabase, 100), fixture.database->GetName());
  cursor.Last();
  EXPECT_TRUE(cursor.Eof());
  EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 3);
  EXPECT_EQ(cursor.GetRecordNumber(), 3);

  // A source cursor of the SQL engine opens in physical order.
  LocalCursor source(*fixture.database);
  source.SetTableName("Items");
  source.SetFlags({.SourceCursor = true});
  source.Open();
  EXPECT_EQ(source.IndexNumber(), kPhysicalOrder);
  EXPECT_EQ(source.GetKeySize(), 4);
  EXPECT_EQ(source.GetRecordCount(), 3);
  EXPECT_EQ(source.GetPhysicalRecordNumber(), 1);
  EXPECT_EQ(source.GetRecordNumber(), 0);
}

TEST_F(LocalCursorTest, CloseClearsTheHooksOpenKeeps) {
  MakeTable(*fixture.database, "Items", Definition(), {});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  int32_t progress = 0;
  int32_t logged = 0;
  int32_t errors = 0;
  int32_t steps = 0;
  int32_t asked = 0;
  cursor.Hooks().SetSteppedProgressHook(
      {&steps, [](void* data, std::string_view, int32_t) { ++*static_cast<int32_t*>(data); }});
  cursor.Hooks().SetDataLostHook(
      {&asked, [](void* data, TDataLossCause, std::string_view, bool&, bool&) { ++*static_cast<int32_t*>(data); }});
  cursor.Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t percent) { *static_cast<int32_t*>(data) = percent; }});
  cursor.Hooks().SetLogHook({&logged, [](void* data, std::string_view) { ++*static_cast<int32_t*>(data); }});
  cursor.Hooks().SetRecordErrorHook(
      {&errors, [](void* data, int32_t, int32_t, RecordErrorAction& action, bool, CursorRecordErrorKind,
                   const std::exception_ptr&, const uint8_t*, const uint8_t*) {
         ++*static_cast<int32_t*>(data);
         action = RecordErrorAction::kRetry;
       }});
  // What a component keeps with the cursor goes with the close as well.
  struct Kept : TDataCursor::Attachment {
    explicit Kept(bool& gone) : gone(gone) {}
    ~Kept() override { gone = true; }
    bool& gone;
  };
  bool attachment_gone = false;
  cursor.Open();
  cursor.SetAttachment(std::make_unique<Kept>(attachment_gone));
  bool stop_asking = false;
  bool go_on = true;
  const auto fire_all = [&](int32_t percent) {
    cursor.Hooks().DoProgress(percent);
    cursor.Hooks().DoLog("x");
    cursor.Hooks().DoSteppedProgress("step", percent);
    cursor.Hooks().DoDataLost(TDataLossCause::dlKeyViolation, "ByName", stop_asking, go_on);
  };
  fire_all(40);
  EXPECT_EQ(progress, 40);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(cursor.Hooks().HasDataLostHook());
  cursor.Close();
  EXPECT_TRUE(attachment_gone);
  EXPECT_EQ(cursor.GetAttachment(), nullptr);
  fire_all(80);
  EXPECT_EQ(progress, 40);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(cursor.Hooks().HasDataLostHook());
  // The record-error hook stays; without it the action is to fail.
  EXPECT_EQ(cursor.Hooks().DoRecordError(1, cursor.GetRecordSize(), nullptr, false, CursorRecordErrorKind::kInsert,
                                         nullptr, nullptr),
            RecordErrorAction::kRetry);
  EXPECT_EQ(errors, 1);
  LocalCursor bare(*fixture.database);
  EXPECT_EQ(bare.Hooks().DoRecordError(1, bare.GetRecordSize(), nullptr, false, CursorRecordErrorKind::kDelete, nullptr,
                                       nullptr),
            RecordErrorAction::kFail);
}

TEST_F(LocalCursorTest, AFailedOpenLeavesTheCursorClosed) {
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Missing");
  EXPECT_EQ(CodeOf([&] { cursor.Open(); }), CAIRN_OSENOENT);
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(fixture.database->TableCount(), 0u);
}

// An open that fails after it took the table (its index leads nowhere) gives the table back and
// leaves the cursor closed, with the hooks set before it: the next attempt reports through them.
// Every accessor of a closed cursor answers as for one never opened.
TEST_F(LocalCursorTest, AnOpenThatFailsLateKeepsTheHooksAndLeavesNothingOpen) {
  MakeTable(*fixture.database, "Items", Definition(), Rows(3));
  int64_t root_offset = 0;
  int32_t page_size = 0;
  {
    LocalCursor reader(*fixture.database);
    reader.SetTableName("Items");
    reader.Open();
    page_size = reader.Table().DataFile().GetIndexPageSize();
    root_offset = kIndexFileHeaderSize + (reader.Table().IndexFile().GetRootPage(0) - 1) * int64_t{page_size};
  }
  {
    std::fstream file(dir.path() + "/Items.idx", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(root_offset);
    const std::vector<char> garbage(static_cast<size_t>(page_size), '\x7f');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  int32_t logged = 0;
  cursor.Hooks().SetLogHook({&logged, [](void* data, std::string_view) { ++*static_cast<int32_t*>(data); }});
  EXPECT_EQ(CodeOf([&] { cursor.Open(); }), CAIRN_INDEXCORRUPT);
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(fixture.database->TableCount(), 0u);
  cursor.Hooks().DoLog("after the failed open");
  EXPECT_EQ(logged, 1);

  LocalCursor closed(*fixture.database);
  for (LocalCursor* c : {&cursor, &closed}) {
    EXPECT_TRUE(c->Bof() && c->Eof());
    EXPECT_EQ(c->GetRecordCount(), 0);
    EXPECT_EQ(c->GetPhysicalRecordNumber(), 0);
    EXPECT_EQ(c->GetKeySize(), 0);
    EXPECT_EQ(c->Fields().Count(), 0);
    EXPECT_EQ(c->Fields().At(1), nullptr);
    EXPECT_EQ(c->TableFields().NumberByName("Name"), 0);
    EXPECT_TRUE(c->GetCurrentRecordBuffer().empty());
    EXPECT_TRUE(c->GetBookmark().empty());
    EXPECT_FALSE(c->Filtered());
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(c->GetLastAutoIncValue(), 0);
    EXPECT_EQ(CodeOf([&] { c->First(); }), CAIRN_NOCURRREC);
    c->CancelRecord();
    c->Blobs().FreeAll(BlobsToFree::kAll);
    c->Close();
  }
}

// Verification and repair open the table without choosing an index: nothing can be searched.
TEST_F(LocalCursorTest, ARepairOpenStopsBeforeChoosingAnIndex) {
  MakeTable(*fixture.database, "Items", Definition(), Rows(4));
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.SetOpenOptions({.exclusive = true, .repair_mode = true});
  cursor.Open();
  EXPECT_EQ(cursor.GetKeySize(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  const std::vector<uint8_t> values = cursor_testing::RecordOf(cursor, {"n1", 10, 0.5});
  EXPECT_EQ(CodeOf([&] { cursor.FindKey({.record = values}); }), CAIRN_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { cursor.Locate({.fields = {kAmount}, .values = values}); }), CAIRN_NOCURRREC);
  EXPECT_EQ(cursor.Table().RecordCount(), 4);
}

// What the table holds against other programs (an edit's record lock, a semaphore, the table lock)
// is the table's: every cursor of it in the database tells it, and any of them gives it all back,
// after which another program's cursor takes what it was kept from. Inside a transaction the locks
// stay with it; an exclusive open is told, and goes only with the close.
TEST_F(LocalCursorTest, WhatAnOpenTableHoldsIsToldAndGivenBack) {
  MakeTable(*fixture.database, "Items", Definition(), Rows(3));
  Fixture other(dir.path(), 2, 1);
  other.session->LockRetryCount = 1;
  other.session->LockWaitTime = 1;
  const auto open = [](LocalCursor& cursor) {
    cursor.SetTableName("Items");
    cursor.Open();
    cursor.First();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    EXPECT_EQ(cursor.GetNextRecord(record), 0);
    return record;
  };
  LocalCursor holder(*fixture.database);
  std::vector<uint8_t> held = open(holder);
  LocalCursor sharer(*fixture.database);
  open(sharer);
  LocalCursor stranger(*other.database);
  std::vector<uint8_t> wanted = open(stranger);
  EXPECT_FALSE(sharer.Holds().Any());

  ASSERT_EQ(holder.GetCurrentRecord(held, RecordLock::kForEdit), 0);
  ASSERT_TRUE(holder.LockSemaphore(3));
  CursorHolds holds = sharer.Holds();
  EXPECT_TRUE(holds.record_locks && holds.semaphores);
  EXPECT_FALSE(holds.table_lock || holds.exclusive);
  EXPECT_EQ(CodeOf([&] { stranger.GetCurrentRecord(wanted, RecordLock::kForEdit); }), CAIRN_RECLOCKFAILED);
  EXPECT_FALSE(stranger.LockSemaphore(3));
  sharer.GiveBackLocks();
  EXPECT_FALSE(holder.Holds().Any());
  EXPECT_EQ(stranger.GetCurrentRecord(wanted, RecordLock::kForEdit), 0);
  EXPECT_TRUE(stranger.LockSemaphore(3));
  stranger.CancelRecord();
  EXPECT_TRUE(stranger.UnlockSemaphore(3));

  holder.LockTable();
  EXPECT_TRUE(sharer.Holds().table_lock);
  fixture.database->StartTransaction({"Items"});
  holder.GiveBackLocks();
  EXPECT_TRUE(holder.Holds().table_lock);
  fixture.database->Rollback();
  EXPECT_EQ(CodeOf([&] { stranger.LockTable(); }), CAIRN_LOCKED);
  holder.GiveBackLocks();
  stranger.LockTable();
  stranger.UnlockTable();

  holder.Close();
  sharer.Close();
  holder.SetOpenOptions({.exclusive = true});
  stranger.Close();
  holder.Open();
  EXPECT_TRUE(holder.Holds().exclusive);
  holder.GiveBackLocks();
  EXPECT_TRUE(holder.Holds().exclusive);
}

// Another cursor of the process changes the table: the counts differ, and the next read bracket
// reloads the range positions and the position; a cursor with change detection suspended does not.
TEST_F(LocalCursorTest, ChangesOfAnotherCursorAreSeenAtTheNextReadBracket) {
  MakeTable(*fixture.database, "Items", Definition({{.name = "ByAmount", .fields = {kAmount}}}), Rows(5));
  const auto open_ranged = [&](LocalCursor& cursor) {
    cursor.SetTableName("Items");
    cursor.Open();
    cursor.SetIndexName("byamount");
    const std::vector<uint8_t> low = cursor_testing::RecordOf(cursor, {std::nullopt, 0, std::nullopt});
    const std::vector<uint8_t> high = cursor_testing::RecordOf(cursor, {std::nullopt, 1000, std::nullopt});
    cursor.SetRange({.record = low}, {.record = high});
  };
  LocalCursor reader(*fixture.database);
  open_ranged(reader);
  LocalCursor suspended(*fixture.database);
  open_ranged(suspended);
  suspended.SetFlags({.SuspendChangeDetection = true});
  LocalCursor writer(*fixture.database);
  writer.SetTableName("Items");
  writer.Open();
  EXPECT_FALSE(reader.TableChanged());
  EXPECT_EQ(reader.GetRecordCount(), 5);
  AppendRows(writer.Table(), Rows(3));
  EXPECT_TRUE(reader.TableChanged());
  EXPECT_EQ(reader.GetRecordCount(), 5);
  LocalCursor::ReadBracket(reader).End();
  EXPECT_FALSE(reader.TableChanged());
  EXPECT_EQ(reader.GetRecordCount(), 8);
  LocalCursor::ReadBracket(suspended).End();
  EXPECT_TRUE(suspended.TableChanged());
  EXPECT_EQ(suspended.GetRecordCount(), 5);
  suspended.SyncWithTable();
  EXPECT_EQ(suspended.GetRecordCount(), 8);
}

// A commit moves the counts on without changing what the cursors show: the cursor that made the
// transaction's changes stays as it is, one that has not seen them yet still reloads.
TEST_F(LocalCursorTest, ACommitReloadsOnlyTheCursorsThatHaveNotSeenItsChanges) {
  MakeTable(*fixture.database, "Items", Definition(), Rows(5));
  LocalCursor writer(*fixture.database);
  writer.SetTableName("Items");
  writer.Open();
  LocalCursor reader(*fixture.database);
  reader.SetTableName("Items");
  reader.Open();
  fixture.database->StartTransaction();
  std::vector<uint8_t> record = cursor_testing::RecordOf(writer, {"n9", 90, 9.5});
  writer.AppendRecord(record);
  EXPECT_FALSE(writer.TableChanged());
  fixture.database->Commit();
  EXPECT_FALSE(writer.TableChanged());
  EXPECT_TRUE(reader.TableChanged());
  LocalCursor::ReadBracket(reader).End();
  EXPECT_EQ(reader.GetRecordCount(), 6);
  // The next commit is another one: a cursor that saw the counts of before the first sees change.
  fixture.database->StartTransaction();
  writer.AppendRecord(record);
  fixture.database->Commit();
  EXPECT_TRUE(reader.TableChanged());
  EXPECT_FALSE(writer.TableChanged());
  EXPECT_EQ(writer.GetRecordCount(), 7);
}

// Read brackets nest: under strict detection the outer bracket's read lock survives an inner one,
// the loading of the full-text parameters included, and goes with the outer bracket.
TEST_F(LocalCursorTest, ReadBracketsNestAndKeepTheOuterReadLock) {
  MakeTable(*fixture.database, "Items", Definition(), Rows(3));
  fixture.session->StrictChangeDetection = true;
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.Open();
  LocalCursor other(*fixture.database);
  other.SetTableName("Items");
  other.Open();
  const auto read_locked = [&] { return (cursor.Table().LockSlot()->LockFlags() & TDataTableLocks::kReadLocked) != 0; };
  EXPECT_FALSE(read_locked());
  LocalCursor::ReadBracket outer(cursor);
  EXPECT_TRUE(read_locked());
  EXPECT_GT(cursor.GetTextIndexParams().stop_words.Count(), 0);
  EXPECT_TRUE(read_locked());
  LocalCursor::ReadBracket(other).End();
  EXPECT_TRUE(read_locked());
  {
    // An inner bracket left by an error keeps the outer one's lock as well.
    LocalCursor::ReadBracket inner(other);
  }
  EXPECT_TRUE(read_locked());
  outer.End();
  EXPECT_FALSE(read_locked());
}

// A table whose index file was lost opens, exclusively or shared, with the default primary index rebuilt from
// every record; its secondary indexes are gone.
TEST_F(LocalCursorTest, ALostIndexFileIsRebuiltWithTheDefaultPrimaryIndex) {
  MakeTable(*fixture.database, "Items", Definition({{.name = "ByName", .fields = {kName}}}, IndexSpec{"", {kAmount}}),
            Rows(40));
  for (const bool exclusive : {true, false}) {
    ASSERT_EQ(std::remove(dir.File("Items.idx").c_str()), 0);
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = exclusive});
    cursor.Open();
    LocalTable& table = cursor.Table();
    EXPECT_TRUE(table.IsDefaultPrimaryIndex());
    EXPECT_EQ(table.IndexCount(), 0);
    EXPECT_EQ(cursor.GetRecordCount(), 40);
    EXPECT_EQ(cursor.GetKeySize(), 5);
    EXPECT_EQ(CodeOf([&] { cursor.SetIndexName("ByName"); }), CAIRN_INVALIDINDEXNAME);
    EXPECT_TRUE(EveryIndexVerifies(table));
    cursor.Last();
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), 40);
    EXPECT_EQ(AmountOf(table.DataFile(), cursor.GetCurrentRecordBuffer()), 390);
    // Shared, the write lock the open took for the rebuild is given back.
    if (!exclusive) {
      EXPECT_FALSE(table.LockSlot()->Has(TDataTableLocks::kWriteLocked));
    }
  }
  // An opener that rebuilds no index (a backup) leaves no index file without the keys behind.
  ASSERT_EQ(std::remove(dir.File("Items.idx").c_str()), 0);
  fixture.database->OpenTable("Items", {}).Release();
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.Open();
  EXPECT_EQ(cursor_testing::Records(cursor).size(), 40u);
  EXPECT_TRUE(EveryIndexVerifies(cursor.Table()));
}

}  // namespace
}  // namespace cairn
