// The sample company through the real engine: written whole from a set clock, for several days of
// the year (the year wraps in January and February), and read back the way the modules read it.
#include "app/sample/sample_company.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/sample/sample_dates.h"
#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"
#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"
#include "app/schema/company_work.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

// One stored value as the modules read it: empty or not, a number (amounts, keys, quantities,
// days, flags as 0/1) and a text.
struct Cell {
  bool null = true;
  double number = 0;
  std::string text;
  // Compares the number exactly, with no tolerance, as well as the text. Two companies written
  // from the same day must therefore match cell for cell, which the kill test relies on when it
  // compares whole Company maps.
  friend bool operator==(const Cell&, const Cell&) = default;
};
using Record = std::map<std::string, Cell>;
using Company = std::map<std::string, std::vector<Record>>;

// Turns the stored double back into whole steps of 1/kMoneyScale. Rounding to the nearest step
// keeps binary noise from losing one, so sums below are exact integer sums. Quantities go through
// it as well as amounts.
int64_t Units(const Cell& cell) { return std::llround(cell.number * kMoneyScale); }
// A null cell reads as 0 here, because its number stays 0; a check that must tell the two apart
// has to look at null first.
int Int(const Cell& cell) { return static_cast<int>(std::lround(cell.number)); }
// Joins the fields' texts into one lookup key. The bar after each part keeps composite keys apart:
// 1 and 23 give "1|23|", 12 and 3 give "12|3|". A field name the record lacks makes at() throw, so
// a misspelt name cannot pass unnoticed.
std::string Key(const Record& record, const std::vector<std::string>& fields) {
  std::string key;
  for (const std::string& field : fields) key += record.at(field).text + "|";
  return key;
}

// Counts the calls around the run; BeginWait can run an extra step of the test.
class RecordingShell : public SampleShell {
 public:
  // The count goes up before the extra step runs, so the call is counted even if that step throws.
  // The other two overrides work the same way.
  void BeginWait() override {
    ++waits;
    if (on_begin) on_begin();
  }
  void EndWait() override {
    ++ends;
    if (on_end) on_end();
  }
  void RefreshCompany() override {
    ++refreshes;
    if (on_refresh) on_refresh();
  }

  int waits = 0;
  int ends = 0;
  int refreshes = 0;
  std::function<void()> on_begin;
  std::function<void()> on_end;
  std::function<void()> on_refresh;
};

// Creates the sample company of 13 December 2026 in the folder args[0]; the mark falls when the
// rows are written and the company is about to be put in place.
KESTAL_CHILD(create_sample_killed) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(1));
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(0));
  RecordingShell shell;
  shell.on_refresh = [&] { kill.Mark(); };
  // The day must be the one the kill test passes to Create in its own process, since it compares
  // the company written here with those row for row.
  CreateSampleCompany(
      database, [] { return DayOf(2026, 12, 13); }, shell);
  return kill.Finish(args.at(2));
}

class SampleCompanyTest : public ::testing::Test {
 protected:
  SampleCompanyTest() {
    cairn::RegisterLocalKinds();
    // Short lock waits let a run that meets a table held by another session fail soon instead of
    // holding up the test.
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    session_.SetSessionName("mySession");
    database_.SetSessionName("mySession");
    database_.SetDatabaseName("myDatabase");
    // Only the path is set here. The tests that need the folder beforehand create it themselves;
    // the others leave that to the creation.
    database_.SetDirectory(folder_);
  }

  // Runs the real creation with a clock that returns the given day, so the rows do not depend on
  // the date the tests run. The counts of the calls end up in shell_.
  void Create(Day today) {
    CreateSampleCompany(
        database_, [today] { return today; }, shell_);
  }

  // Hands back the table still closed, so the caller decides when it is opened and how long it is
  // held. It shares the session and database names with database_, and so reads the same folder.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(name);
    return table;
  }

  // Reads a table from first to last record into memory. The table object dies on return, so
  // nothing read here keeps the table open for the checks that follow.
  std::vector<Record> Read(const std::string& name) {
    auto table = Table(name);
    table->Open();
    std::vector<Record> records;
    for (table->First(); !table->Eof(); table->Next()) {
      Record record;
      for (const auto& field : table->Fields()) {
        Cell cell;
        cell.null = field->IsNull();
        cell.text = field->AsString();
        // The text is kept for all field types, but the number only where one makes sense: for
        // strings, memos and graphics it stays 0. Code that compares such fields has to use the
        // text.
        switch (field->DataType()) {
          case platform::ftString:
          case platform::ftFixedChar:
          case platform::ftMemo:
          case platform::ftGraphic:
            break;
          case platform::ftBoolean:
            // A null flag counts as 0, the same as false; the null member still tells them apart.
            cell.number = !cell.null && field->AsBoolean() ? 1 : 0;
            break;
          case platform::ftDate:
          case platform::ftDateTime:
            // A date becomes its day count with the time of day as the fraction, so Int gives the
            // day number that SampleDates works with.
            cell.number = cell.null ? 0 : field->AsDateTime();
            break;
          default:
            cell.number = cell.null ? 0 : field->AsFloat();
        }
        record[field->FieldName()] = cell;
      }
      records.push_back(std::move(record));
    }
    return records;
  }

  Company ReadCompany() {
    Company company;
    // Goes by the schema and not by the sample's own list, so tables the sample leaves empty are
    // in the map too. Stray rows in them then show up when two companies are compared.
    for (const TableSchema& table : CompanyTables()) company[table.name] = Read(table.name);
    return company;
  }

  // Members are destroyed in reverse order: the database and session go before the engine's
  // components, and the temporary folder goes last, when the objects that may hold files in it are
  // gone. Keep it declared first; folder_ below is also built from it.
  testing_support::TempDir scratch_;
  const std::string folder_ = scratch_.File("sample");
  cairn::DatasetComponents components_;
  cairn::TCairnSession session_;
  cairn::TCairnDatabase database_;
  RecordingShell shell_;
};

