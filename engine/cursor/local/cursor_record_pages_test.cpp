// Records a cursor reads through the data file's pages: whatever a walk (in index order, and in
// physical order several records at a time) or a key search gets is what the table holds now,
// after this cursor's writes, their undoing (a rolled-back transaction, a write refused for its
// key) and another process's writes, with caches that keep pages long or lose them all the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using table_testing::CodeOf;

// Amounts are unique and never change; each stands for one record, whose price the writes change.
using Prices = std::map<int32_t, double>;

constexpr int32_t kStartRows = 1'500;
constexpr int32_t kSteps = 300;
// A batch of appends in one transaction.
constexpr int32_t kBatchAppends = 150;

// Data caches the two processes read with: the engine's defaults, room for a few pages, and the
// smallest the engine allows (a page hardly outlives the read that brought it).
struct PageCaches {
  const char* name;
  std::optional<int32_t> data_bytes;
  int32_t data_count;

  // Sets an engine's caches to these (the default caches leave its settings alone).
  void Configure(EngineSettings& settings) const {
    if (!data_bytes) return;
    settings.SetMaxTableDataBufferSize(*data_bytes);
    settings.SetMaxTableDataBufferCount(data_count);
    settings.SetMaxTableIndexBufferSize(*data_bytes);
  }
};
const PageCaches kPageCaches[] = {
    {"default caches", std::nullopt, 0}, {"a few pages", 24 * 1'024, 10'000}, {"smallest caches", 0, 0}};

double PriceIn(LocalCursor& cursor, std::span<const uint8_t> record) {
  double price = -1;
  cursor.GetFieldData(kPrice, record, {reinterpret_cast<uint8_t*>(&price), sizeof price});
  return price;
}

// One process's cursor on the table, in amount order.
class PricesCursor {
 public:
  explicit PricesCursor(Fixture& fixture) : database_(*fixture.database) {
    cursor_ = cursor_testing::OpenCursor(database_, "Prices");
    cursor_->SetIndexName("ByAmount");
    record_.resize(static_cast<size_t>(cursor_->GetRecordSize()));
    physical_ = cursor_testing::OpenCursor(database_, "Prices");
    physical_->SetIndexByNumber(kPhysicalOrder);
  }

  LocalCursor& Cursor() { return *cursor_; }
  LocalDatabase& Database() { return database_; }

  // Every record, forward or backward, as amount and price in amount order.
  std::vector<std::pair<int32_t, double>> Walk(bool forward) {
    std::vector<std::pair<int32_t, double>> seen;
    if (forward) {
      cursor_->First();
    } else {
      cursor_->Last();
    }
    while ((forward ? cursor_->GetNextRecord(record_) : cursor_->GetPriorRecord(record_)) == 0) {
      seen.emplace_back(AmountOf(cursor_->Table().DataFile(), record_).value_or(-1), PriceIn(*cursor_, record_));
    }
    if (!forward) std::reverse(seen.begin(), seen.end());
    return seen;
  }

