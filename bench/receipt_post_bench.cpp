// Posting inventory receipts through the receipt poster, against the same rows written straight
// through the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding 40 items, 8 vendors (half
// of them buying in a currency of their own), 5 vendor items per vendor (some in packs of 12),
// and one purchase order of 5 lines per receipt with its unposted receipt of 5 lines, spread over
// 2 warehouses, all written through the cursor before the clock starts. Each side then posts every
// receipt, in one engine transaction per receipt over `IReceipt`, `IHist`, `IBalance`, `Item`,
// `POrdDet` and `POrder` and the tables the poster's checks read, held for reading (HeldTables), each commit durable on
// both sides (its pages synced before the commit returns, as the posting frame's commit is):
//   poster:   PostUnposted with the receipt poster: the components' table locks on `IReceipt`, `IBalance` and
//             `Item`, the unposted receipts chosen through the `Posted` index, and per receipt the
//             frame's transaction, the receipt and its lines read again, the vendor, its currency,
//             each line's order line, vendor item and item checked, the posted flag set, and per
//             line the order line changed, a history row appended, the item's stock summed over
//             its warehouses, its average cost changed, and its stock row changed or inserted; the
//             order completed;
//   straight: the same reads and writes per receipt through LocalCursors, keyed look-ups and
//             ranges, then Commit.
// Both sides write the same rows: the checksums of every item's average cost and every stock row
// must agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per receipt on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of receipts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory/inventory_costs.h"
#include "app/inventory/receipt_poster.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "poster_timing.h"
#include "purchase_rows.h"
#include "table_cursor.h"

