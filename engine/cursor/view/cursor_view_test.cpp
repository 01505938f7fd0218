// The bitmap core of the records a cursor shows, over records in memory: VisibleRecords from the
// range and the filters, the records that exist in physical order, the correction of one record's
// bits when it is reached, deleted records, the filter list's order and limits, and the batches in
// which a long scan gives the read lock back.
#include "engine/cursor/view/cursor_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/cache/buffer_test_file.h"
#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/view/locate_filter.h"

namespace cairn {
namespace {

using testing_files::CodeOf;

constexpr uint16_t kAmountOffset = 25;
constexpr int32_t kRecordSize = 32;

// Records with one integer field, Amount; the range is an interval of amounts.
class Records : public RecordSource, public ExpObject {
 public:
  Records() {
    amount.SetNumber(1);
    amount.SetName("Amount");
    amount.SetType(kFieldTypeInteger);
    amount.SetFieldSize(4);
    amount.SetOffset(kAmountOffset);
  }
  void Add(std::optional<int32_t> value, bool deleted = false) {
    std::vector<uint8_t> record(kRecordSize, 0);
    record[record_layout::kStatus] = deleted ? record_layout::kDeleted : record_layout::kLive;
    if (value) {
      record[kAmountOffset] = 1;
      std::memcpy(record.data() + kAmountOffset + 1, &*value, 4);
    }
    records.push_back(record);
  }
  std::optional<int32_t> AmountOf(std::span<const uint8_t> record) const {
    if (record[kAmountOffset] == 0) return std::nullopt;
    int32_t value = 0;
    std::memcpy(&value, record.data() + kAmountOffset + 1, 4);
    return value;
  }

  int32_t RecordSlots() override { return static_cast<int32_t>(records.size()); }
  int32_t TotalRecords() override {
    int32_t live = 0;
    for (const auto& record : records) live += record[record_layout::kStatus] == record_layout::kLive ? 1 : 0;
    return live;
  }
  std::span<const uint8_t> ReadRecord(int32_t n) override {
    ++reads;
    return records.at(static_cast<size_t>(n - 1));
  }
  int32_t FirstDeletedRecord() override { return first_deleted; }
  bool OrderWalksVisibleRecords() const override { return physical; }
  bool RangeActive() const override { return range.has_value(); }
  void CollectRangeRecords(TRecordsBitmap& bitmap) override {
    bitmap.ClearAll();
    for (int32_t n = 1; n <= RecordSlots(); ++n) {
      const auto& record = records[static_cast<size_t>(n - 1)];
      if (record[record_layout::kStatus] == record_layout::kLive && KeyInRange(record)) bitmap.SetBit(n);
    }
  }
  bool KeyInRange(std::span<const uint8_t> record) override {
    const std::optional<int32_t> value = AmountOf(record);
    return value && *value >= range->first && *value <= range->second;
  }
  void PauseReadLock() override { ++pauses; }
  int32_t ReadLockBatches() const override { return 10; }
  ExpEvalContext EvalContext() override {
    ExpEvalContext context;
    context.Owner = this;
    return context;
  }
  ExpObject* Owner() override { return this; }
  const FieldDescriptor* TableField(int16_t number) override { return number == 1 ? &amount : nullptr; }
  void RaiseFilterError(uint16_t code, std::string_view message) const override {
    ErrorContext context;
    context.Message = std::string(message);
    throw ECairnEngineError(code, context);
  }

  // A filter tree: Amount = value.
  std::unique_ptr<TExpToken> AmountIs(int32_t value) {
    std::vector<uint8_t> values(kRecordSize, 0);
    values[kAmountOffset] = 1;
    std::memcpy(values.data() + kAmountOffset + 1, &value, 4);
    const FieldDescriptor* fields[] = {&amount};
    return BuildLocateExpression(fields, values, {.source = this});
  }

