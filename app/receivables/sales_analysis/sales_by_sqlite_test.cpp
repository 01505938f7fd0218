// The sales-by reports' queries against SQLite: a random world of posted and unposted lines with
// every key present and no empty text (so no NULL reaches either engine) written into both, and
// each report's query, under each selection it offers, answering the same rows in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/receivables/sales_analysis/sales_reports.h"
#include "engine/components/cairn_query.h"
#include "engine/sql/sqlite_test_support.h"
#include "platform/dataset/field.h"

namespace kestal::sales_by_sqlite_testing {
namespace {

using platform::Variant;

// The keys in each table run from 1 to these counts, and the selections in the test name keys
// inside them (salesman 2, customer 5, item 4). Lowering a count below a key used there would
// leave that selection nothing to match.
constexpr int32_t kTypes = 3, kItems = 9, kSalesmen = 3, kCustomerTypes = 2, kCustomers = 7, kInvoices = 60;

// SQLite writes in its own dialect what ours takes: the text concatenation, and the names two
// joined tables share, which ours reads as the first table's (the engine's rule for unqualified
// names) and SQLite refuses as ambiguous.
std::string InSqliteDialect(std::string sql) {
  // The match is on exact text, so a condition the reports come to write with other spacing or
  // column order would reach SQLite unchanged. The opening parenthesis is part of each condition's
  // pattern: it keeps "(ItemID = " from matching inside a name that already has a qualifier, such
  // as "(D.ItemID = ".
  const std::pair<const char*, const char*> rewrites[] = {
      {"S.FirstName + S.LastName", "S.FirstName || S.LastName"},
      {"(SalesmanID = ", "(C.SalesmanID = "},
      {"(CustomerID = ", "(I.CustomerID = "},
      {"(ItemTypeID = ", "(It.ItemTypeID = "},
      {"(ItemID = ", "(D.ItemID = "},
  };
  for (const auto& [ours, theirs] : rewrites) {
    // The search goes on from one character past the last hit. It ends because no replacement
    // contains the text it replaces: "(C.SalesmanID = " no longer has the parenthesis directly
    // before the name.
    for (size_t at = sql.find(ours); at != std::string::npos; at = sql.find(ours, at + 1)) {
      sql.replace(at, std::string(ours).size(), theirs);
    }
  }
  return sql;
}

// Holds the same random world in the test company and in a SQLite database. The constructor fills
// both through Both, and Ours and Theirs then run one query on each side and return rows in a form
// that can be compared directly.
class SalesBySqliteTest : public kit_testing::WindowTest {
 protected:
  SalesBySqliteTest() {
    sqlite_.Exec(
        "CREATE TABLE ItemType (ItemTypeID INTEGER, TypeName TEXT);"
        "CREATE TABLE Item (ItemID INTEGER, ItemNo TEXT, ItemDescription TEXT, ItemTypeID INTEGER);"
        "CREATE TABLE Salesman (SalesmanID INTEGER, FirstName TEXT, LastName TEXT);"
        "CREATE TABLE CusType (CustomerTypeID INTEGER, TypeName TEXT);"
        "CREATE TABLE Customer (CustomerID INTEGER, CustomerNo TEXT, CustomerName TEXT, Phone TEXT, "
        "SalesmanID INTEGER, CustomerTypeID INTEGER);"
        "CREATE TABLE ARInv (ARInvoiceID INTEGER, InvoiceNo TEXT, CustomerID INTEGER, Posted INTEGER, "
        "GLYear INTEGER, GLPeriod INTEGER, ExchangeRate REAL);"
        "CREATE TABLE ARInvDet (ARInvoiceID INTEGER, Seq INTEGER, ItemID INTEGER, Quantity REAL, UnitPrice REAL);");
    // The fixed seed gives the same world on every run. The generator's sequence is set by the C++
    // standard, and the remainder is taken by hand because the standard distributions may differ
    // between libraries. The values in a braced list are evaluated left to right, so adding or
    // moving a draw changes all the rows made after it.
    std::mt19937 random(20261216u);
    // Gives 1 to `count`, never 0, so each key it picks exists in the table it points to.
    auto pick = [&random](int32_t count) { return static_cast<int32_t>(random() % static_cast<uint32_t>(count)) + 1; };
    for (int32_t id = 1; id <= kTypes; ++id) Both("ItemType", {{"ItemTypeID", id}, {"TypeName", "Type " + Name(id)}});
    // Item numbers fall as the keys rise (item 1 is "IT99", item 9 is "IT91"), so the order by
    // number is not the order by key.
    for (int32_t id = 1; id <= kItems; ++id) {
      Both("Item", {{"ItemID", id},
                    {"ItemNo", "IT" + std::to_string(100 - id)},
                    {"ItemDescription", "Item " + Name(id)},
                    {"ItemTypeID", pick(kTypes)}});
    }
    for (int32_t id = 1; id <= kSalesmen; ++id) {
      Both("Salesman", {{"SalesmanID", id}, {"FirstName", "Ann" + Name(id)}, {"LastName", "Lee"}});
    }
    for (int32_t id = 1; id <= kCustomerTypes; ++id) {
      Both("CusType", {{"CustomerTypeID", id}, {"TypeName", "Kind " + Name(id)}});
    }
    // Names also run against the keys: customer 1 takes Name(6), "G6", and customer 7 takes
    // Name(0), "A0".
    for (int32_t id = 1; id <= kCustomers; ++id) {
      Both("Customer", {{"CustomerID", id},
                        {"CustomerNo", std::to_string(1000 + id)},
                        {"CustomerName", "Customer " + Name(kCustomers - id)},
                        {"Phone", "555-01" + std::to_string(id)},
                        {"SalesmanID", pick(kSalesmen)},
                        {"CustomerTypeID", pick(kCustomerTypes)}});
    }
    // Rates 0 and 1 stand beside two that change the amount, so a query that treats 0 specially is
    // compared as well as one that multiplies or divides.
    const double rates[] = {0, 1, 1.25, 0.7};
    // About one invoice in five is left unposted, so a query that forgot the posted condition on
    // one side would give different rows.
    for (int32_t id = 1; id <= kInvoices; ++id) {
      Both("ARInv", {{"ARInvoiceID", id},
                     {"InvoiceNo", std::to_string(10000 + id)},
                     {"CustomerID", pick(kCustomers)},
                     {"Posted", random() % 5 != 0},
                     {"GLYear", 2025 + static_cast<int32_t>(random() % 2)},
                     {"GLPeriod", pick(12)},
                     {"ExchangeRate", rates[random() % 4]}});
      // The number of lines, 1 to 4, is drawn once as the loop starts, so no invoice is without
      // lines. Seq starts again at 1 on each invoice. A price draw of 12345 becomes 123450
      // ten-thousandths, which is 12.345.
      for (int32_t seq = 1, lines = pick(4); seq <= lines; ++seq) {
        // Prices of a tenth of a cent, so that the amounts round.
        Both("ARInvDet", {{"ARInvoiceID", id},
                          {"Seq", seq},
                          {"ItemID", pick(kItems)},
                          {"Quantity", static_cast<double>(pick(9))},
                          {"UnitPrice", Variant::FromCurrency(static_cast<int64_t>(pick(200000)) * 10)}});
      }
    }
  }

