// The open payables report of 50,000 open invoices over 2,000 vendors, printed into a PDF file,
// against the same rows read from SQLite's copy and printed by the same report layer, in the same
// run.
//
// Rows: a company made by the company creator (all its indexes) with four currencies (the home
// one at rate 1, two foreign ones, one at rate 0), 2,000 vendors spread over them, and 50,000
// invoices with an amount owing spread at random over the vendors, about one in ten not posted.
// SQLite holds the same rows in the same tables with the same keys and indexes
// (company_sqlite_schema.h), its cache large enough for the whole file.
// Work, on each side, once per iteration:
//   ours:   TrptOpenPayables as "AP Reports" previews it: the report's query through the query
//           component, each invoice's home-currency amount, the rows computed and laid out, the
//           pages prepared and written into a PDF file;
//   SQLite: the same rows by the same SELECT, each invoice's values by the same function
//           (OpenPayableOf) into the records of the same definition, whose rows are computed and
//           laid out by the same functions, the pages prepared and written into a PDF file.
// Both answer the page count and a digest of every text on every page but the printing time; a
// difference fails the run. The side that runs first changes with every iteration.
// Reported: seconds per report on each side and report_ratio = our time / SQLite's (the target:
// at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/report_rows.h"
#include "app/kit/reports/defined_report.h"
#include "app/payables/reports/ap_reports.h"
#include "app/payables/reports/ap_reports_window.h"
#include "bench_size.h"
#include "engine/core/database/local_database.h"
#include "offscreen_main.h"
#include "platform/report/report_output.h"
#include "report_bench_support.h"
#include "table_cursor.h"