  FieldDescriptor amount;
  std::vector<std::vector<uint8_t>> records;
  // Deletes record n and puts it on the deleted-record chain as its new head.
  void Delete(int32_t n) {
    std::vector<uint8_t>& record = records.at(static_cast<size_t>(n - 1));
    record[record_layout::kStatus] = record_layout::kDeleted;
    SetLink(n, first_deleted);
    first_deleted = n;
  }
  void SetLink(int32_t n, int32_t link) {
    std::memcpy(records.at(static_cast<size_t>(n - 1)).data() + record_layout::kLink, &link, 4);
  }

  bool physical = false;
  int32_t first_deleted = 0;
  std::optional<std::pair<int32_t, int32_t>> range;
  int32_t reads = 0;
  int32_t pauses = 0;
};

std::vector<int32_t> Bits(const TRecordsBitmap& bitmap) {
  std::vector<int32_t> bits;
  for (int32_t n = 0; bitmap.NextSetBit(n);) bits.push_back(n);
  return bits;
}

TEST(CursorViewTest, PhysicalOrderShowsTheRecordsThatExist) {
  Records source;
  for (int32_t i = 1; i <= 8; ++i) source.Add(i, i == 2 || i == 7);
  source.physical = true;
  CursorView view(source);
  view.UpdateFilteredFlag();
  ASSERT_TRUE(view.FiltersActive());
  view.CountFilteredRecords();
  EXPECT_EQ(Bits(view.VisibleRecords()), (std::vector<int32_t>{1, 3, 4, 5, 6, 8}));
  EXPECT_EQ(view.FilteredCount(), 6);
  // Physical order needs no re-test: its bitmap already holds everything.
  EXPECT_TRUE(view.IsRecordVisible(2, source.records[1]));
}

TEST(CursorViewTest, PhysicalOrderReadsNoRecordWhereNoneIsDeleted) {
  Records source;
  for (int32_t i = 1; i <= 8; ++i) source.Add(i);
  source.physical = true;
  CursorView view(source);
  view.UpdateFilteredFlag();
  view.CountFilteredRecords();
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(view.VisibleRecords().Count(), 8);
  EXPECT_EQ(view.FilteredCount(), 8);
  // One deleted among them: the records are read again and it leaves the view.
  source.records[3][record_layout::kStatus] = record_layout::kDeleted;
  view.CountFilteredRecords();
  EXPECT_EQ(Bits(view.VisibleRecords()), (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8}));
  EXPECT_EQ(view.FilteredCount(), 7);
}

// Where the header leaves few slots uncounted, physical order reads only the deleted-record chain;
// a chain that does not hold exactly the deleted records (damage, or a source that keeps none)
// sends it back to reading every record, with the same answer.
TEST(CursorViewTest, PhysicalOrderReadsTheDeletedChainWhereItAddsUp) {
  constexpr int32_t kSlots = 200;
  struct Case {
    const char* name;
    std::vector<int32_t> deleted;  // in the order of deletion: the last is the head
    std::function<void(Records&)> damage;
    bool walks_chain;
  };
  const std::vector<Case> cases = {
      {"the chain as deletes leave it", {50, 7, 120}, nullptr, true},
      {"no chain kept", {50, 7, 120}, [](Records& r) { r.first_deleted = 0; }, false},
      {"a link to a live record", {50, 7, 120}, [](Records& r) { r.SetLink(7, 8); }, false},
      {"a link past the slots", {50, 7, 120}, [](Records& r) { r.SetLink(7, kSlots + 5); }, false},
      {"a chain that ends early", {50, 7, 120}, [](Records& r) { r.SetLink(7, 0); }, false},
      {"a circle", {50, 7, 120}, [](Records& r) { r.SetLink(7, 120); }, false},
      {"a deleted record off the chain", {50, 7, 120}, [](Records& r) { r.SetLink(120, 50); }, false},
      {"too many deleted for a walk", {3, 9, 27, 33, 41, 58, 66, 70, 81, 99, 101, 140, 150, 177}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records source;
    for (int32_t i = 1; i <= kSlots; ++i) source.Add(i);
    source.physical = true;
    for (const int32_t n : c.deleted) source.Delete(n);
    if (c.damage) c.damage(source);
    std::vector<int32_t> live;
    for (int32_t n = 1; n <= kSlots; ++n) {
      if (std::find(c.deleted.begin(), c.deleted.end(), n) == c.deleted.end()) live.push_back(n);
    }
    CursorView view(source);
    view.UpdateFilteredFlag();
    view.CountFilteredRecords();
    EXPECT_EQ(Bits(view.VisibleRecords()), live);
    EXPECT_EQ(view.FilteredCount(), static_cast<int32_t>(live.size()));
    if (c.walks_chain) {
      EXPECT_EQ(source.reads, static_cast<int32_t>(c.deleted.size()));
    } else {
      EXPECT_GE(source.reads, kSlots);
    }
  }
}

// Where too many are deleted for the chain, physical order reads nothing when the view is built:
// the header's count is the view's, a walk reads only the records it passes and clears the deleted
// ones, and whatever needs the whole bitmap (or a write's old answer) reads them all first. Every
// way ends with the records that exist and their count.
TEST(CursorViewTest, PhysicalOrderPutsOffReadingManyDeletedRecords) {
  constexpr int32_t kSlots = 200;
  const std::vector<int32_t> deleted = {1, 2, 9, 27, 33, 41, 58, 66, 70, 81, 99, 101, 140, 150, 199, 200};
  struct Case {
    const char* name;
    // What the cursor does first; returns the records it walked, in the order it met them.
    std::function<std::vector<int32_t>(CursorView&, Records&)> act;
    bool reads_all;
  };
  const auto walk = [](CursorView& view, bool forward) {
    std::vector<int32_t> met;
    int32_t n = forward ? 0 : kSlots + 1;
    while (view.StepVisible(n, forward)) met.push_back(n);
    if (!forward) std::reverse(met.begin(), met.end());
    return met;
  };
  const std::vector<Case> cases = {
      {"a walk forward", [&](CursorView& view, Records&) { return walk(view, true); }, false},
      {"a walk back", [&](CursorView& view, Records&) { return walk(view, false); }, false},
      {"the first record only",
       [&](CursorView& view, Records&) {
         int32_t n = 0;
         EXPECT_TRUE(view.StepVisible(n, true));
         return std::vector<int32_t>{n};
       },
       false},
      {"the whole bitmap", [&](CursorView& view, Records&) { return Bits(view.VisibleRecords()); }, true},
      {"a deleted slot written live again",
       [&](CursorView& view, Records& source) {
         source.records[98][record_layout::kStatus] = record_layout::kLive;
         view.TakeInRecord(99, source.records[98]);
         return walk(view, true);
       },
       true},
      {"a live record deleted",
       [&](CursorView& view, Records& source) {
         source.records[4][record_layout::kStatus] = record_layout::kDeleted;
         view.TakeInRecord(5, source.records[4]);
         return walk(view, true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records source;
    for (int32_t i = 1; i <= kSlots; ++i) source.Add(i);
    source.physical = true;
    for (const int32_t n : deleted) source.Delete(n);
    CursorView view(source);
    view.UpdateFilteredFlag();
    view.CountFilteredRecords();
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(view.FilteredCount(), kSlots - static_cast<int32_t>(deleted.size()));
    const std::vector<int32_t> met = c.act(view, source);
    std::vector<int32_t> live;
    for (int32_t n = 1; n <= kSlots; ++n) {
      if (source.records[static_cast<size_t>(n - 1)][record_layout::kStatus] == record_layout::kLive) {
        live.push_back(n);
      }
    }
    if (met.size() > 1) {
      EXPECT_EQ(met, live);
    }
    if (met.size() == 1) {
      EXPECT_EQ(met.front(), live.front());
      // The first live record is the third slot: a step to it reads the two deleted ones before it.
      EXPECT_EQ(source.reads, 3);
    }
    if (c.reads_all) {
      EXPECT_GE(source.reads, kSlots - static_cast<int32_t>(deleted.size()));
    }
    EXPECT_EQ(Bits(view.VisibleRecords()), live);
    EXPECT_EQ(view.FilteredCount(), static_cast<int32_t>(live.size()));
  }
}

TEST(CursorViewTest, VisibleRecordsAreTheRangeAndEveryActiveFilter) {
  Records source;
  const int32_t amounts[] = {5, 3, 5, 9, 5, 1, 5, 4};
  for (const int32_t amount : amounts) source.Add(amount);
  source.Add(5, true);       // 9: deleted
  source.Add(std::nullopt);  // 10: NULL
  CursorView view(source);
  TFilter& fives = view.AddFilter(source.AmountIs(5), false);
  view.ActivateFilter(&fives);
  EXPECT_TRUE(view.FiltersActive());
  EXPECT_EQ(Bits(fives.bitmap), (std::vector<int32_t>{1, 3, 5, 7}));
  EXPECT_EQ(view.FilteredCount(), 4);

  // A range of 4..5 and the filter.
  source.range = {{4, 5}};
  view.RunAllFilters();
  view.CountFilteredRecords();
  EXPECT_EQ(Bits(view.RangeRecords()), (std::vector<int32_t>{1, 3, 5, 7, 8}));
  EXPECT_EQ(Bits(view.VisibleRecords()), (std::vector<int32_t>{1, 3, 5, 7}));

  // Record 3 changed under the bitmap: reaching it corrects its bits and the count.
  std::memcpy(source.records[2].data() + kAmountOffset + 1, &amounts[3], 4);
  EXPECT_FALSE(view.IsRecordVisible(3, source.records[2]));
  EXPECT_FALSE(fives.bitmap.GetBit(3));
  EXPECT_FALSE(view.RangeRecords().GetBit(3));
  view.CountFilteredRecords();
  EXPECT_EQ(view.FilteredCount(), 3);
  // Record 1 deleted: never visible, its bits cleared everywhere.
  source.records[0][record_layout::kStatus] = record_layout::kDeleted;
  EXPECT_FALSE(view.IsRecordVisible(1, source.records[0]));
  EXPECT_FALSE(fives.bitmap.GetBit(1));
  EXPECT_FALSE(view.RangeRecords().GetBit(1));
  EXPECT_TRUE(view.IsRecordVisible(5, source.records[4]));

  // Dropped, the filter no longer counts; unfiltered, a record is visible inside the range only.
  view.DropFilter(&fives);
  EXPECT_FALSE(view.FiltersActive());
  EXPECT_FALSE(view.HasFilters());
  EXPECT_TRUE(view.IsRecordVisible(8, source.records[7]));
  EXPECT_FALSE(view.IsRecordVisible(4, source.records[3]));
  EXPECT_EQ(CodeOf([&] { view.DropFilter(&fives); }), CAIRN_NOSUCHFILTER);
}

// A record reached by a move and the same record written by the cursor are judged by one rule:
// both give the same answer and leave the same range and filter bits.
TEST(CursorViewTest, ReachingAndWritingARecordJudgeItAlike) {
  struct Case {
    const char* what;
    std::optional<int32_t> amount;
    bool deleted;
    bool visible;
  };
  const Case cases[] = {
      {"kept", 5, false, true},
      {"fails the filter", 4, false, false},
      {"outside the range", 9, false, false},
      {"null", std::nullopt, false, false},
      {"deleted", 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> reached_bits;
    std::vector<uint8_t> written_bits;
    for (const bool write : {false, true}) {
      Records source;
      for (int32_t i = 0; i < 6; ++i) source.Add(5);
      source.range = {{4, 5}};
      CursorView view(source);
      TFilter& fives = view.AddFilter(source.AmountIs(5), false);
      TFilter& inactive = view.AddFilter(source.AmountIs(9), false);
      view.ActivateFilter(&fives);
      Records changed;
      changed.Add(c.amount, c.deleted);
      source.records[2] = changed.records[0];
      const std::span<const uint8_t> record = source.records[2];
      bool visible = false;
      if (write) {
        view.TakeInRecord(3, record);
        visible = view.VisibleRecords().GetBit(3);
        EXPECT_EQ(view.FilteredCount(), c.visible ? 6 : 5);
      } else {
        visible = view.IsRecordVisible(3, record);
      }
      EXPECT_EQ(visible, c.visible);
      EXPECT_FALSE(inactive.bitmap.GetBit(3));
      (write ? written_bits : reached_bits) = {view.RangeRecords().GetBit(3), fives.bitmap.GetBit(3)};
    }
    EXPECT_EQ(reached_bits, written_bits);
  }
}

TEST(CursorViewTest, FiltersAfterOthersSeeOnlyWhatTheOthersKeep) {
  Records source;
  for (int32_t i = 0; i < 40; ++i) source.Add(i % 4);
  CursorView view(source);
  TFilter& late = view.AddFilter(source.AmountIs(2), true);
  TFilter& early = view.AddFilter(source.AmountIs(2), false);
  view.ActivateFilter(&early);
  source.reads = 0;
  view.ActivateFilter(&late);
  // Only the ten records the earlier filter keeps were read for the later one.
  EXPECT_EQ(source.reads, 10);
  EXPECT_EQ(view.FilteredCount(), 10);
  // The read lock was given back after every batch of 40 / 10 records of the first scan.
  source.pauses = 0;
  view.RunAllFilters();
  EXPECT_EQ(source.pauses, 40 / 4 + 10 / 1);
}

// A write takes its record into the bitmaps and the count without a rebuild: over appends,
// changes and deletes the count stays what a rebuild finds, also after the slots shrink.
TEST(CursorViewTest, WritesKeepTheCountWithoutARebuild) {
  Records source;
  for (int32_t i = 1; i <= 6; ++i) source.Add(i % 3);
  CursorView view(source);
  TFilter& ones = view.AddFilter(source.AmountIs(1), false);
  view.ActivateFilter(&ones);
  const auto rebuilt = [&] {
    CursorView fresh(source);
    TFilter& filter = fresh.AddFilter(source.AmountIs(1), false);
    fresh.ActivateFilter(&filter);
    return fresh.FilteredCount();
  };
  uint32_t seed = 7;
  for (int32_t step = 0; step < 300; ++step) {
    seed = seed * 1'103'515'245u + 12'345u;
    const int32_t slots = source.RecordSlots();
    const auto n = static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(slots)) + 1;
    auto& record = source.records[static_cast<size_t>(n - 1)];
    switch ((seed >> 20) % 3) {
      case 0:
        source.Add(static_cast<int32_t>(seed >> 24) % 3);
        view.TakeInRecord(slots + 1, source.records.back());
        break;
      case 1: {
        const int32_t amount = static_cast<int32_t>(seed >> 26) % 3;
        std::memcpy(record.data() + kAmountOffset + 1, &amount, 4);
        view.TakeInRecord(n, record);
        break;
      }
      default:
        record[record_layout::kStatus] = record_layout::kDeleted;
        view.TakeInRecord(n, record);
    }
    ASSERT_EQ(view.FilteredCount(), rebuilt()) << "step " << step;
  }
  // Fewer slots: a rerun sizes the bitmap down and the count follows.
  source.records.resize(3);
  view.RunAllFilters();
  source.Add(1);
  view.TakeInRecord(4, source.records.back());
  EXPECT_EQ(view.FilteredCount(), rebuilt());
}

TEST(CursorViewTest, TheFilterListHasLimits) {
  Records source;
  source.Add(1);
  CursorView view(source);
  for (int32_t i = 0; i < 64; ++i) view.AddFilter(source.AmountIs(i), false);
  EXPECT_EQ(CodeOf([&] { view.AddFilter(source.AmountIs(65), false); }), CAIRN_INTERNALLIMIT);
  view.ActivateFilter(nullptr);
  EXPECT_EQ(view.FilteredCount(), 0);
  view.DropFilter(nullptr);
  EXPECT_FALSE(view.HasFilters());
  // A tree that reads a column the table does not have is refused.
  auto unknown = source.AmountIs(1);
  unknown->Left->FieldNumber = 5;
  EXPECT_EQ(CodeOf([&] { view.AddFilter(std::move(unknown), false); }), CAIRN_INVALIDFILTER);
}

}  // namespace
}  // namespace cairn
