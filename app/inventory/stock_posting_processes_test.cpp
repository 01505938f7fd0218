// Stock posting with real second processes: the posting promises
// (posting_promises_test_support.h) for receipts and adjustments, each document's flag, history
// rows, stock, order lines, order and item cost agreeing; and a document posted once is not posted
// again by a run that chose it before.
//
// Applied count variances keep the same promises with a warehouse as the document: a copy killed
// at each file change, or at random moments, leaves each warehouse's adjustment and its count rows
// wholly there or wholly not, and a rerun applies the rest; two copies applying at once apply each
// warehouse once. (The promises' suites are defined once per test program, so both kinds live here.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/physical_count.h"
#include "app/inventory/receipt_poster.h"
#include "app/inventory/stock_posting.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_promises_test_support.h"
#include "app/kit/core/posting_rows.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using posting_testing::PostingRowGoneTest;
using stock_testing::MoneyOf;
using stock_testing::StockWorld;

// Item 10000 is bought in packs of 12 from a vendor paying in a currency at 1.25; item 10001
// one by one. Adjustment 1 puts 15 of 10000 into warehouse 1 and takes 4 of 10001 out of
// warehouse 2 (below zero); receipt 1 receives both lines of order 1 in full, into warehouse 1.
StockWorld OneOfEach() {
  StockWorld world;
  world.warehouses = 2;
  world.items = {{10000, MoneyOf(2.0)}, {10001, MoneyOf(0.5)}};
  world.currencies = {{1, 1.25}};
  world.vendors = {{1, 1}};
  world.vendor_items = {{1, 1, 10000, 12}, {2, 1, 10001, 1}};
  stock_testing::TestOrder order;
  order.order_id = 1;
  order.vendor_id = 1;
  order.warehouse_id = 1;
  order.lines = {{1, 1, 2.5, 0, false, MoneyOf(24.0)}, {2, 2, 3, 0, false, MoneyOf(1.1)}};
  world.orders = {order};
  world.receipts = {world.ReceiptOf(order, 1, {2.5, 3})};
  stock_testing::TestAdjustment adjustment;
  adjustment.adjustment_id = 1;
  adjustment.warehouse_id = 1;
  adjustment.lines = {{1, 10000, 15}, {2, 10001, -4}};
  world.adjustments = {adjustment};
  return world;
}

// Receipts or adjustments; the world's documents of the other kind are never posted, except
// that the few receipts come onto the stock the adjustment left, so their average weighs both.
class StockDocuments : public posting_testing::PostingDocuments {
 public:
  explicit StockDocuments(bool receipts) : receipts_(receipts) {}

  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    if (receipts_) return std::make_unique<ReceiptPoster>(database);
    return std::make_unique<AdjustmentPoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = stock_testing::RandomWorld(seed, receipts_ ? count : 3, 3, receipts_ ? 0 : count);
    adjustments_first_ = false;
    return count;
  }
  int Few() override {
    world_ = OneOfEach();
    adjustments_first_ = true;
    return 1;
  }
  void Write(cairn::TCairnDatabase& database) override {
    stock_testing::WriteWorld(database, world_);
    if (receipts_ && adjustments_first_) {
      ASSERT_EQ(PostUnposted<AdjustmentPoster>(database, stock_testing::NeverAsked).posted, 1);
    }
  }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    stock_testing::ExpectPostedWhole(database, world_, adjustments_first_, when);
    return static_cast<int>(receipts_ ? stock_testing::PostedReceipts(database).size()
                                      : stock_testing::PostedAdjustments(database).size());
  }
  // One of each; the receipt's second line is item 10001's, from vendor item 2.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    world_ = OneOfEach();
    adjustments_first_ = false;
    if (!receipts_) return {{"Item", {10001}, LineRefusal(2, kItemGone)}};
    return {{"Vendor", {1}, kVendorGone},
            {"POrdDet", {1, 2}, LineRefusal(2, kOrderLineGone)},
            {"VendItem", {2}, LineRefusal(2, kVendorItemGone)},
            {"Item", {10001}, LineRefusal(2, kItemGone)}};
  }

 private:
  bool receipts_;
  StockWorld world_;
  bool adjustments_first_ = false;
};