  // Every record, read several at a time in physical order (runs out of the cached records and
  // pages between steps that read), as amount and price in amount order.
  std::vector<std::pair<int32_t, double>> PhysicalWalk() {
    std::vector<std::pair<int32_t, double>> seen;
    std::vector<uint8_t> records(record_.size() * 7);
    physical_->First();
    for (int32_t got; (got = physical_->GetNextRecords(records)) > 0;) {
      for (int32_t i = 0; i < got; ++i) {
        const auto record = std::span(records).subspan(static_cast<size_t>(i) * record_.size(), record_.size());
        seen.emplace_back(AmountOf(physical_->Table().DataFile(), record).value_or(-1), PriceIn(*physical_, record));
      }
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  // The records from amount low to high, as amount and price in amount order, walked forward or
  // backward through a range on the index.
  std::vector<std::pair<int32_t, double>> Range(int32_t low, int32_t high, bool forward) {
    const std::vector<uint8_t> low_record = RecordOf(*cursor_, {std::nullopt, low, std::nullopt});
    const std::vector<uint8_t> high_record = RecordOf(*cursor_, {std::nullopt, high, std::nullopt});
    cursor_->SetRange({.record = low_record, .field_count = 1}, {.record = high_record, .field_count = 1});
    std::vector<std::pair<int32_t, double>> seen = Walk(forward);
    cursor_->ResetRange();
    return seen;
  }

  // Stands on the record of that amount and returns its price; nothing when there is none.
  std::optional<double> Find(int32_t amount) {
    if (!cursor_->FindKey({.record = RecordOf(*cursor_, {std::nullopt, amount, std::nullopt}), .field_count = 1})) {
      return std::nullopt;
    }
    if (cursor_->GetCurrentRecord(record_) != 0) return std::nullopt;
    return PriceIn(*cursor_, record_);
  }

  void SetPrice(int32_t amount, double price) {
    ASSERT_TRUE(Find(amount).has_value()) << amount;
    cursor_->SetFieldData(kPrice, record_, reinterpret_cast<const uint8_t*>(&price));
    cursor_->ModifyRecord(record_);
  }
  // Gives the record of one amount the amount of another: refused for the unique key.
  uint16_t TakeAmount(int32_t amount, int32_t taken) {
    if (!Find(amount)) return 0;
    cursor_->SetFieldData(kAmount, record_, reinterpret_cast<const uint8_t*>(&taken));
    return CodeOf([&] { cursor_->ModifyRecord(record_); });
  }
  void Add(int32_t amount, double price) {
    std::vector<uint8_t> record = RecordOf(*cursor_, {"added", amount, price});
    cursor_->AppendRecord(record);
  }
  void Remove(int32_t amount) {
    ASSERT_TRUE(Find(amount).has_value()) << amount;
    cursor_->DeleteRecord(record_);
  }

 private:
  LocalDatabase& database_;
  std::unique_ptr<LocalCursor> cursor_;
  std::unique_ptr<LocalCursor> physical_;
  std::vector<uint8_t> record_;
};

// Where a walk's amounts and prices first differ from the model's, or nothing when they agree.
std::string Disagreement(const std::vector<std::pair<int32_t, double>>& walked, const Prices& prices) {
  auto expected = prices.begin();
  for (size_t i = 0; i < walked.size(); ++i, ++expected) {
    if (expected == prices.end()) return "record " + std::to_string(walked[i].first) + " is not in the table";
    if (walked[i].first != expected->first || walked[i].second != expected->second) {
      return "at " + std::to_string(i) + ": amount " + std::to_string(walked[i].first) + " price " +
             std::to_string(walked[i].second) + ", the table holds amount " + std::to_string(expected->first) +
             " price " + std::to_string(expected->second);
    }
  }
  if (expected != prices.end()) return "amount " + std::to_string(expected->first) + " was not seen";
  return "";
}

class CursorRecordPagesTest : public ::testing::Test {};

TEST_F(CursorRecordPagesTest, WalksAndSearchesSeeEveryWriteAndUndoOfEitherProcess) {
  for (const PageCaches& caches : kPageCaches) {
    SCOPED_TRACE(caches.name);
    testing_support::TempDir folder;
    const auto configure = [&](EngineSettings& settings) { caches.Configure(settings); };
    Fixture ours_fixture(folder.path(), configure);
    Prices prices;
    std::vector<Row> rows;
    for (int32_t amount = 1; amount <= kStartRows; ++amount) {
      rows.push_back({"first", amount, double(amount)});
      prices[amount] = amount;
    }
    MakeTable(*ours_fixture.database, "Prices", Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}),
              rows);
    Fixture theirs_fixture(folder.path(), configure);
    PricesCursor ours(ours_fixture);
    PricesCursor theirs(theirs_fixture);

    std::mt19937 random(62);
    int32_t next_amount = kStartRows + 1;
    double next_price = 100'000;
    const auto any_amount = [&](const Prices& in) {
      auto at = in.begin();
      std::advance(at, std::uniform_int_distribution<size_t>(0, in.size() - 1)(random));
      return at->first;
    };
    // A write of one process: a new price for a record at random, a new record (at the end, or in
    // the slot of a deleted one) or a deletion.
    const auto write = [&](PricesCursor& cursor, Prices& model) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 6) {
        const int32_t amount = any_amount(model);
        cursor.SetPrice(amount, ++next_price);
        model[amount] = next_price;
      } else if (kind < 8) {
        cursor.Add(next_amount, ++next_price);
        model[next_amount++] = next_price;
      } else if (model.size() > 1) {
        const int32_t amount = any_amount(model);
        cursor.Remove(amount);
        model.erase(amount);
      }
    };
    const auto check = [&](PricesCursor& cursor, const Prices& model, int32_t step) {
      const bool forward = step % 2 == 0;
      ASSERT_EQ(Disagreement(cursor.Walk(forward), model), "")
          << "step " << step << (forward ? " forward" : " backward");
      ASSERT_EQ(Disagreement(cursor.PhysicalWalk(), model), "") << "step " << step << " in physical order";
      for (int32_t i = 0; i < 5; ++i) {
        const int32_t amount = any_amount(model);
        ASSERT_EQ(cursor.Find(amount), model.at(amount)) << "step " << step << " amount " << amount;
      }
    };

    for (int32_t step = 0; step < kSteps; ++step) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 4) {
        for (int32_t i = 0; i < 4; ++i) write(ours, prices);
      } else if (kind < 7) {
        // Another process writes; the walk after it takes the read lock at once and must see it.
        for (int32_t i = 0; i < 4; ++i) write(theirs, prices);
        ours.Cursor().Refresh();
      } else if (kind < 9) {
        // A transaction: seen by its own cursor while it runs, then kept or undone. Now and then it
        // is a batch of appends, more records than the smaller caches hold, so that the cache keeps
        // them all to the commit; the other process reads in the middle of it and sees only what
        // was committed before, every record whole, and after it what the transaction left.
        Prices inside = prices;
        const bool batch = random() % 3 == 0;
        const int32_t writes = batch ? kBatchAppends : 8;
        ours.Database().StartTransaction();
        for (int32_t i = 0; i < writes; ++i) {
          if (batch) {
            ours.Add(next_amount, ++next_price);
            inside[next_amount++] = next_price;
          } else {
            write(ours, inside);
          }
          if (batch && i == writes / 2) {
            theirs.Cursor().Refresh();
            check(theirs, prices, step);
          }
        }
        check(ours, inside, step);
        if (random() % 2 == 0) {
          ours.Database().Commit();
          prices = inside;
        } else {
          ours.Database().Rollback();
        }
        if (batch) {
          theirs.Cursor().Refresh();
          check(theirs, prices, step);
        }
      } else {
        // A write refused for its key is undone whole.
        const int32_t amount = any_amount(prices);
        int32_t taken = any_amount(prices);
        if (taken == amount) continue;
        ASSERT_EQ(ours.TakeAmount(amount, taken), CAIRN_KEYVIOL);
      }
      check(ours, prices, step);
      if (HasFatalFailure()) return;
    }
    // The other process, its caches full of what it read before, sees the same after its lock.
    theirs.Cursor().Refresh();
    check(theirs, prices, kSteps);
  }
}

