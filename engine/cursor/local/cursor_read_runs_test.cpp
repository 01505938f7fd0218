// Runs of reads on a shared table: a walk in index order reads the records it reaches next, across
// leaves, with the one it misses, so it takes the table read lock once per batch of the table's
// read-ahead limit and gives it back between batches; a writer of another process gets in between
// them, and the walk still reads every record whole and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/interface/cursor_read_run.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/file.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::CountingFileSystem;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Row;

constexpr int32_t kRunAccounts = 20;
constexpr int32_t kPerAccount = 30;
constexpr int32_t kWalked = 7;  // the account the walks read
constexpr int32_t kRunBatch = 50;

std::string Account(int32_t account) { return "acct " + std::to_string(account); }

// Entries of the accounts in turn, so that one account's records lie kRunAccounts slots apart; the
// price of an entry always equals its amount.
std::vector<Row> Entries() {
  std::vector<Row> rows;
  for (int32_t i = 0; i < kRunAccounts * kPerAccount; ++i) rows.push_back({Account(i % kRunAccounts), i, double(i)});
  return rows;
}

std::unique_ptr<LocalCursor> OpenEntries(LocalDatabase& database) {
  return cursor_testing::OpenCursor(database, "Entries");
}

void SetAccountRange(LocalCursor& cursor, int32_t account) {
  cursor.SetIndexName("ByName");
  const std::vector<uint8_t> bound = RecordOf(cursor, {Account(account), std::nullopt, std::nullopt});
  cursor.SetRange({.record = bound}, {.record = bound});
}

double PriceOf(LocalCursor& cursor, std::span<const uint8_t> record) {
  double price = -1;
  cursor.GetFieldData(kPrice, record, {reinterpret_cast<uint8_t*>(&price), sizeof price});
  return price;
}

// Index caches a shared table is read with: the engine's smallest, which holds a few leaves only,
// and one that holds the whole index.
struct Caches {
  const char* name;
  int32_t index_bytes;
};
constexpr Caches kCaches[] = {{"small index cache", 8'192}, {"large index cache", 4 * 1'024 * 1'024}};

// Walks in index order: one account's range, whose records lie kRunAccounts slots apart in one or two
// leaves; the whole index, whose leaves (1,024-byte pages) hold a few dozen entries each; and the
// whole of an index in the records' own order, whose batches the data file reads as whole pages.
enum class Walked : uint8_t { kOneAccount, kWholeIndex, kRecordOrder };
struct Walk {
  const char* name;
  Walked walked;
  int32_t records;
};
constexpr Walk kWalks[] = {{"one account", Walked::kOneAccount, kPerAccount},
                           {"whole index", Walked::kWholeIndex, kRunAccounts* kPerAccount},
                           {"records' own order", Walked::kRecordOrder, kRunAccounts* kPerAccount}};

class CursorReadRunsTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(CursorReadRunsTest, AWalkInIndexOrderTakesTheReadLockOncePerBatchAcrossLeaves) {
  for (const Caches& caches : kCaches) {
    SCOPED_TRACE(caches.name);
    testing_support::TempDir folder;
    CountingFileSystem files;
    Fixture fixture(
        folder.path(),
        [&](EngineSettings& settings) {
          // The batch is the table's read-ahead limit: half the records its cache holds.
          settings.SetMaxTableDataBufferSize(4 * 1'024 * 1'024);
          settings.SetMaxTableDataBufferCount(2 * kRunBatch);
          settings.SetMaxTableIndexBufferSize(caches.index_bytes);
        },
        &files);
    MakeTable(*fixture.database, "Entries",
              Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByAmount", .fields = {kAmount}}}),
              Entries());
    auto cursor = OpenEntries(*fixture.database);
    ASSERT_EQ(cursor->Table().ReadAheadLimit(), kRunBatch);
    std::vector<uint8_t> record(cursor->Table().RecordSize());

    for (const Walk& walk : kWalks) {
      SCOPED_TRACE(walk.name);
      if (walk.walked == Walked::kOneAccount) {
        SetAccountRange(*cursor, kWalked);
      } else {
        cursor->SetIndexName(walk.walked == Walked::kWholeIndex ? "ByName" : "ByAmount");
        cursor->ResetRange();
      }
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        cursor->Table().DataFile().ClearBuffers();
        files.data = {};
        files.lock_file_locks = 0;
        std::vector<std::vector<uint8_t>> keys;
        std::vector<int32_t> amounts;
        const auto step = [&] { return forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record); };
        if (forward) {
          cursor->First();
        } else {
          cursor->Last();
        }
        while (step() == 0) {
          amounts.push_back(*AmountOf(cursor->Table().DataFile(), record));
          keys.push_back(cursor->GetBookmark());
        }
        ASSERT_EQ(amounts.size(), size_t(walk.records));
        for (size_t i = 1; i < keys.size(); ++i) {
          ASSERT_EQ(cursor->CompareBookmarks(keys[i - 1], keys[i]), forward ? -1 : 1) << "at " << i;
        }
        for (int32_t i = 0; i < walk.records; ++i) {
          const int32_t nth = forward ? i : walk.records - 1 - i;
          if (walk.walked == Walked::kOneAccount) {
            EXPECT_EQ(amounts[static_cast<size_t>(i)], nth * kRunAccounts + kWalked);
          } else if (walk.walked == Walked::kRecordOrder) {
            EXPECT_EQ(amounts[static_cast<size_t>(i)], nth);
          }
        }
        // One lock for the end the walk starts from, then one per batch of kRunBatch records, also
        // where a batch spans leaves, and given back between batches. The records of a batch come
        // in one go (one read, or one batch of reads handed to the system together), besides the
        // data header that every lock reads again and the change count that the walk's first
        // operation reads. A batch brings in too the records after it that lie in the bytes its
        // reads cover, as many as the cache holds with it (twice kRunBatch), which the walk then
        // reaches without a lock of their own; read as whole pages, the rest of its last page
        // besides.
        const int64_t batches = (walk.records + kRunBatch - 1) / kRunBatch;
        const int64_t most_per_batch =
            2 * kRunBatch +
            (walk.walked == Walked::kRecordOrder ? cursor->Table().DataFile().RecordPages().PerPage() - 1 : 0);
        EXPECT_GE(files.lock_file_locks, (walk.records + most_per_batch - 1) / most_per_batch);
        EXPECT_LE(files.lock_file_locks, batches + 2);
        EXPECT_LE(files.data.reads - files.data.read_pieces + files.data.read_batches, 2 * files.lock_file_locks + 1);
      }
    }
  }
}