const bool kStockDocuments =
    posting_testing::RegisterDocuments("receipts", [] { return std::make_unique<StockDocuments>(true); }) &&
    posting_testing::RegisterDocuments("adjustments", [] { return std::make_unique<StockDocuments>(false); });

// 200 documents (a kill needs only a few ahead of it), 50 kills on a disk; every change of the
// few killed; two copies over 120.
posting_testing::PostingKind StockKind(const char* name, uint32_t kill_seed) {
  return {.name = name,
          .sizes = {.many = 200,
                    .many_seed = 1157,
                    .kills = 50,
                    .kill_seed = kill_seed,
                    .kill_points = 0,
                    .both = 120,
                    .both_seed = 1157}};
}

INSTANTIATE_TEST_SUITE_P(Receipts, PostingKillTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Receipts, PostingRandomKillTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Receipts, PostingCopiesTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Receipts, PostingRowGoneTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingKillTest, ::testing::Values(StockKind("adjustments", 4102)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingRandomKillTest, ::testing::Values(StockKind("adjustments", 4102)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingCopiesTest, ::testing::Values(StockKind("adjustments", 4102)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingRowGoneTest, ::testing::Values(StockKind("adjustments", 4102)));

// Receipts (true) or adjustments (false).
class StockPostingAgainTest : public kit_testing::CompanyTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Receipts() const { return GetParam(); }
  PostingOutcome PostAll() {
    return Receipts() ? PostUnposted<ReceiptPoster>(*database_, stock_testing::NeverAsked)
                      : PostUnposted<AdjustmentPoster>(*database_, stock_testing::NeverAsked);
  }
};

// Posting again, from a run that chose the document before it was posted (as a dialog open
// meanwhile), finds it posted under its locks and skips it: nothing is written twice.
TEST_P(StockPostingAgainTest, ADocumentPostedOnceIsSkippedWhenPostedAgain) {
  const StockWorld world = OneOfEach();
  stock_testing::WriteWorld(*database_, world);
  if (Receipts()) {
    ASSERT_EQ(PostUnposted<AdjustmentPoster>(*database_, stock_testing::NeverAsked).posted, 1);
  }
  const PostingOutcome first = PostAll();
  EXPECT_EQ(first.posted, 1);
  const PostingOutcome second = PostAll();
  EXPECT_EQ(second.posted, 0);
  EXPECT_EQ(second.skipped.size(), 0u) << "not even chosen";
  PostingOutcome again;
  if (Receipts()) {
    ReceiptPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  } else {
    AdjustmentPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  }
  EXPECT_EQ(again.posted, 0);
  EXPECT_EQ(again.skipped.size(), 1u);
  EXPECT_TRUE(again.failures.empty());
  stock_testing::ExpectPostedWhole(*database_, world, true, "after posting again");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockPostingAgainTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Receipts" : "Adjustments";
                         });

using platform::Variant;

constexpr int32_t kFirstAdjustmentID = 100;

struct TestCountRow {
  int32_t item_id = 0;
  double system = 0;
  std::optional<double> physical;  // empty: not counted, applied as 0
};

// The count rows of each warehouse, warehouse n named "Warehouse n".
struct CountWorld {
  std::map<int32_t, std::vector<TestCountRow>> warehouses;
};

// A warehouse's rows, each with a variance but one counted right; the last one left uncounted
// now and then.
std::vector<TestCountRow> RandomRows(std::mt19937& random) {
  std::uniform_int_distribution<int> rows(1, 4);
  std::uniform_int_distribution<int> tenths(0, 200);
  std::vector<TestCountRow> made;
  const int count = rows(random);
  for (int n = 0; n < count; ++n) {
    const double system = tenths(random) / 10.0;
    const int32_t item = 1000 + n;
    if (n == 1) {
      made.push_back({item, system, system});
    } else if (n == count - 1 && random() % 3 == 0 && system > 0) {
      made.push_back({item, system, std::nullopt});
    } else {
      made.push_back({item, system, system + (tenths(random) - 100) / 8.0 + 0.25});
    }
  }
  return made;
}

// What applying a row writes: its variance, when there is one.
std::vector<std::pair<int32_t, double>> ExpectedLines(const std::vector<TestCountRow>& rows) {
  std::vector<std::pair<int32_t, double>> lines;
  for (const TestCountRow& row : rows) {
    if (const std::optional<double> variance = CountVariance(row.physical, row.system)) {
      lines.emplace_back(row.item_id, *variance);
    }
  }
  return lines;
}

class VarianceDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<VariancePoster>(database,
                                            VarianceOptions{.gl_year = 2026,
                                                            .gl_period = 3,
                                                            .adj_date = Variant(platform::EncodeDate(2026, 3, 31)),
                                                            .uncounted_as_zero = true});
  }
  int Many(int count, uint32_t seed) override {
    std::mt19937 random(seed);
    world_ = {};
    for (int32_t warehouse = 1; warehouse <= count; ++warehouse) world_.warehouses[warehouse] = RandomRows(random);
    return count;
  }
  // Two warehouses: one of three rows (one counted right, one uncounted), one of two; a kill in
  // the second leaves the first whole.
  int Few() override {
    world_ = {};
    world_.warehouses[1] = {{1000, 10.5, 12}, {1001, 4, 4}, {1002, 3, std::nullopt}};
    world_.warehouses[2] = {{1001, 0, 10.0005}, {1003, 2, 1}};
    return 2;
  }
  // Count ids run in warehouse order, so each warehouse's rows are in count order.
  void Write(cairn::TCairnDatabase& database) override {
    auto control = OpenCompanyTable(database, "ItemCtl");
    control->Append();
    control->FieldByName("NextInvAdjustmentID").SetAsInteger(kFirstAdjustmentID);
    control->Post();
    // The items counted, each in one warehouse or more.
    std::set<int32_t> item_ids;
    for (const auto& [warehouse, rows] : world_.warehouses) {
      for (const TestCountRow& row : rows) item_ids.insert(row.item_id);
    }
    auto items = OpenCompanyTable(database, "Item");
    for (int32_t item_id : item_ids) {
      items->Append();
      items->FieldByName("ItemID").SetAsInteger(item_id);
      items->FieldByName("ItemNo").SetAsString(std::to_string(item_id));
      items->FieldByName("ItemDescription").SetAsString("Item " + std::to_string(item_id));
      items->FieldByName("SalesGLAccountID").SetAsInteger(1);
      items->Post();
    }
    auto warehouses = OpenCompanyTable(database, "Warehse");
    auto counts = OpenCompanyTable(database, "ICount");
    int32_t count_id = 0;
    for (const auto& [warehouse, rows] : world_.warehouses) {
      warehouses->Append();
      warehouses->FieldByName("WarehouseID").SetAsInteger(warehouse);
      warehouses->FieldByName("WarehouseName").SetAsString("Warehouse " + std::to_string(warehouse));
      warehouses->Post();
      for (const TestCountRow& row : rows) {
        counts->Append();
        counts->FieldByName("ICountID").SetAsInteger(++count_id);
        counts->FieldByName("ItemID").SetAsInteger(row.item_id);
        counts->FieldByName("WarehouseID").SetAsInteger(warehouse);
        counts->FieldByName("SystemQtyOnHand").SetAsFloat(row.system);
        if (row.physical) counts->FieldByName("PhysicalQtyOnHand").SetAsFloat(*row.physical);
        counts->Post();
      }
    }
  }
  // A warehouse is applied when its count rows are gone and one "Physical Count" adjustment holds
  // its variances numbered from 1; untouched when all its rows stand and no adjustment names it.
  // The adjustment numbers drawn are those of the adjustments written, without gaps or repeats.
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    std::map<int32_t, int> rows_left;
    auto counts = OpenCompanyTable(database, "ICount");
    for (counts->First(); !counts->Eof(); counts->Next()) ++rows_left[IntegerIn(counts->FieldByName("WarehouseID"))];
    std::map<int32_t, std::vector<std::pair<int32_t, double>>> lines;
    auto adjustment_lines = OpenCompanyTable(database, "IAdjDet");
    for (adjustment_lines->First(); !adjustment_lines->Eof(); adjustment_lines->Next()) {
      const int32_t adjustment = IntegerIn(adjustment_lines->FieldByName("AdjustmentID"));
      EXPECT_EQ(IntegerIn(adjustment_lines->FieldByName("Seq")), static_cast<int32_t>(lines[adjustment].size()) + 1)
          << when;
      lines[adjustment].emplace_back(IntegerIn(adjustment_lines->FieldByName("ItemID")),
                                     FloatIn(adjustment_lines->FieldByName("Quantity")));
    }
    std::map<int32_t, int32_t> adjustment_of;  // warehouse -> adjustment
    std::vector<int32_t> adjustment_ids;
    auto adjustments = OpenCompanyTable(database, "IAdjust");
    for (adjustments->First(); !adjustments->Eof(); adjustments->Next()) {
      const int32_t warehouse = IntegerIn(adjustments->FieldByName("WarehouseID"));
      EXPECT_EQ(adjustments->FieldByName("AdjDescription").AsString(), kCountAdjustmentDescription) << when;
      EXPECT_FALSE(BooleanIn(adjustments->FieldByName("Posted"))) << when;
      EXPECT_TRUE(adjustment_of.emplace(warehouse, IntegerIn(adjustments->FieldByName("AdjustmentID"))).second)
          << when << ": warehouse " << warehouse << " adjusted twice";
      adjustment_ids.push_back(IntegerIn(adjustments->FieldByName("AdjustmentID")));
    }
    int applied = 0;
    for (const auto& [warehouse, rows] : world_.warehouses) {
      const int left = rows_left[warehouse];
      const auto adjustment = adjustment_of.find(warehouse);
      const std::vector<std::pair<int32_t, double>> expected = ExpectedLines(rows);
      if (left == 0) {
        ++applied;
        EXPECT_EQ(adjustment != adjustment_of.end(), !expected.empty()) << when << ": warehouse " << warehouse;
        if (adjustment != adjustment_of.end()) {
          EXPECT_EQ(lines[adjustment->second], expected) << when << ": warehouse " << warehouse;
        }
      } else {
        EXPECT_EQ(left, static_cast<int>(rows.size())) << when << ": warehouse " << warehouse << " partly applied";
        EXPECT_TRUE(adjustment == adjustment_of.end())
            << when << ": warehouse " << warehouse << " adjusted with its rows left";
      }
    }
    EXPECT_EQ(lines.size(), adjustment_of.size()) << when << ": lines without their adjustment";
    std::sort(adjustment_ids.begin(), adjustment_ids.end());
    for (size_t n = 0; n < adjustment_ids.size(); ++n) {
      EXPECT_EQ(adjustment_ids[n], kFirstAdjustmentID + static_cast<int32_t>(n)) << when;
    }
    auto control = OpenCompanyTable(database, "ItemCtl");
    EXPECT_EQ(IntegerIn(control->FieldByName("NextInvAdjustmentID")),
              kFirstAdjustmentID + static_cast<int32_t>(adjustment_ids.size()))
        << when;
    return applied;
  }
  // One warehouse whose counted item has a variance.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    world_ = {};
    world_.warehouses[1] = {{1000, 10.5, 12}};
    return {{"Item", {1000}, kItemGone}};
  }
  std::vector<std::string> Refusals(DocumentPoster& poster, const PostingOutcome& outcome) override {
    std::vector<std::string> refusals = PostingDocuments::Refusals(poster, outcome);
    for (const RefusedCountRow& row : static_cast<VariancePoster&>(poster).LastRefused()) {
      refusals.push_back(row.reason);
    }
    return refusals;
  }

 private:
  CountWorld world_;
};

const bool kVarianceDocuments =
    posting_testing::RegisterDocuments("variances", [] { return std::make_unique<VarianceDocuments>(); });

// A warehouse applies in one short transaction, so 120 of them give 30 kills room; every change
// of the two warehouses killed; two copies over 60.
const posting_testing::PostingKind kVariances = {.name = "variances",
                                                 .sizes = {.many = 120,
                                                           .many_seed = 7601,
                                                           .kills = 30,
                                                           .kill_seed = 7602,
                                                           .kill_points = 0,
                                                           .both = 60,
                                                           .both_seed = 7603}};

INSTANTIATE_TEST_SUITE_P(Variances, PostingKillTest, ::testing::Values(kVariances));
INSTANTIATE_TEST_SUITE_P(Variances, PostingRandomKillTest, ::testing::Values(kVariances));
INSTANTIATE_TEST_SUITE_P(Variances, PostingCopiesTest, ::testing::Values(kVariances));
INSTANTIATE_TEST_SUITE_P(Variances, PostingRowGoneTest, ::testing::Values(kVariances));

}  // namespace
}  // namespace kestal
