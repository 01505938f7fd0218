// The general ledger report of one period with 100,000 history rows over 2,000 accounts, to PDF,
// against the same rows read from SQLite and laid out by the same report layer, in the same run.
//
// Rows: a company made by the company creator (all its indexes) with 2,000 accounts (`GLAccnt`),
// each with its year's totals (`GLActual`: an opening balance and twelve period amounts, a few
// left empty), 20 vendors and 20 customers, and in `GLHist` 100,000 rows of period 3 spread at
// random over the accounts plus 20,000 rows of periods 2 and 4 (which the report must skip); a
// third of the rows are payables rows naming a vendor, a third receivables rows naming a
// customer, the rest journal rows; amounts of four decimals, some of them 0. SQLite holds the same
// rows in the same tables with the same keys and indexes (company_sqlite_schema.h), its cache
// large enough for the whole file.
// Work, on each side, once per iteration:
//   ours:   TrptGeneralLedger for period 3, what "GL Reports" prints: the accounts' query through
//           the query component, each account's history by a range on the table component, the
//           calculated values (source and type, debit, credit, the description with the vendor's
//           or customer's name looked up), the rows computed from those records, laid out, the
//           pages prepared and written to a PDF file;
//   SQLite: the same accounts by the same SELECT, the opening and closing balances summed from
//           its columns, each account's history by a prepared SELECT (bound to the account, year
//           and period, the names by LEFT JOINs), debit, credit and description made in C++, into
//           the same records of the same definition (GeneralLedgerDefinition), whose rows are
//           computed and laid out by the same functions, the pages prepared and written to a PDF
//           file.
// Both answer the page count and a digest of every text on every page but the printing time; a
// difference fails the run. The side that runs first changes with every iteration.
// Reported: seconds per report on each side and report_ratio = our time / SQLite's (the target:
// at most 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/money.h"
#include "app/kit/core/report_options.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/reports/defined_report.h"
#include "app/ledger/period_amounts.h"
#include "app/ledger/reports/general_ledger_report.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_sqlite_schema.h"
#include "company_workspace.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "offscreen_main.h"
#include "platform/dataset/dataset.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_pages.h"
#include "report_bench_support.h"
#include "side_by_side.h"