// Rewrites the amount and price of every entry of the walked account, each entry in a write of
// its own, and appends entries of other accounts between them (the index grows and splits under
// the reader); then leaves a file that says it is done. Arguments: folder, rounds.
KESTAL_CHILD(EntryRewriter) {
  Fixture fixture(args[0]);
  auto cursor = OpenEntries(*fixture.database);
  auto appender = OpenEntries(*fixture.database);
  SetAccountRange(*cursor, kWalked);
  std::vector<uint8_t> record(cursor->Table().RecordSize());
  const int32_t rounds = std::stoi(args[1]);
  int32_t appended = 0;
  for (int32_t round = 1; round <= rounds; ++round) {
    cursor->First();
    while (cursor->GetNextRecord(record) == 0) {
      const int32_t value = 1'000'000 * round + *AmountOf(cursor->Table().DataFile(), record) % 1'000'000;
      const double price = value;
      cursor->SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&value));
      cursor->SetFieldData(kPrice, record, reinterpret_cast<const uint8_t*>(&price));
      cursor->ModifyRecord(record);
      std::vector<uint8_t> other = RecordOf(
          *cursor, {Account(appended % kRunAccounts == kWalked ? kWalked + 1 : appended % kRunAccounts), -1, -1.0});
      appender->AppendRecord(other);
      ++appended;
    }
  }
  appender->Close();
  cursor->Close();
  std::ofstream(args[0] + "/done") << "done";
  return 0;
}