// ---- The company for several days of the year.

struct DayCase {
  int year, month, day;
};

class SampleCompanyDays : public SampleCompanyTest, public ::testing::WithParamInterface<DayCase> {};

// The order counts as well as the numbers, because the names are compared in sequence with the
// writer's list. A table added to the sample needs its entry at its sorted place here, and the
// total of 924 below has to grow by its rows.
const std::vector<std::pair<std::string, int>> kRowCounts = {
    {"APInv", 12},    {"APInvCtl", 1},  {"APInvDet", 26}, {"ARInv", 12},   {"ARInvCtl", 1},  {"ARInvDet", 47},
    {"Bank", 3},      {"Carrier", 3},   {"CBalance", 6},  {"Company", 1},  {"Currency", 3},  {"CustCtl", 1},
    {"Customer", 7},  {"CusType", 3},   {"FStmt", 2},     {"FStmtCtl", 1}, {"FStmtLAc", 33}, {"FStmtLin", 50},
    {"FStmtLTo", 73}, {"GLAccnt", 72},  {"GLBudget", 16}, {"IAdjDet", 21}, {"IAdjust", 3},   {"IBalance", 18},
    {"IHist", 79},    {"IRecDet", 18},  {"IReceipt", 2},  {"Item", 12},    {"ItemCtl", 1},   {"ItemType", 5},
    {"JV", 34},       {"JVCtl", 1},     {"JVDet", 267},   {"POrdDet", 20}, {"POrder", 3},    {"Salesman", 3},
    {"ShipDet", 2},   {"Shipment", 1},  {"SOrdDet", 8},   {"SOrder", 3},   {"Tax", 3},       {"VBalance", 10},
    {"VendCtl", 1},   {"VendItem", 24}, {"Vendor", 10},   {"Warehse", 2},
};

