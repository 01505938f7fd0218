// The statement report on the sample company: one statement whose ranges cover its accounts,
// printed in every column format, each amount read back from the PDF against the test's own
// computation from `GLActual` and `GLBudget`.
#include "app/ledger/statements/financial_statement_report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/statements/ledger_reports_test_support.h"

namespace kestal::ledger_report_testing {
namespace {

constexpr int kStatement = 50;

// One line of the statement under test. The constructor of the fixture writes it to `FStmtLin`,
// its ranges to `FStmtLAc` and its totals to `FStmtLTo`, and Gather computes the expected amounts
// from the same data.
struct TestLine {
  int seq;
  const char* type;
  const char* heading;  // "Line <seq> ...": the report's row is found by its first two words
  std::vector<std::pair<std::string, std::string>> ranges;
  std::vector<int> totals;  // the total lines it adds into
};

// Ranges over every account, one of a single account, one whose from sorts after its to,
// overlapping ones (within a line and between lines), a total counting shared accounts twice, and
// a total without links.
const std::vector<TestLine>& Lines() {
  static const std::vector<TestLine> lines = {
      {1, "Heading", "Line 1 Balances", {}, {}},
      {2, "Detail", "Line 2 Assets", {{"1000", "1999"}}, {10}},
      {3, "Detail", "Line 3 Liabilities", {{"2000", "2999"}}, {10}},
      {4, "Detail", "Line 4 Equity", {{"3000", "3999"}}, {10}},
      {5, "Detail", "Line 5 Revenue", {{"4000", "4999"}}, {10, 11}},
      {6, "Detail", "Line 6 Expenses", {{"5000", "9999"}}, {10, 11}},
      {7, "Detail", "Line 7 Cost of sales", {{"5000", ""}}, {11}},
      {8, "Detail", "Line 8 Backwards", {{"4999", "4000"}}, {}},
      {9, "Detail", "Line 9 Overlap", {{"4000", "5999"}, {"5000", "5000"}}, {11}},
      {10, "Total", "Line 10 All accounts", {}, {}},
      {11, "Total", "Line 11 Operating", {}, {}},
      {12, "Total", "Line 12 No links", {}, {}},
  };
  return lines;
}

// The column formats: their captions and the amounts under them (variances as "A-B").
struct Format {
  const char* name;
  std::vector<std::pair<std::string, std::string>> columns;
};
// Written out apart from ColumnsOf, so that a wrong caption or amount there shows up as a
// difference. The tests pick formats by position, so the order matters.
const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"Net Change: Simple", {{"This Period", "ActChgThisMon"}, {"Year to Date", "ActChgYTD"}}},
      {"Net Change: Compare month",
       {{"This Period", "ActChgThisMon"},
        {"Last Period", "ActChgLastMon"},
        {"Variance", "ActChgThisMon-ActChgLastMon"},
        {"Year to Date", "ActChgYTD"}}},
      {"Net Change: Compare year",
       {{"This Year", "ActChgThisMon"},
        {"Last Year", "ActChgThisMonLastYr"},
        {"Variance", "ActChgThisMon-ActChgThisMonLastYr"},
        {"This YTD", "ActChgYTD"},
        {"Last YTD", "ActChgYTDLastYr"},
        {"Variance", "ActChgYTD-ActChgYTDLastYr"}}},
      {"Net Change: Compare budget",
       {{"Actual", "ActChgThisMon"},
        {"Budget", "BudChgThisMon"},
        {"Variance", "ActChgThisMon-BudChgThisMon"},
        {"Actual YTD", "ActChgYTD"},
        {"Budget YTD", "BudChgYTD"},
        {"Variance", "ActChgYTD-BudChgYTD"}}},
      {"Balance: Simple", {{"Balance", "ActBalThisMon"}}},
      {"Balance: Compare year",
       {{"This Year", "ActBalThisMon"},
        {"Last Year", "ActBalThisMonLastYr"},
        {"Variance", "ActBalThisMon-ActBalThisMonLastYr"}}},
      {"Balance: Compare budget",
       {{"Actual", "ActBalThisMon"}, {"Budget", "BudBalThisMon"}, {"Variance", "ActBalThisMon-BudBalThisMon"}}},
  };
  return formats;
}

// The braces zero every slot, so an account without a row in a table adds nothing for it.
struct Accum {
  YearRow this_year{}, last_year{}, budget{};
};

