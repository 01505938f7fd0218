// Posting shipments through the shipment poster, against the same rows written straight through
// the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding 4 customers (one exempt
// from tax 1, one without back orders), 40 items (a fifth of them services, codes G, P, GP or
// none), taxes G and P, two item types, and one sales order of 5 lines per shipment with its
// unposted shipment of 5 lines over 2 warehouses, all written through the cursor before the clock
// starts. Each side then posts every shipment, in one engine transaction per shipment over
// `ARInvCtl`, `ARInv`, `ARInvDet`, `SOrdDet`, `SOrder`, `IBalance` and `Shipment` and the
// tables the poster's checks read, held for reading (HeldTables), each commit durable on both sides (its pages synced
// before the commit returns, as the posting frame's is):
//   poster:   PostUnposted with the shipment poster: `ARInvCtl` held, the components' table locks on
//             `Shipment` and `IBalance`, the unposted shipments chosen through the `Posted` index,
//             and per shipment the frame's transaction, the shipment and its lines read again, the
//             customer, each order line, item and item type checked, the taxes counted, the
//             invoice's key and number drawn past those in use, the invoice and its lines
//             appended, the order lines, the order and the stock rows changed, the shipment marked;
//   straight: the same reads and writes per shipment through LocalCursors, keyed look-ups and
//             ranges, then Commit.
// Both sides write the same rows: the checksums of every invoice's amount, every order line's
// shipped quantity, every order's status and every stock row must agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per shipment on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of shipments.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/receivables/invoice_taxes.h"
#include "app/salesorders/shipment_poster.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "poster_timing.h"
#include "table_cursor.h"