// Creates the company once for the day of the case, reads all tables into memory, and then
// recomputes totals and balances from the detail rows to compare them with the stored ones. The
// expected figures come from the rows themselves wherever possible, so they hold for each day;
// fixed numbers are used only for what the date does not change.
TEST_P(SampleCompanyDays, WritesTheListedRowsAndTheyAgreeWithEachOther) {
  const DayCase& day = GetParam();
  const Day today = DayOf(day.year, day.month, day.day);
  Create(today);
  EXPECT_EQ(shell_.waits, 1);
  EXPECT_EQ(shell_.ends, 1);
  EXPECT_EQ(shell_.refreshes, 1);
  const Company company = ReadCompany();
  const SampleDates dates(today);

  // The listed row counts, in writer order; every other company table stays empty.
  int total = 0;
  std::vector<std::string> written;
  // The list is asked for the same dates the company was written with, and only its table names
  // are used.
  for (const SampleTable& table : SampleCompanyTables(dates)) written.push_back(table.name);
  std::vector<std::string> listed;
  for (const auto& [name, rows] : kRowCounts) {
    listed.push_back(name);
    EXPECT_EQ(company.at(name).size(), static_cast<size_t>(rows)) << name;
    total += static_cast<int>(company.at(name).size());
  }
  EXPECT_EQ(written, listed);
  EXPECT_EQ(total, 924);
  for (const TableSchema& table : CompanyTables()) {
    // Tables outside the list must exist in the company but hold no rows.
    const bool is_written = std::find(listed.begin(), listed.end(), table.name) != listed.end();
    if (!is_written) {
      EXPECT_TRUE(company.at(table.name).empty()) << table.name;
    }
  }

  // Every table verifies sound.
  database_.Open();
  for (const TableSchema& schema : CompanyTables()) {
    // The cursor works below the table components and needs the engine's own database object,
    // which is why database_ is opened first.
    cairn::LocalCursor cursor(dynamic_cast<cairn::LocalDatabase&>(*database_.EngineDatabase()));
    cursor.SetTableName(schema.name);
    // Exclusive access can be had here because Read has let go of its tables by now; a table kept
    // open above this point would make the check fail.
    cursor.SetOpenOptions({.exclusive = true});
    // With verify_only the table is examined and not mended, so damage is reported instead of
    // being put right before anyone sees it.
    EXPECT_TRUE(cursor.VerifyOrRepairTable({.verify_only = true})) << schema.name;
  }

  // The dates: the fiscal year is the year of two months ago; the opening voucher lies at its end.
  const Record& company_row = company.at("Company").front();
  EXPECT_EQ(Int(company_row.at("FiscalYear")), dates.TwoMonthsAgo().year);
  EXPECT_EQ(company_row.at("CompanyName").text, "Sample Data");
  const Record& opening = company.at("JV").front();
  EXPECT_EQ(Int(opening.at("GLYear")), dates.TwoMonthsAgo().year);
  EXPECT_EQ(Int(opening.at("GLPeriod")), dates.TwoMonthsAgo().month);
  EXPECT_EQ(Int(opening.at("TransDate")), dates.LastDayOfTwoMonthsAgo().number);
  // Budgets follow the year of today and not the fiscal year: for 15 January 2027 they carry 2027,
  // while the company's fiscal year is 2026, the year of November.
  for (const Record& budget : company.at("GLBudget")) EXPECT_EQ(Int(budget.at("GLYear")), day.year);

  // Every voucher balances and states its debits; the opening voucher's total follows the month.
  std::map<int, int64_t> debits;
  std::map<int, int64_t> sums;
  std::map<int, int> line_counts;
  for (const Record& line : company.at("JVDet")) {
    const int jv = Int(line.at("JVID"));
    const int64_t amount = Units(line.at("GLAmount"));
    sums[jv] += amount;
    // Debits are positive and credits negative, so one signed sum shows the balance and the
    // positive part alone gives the voucher's stated amount. Lines of 100, -60 and -40 add up to 0
    // and state 100.
    if (amount > 0) debits[jv] += amount;
    ++line_counts[jv];
  }
  // Indexed by JVID, so the first entry belongs to voucher 0. The 34 entries add up to the 267
  // rows of "JVDet" listed above, and at() throws for a voucher key past 33.
  const std::vector<int> listed_lines = {33, 8, 2, 9, 11, 5, 3, 3, 11, 13, 8,  5, 2,  3,  6,  4, 2,
                                         2,  2, 3, 3, 8,  2, 3, 3, 7,  3,  12, 6, 12, 30, 29, 9, 5};
  for (const Record& voucher : company.at("JV")) {
    const int jv = Int(voucher.at("JVID"));
    EXPECT_EQ(sums[jv], 0) << "voucher " << jv;
    EXPECT_EQ(debits[jv], Units(voucher.at("JVAmount"))) << "voucher " << jv;
    EXPECT_EQ(line_counts[jv], listed_lines.at(jv)) << "voucher " << jv;
    EXPECT_EQ(Int(voucher.at("Posted")), 0);
    EXPECT_EQ(Int(voucher.at("AutoReverse")), jv == 1 || jv == 21 ? 1 : 0) << "voucher " << jv;
  }
  const int64_t m = dates.TwoMonthsAgo().month;
  // Grows with the month number m of two months ago. For 15 January 2027, m is 11 and the total is
  // 271719 + 70725 * 11 = 1049694; for 1 February 2027, m is 12 and it is 1120419.
  EXPECT_EQ(Units(opening.at("JVAmount")), (271719 + 70725 * m) * kMoneyScale);

  // Receivables: each invoice's total is its lines plus the taxes on its buckets, to cents.
  std::map<int, std::vector<const Record*>> ar_lines;
  // The pointers refer to records inside company, which is const and lives to the end of the test,
  // so they stay valid.
  for (const Record& line : company.at("ARInvDet")) ar_lines[Int(line.at("ARInvoiceID"))].push_back(&line);
  std::map<int, int64_t> customer_owing;
  for (const Record& invoice : company.at("ARInv")) {
    const int id = Int(invoice.at("ARInvoiceID"));
    std::vector<SaleLine> lines;
    int64_t extensions = 0;
    for (const Record* line : ar_lines[id]) {
      // Each line is brought to cents before it is added, because the invoice total is made of
      // rounded lines. Three lines of 0.333 count as 0.33 each and give 0.99, whereas rounding
      // their sum would give 1.00.
      const Money extension = MultiplyToCents(Money{Units(line->at("UnitPrice"))}, Units(line->at("Quantity")));
      extensions += extension.units;
      lines.push_back({Int(line->at("Seq")), Int(line->at("ItemID")), Quantity{Units(line->at("Quantity"))},
                       Money{Units(line->at("UnitPrice"))}, line->at("TaxCodes").text, ""});
    }
    // The buckets are rebuilt from the stored lines and their tax codes, so the taxable amounts on
    // the invoice are checked against its detail and not against the data the writer started from.
    const std::vector<TaxBucket> buckets = TaxBuckets(lines);
    int64_t taxes = 0;
    for (const char* n : {"1", "2"}) {
      const std::string code = invoice.at(std::string("Tax") + n + "Code").text;
      const double rate = invoice.at(std::string("Tax") + n + "Rate").number;
      // An empty code means the invoice does not use this tax slot; its rate is then left
      // unchecked and nothing is added.
      if (code.empty()) continue;
      EXPECT_EQ(rate, 7.0);
      // The tax is worked out on the whole bucket of the code and not line by line, so any
      // rounding happens once per tax.
      taxes += TaxOfCode(buckets, code[0]).units;
    }
    EXPECT_EQ(extensions + taxes, Units(invoice.at("InvoiceAmount"))) << invoice.at("InvoiceNo").text;
    // No stored invoice is partly paid: the full amount is still owing. The customer balances
    // further down are built from these owing amounts.
    EXPECT_EQ(Units(invoice.at("Owing")), Units(invoice.at("InvoiceAmount")));
    // Bucket n is stored under suffix n + 1, so bucket 0 belongs to "TaxableAmount1". at() throws
    // if an invoice yields fewer than three buckets, which means unused buckets must still be
    // present.
    for (size_t n = 0; n < 3; ++n) {
      const std::string suffix = std::to_string(n + 1);
      EXPECT_EQ(invoice.at("TaxableAmtCode" + suffix).text, std::string(1, buckets.at(n).code));
      EXPECT_EQ(Units(invoice.at("TaxableAmount" + suffix)), buckets.at(n).amount.units);
    }
    customer_owing[Int(invoice.at("CustomerID"))] += Units(invoice.at("Owing"));
  }
  std::map<int, int64_t> customer_balances;
  for (const Record& balance : company.at("CBalance")) {
    customer_balances[Int(balance.at("CustomerID"))] = Units(balance.at("Balance"));
  }
  // Comparing whole maps checks both directions: a customer with invoices but no balance row
  // fails, and so does a balance row for a customer without invoices.
  EXPECT_EQ(customer_balances, customer_owing);

  // Payables: the distribution adds up to the amount; balances are the open invoices.
  std::map<int, int64_t> distributed;
  for (const Record& line : company.at("APInvDet")) {
    distributed[Int(line.at("APInvoiceID"))] += Units(line.at("GLAmount"));
  }
  std::map<int, int64_t> vendor_owing;
  for (const Record& invoice : company.at("APInv")) {
    // An invoice with no distribution lines gets 0 from the subscript, and so fails unless its
    // amount is 0 too.
    EXPECT_EQ(distributed[Int(invoice.at("APInvoiceID"))], Units(invoice.at("InvoiceAmount")))
        << invoice.at("InvoiceNo").text;
    vendor_owing[Int(invoice.at("VendorID"))] += Units(invoice.at("Owing"));
  }
  std::map<int, int64_t> vendor_balances;
  for (const Record& balance : company.at("VBalance")) {
    vendor_balances[Int(balance.at("VendorID"))] = Units(balance.at("Balance"));
  }
  EXPECT_EQ(vendor_balances, vendor_owing);

  // Stock: every balance is the sum of its history, counts and receipts in, sales out.
  std::map<std::pair<int, int>, double> history;
  std::set<int> history_keys;
  for (const Record& row : company.at("IHist")) {
    const int type = Int(row.at("TransType"));
    const double quantity = row.at("Quantity").number;
    // Quantities are stored unsigned by direction, and type 2 is the one that takes stock out. A
    // receipt of 10 followed by a type 2 row of 3 leaves 7 for that item and warehouse.
    history[{Int(row.at("ItemID")), Int(row.at("WarehouseID"))}] += type == 2 ? -quantity : quantity;
    history_keys.insert(Int(row.at("IHistID")));
    // Each negated null counts as 0 or 1, so the sum is the number of documents a history row
    // points to. It has to be exactly one: a receipt, an adjustment or an invoice.
    const int links = !row.at("ReceiptID").null + !row.at("AdjustmentID").null + !row.at("ARInvoiceID").null;
    EXPECT_EQ(links, 1);
  }
  // As many different keys as there are rows means that no key is used twice.
  EXPECT_EQ(history_keys.size(), 79u);
  // A given autoincrement value is kept: every total link was entered as 0.
  for (const Record& link : company.at("FStmtLTo")) {
    // Null is ruled out first, because Int would read a null as 0 and let the next check pass.
    EXPECT_FALSE(link.at("SeqEntered").null);
    EXPECT_EQ(Int(link.at("SeqEntered")), 0);
  }
  std::map<std::pair<int, int>, double> balances;
  for (const Record& row : company.at("IBalance")) {
    balances[{Int(row.at("ItemID")), Int(row.at("WarehouseID"))}] = row.at("QtyOnHand").number;
  }
  // The doubles are compared exactly, so the quantities have to add up without any rounding error.
  // An item whose history comes to nothing in a warehouse still needs its balance row, with 0.
  EXPECT_EQ(balances, history);

  // Purchase orders: the totals of the ordered lines; what was received bills as invoices
  // "88350" (its inventory line) and "300229".
  std::map<int, int64_t> ordered;
  std::map<int, int64_t> received;
  for (const Record& line : company.at("POrdDet")) {
    const Money cost{Units(line.at("UnitCost"))};
    // Ordered and received quantities are priced from the same line and unit cost, each rounded to
    // cents. Only the ordered side makes up the order's amount; the received side is matched with
    // the vendors' invoices below.
    ordered[Int(line.at("OrderID"))] += MultiplyToCents(cost, Units(line.at("QtyOrdered"))).units;
    received[Int(line.at("OrderID"))] += MultiplyToCents(cost, Units(line.at("QtyReceived"))).units;
  }
  for (const Record& order : company.at("POrder")) {
    EXPECT_EQ(ordered[Int(order.at("OrderID"))], Units(order.at("OrderAmount")));
  }
  EXPECT_EQ(received[1], (77112.00_money).units);
  EXPECT_EQ(received[2], (6267.60_money).units);
  // Order 3 is still wholly outstanding, so it has no invoice to be matched with.
  EXPECT_EQ(received[3], 0);
  for (const Record& line : company.at("APInvDet")) {
    if (Int(line.at("APInvoiceID")) == 9 && Int(line.at("Seq")) == 1) {
      EXPECT_EQ(Units(line.at("GLAmount")), (77112.00_money).units);
    }
  }
  for (const Record& invoice : company.at("APInv")) {
    if (invoice.at("InvoiceNo").text == "300229") {
      EXPECT_EQ(Units(invoice.at("InvoiceAmount")), (6267.60_money).units);
    }
  }

  // Sales orders: the stated amounts are the lines plus their taxes.
  std::map<int, std::vector<SaleLine>> order_lines;
  for (const Record& line : company.at("SOrdDet")) {
    // The lines carry the quantity ordered, not the quantity shipped, so an order's amount does
    // not fall as goods go out.
    order_lines[Int(line.at("OrderID"))].push_back({Int(line.at("Seq")), Int(line.at("ItemID")),
                                                    Quantity{Units(line.at("QtyOrdered"))},
                                                    Money{Units(line.at("UnitPrice"))}, line.at("TaxCodes").text, ""});
  }
  for (const Record& order : company.at("SOrder")) {
    const std::vector<SaleLine>& lines = order_lines[Int(order.at("OrderID"))];
    const std::vector<TaxBucket> buckets = TaxBuckets(lines);
    Money amount;
    for (const SaleLine& line : lines) amount += Extension(line.quantity, line.unit_price);
    for (const char* n : {"1", "2"}) {
      const std::string code = order.at(std::string("Tax") + n + "Code").text;
      // Taxes are added after the loop over the lines, since a bucket is complete only when all
      // lines of the order are in it.
      if (!code.empty()) amount += TaxOfCode(buckets, code[0]);
    }
    EXPECT_EQ(amount.units, Units(order.at("OrderAmount"))) << order.at("OrderNo").text;
  }
}