// One record at a time, and several at once (GetNextRecords, whose one bracket over them checks
// for changes again only after a disk read).
TEST_F(CursorReadRunsTest, AWalkSeesWholeRecordsAndEndsWhileAnotherProcessCommits) {
  for (const auto& [caches, per_read] :
       {std::pair{kCaches[0], 1}, std::pair{kCaches[0], 4}, std::pair{kCaches[1], 1}, std::pair{kCaches[1], 4}}) {
    SCOPED_TRACE(testing::Message() << caches.name << ", " << per_read << " per read");
    testing_support::TempDir folder;
    Fixture fixture(folder.path(), [&](EngineSettings& settings) {
      settings.SetMaxTableDataBufferSize(8'192);
      settings.SetMaxTableIndexBufferSize(caches.index_bytes);
    });
    MakeTable(*fixture.database, "Entries", Definition({{.name = "ByName", .fields = {kName}}}), Entries());
    auto cursor = OpenEntries(*fixture.database);
    SetAccountRange(*cursor, kWalked);
    std::vector<uint8_t> record(cursor->Table().RecordSize());

    testing_support::ChildProcess writer("EntryRewriter", {folder.path(), "20"});
    int32_t walks = 0;
    bool saw_rewrites = false;
    while (!std::ifstream(folder.path() + "/done").good() || walks == 0) {
      // Each walk starts after a lock, so it sees the writer's latest commits.
      cursor->Refresh();
      std::vector<uint8_t> last_key;
      int32_t seen = 0;
      cursor->First();
      std::vector<uint8_t> records(record.size() * static_cast<size_t>(per_read));
      for (int32_t got; (got = per_read == 1 ? (cursor->GetNextRecord(record) == 0 ? 1 : 0)
                                             : cursor->GetNextRecords(records)) > 0;) {
        for (int32_t i = 0; i < got; ++i) {
          if (per_read > 1)
            std::memcpy(record.data(), records.data() + record.size() * static_cast<size_t>(i), record.size());
          TDataFile& data = cursor->Table().DataFile();
          ASSERT_EQ(NameOf(data, record), Account(kWalked));
          const int32_t amount = *AmountOf(data, record);
          // Amount and price are written together: a record read half old, half new would differ.
          ASSERT_EQ(PriceOf(*cursor, record), double(amount));
          ASSERT_EQ(amount % 1'000'000 % kRunAccounts, kWalked);
          saw_rewrites = saw_rewrites || amount >= 1'000'000;
          ASSERT_LE(++seen, kPerAccount) << "the walk does not end";
        }
        const std::vector<uint8_t> key = cursor->GetBookmark();
        if (!last_key.empty()) {
          ASSERT_LT(cursor->CompareBookmarks(last_key, key), 0) << "the walk went back";
        }
        last_key = key;
      }
      EXPECT_EQ(seen, kPerAccount);
      ++walks;
    }
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_TRUE(saw_rewrites);
  }
}

// Runs of reads: the key searches of a statement share the read lock a run holds, which goes back
// once it has served TableMaxReadLockCount disk reads; and a writer of another process gets in
// while one long run goes on.
constexpr uint16_t kShare = 20;
constexpr int32_t kSearches = 300;

TEST_F(CursorReadRunsTest, KeySearchesInARunShareTheReadLockAndGiveItBackAfterEachShare) {
  CountingFileSystem files;
  Fixture fixture(
      dir.path(),
      [&](EngineSettings& settings) {
        // Two records cached, whatever caches the tests run with (a table's files share their cache
        // bytes, so a large index cache would hold the records): nearly every search misses.
        settings.SetMaxTableDataBufferSize(0);
        settings.SetMaxTableDataBufferCount(2);
        settings.SetMaxTableIndexBufferSize(0);
        settings.SetMaxTableBlobBufferSize(0);
        settings.SetTableMaxReadLockCount(kShare);
      },
      &files);
  MakeTable(*fixture.database, "Entries", Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}),
            Entries());
  auto cursor = OpenEntries(*fixture.database);
  cursor->SetIndexName("ByAmount");
  const auto search = [&](int32_t i) {
    const int32_t amount = (i * 7'919) % (kRunAccounts * kPerAccount);
    ASSERT_TRUE(cursor->FindKey({.record = RecordOf(*cursor, {std::nullopt, amount, std::nullopt}), .field_count = 1}));
    ASSERT_EQ(*AmountOf(cursor->Table().DataFile(), cursor->GetCurrentRecordBuffer()), amount);
  };
  for (const bool in_run : {false, true}) {
    SCOPED_TRACE(in_run ? "in a run" : "alone");
    files.lock_file_locks = 0;
    {
      ReadRun run;
      if (in_run) run.Add(*cursor);
      for (int32_t i = 0; i < kSearches; ++i) search(i);
    }
    if (in_run) {
      // A share serves kShare reads (a little time may end one sooner), then the lock goes back.
      EXPECT_GE(files.lock_file_locks, 2);
      EXPECT_LE(files.lock_file_locks, kSearches / 4);
    } else {
      EXPECT_GE(files.lock_file_locks, kSearches / 2);
    }
    // No lock stays held once the run is over.
    EXPECT_FALSE(cursor->Table().LockSlot()->Has(TDataTableLocks::kReadLocked));
  }
}