// Writes the test statement into the sample company, then checks printed reports against its own
// arithmetic. Gather sums the table rows of a line's accounts, Amounts derives the named figures
// of a period from them, and Column picks or subtracts these for one printed column. ExpectPrinted
// runs the report and compares the words read from the PDF.
class StatementReportTest : public SampleLedgerTest {
 protected:
  StatementReportTest() {
    // Last year's totals beyond December, with empty amounts among them.
    for (const char* number : {"4000", "5000", "1005"}) {
      SetYearRow("GLActual", IdOf(number), kYear - 1,
                 {{"OpeningBal", platform::Variant::FromCurrency(1'000'000)},
                  {"Amount1", platform::Variant::FromCurrency(-123'450)},
                  {"Amount2", platform::Variant::FromCurrency(67'890)},
                  {"Amount3", platform::Variant::Null()}});
    }
    // SetupColumns works from the name handed to SetColumnFormat, so the format stored here does
    // not limit which ones the tests print.
    AddRow("FStmt", {{"StmtID", kStatement}, {"StmtTitle", "Test Statement"}, {"ColumnFormat", "Balance: Simple"}});
    for (const TestLine& line : Lines()) {
      AddRow("FStmtLin", {{"StmtID", kStatement},
                          {"Seq", line.seq},
                          {"LineNo", 100 - line.seq * 3},  // printed in reverse Seq order
                          {"LineType", line.type},
                          {"LineHeading", line.heading}});
      for (const auto& [from, to] : line.ranges) {
        AddRow("FStmtLAc", {{"StmtID", kStatement}, {"Seq", line.seq}, {"AccountFrom", from}, {"AccountTo", to}});
      }
      for (int total : line.totals) {
        AddRow("FStmtLTo", {{"StmtID", kStatement}, {"Seq", line.seq}, {"TotalLineSeq", total}});
      }
    }
  }

  int32_t IdOf(const std::string& number) const {
    for (const Account& account : Accounts()) {
      if (account.number == number) return account.id;
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the caller goes on with id 0.
    ADD_FAILURE() << "no account " << number;
    return 0;
  }

  // The totals the line's ranges gather, computed here from the tables.
  Accum Gather(const TestLine& line, int year) const {
    const std::map<int32_t, YearRow> actual = YearRows("GLActual", year);
    const std::map<int32_t, YearRow> last = YearRows("GLActual", year - 1);
    const std::map<int32_t, YearRow> budget = YearRows("GLBudget", year);
    Accum accum;
    auto add = [](YearRow& into, const std::map<int32_t, YearRow>& rows, int32_t id) {
      const auto found = rows.find(id);
      if (found == rows.end()) return;
      for (size_t slot = 0; slot < into.size(); ++slot) into[slot] += found->second[slot];
    };
    auto gather = [&](const TestLine& detail) {
      // Copies each pair, because `to` may be replaced below and the lines are constant.
      for (auto [from, to] : detail.ranges) {
        if (to.empty()) to = from;
        for (const Account& account : Accounts()) {
          // Compares account numbers as text with both ends included. With 4999 as from and 4000
          // as to no number passes both tests, so the backwards range gathers nothing.
          if (account.number < from || account.number > to) continue;
          add(accum.this_year, actual, account.id);
          add(accum.last_year, last, account.id);
          add(accum.budget, budget, account.id);
        }
      }
    };
    if (std::string(line.type) == "Detail") gather(line);
    if (std::string(line.type) == "Total") {
      // The links are stored with the detail lines, so a total is found by searching all of them;
      // a detail line is gathered once for each link to this total.
      for (const TestLine& detail : Lines()) {
        for (int total : detail.totals) {
          if (total == line.seq) gather(detail);
        }
      }
    }
    return accum;
  }

  // Slot 0 of a row is the opening balance and slot p the change of period p. Years to date
  // therefore sum from slot 1 and balances from slot 0. Last year's row with 1,000,000 opening,
  // then -123,450 and 67,890, gives for period 2 a change of 67,890, a year to date of -55,560 and
  // a balance of 944,440.
  static std::map<std::string, Currency> Amounts(const Accum& a, int p) {
    auto sum = [](const YearRow& row, int from, int to) {
      Currency total = 0;
      for (int slot = from; slot <= to; ++slot) total += row[static_cast<size_t>(slot)];
      return total;
    };
    const auto at = [](const YearRow& row, int slot) { return row[static_cast<size_t>(slot)]; };
    return {{"ActChgThisMon", at(a.this_year, p)},
            {"ActChgLastMon", p == 1 ? at(a.last_year, 12) : at(a.this_year, p - 1)},
            {"ActChgThisMonLastYr", at(a.last_year, p)},
            {"ActChgYTD", sum(a.this_year, 1, p)},
            {"ActChgYTDLastYr", sum(a.last_year, 1, p)},
            {"ActBalThisMon", sum(a.this_year, 0, p)},
            {"ActBalThisMonLastYr", sum(a.last_year, 0, p)},
            {"BudChgThisMon", at(a.budget, p)},
            {"BudChgYTD", sum(a.budget, 1, p)},
            {"BudBalThisMon", sum(a.budget, 0, p)}};
  }

  // A name with a minus is a variance: "ActChgYTD-BudChgYTD" is split there and the second amount
  // taken from the first. `at` throws on an unknown name, so a misspelt column fails the test
  // instead of counting as 0.
  static Currency Column(const std::map<std::string, Currency>& amounts, const std::string& name) {
    const size_t minus = name.find('-');
    if (minus == std::string::npos) return amounts.at(name);
    return amounts.at(name.substr(0, minus)) - amounts.at(name.substr(minus + 1));
  }

  // Prints the statement in `format` for the period and checks every line and the captions.
  void ExpectPrinted(const Format& format, int period, const std::string& pdf) {
    TrptFinancialStmt report(*context_);
    report.SetGLPeriod(period);
    report.SetGLYear(kYear);
    report.SetStmtID(kStatement);
    report.SetStmtTitle("Test Statement");
    report.SetColumnFormat(format.name);
    // Turns the name set just before into the format, so it has to follow SetColumnFormat and come
    // before Prepare; otherwise the report would have no amount columns.
    report.SetupColumns();
    // A fatal failure leaves only this helper, so the loops in the tests still go on to their next
    // format.
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    const std::vector<std::string> printed = PdfLines(pdf);
    std::string all;
    for (const std::string& line : printed) all += line + "\n";
    // The leading zero is put in by hand, which suits one-digit periods only; the tests use 1 and
    // 2.
    EXPECT_NE(all.find("Period: 0" + std::to_string(period) + "/2025"), std::string::npos) << all;

    std::string captions;
    for (const auto& [caption, amount] : format.columns) captions += (captions.empty() ? "" : " ") + caption;
    bool captions_found = false;
    for (const std::string& line : printed) {
      std::string words;
      // Rejoins the words with single spaces, so the gaps between columns in the PDF text do not
      // affect the comparison.
      for (const std::string& word : Words(line)) words += (words.empty() ? "" : " ") + word;
      captions_found = captions_found || words == captions;
    }
    EXPECT_TRUE(captions_found) << "captions \"" << captions << "\" in:\n" << all;

    size_t previous_row = 0;
    for (auto line = Lines().rbegin(); line != Lines().rend(); ++line) {
      SCOPED_TRACE(line->heading);
      const std::vector<std::string> heading = Words(line->heading);
      size_t row = 0;
      while (row < printed.size() && (Words(printed[row]).size() < 2 || Words(printed[row])[0] != heading[0] ||
                                      Words(printed[row])[1] != heading[1])) {
        ++row;
      }
      ASSERT_LT(row, printed.size()) << all;
      EXPECT_GE(row, previous_row) << "lines print in LineNo order";
      previous_row = row;
      const std::vector<std::string> words = Words(printed[row]);
      std::vector<std::string> amounts(words.begin() + static_cast<long>(heading.size()), words.end());
      if (std::string(line->type) == "Heading") {
        EXPECT_TRUE(amounts.empty()) << printed[row];
        continue;
      }
      const std::map<std::string, Currency> expected = Amounts(Gather(*line, kYear), period);
      std::vector<std::string> wanted;
      // Builds the expected texts in column order, so the comparison below also catches swapped,
      // missing and extra columns.
      for (const auto& [caption, amount] : format.columns) wanted.push_back(Shown(Column(expected, amount)));
      EXPECT_EQ(amounts, wanted) << printed[row];
    }
  }
};

TEST_F(StatementReportTest, EveryColumnFormatPrintsItsAmounts) {
  struct Run {
    // The reference stays valid because Formats() returns a static vector.
    const Format& format;
    int period;
  };
  std::vector<Run> runs;
  for (const Format& format : Formats()) runs.push_back({format, 2});
  // Period 1 compares with December of the year before.
  runs.push_back({Formats()[1], 1});
  // Comparing years in period 1 makes the change and the year to date the same figure, as both
  // cover one month.
  runs.push_back({Formats()[2], 1});
  int n = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(std::string(run.format.name) + " period " + std::to_string(run.period));
    ExpectPrinted(run.format, run.period, folder() + "/statement" + std::to_string(++n) + ".pdf");
  }
  // The fourth file comes from the fourth run, "Net Change: Compare budget" for period 2, one of
  // the two formats with all six columns.
  DrawPdfPage(folder() + "/statement4.pdf", 1, "statement_report");
}

// Without any budget row the budget columns print 0 and the variances the actual amounts.
TEST_F(StatementReportTest, BudgetFormatsWithoutBudgetRowsPrintZeroBudgets) {
  auto budgets = OpenTable("GLBudget");
  // Goes back to the first row before each deletion, so the loop does not depend on where a
  // deletion leaves the cursor.
  while (!budgets->IsEmpty()) {
    budgets->First();
    budgets->Delete();
  }
  // Positions 3 and 6 are the two budget formats, the ones for which the report opens `GLBudget`.
  // ExpectPrinted reads the emptied table again, so its expected budgets are 0 as well.
  for (const Format& format : {Formats()[3], Formats()[6]}) {
    SCOPED_TRACE(format.name);
    ExpectPrinted(format, 2, folder() + "/no_budget.pdf");
  }
}

}  // namespace
}  // namespace kestal::ledger_report_testing