// Writer order puts "CBalance" after "Carrier" and "IAdjDet" before "IAdjust": letter case is
// ignored. Today in January and February wraps the year; the first and the last day of a month,
// and a leap day, move every date.
INSTANTIATE_TEST_SUITE_P(Days, SampleCompanyDays,
                         ::testing::Values(DayCase{2027, 1, 15}, DayCase{2027, 2, 1}, DayCase{2024, 2, 29},
                                           DayCase{2026, 3, 31}, DayCase{2026, 12, 13}, DayCase{2026, 10, 28}),
                         [](const ::testing::TestParamInfo<DayCase>& info) {
                           // Underscores join the parts because GoogleTest accepts only letters,
                           // digits and underscores in parameter names. The first case is called
                           // "2027_1_15".
                           return std::to_string(info.param.year) + "_" + std::to_string(info.param.month) + "_" +
                                  std::to_string(info.param.day);
                         });

// ---- Foreign keys.

struct Reference {
  // One foreign key: the fields of table, taken together, must match the target_fields of some row
  // in target. The two lists pair up by position, not by name, so "TotalLineSeq" of "FStmtLTo" can
  // be looked up as the "Seq" of a line in "FStmtLin".
  const char* table;
  std::vector<std::string> fields;
  const char* target;
  std::vector<std::string> target_fields;
  // Set only where the sample stores 0 for a missing tax. Left false, a 0 is looked up like any
  // other key and fails if no such row exists.
  bool zero_is_none = false;  // a tax key of 0 names no tax
};