// A range read in batches (records where they lie scattered, pages where they lie dense) gives
// what reading its records one by one gives: the same records, in the same order, before and after
// another process commits changes to them, with every cache size.
TEST_F(CursorRecordPagesTest, RangesOverScatteredAndDenseRecordsMatchTheRecordByRecordWalk) {
  constexpr int32_t kRows = 3'000, kLow = 400, kHigh = 2'600;
  for (const bool scattered : {true, false}) {
    for (const PageCaches& caches : kPageCaches) {
      SCOPED_TRACE(std::string(scattered ? "scattered, " : "dense, ") + caches.name);
      testing_support::TempDir folder;
      const auto configure = [&](EngineSettings& settings) { caches.Configure(settings); };
      Fixture ours_fixture(folder.path(), configure);
      // Record n holds amount n (dense: index order is file order), or an amount drawn without
      // repeats (scattered: each next record of the index lies anywhere in the file).
      std::vector<int32_t> amounts(kRows);
      std::iota(amounts.begin(), amounts.end(), 1);
      std::mt19937 random(85);
      if (scattered) std::shuffle(amounts.begin(), amounts.end(), random);
      std::vector<Row> rows;
      for (const int32_t amount : amounts) rows.push_back({"first", amount, double(amount)});
      MakeTable(*ours_fixture.database, "Prices",
                Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}), rows);
      Fixture theirs_fixture(folder.path(), configure);
      PricesCursor ours(ours_fixture);
      PricesCursor theirs(theirs_fixture);
      const auto one_by_one = [&] {
        std::vector<std::pair<int32_t, double>> read;
        for (int32_t amount = kLow; amount <= kHigh; ++amount) {
          if (const std::optional<double> price = ours.Find(amount)) read.emplace_back(amount, *price);
        }
        return read;
      };
      for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::pair<int32_t, double>> expected = one_by_one();
        ASSERT_EQ(expected.size(), static_cast<size_t>(kHigh - kLow + 1));
        // A walk of ours after a record-by-record read, and one after caches emptied by a walk of
        // the whole table: both ways.
        ASSERT_EQ(ours.Range(kLow, kHigh, true), expected);
        ours.Walk(true);
        ASSERT_EQ(ours.Range(kLow, kHigh, false), expected);
        // The other process commits new prices for records all over the range, every tenth one.
        theirs.Database().StartTransaction();
        for (int32_t amount = kLow + round; amount <= kHigh; amount += 10)
          theirs.SetPrice(amount, 1e6 + amount + round);
        theirs.Database().Commit();
        ours.Cursor().Refresh();
        const std::vector<std::pair<int32_t, double>> walked = ours.Range(kLow, kHigh, round % 2 == 0);
        ASSERT_EQ(walked, one_by_one());
        ASSERT_EQ(walked[static_cast<size_t>(round)].second, 1e6 + kLow + 2 * round);
      }
    }
  }
}

}  // namespace
}  // namespace cairn
