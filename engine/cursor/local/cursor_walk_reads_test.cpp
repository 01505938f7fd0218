// What a walk in index order reads of the data file and of the index. The walked account's records
// lie a few slots apart all over a stretch of the file, and the index reaches every other one of
// them first and the ones between after: each batch the walk reads names records all over the
// stretch, and the next batch's records lie between them, in the bytes the first batch's reads read
// over. Where the cache can hold what the walk wants of the stretch, the walk reads each byte of the
// records once, whatever the cache's size and however many batches its read-ahead limit makes of
// it. The account's entries fill many leaves of the index, which the walk reads in batches too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::CountingFileSystem;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;

constexpr int32_t kSlots = 10'000;  // records in the file
constexpr int32_t kApart = 10;      // slots between two records of a walked account
constexpr int32_t kShortAccount = 30;
constexpr int32_t kLongAccount = kSlots / kApart;
// A walked record's amount: the even ones of the account (by place in the file) come first in
// the index, the odd ones after them.
constexpr int32_t kOddFirst = 1'000'000;

int32_t WalkedAmount(int32_t nth) { return (nth % 2) * kOddFirst + nth; }

// The long account's records lie kApart slots apart over the whole file; the short account's
// between them over the first kShortAccount x kApart slots; other accounts fill the rest.
std::vector<Row> InterleavedEntries() {
  std::vector<Row> rows;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (slot % kApart == 0) {
      rows.push_back({"long", WalkedAmount(slot / kApart), 0.0});
    } else if (slot % kApart == kApart / 2 && slot / kApart < kShortAccount) {
      rows.push_back({"short", WalkedAmount(slot / kApart), 0.0});
    } else {
      rows.push_back({"other " + std::to_string(slot % 7), slot, 0.0});
    }
  }
  return rows;
}

// Caches of both the records and the index pages, and the account walked with them: the engine's
// smallest caches (a few dozen records), whose account spans more bytes than the records cache
// holds, and caches of a quarter and a whole MiB, whose account spans the whole file, larger than
// the records cache. Either cache holds the walked account's records, in more than one batch.
struct WalkCase {
  const char* name;
  int32_t record_bytes;  // 0: the smallest the engine allows
  int32_t index_bytes;
  const char* account;
  int32_t records;
};
constexpr WalkCase kWalkCases[] = {{"smallest caches", 0, 0, "short", kShortAccount},
                                   {"large caches", 256 * 1'024, 1'024 * 1'024, "long", kLongAccount}};

class CursorWalkReadsTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(CursorWalkReadsTest, AWalkWhoseBatchesInterleaveReadsEachByteOfTheRecordsOnce) {
  for (const WalkCase& walk : kWalkCases) {
    SCOPED_TRACE(walk.name);
    testing_support::TempDir folder;
    CountingFileSystem files;
    Fixture fixture(
        folder.path(),
        [&](EngineSettings& settings) {
          settings.SetMaxTableDataBufferSize(walk.record_bytes);
          settings.SetMaxTableDataBufferCount(1 << 20);
          settings.SetMaxTableIndexBufferSize(walk.index_bytes);
          settings.SetMaxTableIndexBufferCount(1 << 20);
        },
        &files);
    MakeTable(*fixture.database, "Entries",
              Definition({{.name = "ByNameAmount", .fields = {kName, kAmount}}}, std::nullopt, 20),
              InterleavedEntries());
    auto cursor = cursor_testing::OpenCursor(*fixture.database, "Entries");
    TDataFile& data = cursor->Table().DataFile();
    const int64_t record_size = data.GetRecordSize();
    const int64_t records_at = data.GetHeaderSize();
    // What the test stands on: the records cache holds the account, but not in one batch, and the
    // account spans more bytes than it holds.
    ASSERT_GT(data.GetMaxBufferCount(), walk.records);
    ASSERT_LT(cursor->Table().ReadAheadLimit(), walk.records);
    ASSERT_GT(int64_t{walk.records} * kApart * record_size, int64_t{data.GetMaxBufferCount()} * record_size);

    cursor->SetIndexName("ByNameAmount");
    const std::vector<uint8_t> bound = RecordOf(*cursor, {walk.account, std::nullopt, std::nullopt});
    cursor->SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    data.ClearBuffers();
    files.data = {};
    std::vector<int32_t> amounts;
    std::vector<uint8_t> record(static_cast<size_t>(record_size));
    cursor->First();
    while (cursor->GetNextRecord(record) == 0) amounts.push_back(*AmountOf(data, record));

    std::vector<int32_t> expected;
    for (const int32_t odd : {0, 1}) {
      for (int32_t nth = odd; nth < walk.records; nth += 2) expected.push_back(WalkedAmount(nth));
    }
    EXPECT_EQ(amounts, expected);
    // Every byte of the records read at most once (the header is read again at every read lock).
    std::vector<uint8_t> times(static_cast<size_t>(kSlots * record_size), 0);
    int64_t twice = 0;
    for (const auto& read : files.data.places) {
      for (int64_t at = std::max(read.offset, records_at); at < read.offset + read.count; ++at) {
        const auto place = static_cast<size_t>(at - records_at);
        if (place < times.size() && ++times[place] > 1) ++twice;
      }
    }
    EXPECT_EQ(twice, 0) << "bytes read again, in " << files.data.reads << " reads";
  }
}

// A walk that starts with none of the table cached reads the leaves it passes a batch at a time,
// named by the branches above them, not one read per leaf, forward and back.
TEST_F(CursorWalkReadsTest, AWalkReadsTheLeavesItPassesInBatches) {
  CountingFileSystem files;
  Fixture fixture(
      dir.path(),
      [&](EngineSettings& settings) {
        settings.SetMaxTableDataBufferSize(256 * 1'024);
        settings.SetMaxTableDataBufferCount(1 << 20);
        settings.SetMaxTableIndexBufferSize(1'024 * 1'024);
        settings.SetMaxTableIndexBufferCount(1 << 20);
      },
      &files);
  MakeTable(*fixture.database, "Entries",
            Definition({{.name = "ByNameAmount", .fields = {kName, kAmount}}}, std::nullopt, 20), InterleavedEntries());
  auto cursor = cursor_testing::OpenCursor(*fixture.database, "Entries");
  TIndexFile& index = cursor->Table().IndexFile();
  cursor->SetIndexName("ByNameAmount");
  const std::vector<uint8_t> bound = RecordOf(*cursor, {"long", std::nullopt, std::nullopt});
  cursor->SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
  std::vector<uint8_t> record(static_cast<size_t>(cursor->Table().DataFile().GetRecordSize()));
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    cursor->Table().DataFile().ClearBuffers();
    index.ClearBuffers();
    files.index = {};
    int32_t walked = 0;
    if (forward) {
      cursor->First();
      while (cursor->GetNextRecord(record) == 0) ++walked;
    } else {
      cursor->Last();
      while (cursor->GetPriorRecord(record) == 0) ++walked;
    }
    EXPECT_EQ(walked, kLongAccount);
    int64_t pages = 0;
    for (const auto& read : files.index.places) pages += read.count / index.GetDiskBufferSize();
    const int64_t reads = files.index.reads - files.index.read_pieces + files.index.read_batches;
    // What the test stands on: the account's entries fill many leaves.
    ASSERT_GT(pages, 16);
    EXPECT_LE(reads * 4, pages) << pages << " pages in " << reads << " reads";
  }
}

}  // namespace
}  // namespace cairn
