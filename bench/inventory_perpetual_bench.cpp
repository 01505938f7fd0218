// The perpetual inventory summary by item for the earliest period of its history, 10,000 items over
// 200,000 history rows, against the same walk over SQLite's copy of the rows, in the same run.
//
// Rows: a company made by the company creator (all its indexes) with 10,000 items (`Item`), each
// with stock in warehouse 1 and every third one in warehouse 2 too (`IBalance`), and in `IHist`
// 200,000 movements spread at random over the items, both warehouses, the five types and the 24
// periods of 2025 and 2026. SQLite holds the same rows in the same tables with the same keys and
// indexes (company_sqlite_schema.h), its cache large enough for the whole file.
// Work, on each side, once per iteration, for period 1 of 2025 (every movement is of that period
// or later, so every item's opening is worked back through all of its history):
//   ours:   TrptInventory's "Perpetual Summary by Item", as "Inventory Reports" previews it: the
//           stock rows by the report's query through the query component, the history read
//           through the table component, each item's opening, receipts, adjustments, sales and
//           closing, the rows computed and laid out, the pages prepared;
//   SQLite: the same stock rows by the same SELECT, the history by a SELECT of its rows, the same
//           sums (SummarizePeriod) into the records of the same definition, whose rows are computed
//           and laid out by the same functions, the pages prepared.
// Both answer the page count and a digest of every text on every page but the printing time; a
// difference fails the run. The side that runs first changes with every iteration.
// Reported: seconds per report on each side and report_ratio = our time / SQLite's (the target:
// at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/inventory/perpetual_stock.h"
#include "app/inventory/reports/inv_reports_window.h"
#include "app/inventory/reports/inventory_reports.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/reports/defined_report.h"
#include "bench_size.h"
#include "engine/core/database/local_database.h"
#include "offscreen_main.h"
#include "report_bench_support.h"
#include "table_cursor.h"

