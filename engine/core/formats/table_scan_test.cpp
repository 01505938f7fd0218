// The walk over a data file's record slots: deleted slots at both ends and inside, empty files,
// and a table that another process changes while the walk is under way.
#include "engine/core/formats/table_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/field_layout_test_support.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

using testing_files::CodeOf;
using testing_files::Field;
using testing_files::FileImage;
using testing_files::LayOut;
using testing_files::OpenImage;

// Sees "another process" whenever the test says so: the check runs the test's change.
class ChangingTable : public StandaloneTable {
 public:
  bool ReadLockTableCheck() override {
    if (!change) return false;
    const std::function<void()> run = std::exchange(change, nullptr);
    run();
    return true;
  }
  std::function<void()> change;
};

class TableScanTest : public ::testing::Test {
 protected:
  TableScanTest() {
    table_.table_name = "Orders";
    table_.strict_change_detection = false;
    data_.CreateFile(OpenImage(image_));
    data_.SetFieldDescriptors(LayOut({Field("Amount", kFieldTypeInteger)}));
  }

  // Slots 1..deleted.size(): slot n holds RecordID 100 + n; those marked are deleted. The cache
  // is emptied afterwards, so the walk reads from the file.
  void Fill(const std::vector<bool>& deleted) {
    for (size_t i = 0; i < deleted.size(); ++i) {
      const int32_t n = data_.GetBufferCount() + 1;
      Pinned<TRecord> record = data_.GetRecord(n);
      ASSERT_TRUE(record);
      record->SetRecordID(100 + n);
      record->SetStatus(deleted[i] ? record_layout::kDeleted : record_layout::kLive);
      record->SetDirty(true);
    }
    data_.FlushDirtyBuffers(false);
    data_.WriteHeader(true);
    data_.ClearBuffers();
  }

  struct Visit {
    int32_t number;
    int32_t record_id;
    bool deleted;
    bool operator==(const Visit&) const = default;
  };
  std::vector<Visit> Walk(TableScan::Slots slots) {
    std::vector<Visit> visits;
    TableScan scan(data_, slots);
    while (scan.Next()) {
      visits.push_back({scan.Number(), bytes::GetI32(scan.Record(), record_layout::kRecordID), scan.Deleted()});
    }
    // Past the end it stays there.
    EXPECT_FALSE(scan.Next());
    return visits;
  }

  ChangingTable table_;
  std::shared_ptr<FileImage> image_ = std::make_shared<FileImage>();
  TDataFile data_{table_};
};

TEST_F(TableScanTest, RecordsPassOverDeletedSlotsAtBothEndsAndInside) {
  Fill({true, false, true, true, false, false, true});
  EXPECT_EQ(Walk(TableScan::Slots::kRecords), (std::vector<Visit>{{2, 102, false}, {5, 105, false}, {6, 106, false}}));
  const std::vector<Visit> all = Walk(TableScan::Slots::kAll);
  ASSERT_EQ(all.size(), 7U);
  EXPECT_EQ(all.front(), (Visit{1, 101, true}));
  EXPECT_EQ(all.back(), (Visit{7, 107, true}));
}

TEST_F(TableScanTest, EmptyAndAllDeletedFilesGiveNoRecords) {
  EXPECT_TRUE(Walk(TableScan::Slots::kAll).empty());
  Fill({true, true, true});
  EXPECT_TRUE(Walk(TableScan::Slots::kRecords).empty());
  EXPECT_EQ(Walk(TableScan::Slots::kAll).size(), 3U);
}

TEST_F(TableScanTest, TheImageIsTheScansOwnWhileOtherRecordsAreRead) {
  Fill({false, false, false});
  TableScan scan(data_);
  ASSERT_TRUE(scan.Next());
  // Another read of the file (a write through the cache, a cache emptied) leaves the copy alone.
  data_.ClearBuffers();
  { Pinned<TRecord> other = data_.GetRecord(3); }
  EXPECT_EQ(bytes::GetI32(scan.Record(), record_layout::kRecordID), 101);
}

TEST_F(TableScanTest, AChangeByAnotherProcessIsReadAgainOrEndsTheWalk) {
  Fill({false, false, false, false});
  {
    // The change seen on the first read: the slot is read again and the walk goes on.
    table_.change = [] {};
    EXPECT_EQ(Walk(TableScan::Slots::kRecords).size(), 4U);
  }
  {
    // Emptied by the other process before slot 3 was read: the walk ends there.
    TableScan scan(data_);
    ASSERT_TRUE(scan.Next());
    ASSERT_TRUE(scan.Next());
    data_.ClearBuffers();
    table_.change = [&] { data_.ResetToEmpty(); };
    EXPECT_FALSE(scan.Next());
    EXPECT_FALSE(scan.Next());
  }
}

// A file shorter than its header says: a read that brings the next slots along fails for the one
// missing, not for the slot it started at.
TEST_F(TableScanTest, OnlyTheSlotsPastTheEndOfAShortFileFailToRead) {
  Fill({false, false, false, false, false, false});
  image_->contents.resize(static_cast<size_t>(data_.GetHeaderSize() + 4 * data_.GetRecordSize()));
  TableScan scan(data_, TableScan::Slots::kAll);
  std::vector<int32_t> read;
  std::vector<int32_t> failed;
  for (;;) {
    try {
      if (!scan.Next()) break;
      read.push_back(scan.Number());
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_READERR);
      failed.push_back(scan.Number());
    }
  }
  EXPECT_EQ(read, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(failed, (std::vector<int32_t>{5, 6}));
}

TEST_F(TableScanTest, TwoChangesInARowAreAReadError) {
  Fill({false, false});
  table_.change = [&] { table_.change = [] {}; };
  TableScan scan(data_);
  EXPECT_EQ(CodeOf([&] { scan.Next(); }), CAIRN_READERR);
  // The failed slot is passed on the next step.
  ASSERT_TRUE(scan.Next());
  EXPECT_EQ(scan.Number(), 2);
}

}  // namespace
}  // namespace cairn