  // The letter repeats after 26 names, but the number after it keeps them distinct: 1 gives "B1"
  // and 26 gives "A26".
  static std::string Name(int32_t n) { return std::string(1, static_cast<char>('A' + n % 26)) + std::to_string(n); }

  // The row in our company and the same values in SQLite's.
  void Both(const char* table, const kit_testing::CompanyValues& values) {
    AddRow(table, values);
    std::string names, texts;
    for (const auto& [name, value] : values) {
      names += (names.empty() ? "" : ", ") + name;
      std::string text;
      // Text goes between quotes as it stands, so the values given to Both must hold no
      // apostrophe.
      if (value.Type() == platform::VarType::kString) {
        text = "'" + value.AsString() + "'";
      } else if (value.Type() == platform::VarType::kBoolean) {
        text = value.AsBoolean() ? "1" : "0";
      } else if (value.Type() == platform::VarType::kCurrency) {
        // Currency is a whole number of ten-thousandths, so 123450 is written as 12.345000, which
        // keeps all four decimals.
        text = std::to_string(static_cast<double>(value.AsCurrency()) / 10000);
      } else {
        text = value.AsString();
      }
      texts += (texts.empty() ? "" : ", ") + text;
    }
    sqlite_.Exec("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + texts + ")");
  }

  // Our rows in SQLite's texts (integers as they are, other numbers with three decimals), sorted.
  std::vector<std::vector<std::string>> Ours(const std::string& sql) {
    // The session and database names must be set before Open, since they tell the query which
    // company to read.
    cairn::TCairnQuery query;
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    query.SetSQL(sql);
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (int c = 0; c < query.FieldCount(); ++c) {
        const platform::TField& field = query.Fields()[c];
        char buffer[64];
        // Numbers with a fraction become text of three decimals, so tiny differences in
        // floating-point arithmetic between the engines do not count as different answers, while a
        // difference of a cent does.
        switch (field.DataType()) {
          case platform::ftFloat:
          case platform::ftCurrency:
          case platform::ftBCD:
            std::snprintf(buffer, sizeof(buffer), "%.3f", field.AsFloat());
            row.push_back(buffer);
            break;
          default:
            row.push_back(field.IsNull() ? "NULL" : field.AsString());
        }
      }
      rows.push_back(std::move(row));
    }
    query.Close();
    // Sorting both sides takes the row order out of the comparison, so the test says nothing about
    // a report's ORDER BY. Repeated rows stay in, and a row returned twice by one engine only is
    // still a difference.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::vector<std::string>> Theirs(const std::string& sql) {
    std::vector<std::vector<std::string>> rows = sqlite_.Values(InSqliteDialect(sql));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  cairn::sql_testing::Sqlite sqlite_;
};

TEST_F(SalesBySqliteTest, EachReportsQueryAnswersWhatSqliteAnswers) {
  const SalesReportOptions selections[] = {
      {.year = 2025, .period = 12},
      {.year = 2026, .period = 4},
      {.year = 2026, .period = 1},
      {.year = 2025, .period = 7, .salesman = {2, "x"}, .customer = {3, "x"}, .item_type = {1, "x"}, .item = {4, "x"}},
      {.year = 2026, .period = 12, .salesman = {1, "x"}, .item_type = {2, "x"}},
      {.year = 2026, .period = 9, .customer = {5, "x"}, .item = {2, "x"}},
  };
  size_t compared_rows = 0;
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    // The invoice register is passed over before any SQL is asked for, so its query is not
    // compared here.
    if (entry.report == SalesReport::kInvoiceRegister) continue;
    for (const SalesReportOptions& options : selections) {
      const std::string sql = SalesBySql(entry.report, options);
      // Puts the query's text into the message of a failed comparison, which otherwise would not
      // tell the report or the selection.
      SCOPED_TRACE(sql);
      const std::vector<std::vector<std::string>> ours = Ours(sql);
      EXPECT_EQ(ours, Theirs(sql));
      compared_rows += ours.size();
    }
  }
  // Two empty answers are equal, so without this floor the test would pass even if the selections
  // matched no lines at all.
  EXPECT_GT(compared_rows, 500u) << "the selections choose lines to compare";
}

}  // namespace
}  // namespace kestal::sales_by_sqlite_testing