namespace {

using bench_support::Printed;

const int32_t kItems = bench_support::Sized<int32_t>(10'000, 200);
const int32_t kHistoryRows = bench_support::Sized<int32_t>(200'000, 2'000);
constexpr int32_t kFirstYear = 2025;
constexpr int32_t kPeriods = 24;
constexpr int32_t kFirstDay = 45'658;  // 2025-01-01 in day numbers from 1899-12-30
const kestal::InventoryReportOptions kOptions{.year = kFirstYear, .period = 1};

struct Balance {
  int32_t item, warehouse;
  double on_hand;
};
struct HistoryRow {
  int32_t item, warehouse;
  int16_t year, period, type;
  int32_t day;
  double quantity;
};
struct Rows {
  std::vector<Balance> balances;
  std::vector<HistoryRow> history;
};

std::string ItemNo(int32_t item) { return "I" + std::to_string(100'000 + item * 7 % kItems); }
std::string ItemDescription(int32_t item) { return "Stock item number " + std::to_string(item); }

Rows MakeRows() {
  std::mt19937 random(20'261'215u);
  Rows rows;
  for (int32_t item = 1; item <= kItems; ++item) {
    rows.balances.push_back({item, 1, static_cast<double>(random() % 500)});
    if (item % 3 == 0) rows.balances.push_back({item, 2, static_cast<double>(random() % 500) / 2});
  }
  for (int32_t n = 0; n < kHistoryRows; ++n) {
    const int32_t at = static_cast<int32_t>(random() % kPeriods);
    rows.history.push_back({1 + static_cast<int32_t>(random() % kItems), 1 + static_cast<int32_t>(random() % 2),
                            static_cast<int16_t>(kFirstYear + at / 12), static_cast<int16_t>(1 + at % 12),
                            static_cast<int16_t>(1 + random() % 5),
                            kFirstDay + at * 30 + static_cast<int32_t>(random() % 28),
                            static_cast<double>(1 + random() % 100) / 2});
  }
  return rows;
}

// ---- Ours: the report over a company made by the company creator, written through the cursor.

class OurCompany : public bench_support::ReportCompany {
 public:
  explicit OurCompany(const Rows& rows) : ReportCompany("inventory_perpetual_bench", "StockCompany") {
    Write(rows);
    OpenContext();
    report_ =
        std::make_unique<kestal::TrptInventory>(Context(), kestal::InventoryReport::kPerpetualSummaryByItem, kOptions);
  }
  ~OurCompany() { report_.reset(); }

  Printed Run() { return bench_support::PrintedOn(*report_->Prepare()); }

 private:
  void Write(const Rows& rows) {
    cairn::LocalDatabase& local = Local();
    local.StartTransaction();
    bench_support::TableCursor items(local, "Item");
    for (int32_t item = 1; item <= kItems; ++item) {
      items.Clear();
      items.Set("ItemID", item);
      items.SetText("ItemNo", ItemNo(item));
      items.SetText("ItemDescription", ItemDescription(item));
      items.Set("SalesGLAccountID", int32_t{1});
      items.cursor().AppendRecord(items.record());
    }
    bench_support::TableCursor balances(local, "IBalance");
    for (const Balance& row : rows.balances) {
      balances.Clear();
      balances.Set("ItemID", row.item);
      balances.Set("WarehouseID", row.warehouse);
      balances.Set("QtyOnHand", row.on_hand);
      balances.cursor().AppendRecord(balances.record());
    }
    local.Commit();
    local.StartTransaction();
    bench_support::TableCursor history(local, "IHist");
    int32_t n = 0;
    for (const HistoryRow& row : rows.history) {
      history.Clear();
      ++n;
      history.Set("ItemID", row.item);
      history.Set("WarehouseID", row.warehouse);
      history.Set("GLYear", row.year);
      history.Set("GLPeriod", row.period);
      history.Set("TransType", row.type);
      history.Set("TransDate", cairn::kDateDelta + row.day);
      history.Set("Quantity", row.quantity);
      history.SetText("TransDescription", "Movement " + std::to_string(n));
      history.cursor().AppendRecord(history.record());
      if (n % 20'000 == 0) {
        local.Commit();
        local.StartTransaction();
      }
    }
    local.Commit();
  }

  std::unique_ptr<kestal::TrptInventory> report_;
};

// ---- SQLite: the same rows in a file of its own, read into the report's records.

class SqliteCompany : public bench_support::SqliteReference {
 public:
  // `context` makes the same definition; its sources are not read here.
  SqliteCompany(const std::string& folder, const Rows& rows, kestal::ApplicationContext& context)
      : SqliteReference(folder + "/company.sqlite"),
        definition_(
            kestal::InventoryReportDefinition(context, kestal::InventoryReport::kPerpetualSummaryByItem, kOptions)) {
    Write(rows);
    stock_query_ = Prepare(
        "SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription FROM IBalance B LEFT OUTER "
        "JOIN Item I ON B.ItemID = I.ItemID GROUP BY B.ItemID, I.ItemNo, I.ItemDescription ORDER BY I.ItemNo");
    history_query_ = Prepare("SELECT ItemID, WarehouseID, GLYear, GLPeriod, TransType, Quantity FROM IHist");
    const std::vector<std::string> names = definition_.source.ValueNames();
    values_ = names.size();
    for (const char* name : {"ItemID", "ItemQtyOnHand", "ItemNo", "ItemDescription", "OpeningBalance", "Receipts",
                             "Adjustments", "Sales", "ClosingBalance"}) {
      at_.push_back(static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
    }
  }
  ~SqliteCompany() {
    for (sqlite3_stmt* statement : {stock_query_, history_query_}) sqlite3_finalize(statement);
  }

  Printed Run() {
    kestal::RowsLayout layout(definition_, kestal::RowsOf(definition_, ReadItems()), platform::ReportPaper::kLetter);
    return bench_support::PrintedOn(*layout.Report().Prepare());
  }

 private:
  enum { kItemId, kOnHand, kItemNo, kDescription, kOpening, kReceipts, kAdjustments, kSales, kClosing };

  std::vector<kestal::ReportRecord> ReadItems() {
    std::map<int32_t, std::vector<kestal::Movement>> movements;
    while (sqlite3_step(history_query_) == SQLITE_ROW) {
      movements[sqlite3_column_int(history_query_, 0)].push_back(
          {sqlite3_column_int(history_query_, 1), sqlite3_column_int(history_query_, 2),
           sqlite3_column_int(history_query_, 3), sqlite3_column_int(history_query_, 4),
           sqlite3_column_double(history_query_, 5)});
    }
    sqlite3_reset(history_query_);
    std::vector<kestal::ReportRecord> records;
    const std::vector<kestal::Movement> none;
    while (sqlite3_step(stock_query_) == SQLITE_ROW) {
      kestal::ReportRecord record;
      record.values.resize(values_);
      const int32_t id = sqlite3_column_int(stock_query_, 0);
      const double on_hand = sqlite3_column_double(stock_query_, 1);
      record.values[at_[kItemId]] = platform::Variant(id);
      record.values[at_[kOnHand]] = platform::Variant(on_hand);
      record.values[at_[kItemNo]] = ColumnText(stock_query_, 2);
      record.values[at_[kDescription]] = ColumnText(stock_query_, 3);
      const auto found = movements.find(id);
      const kestal::PeriodSummary sums = kestal::SummarizePeriod(
          on_hand, found == movements.end() ? none : found->second, {kOptions.year, kOptions.period});
      record.values[at_[kOpening]] = platform::Variant(sums.opening);
      record.values[at_[kReceipts]] = platform::Variant(sums.receipts);
      record.values[at_[kAdjustments]] = platform::Variant(sums.adjustments);
      record.values[at_[kSales]] = platform::Variant(sums.sales);
      record.values[at_[kClosing]] = platform::Variant(sums.closing);
      records.push_back(std::move(record));
    }
    sqlite3_reset(stock_query_);
    return records;
  }

  void Write(const Rows& rows) {
    Exec("BEGIN");
    sqlite3_stmt* item = Prepare("INSERT INTO Item (ItemID, ItemNo, ItemDescription) VALUES (?, ?, ?)");
    for (int32_t id = 1; id <= kItems; ++id) {
      sqlite3_bind_int(item, 1, id);
      sqlite3_bind_text(item, 2, ItemNo(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(item, 3, ItemDescription(id).c_str(), -1, SQLITE_TRANSIENT);
      Step(item);
    }
    sqlite3_finalize(item);
    sqlite3_stmt* balance = Prepare("INSERT INTO IBalance (ItemID, WarehouseID, QtyOnHand) VALUES (?, ?, ?)");
    for (const Balance& row : rows.balances) {
      sqlite3_bind_int(balance, 1, row.item);
      sqlite3_bind_int(balance, 2, row.warehouse);
      sqlite3_bind_double(balance, 3, row.on_hand);
      Step(balance);
    }
    sqlite3_finalize(balance);
    sqlite3_stmt* insert = Prepare(
        "INSERT INTO IHist (IHistID, ItemID, WarehouseID, GLYear, GLPeriod, TransType, TransDate, Quantity, "
        "TransDescription) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int32_t n = 0;
    for (const HistoryRow& row : rows.history) {
      sqlite3_bind_int(insert, 1, ++n);
      sqlite3_bind_int(insert, 2, row.item);
      sqlite3_bind_int(insert, 3, row.warehouse);
      sqlite3_bind_int(insert, 4, row.year);
      sqlite3_bind_int(insert, 5, row.period);
      sqlite3_bind_int(insert, 6, row.type);
      sqlite3_bind_int(insert, 7, row.day);
      sqlite3_bind_double(insert, 8, row.quantity);
      const std::string description = "Movement " + std::to_string(n);
      sqlite3_bind_text(insert, 9, description.c_str(), -1, SQLITE_TRANSIENT);
      Step(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  kestal::ReportDefinition definition_;
  sqlite3_stmt* stock_query_ = nullptr;
  sqlite3_stmt* history_query_ = nullptr;
  size_t values_ = 0;
  std::vector<size_t> at_;
};

void BM_PerpetualSummary(benchmark::State& state) {
  const Rows rows = MakeRows();
  OurCompany ours(rows);
  SqliteCompany reference(ours.NewFolder(), rows, ours.Context());
  bench_support::TimeReports(state, ours, reference);
}
BENCHMARK(BM_PerpetualSummary)->Iterations(bench_support::Sized<int64_t>(4, 1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunOffscreen(argc, argv, "inventory_perpetual_bench"); }
