// "Sales by Customer /Type /Item" for the year to period 12, 200,000 posted invoice lines of 5,000
// customers, against the same rows read from SQLite and laid out by the same report layer, in the
// same run.
//
// Rows: a company made by the company creator (all its indexes) with 20 item types, 2,000 items,
// 5,000 customers and 40,000 posted invoices of 2026 spread over its twelve periods, half at rate
// 1 and half at 1.25, each of five lines of a random item, quantity and price in tenths of a
// cent (so the amounts round). SQLite holds the same rows in the same tables with the same keys
// and indexes (company_sqlite_schema.h). Both sides keep the same bytes in memory, enough for the
// whole company (report_bench_support.h): SQLite's page cache, and ours per table, with the
// session's result memory limit, which holds the query's whole result, at the same bytes.
// Work, on each side, once per iteration:
//   ours:   TrptSales as "Sales Reports" previews it: the report's query through the query
//           component, each line's amount, domestic amount and period pair, the rows computed
//           (three group levels, the collapsing middle footer) and laid out, the pages prepared;
//   SQLite: the same query text (in SQLite's dialect) through its C API, the same values of each
//           line computed by the same functions into the records of the same definition, whose
//           rows are computed and laid out by the same functions, the pages prepared.
// Both answer the page count and a digest of every text on every page but the printing time; a
// difference fails the run. The side that runs first changes with every iteration.
// Reported: seconds per report on each side and report_ratio = our time / SQLite's (the target:
// at most 2), report_cpu_ratio the same on the processor clock.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/sales_analysis/sales_reports.h"
#include "app/receivables/sales_analysis/sales_reports_window.h"
#include "bench_size.h"
#include "engine/core/database/local_database.h"
#include "offscreen_main.h"
#include "report_bench_support.h"
#include "table_cursor.h"