namespace {

using bench_support::Printed;

const int32_t kVendors = bench_support::Sized<int32_t>(2'000, 100);
const int32_t kInvoices = bench_support::Sized<int32_t>(50'000, 1'000);
constexpr int32_t kFirstDay = 46'023;  // 2026-01-01 in day numbers from 1899-12-30

struct Currency {
  int32_t id;
  const char* name;
  double rate;
};
const Currency kCurrencies[] = {{1, "Dollars", 1.0}, {2, "Euros", 1.2345}, {3, "Pounds", 0.75}, {4, "Pesos", 0.0}};

struct Invoice {
  int32_t vendor;
  int32_t day;
  int64_t amount, paid;  // 1/10,000 units
  bool posted;
};

std::string VendorNo(int32_t vendor) { return "V" + std::to_string(10'000 + vendor); }
std::string VendorName(int32_t vendor) { return "Vendor " + std::to_string(100'000 + vendor * 7 % kVendors); }
int32_t VendorCurrency(int32_t vendor) { return 1 + vendor % 4; }
std::string InvoiceNo(int32_t id) { return "A" + std::to_string(1'000'000 + id); }
double Units(int64_t money) { return static_cast<double>(money) / 10'000; }

std::vector<Invoice> MakeInvoices() {
  std::mt19937 random(20'261'216u);
  std::vector<Invoice> invoices;
  for (int32_t n = 0; n < kInvoices; ++n) {
    const int64_t amount = static_cast<int64_t>(1 + random() % 500'000) * 100;
    invoices.push_back({1 + static_cast<int32_t>(random() % kVendors), kFirstDay + static_cast<int32_t>(random() % 180),
                        amount, amount * static_cast<int64_t>(random() % 3) / 4, random() % 10 != 0});
  }
  return invoices;
}

// Writes the pages into a PDF file and answers what they printed.
Printed PrintedIntoPdf(const platform::ReportPages& pages, const std::string& path) {
  if (!platform::WriteReportPdf(pages, path)) throw std::runtime_error("the PDF file could not be written");
  return bench_support::PrintedOn(pages);
}

// ---- Ours: the report over a company made by the company creator, written through the cursor.

class OurCompany : public bench_support::ReportCompany {
 public:
  explicit OurCompany(const std::vector<Invoice>& invoices)
      : ReportCompany("open_payables_bench", "PayablesCompany"), pdf_(NewFolder() + "/ours.pdf") {
    Write(invoices);
    OpenContext();
    report_ = std::make_unique<kestal::TrptAP>(Context(), kestal::APReport::kOpenPayables, kestal::APReportOptions{});
  }
  ~OurCompany() { report_.reset(); }

  Printed Run() { return PrintedIntoPdf(*report_->Prepare(), pdf_); }

 private:
  void Write(const std::vector<Invoice>& invoices) {
    cairn::LocalDatabase& local = Local();
    local.StartTransaction();
    bench_support::TableCursor currencies(local, "Currency");
    for (const Currency& currency : kCurrencies) {
      currencies.Clear();
      currencies.Set("CurrencyID", currency.id);
      currencies.SetText("CurrencyName", currency.name);
      currencies.Set("ExchangeRate", currency.rate);
      for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
        currencies.Set(account, int32_t{1});
      }
      currencies.cursor().AppendRecord(currencies.record());
    }
    bench_support::TableCursor vendors(local, "Vendor");
    for (int32_t vendor = 1; vendor <= kVendors; ++vendor) {
      vendors.Clear();
      vendors.Set("VendorID", vendor);
      vendors.SetText("VendorNo", VendorNo(vendor));
      vendors.SetText("VendorName", VendorName(vendor));
      vendors.Set("CurrencyID", VendorCurrency(vendor));
      vendors.cursor().AppendRecord(vendors.record());
    }
    local.Commit();
    local.StartTransaction();
    bench_support::TableCursor rows(local, "APInv");
    int32_t id = 0;
    for (const Invoice& invoice : invoices) {
      rows.Clear();
      ++id;
      rows.Set("APInvoiceID", id);
      rows.Set("VendorID", invoice.vendor);
      rows.SetText("InvoiceNo", InvoiceNo(id));
      rows.Set("InvoiceDate", cairn::kDateDelta + invoice.day);
      rows.Set("DueDate", cairn::kDateDelta + invoice.day + 30);
      rows.Set("DiscountDate", cairn::kDateDelta + invoice.day + 10);
      rows.Set("InvoiceAmount", Units(invoice.amount));
      rows.Set("PaidAmount", Units(invoice.paid));
      rows.Set("DiscountAmount", 0.0);
      rows.Set("Owing", Units(invoice.amount - invoice.paid));
      rows.Set<int16_t>("Posted", invoice.posted ? 1 : 0);
      rows.cursor().AppendRecord(rows.record());
      if (id % 10'000 == 0) {
        local.Commit();
        local.StartTransaction();
      }
    }
    local.Commit();
  }

  std::string pdf_;
  std::unique_ptr<kestal::TrptAP> report_;
};

// ---- SQLite: the same rows in a file of its own, read into the report's records.

class SqliteCompany : public bench_support::SqliteReference {
 public:
  SqliteCompany(const std::string& folder, const std::vector<Invoice>& invoices)
      : SqliteReference(folder + "/company.sqlite"),
        definition_(kestal::OpenPayablesDefinition({})),
        pdf_(folder + "/sqlite.pdf") {
    Write(invoices);
    query_ = Prepare(
        "SELECT I.InvoiceNo, I.InvoiceDate, I.DueDate, I.DiscountDate, I.InvoiceAmount, I.PaidAmount, "
        "I.DiscountAmount, I.Owing, V.VendorNo, V.VendorName, C.ExchangeRate, I.Posted FROM APInv I INNER JOIN "
        "Vendor V ON I.VendorID = V.VendorID INNER JOIN Currency C ON V.CurrencyID = C.CurrencyID WHERE I.Owing <> 0 "
        "ORDER BY V.VendorName COLLATE NOCASE, V.VendorNo COLLATE NOCASE, I.InvoiceDate, I.InvoiceNo COLLATE NOCASE");
    const std::vector<std::string> names = definition_.source.ValueNames();
    values_ = names.size();
    for (const char* name :
         {"InvoiceNo", "InvoiceDate", "DueDate", "DiscountDate", "InvoiceAmount", "PaidAmount", "DiscountAmount",
          "Owing", "VendorNo", "VendorName", "ExchangeRate", "OwingDomestic", "NotPosted", "Foreign", "ForeignSeen"}) {
      const auto found = std::find(names.begin(), names.end(), name);
      if (found == names.end()) throw std::logic_error(std::string("the report has no value ") + name);
      at_.push_back(static_cast<size_t>(found - names.begin()));
    }
  }
  ~SqliteCompany() { sqlite3_finalize(query_); }

  Printed Run() {
    kestal::RowsLayout layout(definition_, kestal::RowsOf(definition_, ReadInvoices()), platform::ReportPaper::kLetter);
    return PrintedIntoPdf(*layout.Report().Prepare(), pdf_);
  }

 private:
  enum { kNo, kDate, kDue, kDiscountDate, kAmount, kPaid, kDiscount, kOwing, kVendorNo, kName, kRate };

  std::vector<kestal::ReportRecord> ReadInvoices() {
    std::vector<kestal::ReportRecord> records;
    bool foreign_seen = false;
    while (sqlite3_step(query_) == SQLITE_ROW) {
      kestal::ReportRecord record;
      record.values.resize(values_);
      auto money = [this](int column) {
        return platform::Variant::FromCurrency(std::llround(sqlite3_column_double(query_, column) * 10'000));
      };
      auto date = [this](int column) {
        return platform::Variant::FromDateTime(static_cast<double>(sqlite3_column_int(query_, column)));
      };
      record.values[at_[kNo]] = platform::Variant(ColumnText(query_, kNo));
      for (int column : {kDate, kDue, kDiscountDate}) record.values[at_[static_cast<size_t>(column)]] = date(column);
      for (int column : {kAmount, kPaid, kDiscount, kOwing}) {
        record.values[at_[static_cast<size_t>(column)]] = money(column);
      }
      record.values[at_[kVendorNo]] = platform::Variant(ColumnText(query_, kVendorNo));
      record.values[at_[kName]] = platform::Variant(ColumnText(query_, kName));
      const double rate = sqlite3_column_double(query_, kRate);
      record.values[at_[kRate]] = platform::Variant(rate);
      const kestal::OpenPayable payable =
          kestal::OpenPayableOf(std::llround(sqlite3_column_double(query_, kOwing) * 10'000), rate,
                                sqlite3_column_int(query_, 11) != 0, foreign_seen);
      foreign_seen = payable.foreign_seen;
      record.values[at_[11]] = platform::Variant::FromCurrency(payable.domestic);
      record.values[at_[12]] = platform::Variant(payable.not_posted);
      record.values[at_[13]] = platform::Variant(payable.foreign);
      record.values[at_[14]] = platform::Variant(payable.foreign_seen);
      records.push_back(std::move(record));
    }
    sqlite3_reset(query_);
    return records;
  }

  void Write(const std::vector<Invoice>& invoices) {
    Exec("BEGIN");
    sqlite3_stmt* currency = Prepare("INSERT INTO Currency (CurrencyID, CurrencyName, ExchangeRate) VALUES (?, ?, ?)");
    for (const Currency& row : kCurrencies) {
      sqlite3_bind_int(currency, 1, row.id);
      sqlite3_bind_text(currency, 2, row.name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(currency, 3, row.rate);
      Step(currency);
    }
    sqlite3_finalize(currency);
    sqlite3_stmt* vendor =
        Prepare("INSERT INTO Vendor (VendorID, VendorNo, VendorName, CurrencyID) VALUES (?, ?, ?, ?)");
    for (int32_t id = 1; id <= kVendors; ++id) {
      sqlite3_bind_int(vendor, 1, id);
      sqlite3_bind_text(vendor, 2, VendorNo(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(vendor, 3, VendorName(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(vendor, 4, VendorCurrency(id));
      Step(vendor);
    }
    sqlite3_finalize(vendor);
    sqlite3_stmt* insert = Prepare(
        "INSERT INTO APInv (APInvoiceID, VendorID, InvoiceNo, InvoiceDate, DueDate, DiscountDate, InvoiceAmount, "
        "PaidAmount, DiscountAmount, Owing, Posted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int32_t id = 0;
    for (const Invoice& invoice : invoices) {
      sqlite3_bind_int(insert, 1, ++id);
      sqlite3_bind_int(insert, 2, invoice.vendor);
      sqlite3_bind_text(insert, 3, InvoiceNo(id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, invoice.day);
      sqlite3_bind_int(insert, 5, invoice.day + 30);
      sqlite3_bind_int(insert, 6, invoice.day + 10);
      sqlite3_bind_double(insert, 7, Units(invoice.amount));
      sqlite3_bind_double(insert, 8, Units(invoice.paid));
      sqlite3_bind_double(insert, 9, 0.0);
      sqlite3_bind_double(insert, 10, Units(invoice.amount - invoice.paid));
      sqlite3_bind_int(insert, 11, invoice.posted ? 1 : 0);
      Step(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  kestal::ReportDefinition definition_;
  std::string pdf_;
  sqlite3_stmt* query_ = nullptr;
  size_t values_ = 0;
  std::vector<size_t> at_;
};

void BM_OpenPayables(benchmark::State& state) {
  const std::vector<Invoice> invoices = MakeInvoices();
  OurCompany ours(invoices);
  SqliteCompany reference(ours.NewFolder(), invoices);
  bench_support::TimeReports(state, ours, reference);
}
BENCHMARK(BM_OpenPayables)->Iterations(bench_support::Sized<int64_t>(4, 1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunOffscreen(argc, argv, "open_payables_bench"); }