namespace {

constexpr int32_t kLines = 5;
constexpr int32_t kItems = 40;
constexpr int32_t kVendors = 8;
constexpr int32_t kVendorItems = 5;  // per vendor
constexpr int32_t kWarehouses = 2;

// One order and its receipt: the vendor, the warehouse, and per line the vendor item, the
// quantity ordered and received and the cost per purchase unit, in 1/10,000.
struct Document {
  int32_t vendor;
  int32_t warehouse;
  std::vector<bench_support::OrderLine> lines;
};

std::vector<Document> MakeDocuments(int32_t count) {
  std::mt19937 random(2026);
  std::vector<Document> documents(static_cast<size_t>(count));
  for (Document& document : documents) {
    document.vendor = 1 + static_cast<int32_t>(random() % kVendors);
    document.warehouse = 1 + static_cast<int32_t>(random() % kWarehouses);
    for (int32_t n = 0; n < kLines; ++n) {
      const double ordered = 1 + static_cast<double>(random() % 40);
      const double received = random() % 4 == 0 ? ordered - 1 : ordered;
      const int32_t vitem = (document.vendor - 1) * kVendorItems + 1 + static_cast<int32_t>(random() % kVendorItems);
      document.lines.push_back({vitem, ordered, received, 100 + static_cast<int64_t>(random() % 500'000)});
    }
  }
  return documents;
}

using bench_support::TableCursor;

double Money(int64_t units) { return static_cast<double>(units) / 10'000; }
int64_t Units(double money) { return std::llround(money * 10'000); }

struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<Document>& documents)
      : CompanyFiles(session, name) {
    Local().StartTransaction();
    TableCursor currencies(Local(), "Currency");
    for (int32_t id = 1; id <= kVendors / 2; ++id) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", id);
      currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
      currencies.Set<double>("ExchangeRate", 0.75 + 0.25 * id);
      for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
        currencies.Set<int32_t>(account, 1);
      }
      currencies.cursor().AppendRecord(currencies.record());
    }
    TableCursor vendors(Local(), "Vendor");
    for (int32_t id = 1; id <= kVendors; ++id) {
      vendors.Clear();
      vendors.Set<int32_t>("VendorID", id);
      vendors.SetText("VendorName", "Vendor " + std::to_string(id));
      vendors.Set<int32_t>("CurrencyID", id % 2 == 0 ? id / 2 : 0);
      vendors.cursor().AppendRecord(vendors.record());
    }
    bench_support::AppendItems(Local(), kItems, 1);
    bench_support::AppendVendorItems(Local(), kVendors, kVendorItems, kItems);
    bench_support::OrdersWithReceipts orders(Local());
    const auto count = static_cast<int32_t>(documents.size());
    for (int32_t id = 1; id <= count; ++id) {
      const Document& document = documents[static_cast<size_t>(id - 1)];
      orders.Append(id, document.vendor, document.warehouse, document.lines);
    }
    Local().Commit();
  }

  // Every item's average cost and every stock row's quantity (in hundredths), and the orders
  // completed.
  int64_t Checksum() {
    int64_t sum = 0;
    TableCursor items(Local(), "Item");
    items.cursor().First();
    while (items.cursor().GetNextRecord(items.record()) == 0) {
      sum += Units(items.Get<double>("WgtAvgCost")) * items.Get<int32_t>("ItemID");
    }
    TableCursor balances(Local(), "IBalance");
    balances.cursor().First();
    while (balances.cursor().GetNextRecord(balances.record()) == 0) {
      sum += std::llround(balances.Get<double>("QtyOnHand") * 100) *
             (balances.Get<int32_t>("ItemID") * 3 + balances.Get<int32_t>("WarehouseID"));
    }
    TableCursor orders(Local(), "POrder");
    orders.cursor().First();
    while (orders.cursor().GetNextRecord(orders.record()) == 0) sum += orders.Get<int16_t>("OrderStatus");
    return sum;
  }
};

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::ReceiptPoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  TableCursor receipts(database, "IReceipt"), receipt_lines(database, "IRecDet"), vendors(database, "Vendor"),
      currencies(database, "Currency"), order_lines(database, "POrdDet"), vendor_items(database, "VendItem"),
      items(database, "Item"), orders(database, "POrder"), history(database, "IHist"), balances(database, "IBalance");
  struct Read {
    int32_t seq, order;
    double received;
    int64_t cost;
    int32_t item = 0;
    kestal::ReceivedStock stock;
  };
  std::vector<Read> lines;
  std::vector<uint8_t> bound(receipt_lines.record().size());
  std::vector<uint8_t> item_bound(balances.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    receipts.Clear();
    receipts.Set<int32_t>("ReceiptID", id);
    if (!receipts.Find() || receipts.Get<int16_t>("Posted") != 0) {
      database.Rollback();
      continue;
    }
    const std::string receipt_no = receipts.GetText("ReceiptNo");
    const std::string order_no = receipts.GetText("PurchaseOrderNo");
    const int16_t year = receipts.Get<int16_t>("GLYear");
    const int16_t period = receipts.Get<int16_t>("GLPeriod");
    const int32_t date = receipts.Get<int32_t>("ReceiptDate");
    const int32_t order_id = receipts.Get<int32_t>("OrderID");
    const int32_t warehouse = receipts.Get<int32_t>("WarehouseID");
    vendors.Clear();
    vendors.Set<int32_t>("VendorID", receipts.Get<int32_t>("VendorID"));
    if (!vendors.Find()) throw std::runtime_error("vendor gone");
    double rate = 0;
    if (const int32_t currency = vendors.Get<int32_t>("CurrencyID"); currency != 0) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", currency);
      if (currencies.Find()) rate = currencies.Get<double>("ExchangeRate");
    }

    lines.clear();
    receipt_lines.Clear();
    receipt_lines.Set<int32_t>("ReceiptID", id);
    bound = receipt_lines.record();
    receipt_lines.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    receipt_lines.cursor().First();
    while (receipt_lines.cursor().GetNextRecord(receipt_lines.record()) == 0) {
      lines.push_back({receipt_lines.Get<int32_t>("Seq"),
                       receipt_lines.Get<int32_t>("OrderID"),
                       receipt_lines.Get<double>("QtyReceived"),
                       Units(receipt_lines.Get<double>("UnitCost")),
                       0,
                       {}});
    }
    receipt_lines.cursor().ResetRange();
    for (Read& line : lines) {
      order_lines.Clear();
      order_lines.Set<int32_t>("OrderID", line.order);
      order_lines.Set<int32_t>("Seq", line.seq);
      if (!order_lines.Find()) throw std::runtime_error("order line gone");
      vendor_items.Clear();
      vendor_items.Set<int32_t>("VItemID", order_lines.Get<int32_t>("VItemID"));
      if (!vendor_items.Find()) throw std::runtime_error("vendor item gone");
      line.item = vendor_items.Get<int32_t>("ItemID");
      items.Clear();
      items.Set<int32_t>("ItemID", line.item);
      if (!items.Find()) throw std::runtime_error("item gone");
      line.stock = kestal::StockReceived(line.received, line.cost, rate, vendor_items.Get<double>("QtyPerVItem"));
    }
    orders.Clear();
    orders.Set<int32_t>("OrderID", order_id);
    const int16_t status = orders.Find() ? orders.Get<int16_t>("OrderStatus") : 0;

    receipts.Set<int16_t>("Posted", 1);
    receipts.cursor().ModifyRecord(receipts.record());
    bool all_received = true;
    const std::string description = kestal::ReceiptHistoryText(receipt_no, order_no);
    for (const Read& line : lines) {
      order_lines.Clear();
      order_lines.Set<int32_t>("OrderID", line.order);
      order_lines.Set<int32_t>("Seq", line.seq);
      order_lines.Find();
      double received = order_lines.Get<double>("QtyReceived");
      if (std::fabs(line.received) > 0.000001) {
        received += line.received;
        order_lines.Set<double>("QtyReceived", received);
        order_lines.cursor().ModifyRecord(order_lines.record());
      }
      if (status == 2 && order_lines.Get<int16_t>("Completed") == 0 &&
          order_lines.Get<double>("QtyOrdered") - received > 0.000001) {
        all_received = false;
      }

      history.Clear();
      history.Set<int32_t>("ItemID", line.item);
      history.Set<int32_t>("WarehouseID", warehouse);
      history.Set<int16_t>("GLYear", year);
      history.Set<int16_t>("GLPeriod", period);
      history.Set<int16_t>("TransType", 3);
      history.Set<int32_t>("TransDate", date);
      history.Set<double>("Quantity", line.stock.quantity);
      history.Set<double>("UnitCost", Money(line.stock.unit_cost));
      history.SetText("TransDescription", description);
      history.Set<int32_t>("ReceiptID", id);
      history.cursor().AppendRecord(history.record());

      double on_hand = 0;
      balances.Clear();
      balances.Set<int32_t>("ItemID", line.item);
      item_bound = balances.record();
      balances.cursor().SetRange({.record = item_bound, .field_count = 1}, {.record = item_bound, .field_count = 1});
      balances.cursor().First();
      while (balances.cursor().GetNextRecord(balances.record()) == 0) on_hand += balances.Get<double>("QtyOnHand");
      balances.cursor().ResetRange();

      items.Clear();
      items.Set<int32_t>("ItemID", line.item);
      items.Find();
      const int64_t current = Units(items.Get<double>("WgtAvgCost"));
      const std::optional<int64_t> next = kestal::WeightedAverageAfterReceipt(current, on_hand, line.stock);
      if (next && *next != current) {
        items.Set<double>("WgtAvgCost", Money(*next));
        items.cursor().ModifyRecord(items.record());
      }

      balances.Clear();
      balances.Set<int32_t>("ItemID", line.item);
      balances.Set<int32_t>("WarehouseID", warehouse);
      if (balances.Find()) {
        balances.Set<double>("QtyOnHand", balances.Get<double>("QtyOnHand") + line.stock.quantity);
        balances.cursor().ModifyRecord(balances.record());
      } else {
        balances.Clear();
        balances.Set<int32_t>("ItemID", line.item);
        balances.Set<int32_t>("WarehouseID", warehouse);
        balances.Set<double>("QtyOnHand", line.stock.quantity);
        balances.cursor().AppendRecord(balances.record());
      }
    }
    if (status == 2 && all_received) {
      orders.Set<int16_t>("OrderStatus", 3);
      orders.cursor().ModifyRecord(orders.record());
    }
    database.Commit({.force_flush = true});
    ++posted;
  }
  return posted;
}

void BM_PostReceipts(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<Document> documents = MakeDocuments(count);
  poster_timing::CompareSides(
      state, count, "receipt", "costs or stock",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, documents);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::ReceiptPoster>(company.database, [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
BENCHMARK(BM_PostReceipts)
    ->Arg(10'000)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