// For each reference the keys of the target table are gathered in a set, then the rows of the
// referring table are looked up in it. Both sides are compared as text built by Key, so paired
// fields must print alike.
TEST_F(SampleCompanyTest, EveryReferenceNamesARowThatExists) {
  Create(DayOf(2026, 12, 13));
  const Company company = ReadCompany();
  const std::vector<Reference> references = {
      {"APInv", {"VendorID"}, "Vendor", {"VendorID"}},
      {"APInv", {"CurrencyID"}, "Currency", {"CurrencyID"}},
      {"APInvDet", {"APInvoiceID"}, "APInv", {"APInvoiceID"}},
      {"APInvDet", {"GLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"ARInv", {"CustomerID"}, "Customer", {"CustomerID"}},
      {"ARInv", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"ARInv", {"CurrencyID"}, "Currency", {"CurrencyID"}},
      {"ARInv", {"Tax1ID"}, "Tax", {"TaxID"}, true},
      {"ARInv", {"Tax2ID"}, "Tax", {"TaxID"}, true},
      {"ARInvDet", {"ARInvoiceID"}, "ARInv", {"ARInvoiceID"}},
      {"ARInvDet", {"ItemID"}, "Item", {"ItemID"}},
      {"Bank", {"BankGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Bank", {"CurrencyID"}, "Currency", {"CurrencyID"}},
      {"CBalance", {"CustomerID"}, "Customer", {"CustomerID"}},
      {"Company", {"DefaultCurrencyID"}, "Currency", {"CurrencyID"}},
      {"Company", {"DfltSalesGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Company", {"DfltCOGSGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Company", {"DfltInventoryGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"GainLossExchangeGLAccntID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"APGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"APDiscGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"ARGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"ARDiscGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Currency", {"DfltWriteOffGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Customer", {"CurrencyID"}, "Currency", {"CurrencyID"}},
      {"Customer", {"Tax1ID"}, "Tax", {"TaxID"}},
      {"Customer", {"Tax2ID"}, "Tax", {"TaxID"}},
      {"Customer", {"SalesmanID"}, "Salesman", {"SalesmanID"}},
      {"Customer", {"CustomerTypeID"}, "CusType", {"CustomerTypeID"}},
      {"FStmtLin", {"StmtID"}, "FStmt", {"StmtID"}},
      {"FStmtLAc", {"StmtID", "Seq"}, "FStmtLin", {"StmtID", "Seq"}},
      {"FStmtLTo", {"StmtID", "Seq"}, "FStmtLin", {"StmtID", "Seq"}},
      {"FStmtLTo", {"StmtID", "TotalLineSeq"}, "FStmtLin", {"StmtID", "Seq"}},
      {"GLBudget", {"GLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"IAdjDet", {"AdjustmentID"}, "IAdjust", {"AdjustmentID"}},
      {"IAdjDet", {"ItemID"}, "Item", {"ItemID"}},
      {"IAdjust", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"IBalance", {"ItemID"}, "Item", {"ItemID"}},
      {"IBalance", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"IHist", {"ItemID"}, "Item", {"ItemID"}},
      {"IHist", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"IHist", {"ReceiptID"}, "IReceipt", {"ReceiptID"}},
      {"IHist", {"AdjustmentID"}, "IAdjust", {"AdjustmentID"}},
      {"IHist", {"ARInvoiceID"}, "ARInv", {"ARInvoiceID"}},
      {"IRecDet", {"ReceiptID"}, "IReceipt", {"ReceiptID"}},
      {"IRecDet", {"OrderID", "Seq"}, "POrdDet", {"OrderID", "Seq"}},
      {"IReceipt", {"OrderID"}, "POrder", {"OrderID"}},
      {"IReceipt", {"VendorID"}, "Vendor", {"VendorID"}},
      {"IReceipt", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"Item", {"ItemTypeID"}, "ItemType", {"ItemTypeID"}},
      {"Item", {"SalesGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Item", {"COGSGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"Item", {"InventoryGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"JV", {"VendorID"}, "Vendor", {"VendorID"}},
      {"JV", {"APInvoiceID"}, "APInv", {"APInvoiceID"}},
      {"JV", {"CustomerID"}, "Customer", {"CustomerID"}},
      {"JV", {"ARInvoiceID"}, "ARInv", {"ARInvoiceID"}},
      {"JVDet", {"JVID"}, "JV", {"JVID"}},
      {"JVDet", {"GLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"POrdDet", {"OrderID"}, "POrder", {"OrderID"}},
      {"POrdDet", {"VItemID"}, "VendItem", {"VItemID"}},
      {"POrder", {"VendorID"}, "Vendor", {"VendorID"}},
      {"POrder", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"POrder", {"CarrierID"}, "Carrier", {"CarrierID"}},
      {"Shipment", {"OrderID"}, "SOrder", {"OrderID"}},
      {"Shipment", {"CustomerID"}, "Customer", {"CustomerID"}},
      {"Shipment", {"WarehouseID"}, "Warehse", {"WarehouseID"}},
      {"Shipment", {"CarrierID"}, "Carrier", {"CarrierID"}},
      {"Shipment", {"InvoiceNo"}, "ARInv", {"InvoiceNo"}},
      {"ShipDet", {"ShipmentID"}, "Shipment", {"ShipmentID"}},
      {"ShipDet", {"OrderID"}, "SOrder", {"OrderID"}},
      {"SOrdDet", {"OrderID"}, "SOrder", {"OrderID"}},
      {"SOrdDet", {"ItemID"}, "Item", {"ItemID"}},
      {"SOrder", {"CustomerID"}, "Customer", {"CustomerID"}},
      {"SOrder", {"CarrierID"}, "Carrier", {"CarrierID"}},
      {"SOrder", {"Tax1ID"}, "Tax", {"TaxID"}, true},
      {"SOrder", {"Tax2ID"}, "Tax", {"TaxID"}, true},
      {"Tax", {"TaxGLAccountID"}, "GLAccnt", {"GLAccountID"}},
      {"VBalance", {"VendorID"}, "Vendor", {"VendorID"}},
      {"VendItem", {"VendorID"}, "Vendor", {"VendorID"}},
      {"VendItem", {"ItemID"}, "Item", {"ItemID"}},
      {"Vendor", {"CurrencyID"}, "Currency", {"CurrencyID"}},
  };
  for (const Reference& reference : references) {
    std::set<std::string> keys;
    for (const Record& row : company.at(reference.target)) keys.insert(Key(row, reference.target_fields));
    int checked = 0;
    for (const Record& row : company.at(reference.table)) {
      const Cell& first = row.at(reference.fields.front());
      // The first field alone decides whether the reference is left empty. In a composite key the
      // first field therefore has to be the one that is null when there is no reference.
      if (first.null || (reference.zero_is_none && first.number == 0)) continue;
      ++checked;
      EXPECT_TRUE(keys.count(Key(row, reference.fields)))
          << reference.table << "." << reference.fields.back() << " " << Key(row, reference.fields);
    }
    // A reference whose rows were all skipped would pass without testing anything, so at least one
    // row must have been looked up. This also catches an entry whose table has lost its rows.
    EXPECT_GT(checked, 0) << reference.table << "." << reference.fields.front();
  }
}

// ---- Failures.

// The engine's table files in a folder.
std::vector<std::string> TableFilesIn(const std::string& folder) {
  // Looks only at the folder itself and not into subfolders, so tables in a run's work folder are
  // not counted. The folder must exist, or the iterator throws.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".dat" || extension == ".idx" || extension == ".blb") files.push_back(entry.path().string());
  }
  return files;
}

TEST_F(SampleCompanyTest, AFailureInTheMiddleLeavesNoSampleCompanyAndTheNextAttemptStartsClean) {
  // Another program holds "JVDet" open once the tables exist in the run's work folder, so its
  // writer cannot open it: the run ends after the tables before it were written. A folder the run
  // made goes with the company; a folder the user chose keeps everything but the company.
  for (const bool folder_existed : {false, true}) {
    SCOPED_TRACE(folder_existed ? "chosen folder" : "new folder");
    // Both passes start without the folder, so files from the first cannot influence the second.
    std::filesystem::remove_all(folder_);
    if (folder_existed) {
      std::filesystem::create_directories(folder_);
      // The temporary stream closes at the end of the statement, so the file is complete on disk
      // before the run begins.
      std::ofstream(folder_ + "/notes.txt") << "kept";
    }
    // The table is held through a session and database of its own, so the run meets a real lock
    // conflict and does not share the opening.
    cairn::TCairnSession other_session;
    other_session.SetSessionName("otherSession");
    cairn::TCairnDatabase other_database;
    other_database.SetSessionName("otherSession");
    other_database.SetDatabaseName("otherDatabase");
    cairn::TCairnTable holder;
    holder.SetSessionName("otherSession");
    holder.SetDatabaseName("otherDatabase");
    holder.SetTableName("JVDet");
    // An exclusive hold shuts out even a plain opening for writing, which is what makes the run
    // fail at this table.
    holder.SetExclusive(true);
    // A new shell sets the counts back to 0 and drops the steps of the pass before.
    shell_ = RecordingShell();
    shell_.on_begin = [&] {
      // The name of the work folder is not known here, so it is found as the subfolder of the
      // company folder. When BeginWait runs, the tables are there but no row has been written yet.
      for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (entry.is_directory()) other_database.SetDirectory(entry.path().string());
      }
      holder.Open();
    };
    // EndWait also comes when the writing fails, and before the creation clears up. The table is
    // let go here so that its files can be deleted afterwards.
    shell_.on_end = [&] {
      holder.Close();
      other_database.Close();
    };

    std::string message;
    try {
      Create(DayOf(2026, 12, 13));
    } catch (const std::exception& error) {
      message = error.what();
    }
    // The table's name in the message shows that the run stopped at the held table and not for
    // some other reason.
    EXPECT_NE(message.find("JVDet"), std::string::npos) << message;
    EXPECT_EQ(shell_.ends, 1);
    // The refresh belongs to a run that got through; after a failure there are no new rows to
    // show.
    EXPECT_EQ(shell_.refreshes, 0);
    if (folder_existed) {
      EXPECT_TRUE(std::filesystem::exists(folder_ + "/notes.txt"));
      EXPECT_EQ(TableFilesIn(folder_), std::vector<std::string>());
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder_));
    }

    // Without a new shell the next attempt would run on_begin again and meet the same held table.
    shell_ = RecordingShell();
    Create(DayOf(2026, 12, 13));
    EXPECT_EQ(Read("JVDet").size(), 267u);
    EXPECT_EQ(Read("Company").size(), 1u);
    // Closed again because the next pass removes the folder and the creation expects a closed
    // database.
    database_.Close();
  }
}

// Killed at any file change, the run leaves no sample company or the whole one, row for row; the
// next attempt finds the folder clean and makes it.
TEST_F(SampleCompanyTest, ARunKilledAtAnyChangeLeavesNoSampleOrTheWholeOne) {
  // The child first runs to its end to count its file changes. The company it leaves in the folder
  // is then read as the pattern for all later comparisons.
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("create_sample_killed", {folder_}, scratch_.File("count"));
  const Company whole = ReadCompany();
  // Stops the test at once if the pattern is incomplete, since comparing killed runs with it would
  // then prove nothing.
  ASSERT_EQ(whole.at("JVDet").size(), 267u);
  kill_testing::Tally tally;
  for (int64_t call : kill_testing::KillPoints(count, 1, 4)) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    // The comparison of the pass before left the database open on the folder that is about to be
    // removed.
    database_.Close();
    std::filesystem::remove_all(folder_);
    // A run that was not killed at this change says nothing about recovery, so it is left out of
    // the tally.
    if (!kill_testing::RunKilled("create_sample_killed", {folder_}, call)) continue;
    // The next start finds no sample company, or the whole one row for row.
    CleanUpCompanyFolder("mySession", folder_);
    // The existence test has to come first, because TableFilesIn throws for a missing folder. A
    // folder that is there but holds no table files counts as no company too.
    if (!std::filesystem::exists(folder_) || TableFilesIn(folder_).empty()) {
      ++tally.as_before;
      // Creating again over whatever the killed run left shows that nothing in the folder gets in
      // the way, and the result must equal the pattern.
      Create(DayOf(2026, 12, 13));
      EXPECT_EQ(ReadCompany(), whole) << "the next attempt";
    } else if (ReadCompany() == whole) {
      ++tally.whole;
    } else {
      // Neither empty nor whole. It is counted here instead of ending the test, so the remaining
      // kill points are still tried and the tally covers them all.
      ++tally.partial;
    }
  }
  tally.Report("the sample company");
}

TEST_F(SampleCompanyTest, AFolderThatHoldsACompanyIsRefusedAndKeepsItsRows) {
  Create(DayOf(2026, 12, 13));
  // Adds a carrier that is not part of the sample, making four instead of three. Had the refused
  // creation replaced the company, the count would be back to three.
  WriteSampleTable({"Carrier", {{{"CarrierID", 9}, {"CarrierName", "Own trucks"}}}}, {"mySession", "myDatabase"});
  EXPECT_ANY_THROW(Create(DayOf(2027, 1, 15)));
  EXPECT_EQ(Read("Carrier").size(), 4u);
  EXPECT_EQ(Read("JVDet").size(), 267u);
  EXPECT_EQ(Int(Read("Company").front().at("FiscalYear")), 2026);
}

TEST_F(SampleCompanyTest, AFieldTheTableLacksIsAnErrorAndTheTableStaysAsItWas) {
  std::filesystem::create_directories(folder_);
  // Called without a writer, this makes the tables with no rows in them, so the carriers counted
  // below are just those written here.
  CreateCompanyTables(database_);
  const SampleTarget target{"mySession", "myDatabase"};
  WriteSampleTable({"Carrier", {{{"CarrierID", 1}, {"CarrierName", "Pick-up"}}}}, target);
  // The first table fails on its only row, so nothing is added. The second has a good row before
  // the bad one: carrier 2 is written, then the unknown field stops the run. The count goes from 1
  // to 1 to 2.
  const std::vector<SampleTable> refused = {
      {"Carrier", {{{"CarrierID", 2}, {"CarrierNameX", "Alpine Freight Co."}}}},
      {"Carrier", {{{"CarrierID", 2}, {"CarrierName", "Alpine Freight Co."}}, {{"NoSuchField", 3}}}},
  };
  for (const SampleTable& table : refused) {
    EXPECT_ANY_THROW(WriteSampleTable(table, target));
    const std::vector<Record> carriers = Read("Carrier");
    // An assertion that ends the test, because front() on an empty vector is undefined.
    ASSERT_GE(carriers.size(), 1u);
    EXPECT_EQ(carriers.front().at("CarrierName").text, "Pick-up");
  }
  // The row that failed is not written; a row before it in the same run stays.
  EXPECT_EQ(Read("Carrier").size(), 2u);
}

// ---- The hook of the company creator.

TEST_F(SampleCompanyTest, TheRegisteredWriterFillsACompanyTheCreatorMadeWhileTheMainWindowHoldsItsCompanyTable) {
  // The hook is registered with the fixture's shell, so the calls made through it can be counted
  // below.
  RegisterSampleCompanyWriter([] { return DayOf(2027, 1, 15); }, shell_);
  std::filesystem::create_directories(folder_);
  // The tables are made and put in place empty first. Unlike in CreateSampleCompany, the rows are
  // then written into a company that is already in use.
  CreateCompanyTables(database_);
  // The main window has the new, empty company open: its company table is held shared.
  auto company_table = Table("Company");
  // Opened without asking for exclusive use, so the writer can still open the table beside it. An
  // exclusive hold would stop the run as it does with "JVDet" above.
  company_table->Open();
  // A count of -1 cannot come from a table, so it shows if the refresh never ran.
  int rows_after_refresh = -1;
  shell_.on_refresh = [&] {
    // The table was opened while empty and has to be refreshed to show the row written through
    // another table object. The count is taken inside the step, which proves that the row was
    // there when the shell was called.
    company_table->Refresh();
    rows_after_refresh = company_table->RecordCount();
  };
  // This form takes only the database; the day and the shell come from the writer registered
  // above.
  EXPECT_TRUE(WriteSampleData(database_));
  // The registration outlasts the test, but the writer in it refers to shell_, which goes with the
  // fixture. Registering an empty function drops that reference in time.
  RegisterSampleDataWriter({});
  EXPECT_EQ(rows_after_refresh, 1);
  // Read through the table that was open all along: two months before 15 January 2027 is November
  // 2026, hence 2026.
  EXPECT_EQ(company_table->FieldByName("FiscalYear").AsInteger(), 2026);
  company_table->Close();
  EXPECT_EQ(Read("GLAccnt").size(), 72u);
  EXPECT_EQ(shell_.waits, 1);
  EXPECT_EQ(shell_.ends, 1);
}

}  // namespace
}  // namespace kestal