TEST_F(CursorReadRunsTest, ARunOverManyCursorsEndsTheBracketOfEach) {
  // More cursors than a statement's run keeps in place: the bracket of every one of them ends with
  // the run, so the read lock their reads shared goes back.
  Fixture fixture(dir.path());
  MakeTable(*fixture.database, "Entries", Definition({}), Entries());
  std::vector<std::unique_ptr<LocalCursor>> cursors;
  for (int i = 0; i < 7; ++i) cursors.push_back(OpenEntries(*fixture.database));
  const LocalTable& table = cursors.front()->Table();
  {
    ReadRun run;
    for (const auto& cursor : cursors) run.Add(*cursor);
    std::vector<uint8_t> record(cursors.back()->GetRecordSize());
    for (const auto& cursor : cursors) {
      cursor->First();
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
    }
  }
  EXPECT_FALSE(table.LockSlot()->Has(TDataTableLocks::kReadLocked));
}

// Waits for the file "go", rewrites the amount and price of one entry, then leaves "done".
// Arguments: folder.
KESTAL_CHILD(OneEntryRewriter) {
  while (!std::ifstream(args[0] + "/go").good()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Fixture fixture(args[0]);
  auto cursor = OpenEntries(*fixture.database);
  std::vector<uint8_t> record(cursor->Table().RecordSize());
  cursor->First();
  if (cursor->GetNextRecord(record) != 0) return 1;
  const int32_t value = -1;
  const double price = -1;
  cursor->SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&value));
  cursor->SetFieldData(kPrice, record, reinterpret_cast<const uint8_t*>(&price));
  cursor->ModifyRecord(record);
  cursor->Close();
  std::ofstream(args[0] + "/done") << "done";
  return 0;
}

TEST_F(CursorReadRunsTest, AWriterOfAnotherProcessGetsInWhileOneLongRunGoesOn) {
  Fixture fixture(dir.path(), [&](EngineSettings& settings) {
    // Every batch misses, so the run holds the lock nearly all the time.
    settings.SetMaxTableDataBufferCount(8);
  });
  MakeTable(*fixture.database, "Entries", Definition(), Entries());
  auto cursor = OpenEntries(*fixture.database);
  std::vector<uint8_t> record(cursor->Table().RecordSize());
  testing_support::ChildProcess writer("OneEntryRewriter", {dir.path()});
  bool rewritten = false;
  {
    ReadRun run(*cursor);
    std::ofstream(dir.path() + "/go") << "go";
    // Walks until the writer is done; the bound is far above the writer's few milliseconds and
    // below the minute and a half its lock waits would take to give up.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::ifstream(dir.path() + "/done").good() && std::chrono::steady_clock::now() < give_up) {
      cursor->First();
      int32_t seen = 0;
      while (cursor->GetNextRecord(record) == 0) {
        const int32_t amount = *AmountOf(cursor->Table().DataFile(), record);
        // Amount and price are written together: a record read half old, half new would differ.
        ASSERT_EQ(PriceOf(*cursor, record), double(amount));
        rewritten = rewritten || amount == -1;
        ++seen;
      }
      ASSERT_EQ(seen, kRunAccounts * kPerAccount);
    }
    EXPECT_TRUE(std::ifstream(dir.path() + "/done").good()) << "the writer never got in";
  }
  EXPECT_EQ(writer.Wait(), 0);
  // The walks after the writer's commit see its change.
  cursor->Refresh();
  cursor->First();
  while (cursor->GetNextRecord(record) == 0)
    rewritten = rewritten || *AmountOf(cursor->Table().DataFile(), record) == -1;
  EXPECT_TRUE(rewritten);
}

}  // namespace
}  // namespace cairn