namespace {

using bench_support::Printed;

constexpr int32_t kTypes = 20;
const int32_t kItems = bench_support::Sized<int32_t>(2'000, 100);
const int32_t kCustomers = bench_support::Sized<int32_t>(5'000, 200);
const int32_t kInvoices = bench_support::Sized<int32_t>(40'000, 400);
constexpr int32_t kLinesPerInvoice = 5;
constexpr kestal::SalesReport kReport = kestal::SalesReport::kByCustomerTypeItem;
const kestal::SalesReportOptions kOptions{.year = 2026, .period = 12};

struct Line {
  int32_t item;
  double quantity;
  int64_t price;  // 1/10,000
};
struct Invoice {
  int32_t customer;
  int16_t period;
  double rate;
  std::vector<Line> lines;
};

std::string TypeName(int32_t type) { return "Type " + std::to_string(100 + type); }
std::string ItemNo(int32_t item) { return "I" + std::to_string(10'000 + item * 7 % kItems); }
std::string ItemDescription(int32_t item) { return "Sale item " + std::to_string(item); }
std::string CustomerNo(int32_t customer) { return std::to_string(100'000 + customer); }
std::string CustomerName(int32_t customer) { return "Customer " + std::to_string(customer * 13 % kCustomers); }
std::string Phone(int32_t customer) { return "555-" + std::to_string(1000 + customer % 9000); }
int32_t TypeOf(int32_t item) { return 1 + item % kTypes; }

std::vector<Invoice> MakeInvoices() {
  std::mt19937 random(20'261'216u);
  std::vector<Invoice> invoices;
  for (int32_t n = 0; n < kInvoices; ++n) {
    Invoice invoice{1 + static_cast<int32_t>(random() % kCustomers),
                    static_cast<int16_t>(1 + random() % 12),
                    n % 2 == 0 ? 1.0 : 1.25,
                    {}};
    for (int32_t k = 0; k < kLinesPerInvoice; ++k) {
      invoice.lines.push_back({1 + static_cast<int32_t>(random() % kItems), static_cast<double>(1 + random() % 20),
                               static_cast<int64_t>(1 + random() % 500'000) * 10});
    }
    invoices.push_back(std::move(invoice));
  }
  return invoices;
}

// ---- Ours: the report over a company made by the company creator, written through the cursor.

class OurCompany : public bench_support::ReportCompany {
 public:
  explicit OurCompany(const std::vector<Invoice>& invoices) : ReportCompany("sales_by_bench", "SalesCompany") {
    Write(invoices);
    OpenContext();
    report_ = std::make_unique<kestal::TrptSales>(Context(), kReport, kOptions);
  }
  ~OurCompany() { report_.reset(); }

  Printed Run() { return bench_support::PrintedOn(*report_->Prepare()); }

 private:
  void Write(const std::vector<Invoice>& invoices) {
    cairn::LocalDatabase& local = Local();
    local.StartTransaction();
    bench_support::TableCursor types(local, "ItemType");
    for (int32_t type = 1; type <= kTypes; ++type) {
      types.Clear();
      types.Set("ItemTypeID", type);
      types.SetText("TypeName", TypeName(type));
      types.cursor().AppendRecord(types.record());
    }
    bench_support::TableCursor items(local, "Item");
    for (int32_t item = 1; item <= kItems; ++item) {
      items.Clear();
      items.Set("ItemID", item);
      items.SetText("ItemNo", ItemNo(item));
      items.SetText("ItemDescription", ItemDescription(item));
      items.Set("ItemTypeID", TypeOf(item));
      items.Set("SalesGLAccountID", int32_t{1});
      items.cursor().AppendRecord(items.record());
    }
    bench_support::TableCursor customers(local, "Customer");
    for (int32_t customer = 1; customer <= kCustomers; ++customer) {
      customers.Clear();
      customers.Set("CustomerID", customer);
      customers.SetText("CustomerNo", CustomerNo(customer));
      customers.SetText("CustomerName", CustomerName(customer));
      customers.SetText("Phone", Phone(customer));
      customers.cursor().AppendRecord(customers.record());
    }
    local.Commit();
    local.StartTransaction();
    bench_support::TableCursor headers(local, "ARInv");
    bench_support::TableCursor lines(local, "ARInvDet");
    int32_t id = 0;
    for (const Invoice& invoice : invoices) {
      ++id;
      headers.Clear();
      headers.Set("ARInvoiceID", id);
      headers.SetText("InvoiceNo", std::to_string(id));
      headers.Set("CustomerID", invoice.customer);
      headers.Set<int16_t>("Posted", 1);
      headers.Set<int16_t>("GLYear", 2026);
      headers.Set<int16_t>("GLPeriod", invoice.period);
      headers.Set<double>("ExchangeRate", invoice.rate);
      headers.cursor().AppendRecord(headers.record());
      int32_t seq = 0;
      for (const Line& line : invoice.lines) {
        lines.Clear();
        lines.Set("ARInvoiceID", id);
        lines.Set("Seq", ++seq);
        lines.Set("ItemID", line.item);
        lines.Set<double>("Quantity", line.quantity);
        lines.Set<double>("UnitPrice", static_cast<double>(line.price) / 10'000);
        lines.cursor().AppendRecord(lines.record());
      }
      if (id % 4'000 == 0) {
        local.Commit();
        local.StartTransaction();
      }
    }
    local.Commit();
  }

  std::unique_ptr<kestal::TrptSales> report_;
};

// ---- SQLite: the same rows in a file of its own, read into the report's records.

class SqliteCompany : public bench_support::SqliteReference {
 public:
  // The definition ours makes; its source is not read here.
  SqliteCompany(const std::string& folder, const std::vector<Invoice>& invoices)
      : SqliteReference(folder + "/company.sqlite"), definition_(kestal::SalesByDefinition(kReport, kOptions)) {
    Write(invoices);
    query_ = Prepare(kestal::SalesBySql(kReport, kOptions).c_str());
    const std::vector<std::string> names = definition_.source.ValueNames();
    for (int column = 0; column < sqlite3_column_count(query_); ++column) {
      const auto found = std::find(names.begin(), names.end(), sqlite3_column_name(query_, column));
      if (found != names.end()) columns_.push_back({column, static_cast<size_t>(found - names.begin())});
    }
    auto at = [&names](const char* name) {
      return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    values_ = names.size();
    quantity_ = at("Quantity");
    price_ = at("UnitPrice");
    domestic_ = at("Domestic");
    domestic_p_ = at("DomesticP");
    quantity_p_ = at("QuantityP");
    name_phone_ = at("CustomerNamePhone");
    name_ = at("CustomerName");
    phone_ = at("Phone");
  }
  ~SqliteCompany() { sqlite3_finalize(query_); }

  Printed Run() {
    kestal::RowsLayout layout(definition_, kestal::RowsOf(definition_, ReadLines()), platform::ReportPaper::kLetter);
    return bench_support::PrintedOn(*layout.Report().Prepare());
  }

 private:
  // Each line's stored values as ours reads them, and the values the report computes from them,
  // by the same functions.
  std::vector<kestal::ReportRecord> ReadLines() {
    std::vector<kestal::ReportRecord> records;
    while (sqlite3_step(query_) == SQLITE_ROW) {
      kestal::ReportRecord record;
      record.values.resize(values_);
      for (const auto& [column, value] : columns_) {
        switch (sqlite3_column_type(query_, column)) {
          case SQLITE_INTEGER:
            record.values[value] = platform::Variant(sqlite3_column_int(query_, column));
            break;
          case SQLITE_FLOAT:
            record.values[value] = platform::Variant(sqlite3_column_double(query_, column));
            break;
          case SQLITE_TEXT:
            record.values[value] = platform::Variant(ColumnText(query_, column));
            break;
          default:
            record.values[value] = platform::Variant::Null();
        }
      }
      const platform::Currency price = kestal::ToMoney(record.values[price_].AsDouble());
      record.values[price_] = platform::Variant::FromCurrency(price);
      const double quantity = record.values[quantity_].AsDouble();
      const platform::Currency domestic =
          kestal::ConvertedAtRate(kestal::LineExtension(price, quantity), sqlite3_column_double(query_, kRateColumn));
      const bool in_period = sqlite3_column_int(query_, kPeriodColumn) == kOptions.period;
      record.values[domestic_] = platform::Variant::FromCurrency(domestic);
      record.values[domestic_p_] = platform::Variant::FromCurrency(in_period ? domestic : 0);
      record.values[quantity_p_] = platform::Variant(in_period ? quantity : 0.0);
      record.values[name_phone_] =
          platform::Variant(record.values[name_].AsString() + "   " + record.values[phone_].AsString());
      records.push_back(std::move(record));
    }
    sqlite3_reset(query_);
    return records;
  }

  void Write(const std::vector<Invoice>& invoices) {
    Exec("BEGIN");
    sqlite3_stmt* type = Prepare("INSERT INTO ItemType (ItemTypeID, TypeName) VALUES (?, ?)");
    for (int32_t id = 1; id <= kTypes; ++id) {
      sqlite3_bind_int(type, 1, id);
      sqlite3_bind_text(type, 2, TypeName(id).c_str(), -1, SQLITE_TRANSIENT);
      Step(type);
    }
    sqlite3_finalize(type);
    sqlite3_stmt* item = Prepare(
        "INSERT INTO Item (ItemID, ItemNo, ItemDescription, ItemTypeID, SalesGLAccountID) VALUES (?, ?, ?, ?, 1)");
    for (int32_t id = 1; id <= kItems; ++id) {
      sqlite3_bind_int(item, 1, id);
      sqlite3_bind_text(item, 2, ItemNo(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(item, 3, ItemDescription(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(item, 4, TypeOf(id));
      Step(item);
    }
    sqlite3_finalize(item);
    sqlite3_stmt* customer =
        Prepare("INSERT INTO Customer (CustomerID, CustomerNo, CustomerName, Phone) VALUES (?, ?, ?, ?)");
    for (int32_t id = 1; id <= kCustomers; ++id) {
      sqlite3_bind_int(customer, 1, id);
      sqlite3_bind_text(customer, 2, CustomerNo(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(customer, 3, CustomerName(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(customer, 4, Phone(id).c_str(), -1, SQLITE_TRANSIENT);
      Step(customer);
    }
    sqlite3_finalize(customer);
    sqlite3_stmt* header = Prepare(
        "INSERT INTO ARInv (ARInvoiceID, InvoiceNo, CustomerID, Posted, GLYear, GLPeriod, ExchangeRate) VALUES (?, ?, "
        "?, 1, 2026, ?, ?)");
    sqlite3_stmt* line =
        Prepare("INSERT INTO ARInvDet (ARInvoiceID, Seq, ItemID, Quantity, UnitPrice) VALUES (?, ?, ?, ?, ?)");
    int32_t id = 0;
    for (const Invoice& invoice : invoices) {
      sqlite3_bind_int(header, 1, ++id);
      sqlite3_bind_text(header, 2, std::to_string(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(header, 3, invoice.customer);
      sqlite3_bind_int(header, 4, invoice.period);
      sqlite3_bind_double(header, 5, invoice.rate);
      Step(header);
      int32_t seq = 0;
      for (const Line& sold : invoice.lines) {
        sqlite3_bind_int(line, 1, id);
        sqlite3_bind_int(line, 2, ++seq);
        sqlite3_bind_int(line, 3, sold.item);
        sqlite3_bind_double(line, 4, sold.quantity);
        sqlite3_bind_double(line, 5, static_cast<double>(sold.price) / 10'000);
        Step(line);
      }
    }
    sqlite3_finalize(header);
    sqlite3_finalize(line);
    Exec("COMMIT");
  }

  // The query's columns: "SELECT D.Quantity, D.ItemID, D.UnitPrice, I.GLYear, I.GLPeriod, I.CustomerID,
  // I.ExchangeRate, ...".
  static constexpr int kPeriodColumn = 4;
  static constexpr int kRateColumn = 6;

  kestal::ReportDefinition definition_;
  sqlite3_stmt* query_ = nullptr;
  std::vector<std::pair<int, size_t>> columns_;  // the query's column, the record's value
  size_t values_ = 0, quantity_ = 0, price_ = 0, domestic_ = 0, domestic_p_ = 0, quantity_p_ = 0, name_phone_ = 0,
         name_ = 0, phone_ = 0;
};

void BM_SalesByCustomerTypeItem(benchmark::State& state) {
  const std::vector<Invoice> invoices = MakeInvoices();
  OurCompany ours(invoices);
  SqliteCompany reference(ours.NewFolder(), invoices);
  bench_support::TimeReports(state, ours, reference);
}
BENCHMARK(BM_SalesByCustomerTypeItem)->Iterations(bench_support::Sized<int64_t>(4, 1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunOffscreen(argc, argv, "sales_by_bench"); }