namespace {

constexpr int32_t kLines = 5;
constexpr int32_t kItems = 40;
constexpr int32_t kCustomers = 4;
constexpr int32_t kWarehouses = 2;

const char* CodesOf(int32_t item) {
  static const char* codes[] = {"G", "P", "GP", ""};
  return codes[item % 4];
}
bool IsService(int32_t item) { return item % 5 == 0; }

// One order and its shipment: the customer, the warehouse, and per line the item, the quantity
// ordered and shipped and the price, in 1/10,000.
struct Document {
  int32_t customer;
  int32_t warehouse;
  struct Line {
    int32_t item;
    double ordered;
    double shipped;
    int64_t price;
  };
  std::vector<Line> lines;
};

std::vector<Document> MakeDocuments(int32_t count) {
  std::mt19937 random(2082);
  std::vector<Document> documents(static_cast<size_t>(count));
  for (Document& document : documents) {
    document.customer = 1 + static_cast<int32_t>(random() % kCustomers);
    document.warehouse = 1 + static_cast<int32_t>(random() % kWarehouses);
    for (int32_t n = 0; n < kLines; ++n) {
      const double ordered = 1 + static_cast<double>(random() % 40);
      const double shipped = random() % 4 == 0 ? ordered - 1 : ordered;
      document.lines.push_back({1 + static_cast<int32_t>(random() % kItems), ordered, shipped,
                                100 * (1 + static_cast<int64_t>(random() % 50'000))});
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
    TableCursor taxes(Local(), "Tax");
    for (int32_t id = 1; id <= 2; ++id) {
      taxes.Clear();
      taxes.Set<int32_t>("TaxID", id);
      taxes.SetText("TaxName", id == 1 ? "GST" : "PST");
      taxes.SetText("TaxCode", id == 1 ? "G" : "P");
      taxes.SetText("TaxDescription", id == 1 ? "GST" : "PST");
      taxes.Set<double>("Rate", id == 1 ? 5.0 : 7.0);
      taxes.Set<int32_t>("TaxGLAccountID", 1);
      taxes.cursor().AppendRecord(taxes.record());
    }
    TableCursor types(Local(), "ItemType");
    for (int32_t id = 1; id <= 2; ++id) {
      types.Clear();
      types.Set<int32_t>("ItemTypeID", id);
      types.SetText("TypeName", id == 1 ? "Stock" : "Service");
      types.Set<int16_t>("Inventory", id == 1 ? 1 : 0);
      types.cursor().AppendRecord(types.record());
    }
    TableCursor customers(Local(), "Customer");
    for (int32_t id = 1; id <= kCustomers; ++id) {
      customers.Clear();
      customers.Set<int32_t>("CustomerID", id);
      customers.SetText("CustomerNo", "C" + std::to_string(id));
      customers.SetText("CustomerName", "Customer " + std::to_string(id));
      customers.Set<int32_t>("Tax1ID", 1);
      customers.Set<int32_t>("Tax2ID", 2);
      if (id == 2) customers.SetText("Tax1ExemptionNo", "E2");
      customers.Set<int16_t>("AllowBackorders", id == 3 ? 0 : 1);
      customers.Set<double>("DiscPC", 2.0);
      customers.Set<int16_t>("NetDays", 30);
      customers.Set<int32_t>("CurrencyID", 1);
      customers.cursor().AppendRecord(customers.record());
    }
    TableCursor items(Local(), "Item");
    for (int32_t id = 1; id <= kItems; ++id) {
      items.Clear();
      items.Set<int32_t>("ItemID", id);
      items.SetText("ItemNo", std::to_string(100 + id));
      items.SetText("ItemDescription", "Item " + std::to_string(id));
      items.Set<int32_t>("SalesGLAccountID", 1);
      items.SetText("TaxCodes", CodesOf(id));
      items.Set<int32_t>("ItemTypeID", IsService(id) ? 2 : 1);
      items.Set<int16_t>("Backorderable", id % 3 == 0 ? 0 : 1);
      items.cursor().AppendRecord(items.record());
    }
    TableCursor orders(Local(), "SOrder"), order_lines(Local(), "SOrdDet");
    TableCursor shipments(Local(), "Shipment"), shipment_lines(Local(), "ShipDet");
    const auto count = static_cast<int32_t>(documents.size());
    for (int32_t id = 1; id <= count; ++id) {
      const Document& document = documents[static_cast<size_t>(id - 1)];
      orders.Clear();
      orders.Set<int32_t>("OrderID", id);
      orders.SetText("OrderNo", std::to_string(10000 + id));
      orders.Set<int32_t>("CustomerID", document.customer);
      orders.Set<int16_t>("OrderStatus", 2);
      orders.Set<int16_t>("NumberOfShipments", 1);
      orders.SetText("PurchaseOrderNo", "PO" + std::to_string(id));
      orders.cursor().AppendRecord(orders.record());
      shipments.Clear();
      shipments.Set<int32_t>("ShipmentID", id);
      shipments.Set<int32_t>("OrderID", id);
      shipments.SetText("OrderNo", std::to_string(10000 + id));
      shipments.Set<int32_t>("CustomerID", document.customer);
      shipments.Set<int32_t>("ShippedDate", cairn::kDateDelta + 46'000 + id % 365);
      shipments.Set<int32_t>("WarehouseID", document.warehouse);
      shipments.SetText("Description", "Shipment " + std::to_string(id));
      shipments.Set<int16_t>("GLYear", 2026);
      shipments.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
      shipments.Set<int16_t>("Posted", 0);
      shipments.cursor().AppendRecord(shipments.record());
      int32_t seq = 0;
      for (const Document::Line& line : document.lines) {
        ++seq;
        order_lines.Clear();
        order_lines.Set<int32_t>("OrderID", id);
        order_lines.Set<int32_t>("Seq", seq);
        order_lines.Set<double>("QtyOrdered", line.ordered);
        order_lines.Set<double>("QtyShipped", 0.0);
        order_lines.Set<int16_t>("Completed", 0);
        order_lines.Set<int32_t>("ItemID", line.item);
        order_lines.Set<double>("UnitPrice", Money(line.price));
        order_lines.SetText("TaxCodes", CodesOf(line.item));
        order_lines.cursor().AppendRecord(order_lines.record());
        shipment_lines.Clear();
        shipment_lines.Set<int32_t>("ShipmentID", id);
        shipment_lines.Set<int32_t>("Seq", seq);
        shipment_lines.Set<int32_t>("OrderID", id);
        shipment_lines.Set<double>("QtyShipped", line.shipped);
        shipment_lines.Set<double>("UnitPrice", Money(line.price));
        shipment_lines.cursor().AppendRecord(shipment_lines.record());
      }
    }
    TableCursor control(Local(), "ARInvCtl");
    control.Clear();
    control.Set<int32_t>("NextInvoiceID", 1);
    control.Set<int32_t>("NextInvoiceNo", 10001);
    control.cursor().AppendRecord(control.record());
    Local().Commit();
  }

  // Every invoice's amount, every order line's shipped quantity, every order's status and every
  // stock row's quantity shipped and not invoiced.
  int64_t Checksum() {
    int64_t sum = 0;
    TableCursor invoices(Local(), "ARInv");
    invoices.cursor().First();
    while (invoices.cursor().GetNextRecord(invoices.record()) == 0) {
      sum += Units(invoices.Get<double>("InvoiceAmount")) * (1 + invoices.Get<int32_t>("ARInvoiceID") % 97);
    }
    TableCursor lines(Local(), "SOrdDet");
    lines.cursor().First();
    while (lines.cursor().GetNextRecord(lines.record()) == 0) {
      sum += std::llround(lines.Get<double>("QtyShipped") * 100) * lines.Get<int32_t>("Seq");
    }
    TableCursor orders(Local(), "SOrder");
    orders.cursor().First();
    while (orders.cursor().GetNextRecord(orders.record()) == 0) sum += orders.Get<int16_t>("OrderStatus");
    TableCursor balances(Local(), "IBalance");
    balances.cursor().First();
    while (balances.cursor().GetNextRecord(balances.record()) == 0) {
      sum += std::llround(balances.Get<double>("QtyShippedNotYetUpd") * 100) *
             (balances.Get<int32_t>("ItemID") * 3 + balances.Get<int32_t>("WarehouseID"));
    }
    return sum;
  }
};

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::ShipmentPoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  TableCursor shipments(database, "Shipment"), shipment_lines(database, "ShipDet"), customers(database, "Customer"),
      orders(database, "SOrder"), order_lines(database, "SOrdDet"), items(database, "Item"),
      types(database, "ItemType"), taxes(database, "Tax"), invoices(database, "ARInv"),
      invoice_lines(database, "ARInvDet"), balances(database, "IBalance"),
      numbers(database, "ARInv", false, "InvoiceNo");
  struct Read {
    int32_t seq{};
    double quantity{};
    int64_t price{};
    int32_t item = 0;
    std::string codes{};
    bool stock = false, backorderable = false, completed = false;
    double ordered = 0, shipped = 0;
  };
  std::vector<Read> lines;
  std::vector<uint8_t> bound(shipment_lines.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    shipments.Clear();
    shipments.Set<int32_t>("ShipmentID", id);
    if (!shipments.Find() || shipments.Get<int16_t>("Posted") != 0) {
      database.Rollback();
      continue;
    }
    const int32_t order_id = shipments.Get<int32_t>("OrderID");
    const int32_t customer = shipments.Get<int32_t>("CustomerID");
    const int32_t warehouse = shipments.Get<int32_t>("WarehouseID");
    lines.clear();
    shipment_lines.Clear();
    shipment_lines.Set<int32_t>("ShipmentID", id);
    bound = shipment_lines.record();
    shipment_lines.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    shipment_lines.cursor().First();
    while (shipment_lines.cursor().GetNextRecord(shipment_lines.record()) == 0) {
      lines.push_back({shipment_lines.Get<int32_t>("Seq"), shipment_lines.Get<double>("QtyShipped"),
                       Units(shipment_lines.Get<double>("UnitPrice"))});
    }
    shipment_lines.cursor().ResetRange();
    customers.Clear();
    customers.Set<int32_t>("CustomerID", customer);
    if (!customers.Find()) throw std::runtime_error("customer gone");
    for (Read& line : lines) {
      order_lines.Clear();
      order_lines.Set<int32_t>("OrderID", order_id);
      order_lines.Set<int32_t>("Seq", line.seq);
      if (!order_lines.Find()) throw std::runtime_error("order line gone");
      line.item = order_lines.Get<int32_t>("ItemID");
      line.completed = order_lines.Get<int16_t>("Completed") != 0;
      line.ordered = order_lines.Get<double>("QtyOrdered");
      line.shipped = order_lines.Get<double>("QtyShipped");
      items.Clear();
      items.Set<int32_t>("ItemID", line.item);
      if (!items.Find()) throw std::runtime_error("item gone");
      line.codes = items.GetText("TaxCodes");
      line.backorderable = items.Get<int16_t>("Backorderable") != 0;
      types.Clear();
      types.Set<int32_t>("ItemTypeID", items.Get<int32_t>("ItemTypeID"));
      line.stock = types.Find() && types.Get<int16_t>("Inventory") != 0;
    }
    kestal::ChargedTax charged[2];
    int32_t tax_ids[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
      const std::string tax = "Tax" + std::to_string(n + 1);
      if (!customers.GetText((tax + "ExemptionNo").c_str()).empty()) continue;
      tax_ids[n] = customers.Get<int32_t>((tax + "ID").c_str());
      taxes.Clear();
      taxes.Set<int32_t>("TaxID", tax_ids[n]);
      if (taxes.Find()) charged[n] = {taxes.GetText("TaxCode"), taxes.Get<double>("Rate")};
    }
    std::vector<kestal::TaxedLine> sale;
    for (const Read& line : lines) {
      if (std::fabs(line.quantity) > 0.000001) sale.push_back({line.quantity, line.price, line.codes});
    }
    const kestal::SaleTotals totals = kestal::CountSale(sale, charged[0], charged[1]);

    int32_t invoice_id = 0, invoice_no = 0;
    {
      TableCursor control(database, "ARInvCtl", true);
      control.cursor().First();
      control.cursor().GetNextRecord(control.record());
      for (invoice_id = control.Get<int32_t>("NextInvoiceID");; ++invoice_id) {
        invoices.Clear();
        invoices.Set<int32_t>("ARInvoiceID", invoice_id);
        invoice_lines.Clear();
        invoice_lines.Set<int32_t>("ARInvoiceID", invoice_id);
        if (!invoices.Find() && !invoice_lines.Find(1)) break;
      }
      for (invoice_no = control.Get<int32_t>("NextInvoiceNo");; ++invoice_no) {
        if (invoice_no < 1001 || invoice_no > 10'000'000) invoice_no = 10001;
        numbers.Clear();
        numbers.SetText("InvoiceNo", std::to_string(invoice_no));
        if (!numbers.Find(1)) break;
      }
      control.Set<int32_t>("NextInvoiceID", invoice_id + 1);
      control.Set<int32_t>("NextInvoiceNo", invoice_no + 1);
      control.cursor().ModifyRecord(control.record());
    }
    orders.Clear();
    orders.Set<int32_t>("OrderID", order_id);
    const bool order_found = orders.Find();
    invoices.Clear();
    invoices.Set<int32_t>("ARInvoiceID", invoice_id);
    invoices.SetText("InvoiceNo", std::to_string(invoice_no));
    invoices.Set<int32_t>("CustomerID", customer);
    invoices.Set<int32_t>("WarehouseID", warehouse);
    invoices.SetText("Description", shipments.GetText("Description"));
    invoices.Set<int16_t>("GLPeriod", shipments.Get<int16_t>("GLPeriod"));
    invoices.Set<int16_t>("GLYear", shipments.Get<int16_t>("GLYear"));
    invoices.Set<int32_t>("InvoiceDate", shipments.Get<int32_t>("ShippedDate"));
    if (order_found) invoices.SetText("PurchaseOrderNo", orders.GetText("PurchaseOrderNo"));
    invoices.Set<double>("DiscPC", customers.Get<double>("DiscPC"));
    invoices.Set<int16_t>("DiscDays", customers.Get<int16_t>("DiscDays"));
    invoices.Set<int16_t>("NetDays", customers.Get<int16_t>("NetDays"));
    invoices.Set<int16_t>("COD", customers.Get<int16_t>("COD"));
    invoices.Set<int32_t>("CurrencyID", customers.Get<int32_t>("CurrencyID"));
    for (int n = 0; n < 2; ++n) {
      if (tax_ids[n] == 0) continue;
      const std::string tax = "Tax" + std::to_string(n + 1);
      invoices.Set<int32_t>((tax + "ID").c_str(), tax_ids[n]);
      invoices.SetText((tax + "Code").c_str(), charged[n].code);
      invoices.Set<double>((tax + "Rate").c_str(), charged[n].rate);
    }
    for (size_t n = 0; n < totals.buckets.size(); ++n) {
      if (totals.buckets[n].code.empty()) continue;
      invoices.SetText(("TaxableAmtCode" + std::to_string(n + 1)).c_str(), totals.buckets[n].code);
      invoices.Set<double>(("TaxableAmount" + std::to_string(n + 1)).c_str(), Money(totals.buckets[n].amount));
    }
    invoices.Set<double>("InvoiceAmount", Money(totals.amount));
    invoices.Set<double>("Owing", Money(totals.amount));
    invoices.Set<int16_t>("Printed", 0);
    invoices.Set<int16_t>("Posted", 0);
    invoices.Set<int16_t>("SOInvoice", 1);
    invoices.cursor().AppendRecord(invoices.record());
    for (const Read& line : lines) {
      if (std::fabs(line.quantity) <= 0.000001) continue;
      invoice_lines.Clear();
      invoice_lines.Set<int32_t>("ARInvoiceID", invoice_id);
      invoice_lines.Set<int32_t>("Seq", line.seq);
      invoice_lines.Set<double>("Quantity", line.quantity);
      invoice_lines.Set<int32_t>("ItemID", line.item);
      invoice_lines.Set<double>("UnitPrice", Money(line.price));
      invoice_lines.SetText("TaxCodes", line.codes);
      invoice_lines.cursor().AppendRecord(invoice_lines.record());
    }

    const bool allows = customers.Get<int16_t>("AllowBackorders") != 0;
    const bool on_order = order_found && orders.Get<int16_t>("OrderStatus") == 2;
    bool complete = true;
    for (const Read& line : lines) {
      double shipped = line.shipped;
      if (std::fabs(line.quantity) > 0.000001) {
        order_lines.Clear();
        order_lines.Set<int32_t>("OrderID", order_id);
        order_lines.Set<int32_t>("Seq", line.seq);
        order_lines.Find();
        shipped += line.quantity;
        order_lines.Set<double>("QtyShipped", shipped);
        order_lines.cursor().ModifyRecord(order_lines.record());
      }
      if (on_order && allows && !line.completed && line.ordered - shipped > 0.000001 && line.backorderable) {
        complete = false;
      }
    }
    if (on_order && complete) {
      orders.Set<int16_t>("OrderStatus", 3);
      orders.cursor().ModifyRecord(orders.record());
    }
    for (const Read& line : lines) {
      if (!line.stock) continue;
      balances.Clear();
      balances.Set<int32_t>("ItemID", line.item);
      balances.Set<int32_t>("WarehouseID", warehouse);
      if (balances.Find()) {
        balances.Set<double>("QtyShippedNotYetUpd", balances.Get<double>("QtyShippedNotYetUpd") + line.quantity);
        balances.cursor().ModifyRecord(balances.record());
      } else {
        balances.Clear();
        balances.Set<int32_t>("ItemID", line.item);
        balances.Set<int32_t>("WarehouseID", warehouse);
        balances.Set<double>("QtyShippedNotYetUpd", line.quantity);
        balances.cursor().AppendRecord(balances.record());
      }
    }
    shipments.SetText("InvoiceNo", std::to_string(invoice_no));
    shipments.Set<int16_t>("Posted", 1);
    shipments.cursor().ModifyRecord(shipments.record());
    database.Commit({.force_flush = true});
    ++posted;
  }
  return posted;
}

void BM_PostShipments(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<Document> documents = MakeDocuments(count);
  poster_timing::CompareSides(
      state, count, "shipment", "invoices, order lines or stock",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, documents);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::ShipmentPoster>(company.database, [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
BENCHMARK(BM_PostShipments)
    ->Arg(10'000)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