namespace {

const int32_t kAccounts = bench_support::Sized<int32_t>(2'000, 100);
const int32_t kPeriodRows = bench_support::Sized<int32_t>(100'000, 1'000);
const int32_t kOtherRows = bench_support::Sized<int32_t>(20'000, 200);
constexpr int32_t kParties = 20;
constexpr int16_t kYear = 2026;
constexpr int16_t kPeriod = 3;
constexpr int32_t kFirstDay = 46'082;  // 2026-03-01 in day numbers from 1899-12-30

struct HistoryRow {
  int32_t account;
  int16_t period;
  int32_t day;
  std::string source;
  std::string type;
  int64_t units;  // the amount in 1/10,000
  std::string description;
  int32_t vendor;
  int32_t customer;
};

struct AccountRow {
  int32_t id;
  std::string number;
  std::string name;
  std::array<int64_t, 13> amounts;  // opening balance, then periods 1 to 12
  std::array<bool, 13> empty;
};

struct Rows {
  std::vector<AccountRow> accounts;
  std::vector<HistoryRow> history;
};

Rows MakeRows() {
  std::mt19937 random(20'261'214u);
  Rows rows;
  for (int32_t id = 1; id <= kAccounts; ++id) {
    AccountRow account{id, std::to_string(10'000 + id * 7 % 89'989), "Account " + std::to_string(id), {}, {}};
    for (size_t slot = 0; slot < 13; ++slot) {
      account.amounts[slot] = static_cast<int64_t>(random() % 2'000'000'000) - 1'000'000'000;
      account.empty[slot] = random() % 10 == 0;
    }
    rows.accounts.push_back(std::move(account));
  }
  for (int32_t n = 1; n <= kPeriodRows + kOtherRows; ++n) {
    HistoryRow row{};
    row.account = 1 + static_cast<int32_t>(random() % kAccounts);
    row.period = n <= kPeriodRows ? kPeriod : (n % 2 == 0 ? kPeriod - 1 : kPeriod + 1);
    row.day = kFirstDay + static_cast<int32_t>(random() % 31);
    row.units = random() % 50 == 0 ? 0 : static_cast<int64_t>(random() % 200'000'000) - 100'000'000;
    switch (random() % 3) {
      case 0:
        row.source = "AP";
        row.type = "Chq";
        row.vendor = 1 + static_cast<int32_t>(random() % kParties);
        row.description = "Cheque " + std::to_string(10'000 + n) + " for office supplies and services";
        break;
      case 1:
        row.source = "AR";
        row.type = "Pmt";
        row.customer = 1 + static_cast<int32_t>(random() % kParties);
        row.description = "Payment " + std::to_string(n);
        break;
      default:
        row.source = "GL";
        row.type = "JV";
        row.description = "Journal entry " + std::to_string(n);
        break;
    }
    rows.history.push_back(std::move(row));
  }
  return rows;
}

std::string PartyName(const char* kind, int32_t id) {
  return std::string(kind) + " number " + std::to_string(id) + " Limited";
}
std::string PartyNumber(const char* kind, int32_t id) { return std::string(1, kind[0]) + std::to_string(100 + id); }

using bench_support::BenchContext;
using bench_support::Printed;

Printed PrintToPdf(const platform::ReportPages& pages, const std::string& path) {
  if (!platform::WriteReportPdf(pages, path)) throw std::runtime_error("no PDF written");
  return bench_support::PrintedOn(pages);
}

// ---- Ours: the report over a company made by the company creator, written through the cursor.

class OurCompany : public bench_support::ReportCompany {
 public:
  explicit OurCompany(const Rows& rows) : ReportCompany("general_ledger_bench", "LedgerCompany") {
    Write(rows);
    OpenContext();
    report_ = std::make_unique<kestal::TrptGeneralLedger>(Context());
    report_->SetGLYear(kYear);
    report_->SetGLPeriod(kPeriod);
    report_->SetPeriodCaption(kestal::PeriodLabel(kPeriod, kYear));
    report_->SetPeriodTotalsCaption(kestal::PeriodTotalsCaption(kPeriod));
    pdf_ = NewFolder() + "/ours.pdf";
  }
  ~OurCompany() { report_.reset(); }

  Printed Run() { return PrintToPdf(*report_->Prepare(), pdf_); }

 private:
  void Write(const Rows& rows) {
    cairn::LocalDatabase& local = Local();
    local.StartTransaction();
    Table accounts(local, "GLAccnt");
    for (const AccountRow& row : rows.accounts) {
      accounts.New();
      accounts.Integer("GLAccountID", row.id);
      accounts.Text("GLAccount", row.number);
      accounts.Text("AccountName", row.name);
      accounts.Small("AccountType", 1);
      accounts.Append();
    }
    Table totals(local, "GLActual");
    for (const AccountRow& row : rows.accounts) {
      totals.New();
      totals.Integer("GLAccountID", row.id);
      totals.Small("GLYear", kYear);
      totals.Text("ActualBudget", "A");
      for (size_t slot = 0; slot < 13; ++slot) {
        if (row.empty[slot]) continue;
        totals.Amount(slot == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(slot), row.amounts[slot]);
      }
      totals.Append();
    }
    for (const char* kind : {"Vendor", "Customer"}) {
      Table parties(local, kind);
      for (int32_t id = 1; id <= kParties; ++id) {
        parties.New();
        parties.Integer(std::string(kind) + "ID", id);
        parties.Text(std::string(kind) + "No", PartyNumber(kind, id));
        parties.Text(std::string(kind) + "Name", PartyName(kind, id));
        parties.Append();
      }
    }
    Table history(local, "GLHist");
    int32_t n = 0;
    for (const HistoryRow& row : rows.history) {
      history.New();
      history.Integer("GLAccountID", row.account);
      history.Small("GLYear", kYear);
      history.Small("GLPeriod", row.period);
      history.Text("Source", row.source);
      history.Text("TransType", row.type);
      history.Integer("JVNumber", 1000 + ++n);
      history.Integer("TransDate", cairn::kDateDelta + row.day);
      history.Amount("Amount", row.units);
      history.Text("TransDescription", row.description);
      if (row.vendor != 0) history.Integer("VendorID", row.vendor);
      if (row.customer != 0) history.Integer("CustomerID", row.customer);
      history.Append();
      if (n % 10'000 == 0) {
        local.Commit();
        local.StartTransaction();
      }
    }
    local.Commit();
  }

  // One table's rows written through the cursor.
  class Table {
   public:
    Table(cairn::LocalDatabase& local, const std::string& name) : cursor_(local) {
      cursor_.SetTableName(name);
      cursor_.Open();
      record_.resize(static_cast<size_t>(cursor_.GetRecordSize()));
    }
    void New() { cursor_.InitRecordBuffer(record_); }
    void Append() { cursor_.AppendRecord(record_); }
    void Integer(const std::string& field, int32_t value) { Set(field, &value); }
    void Small(const std::string& field, int16_t value) { Set(field, &value); }
    void Text(const std::string& field, const std::string& text) { Set(field, text.c_str()); }
    void Amount(const std::string& field, int64_t units) {
      const double amount = static_cast<double>(units) / 10'000;
      Set(field, &amount);
    }

   private:
    void Set(const std::string& field, const void* value) {
      cursor_.SetFieldData(static_cast<int16_t>(cursor_.TableFields().NumberByName(field)), record_,
                           static_cast<const uint8_t*>(value));
    }
    cairn::LocalCursor cursor_;
    std::vector<uint8_t> record_;
  };

  std::unique_ptr<kestal::TrptGeneralLedger> report_;
  std::string pdf_;
};

// ---- SQLite: the same rows in a file of its own, read into the report's records.

using bench_support::SqliteReference;

int64_t ColumnUnits(sqlite3_stmt* statement, int column) {
  return std::llround(sqlite3_column_double(statement, column) * 10'000);
}

class SqliteCompany : public SqliteReference {
 public:
  // `context` makes the same definition; its sources are not read here.
  SqliteCompany(const std::string& folder, const Rows& rows, kestal::ApplicationContext& context)
      : SqliteReference(folder + "/company.sqlite"),
        definition_(kestal::GeneralLedgerDefinition(context, Options())),
        pdf_(folder + "/sqlite.pdf") {
    Write(rows);
    accounts_query_ = Prepare(
        "SELECT g.GLAccountID, g.GLAccount, g.AccountName, a.OpeningBal, a.Amount1, a.Amount2, a.Amount3, a.Amount4, "
        "a.Amount5, a.Amount6, a.Amount7, a.Amount8, a.Amount9, a.Amount10, a.Amount11, a.Amount12 FROM GLActual a "
        "INNER JOIN GLAccnt g ON a.GLAccountID = g.GLAccountID WHERE a.GLYear = ? ORDER BY g.GLAccount");
    history_query_ = Prepare(
        "SELECT h.Source, h.TransType, h.JVNumber, h.TransDate, h.Amount, h.TransDescription, v.VendorName, "
        "v.VendorNo, c.CustomerName, c.CustomerNo FROM GLHist h "
        "LEFT JOIN Vendor v ON h.Source = 'AP' AND v.VendorID = h.VendorID "
        "LEFT JOIN Customer c ON h.Source = 'AR' AND c.CustomerID = h.CustomerID "
        "WHERE h.GLAccountID = ? AND h.GLYear = ? AND h.GLPeriod = ? ORDER BY h.Source, h.TransType, h.JVNumber");
    const std::vector<std::string> accounts = definition_.source.ValueNames();
    const std::vector<std::string> lines = definition_.sub_detail->source.ValueNames();
    auto index_in = [](const std::vector<std::string>& names, const char* name) {
      return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    account_values_ = accounts.size();
    for (const char* name : {"GLAccountID", "GLAccount", "AccountName", "PeriodOpeningBal", "PeriodClosingBal"}) {
      account_.push_back(index_in(accounts, name));
    }
    line_values_ = lines.size();
    for (const char* name :
         {"SourceType", "JVNumber", "TransDate", "TransDescriptionPlus", "Debit", "Credit", "Amount"}) {
      line_.push_back(index_in(lines, name));
    }
  }
  ~SqliteCompany() {
    for (sqlite3_stmt* statement : {accounts_query_, history_query_}) sqlite3_finalize(statement);
  }

  static kestal::GeneralLedgerOptions Options() {
    return {.period = kPeriod,
            .year = kYear,
            .period_caption = kestal::PeriodLabel(kPeriod, kYear),
            .totals_caption = kestal::PeriodTotalsCaption(kPeriod)};
  }

  Printed Run() {
    kestal::RowsLayout layout(definition_, kestal::RowsOf(definition_, ReadAccounts()), platform::ReportPaper::kLetter);
    return PrintToPdf(*layout.Report().Prepare(), pdf_);
  }

 private:
  // The values of the accounts, and of the lines, in the order the constructor names them.
  enum { kAccountId, kAccount, kAccountName, kOpening, kClosing };
  enum { kSourceType, kJVNumber, kTransDate, kDescription, kDebit, kCredit, kAmount };

  std::vector<kestal::ReportRecord> ReadAccounts() {
    std::vector<kestal::ReportRecord> records;
    sqlite3_bind_int(accounts_query_, 1, kYear);
    while (sqlite3_step(accounts_query_) == SQLITE_ROW) {
      kestal::ReportRecord record;
      record.values.resize(account_values_);
      const int32_t id = sqlite3_column_int(accounts_query_, 0);
      record.values[account_[kAccountId]] = platform::Variant(id);
      record.values[account_[kAccount]] = ColumnText(accounts_query_, 1);
      record.values[account_[kAccountName]] = ColumnText(accounts_query_, 2);
      int64_t opening = 0;
      for (int slot = 0; slot < kPeriod; ++slot)
        opening = kestal::AddMoney(opening, ColumnUnits(accounts_query_, 3 + slot));
      record.values[account_[kOpening]] = platform::Variant::FromCurrency(opening);
      record.values[account_[kClosing]] =
          platform::Variant::FromCurrency(kestal::AddMoney(opening, ColumnUnits(accounts_query_, 3 + kPeriod)));
      ReadHistory(id, record.lines);
      records.push_back(std::move(record));
    }
    sqlite3_reset(accounts_query_);
    return records;
  }

  void ReadHistory(int32_t account, std::vector<kestal::ReportRecord>& lines) {
    sqlite3_bind_int(history_query_, 1, account);
    sqlite3_bind_int(history_query_, 2, kYear);
    sqlite3_bind_int(history_query_, 3, kPeriod);
    while (sqlite3_step(history_query_) == SQLITE_ROW) {
      kestal::ReportRecord line;
      line.values.resize(line_values_);
      const std::string source = ColumnText(history_query_, 0);
      line.values[line_[kSourceType]] = source + " " + ColumnText(history_query_, 1);
      line.values[line_[kJVNumber]] = platform::Variant(sqlite3_column_int(history_query_, 2));
      line.values[line_[kTransDate]] =
          platform::Variant::FromDateTime(static_cast<platform::DateTime>(sqlite3_column_int(history_query_, 3)));
      const int64_t units = ColumnUnits(history_query_, 4);
      std::string description = ColumnText(history_query_, 5);
      const int name = source == "AP" ? 6 : 8;
      if ((source == "AP" || source == "AR") && sqlite3_column_type(history_query_, name) != SQLITE_NULL) {
        const std::string party = ColumnText(history_query_, name);
        if (!party.empty()) description += " for " + party + " (" + ColumnText(history_query_, name + 1) + ")";
      }
      line.values[line_[kDescription]] = description;
      if (units > 0) line.values[line_[kDebit]] = platform::Variant::FromCurrency(units);
      if (units <= 0) line.values[line_[kCredit]] = platform::Variant::FromCurrency(kestal::NegateMoney(units));
      line.values[line_[kAmount]] = platform::Variant::FromCurrency(units);
      lines.push_back(std::move(line));
    }
    sqlite3_reset(history_query_);
  }

  void Write(const Rows& rows) {
    Exec("BEGIN");
    sqlite3_stmt* account =
        Prepare("INSERT INTO GLAccnt (GLAccountID, GLAccount, AccountName, AccountType) VALUES (?, ?, ?, 1)");
    sqlite3_stmt* totals = Prepare(
        "INSERT INTO GLActual (GLAccountID, GLYear, ActualBudget, OpeningBal, Amount1, Amount2, Amount3, Amount4, "
        "Amount5, Amount6, Amount7, Amount8, Amount9, Amount10, Amount11, Amount12) VALUES (?, ?, 'A', ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?)");
    for (const AccountRow& row : rows.accounts) {
      sqlite3_bind_int(account, 1, row.id);
      sqlite3_bind_text(account, 2, row.number.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(account, 3, row.name.c_str(), -1, SQLITE_TRANSIENT);
      Step(account);
      sqlite3_bind_int(totals, 1, row.id);
      sqlite3_bind_int(totals, 2, kYear);
      for (size_t slot = 0; slot < 13; ++slot) {
        const int at = 3 + static_cast<int>(slot);
        if (row.empty[slot]) {
          sqlite3_bind_null(totals, at);
        } else {
          sqlite3_bind_double(totals, at, static_cast<double>(row.amounts[slot]) / 10'000);
        }
      }
      Step(totals);
    }
    for (sqlite3_stmt* statement : {account, totals}) sqlite3_finalize(statement);
    for (int32_t id = 1; id <= kParties; ++id) {
      Exec("INSERT INTO Vendor (VendorID, VendorNo, VendorName) VALUES (" + std::to_string(id) + ", '" +
           PartyNumber("Vendor", id) + "', '" + PartyName("Vendor", id) + "')");
      Exec("INSERT INTO Customer (CustomerID, CustomerNo, CustomerName) VALUES (" + std::to_string(id) + ", '" +
           PartyNumber("Customer", id) + "', '" + PartyName("Customer", id) + "')");
    }
    sqlite3_stmt* insert = Prepare(
        "INSERT INTO GLHist (GLHistID, GLAccountID, GLYear, GLPeriod, Source, TransType, JVNumber, TransDate, Amount, "
        "TransDescription, VendorID, CustomerID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int32_t n = 0;
    for (const HistoryRow& row : rows.history) {
      ++n;
      sqlite3_bind_int(insert, 1, n);
      sqlite3_bind_int(insert, 2, row.account);
      sqlite3_bind_int(insert, 3, kYear);
      sqlite3_bind_int(insert, 4, row.period);
      sqlite3_bind_text(insert, 5, row.source.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 6, row.type.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 7, 1000 + n);
      sqlite3_bind_int(insert, 8, row.day);
      sqlite3_bind_double(insert, 9, static_cast<double>(row.units) / 10'000);
      sqlite3_bind_text(insert, 10, row.description.c_str(), -1, SQLITE_TRANSIENT);
      if (row.vendor != 0) {
        sqlite3_bind_int(insert, 11, row.vendor);
      } else {
        sqlite3_bind_null(insert, 11);
      }
      if (row.customer != 0) {
        sqlite3_bind_int(insert, 12, row.customer);
      } else {
        sqlite3_bind_null(insert, 12);
      }
      Step(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  kestal::ReportDefinition definition_;
  sqlite3_stmt* accounts_query_ = nullptr;
  sqlite3_stmt* history_query_ = nullptr;
  size_t account_values_ = 0;
  size_t line_values_ = 0;
  std::vector<size_t> account_;
  std::vector<size_t> line_;
  std::string pdf_;
};

void BM_GeneralLedgerReport(benchmark::State& state) {
  const Rows rows = MakeRows();
  OurCompany ours(rows);
  SqliteCompany reference(ours.NewFolder(), rows, ours.Context());
  bench_support::TimeReports(state, ours, reference);
}
BENCHMARK(BM_GeneralLedgerReport)->Iterations(bench_support::Sized<int64_t>(4, 1))->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunOffscreen(argc, argv, "general_ledger_bench"); }
