// The trial balance and the general ledger of the sample company, read back from their PDFs and
// checked against the test's own computation from `GLAccnt`, `GLActual`, `GLBudget` and `GLHist`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/kit/core/report_options.h"
#include "app/ledger/period_amounts.h"
#include "app/ledger/reports/general_ledger_report.h"
#include "app/ledger/reports/trial_balance_report.h"
#include "app/ledger/statements/ledger_reports_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal::ledger_report_testing {
namespace {

using platform::Variant;

// Adds the slots from `from` to `to`, both included. The tests use slot 0 as the opening balance
// and slot n as the change of period n, so Sum(row, 0, 2) is the balance after period 2 and
// Sum(row, 0, 0) the opening balance alone.
Currency Sum(const YearRow& row, int from, int to) {
  Currency total = 0;
  for (int slot = from; slot <= to; ++slot) total += row[static_cast<size_t>(slot)];
  return total;
}

bool Contains(const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; }

// A line of the bands every page has: the title, the period, the column header, the footer.
bool OnEveryPage(const std::string& line) {
  // A blank line counts as a band too, and asking for it first keeps words[0] valid. A history
  // line is not mistaken for a band because it starts with its source, such as GL or AP. "Page "
  // is looked for anywhere in the line, so a description added by a test must not contain it.
  const std::vector<std::string> words = Words(line);
  return words.empty() || words[0] == "General" || words[0] == "Period:" || words[0] == "Account" ||
         words[0] == "Printed" || Contains(line, "Page ");
}

// Lets a test add accounts to the sample chart; the general ledger fixture below derives from it
// for the same purpose.
class LedgerReportsTest : public SampleLedgerTest {
 protected:
  // An account written with its number and name; answers its GLAccountID.
  int32_t AddAccount(const std::string& number, const std::string& name) {
    // The id grows with the chart: with 60 accounts it is 9060 and the next call gives 9061,
    // provided Accounts() already lists the account just added.
    const int32_t id = 9000 + static_cast<int32_t>(Accounts().size());
    AddRow("GLAccnt", {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", 4}});
    return id;
  }
};

// Each account's actual and budget change and balance for several periods, empty amounts read as
// 0, accounts whose four amounts are 0 left out (one without rows, one whose row holds zeros),
// one with only a budget kept, and the report's totals.
TEST_F(LedgerReportsTest, TheTrialBalancePrintsEveryAccountWithAnAmountAndTheTotals) {
  // The amount sits in period 1, where both budget columns show it. In periods 2, 5 and 12 the
  // budget change is 0, and the budget balance alone keeps the account on the report.
  const int32_t budget_only = AddAccount("8810", "Budget only");
  SetYearRow("GLBudget", budget_only, kYear, {{"Amount1", Variant::FromCurrency(2'500'000)}});
  // A year row of zeros and nulls must be left out just like the account without a year row that
  // is added next.
  const int32_t zeros = AddAccount("8820", "Zeros");
  SetYearRow("GLActual", zeros, kYear, {{"OpeningBal", Variant::FromCurrency(0)}, {"Amount2", Variant::Null()}});
  AddAccount("8830", "No rows");
  // Read after the rows above are written, so that the expected amounts include them.
  const std::map<int32_t, YearRow> actual = YearRows("GLActual", kYear);
  const std::map<int32_t, YearRow> budget = YearRows("GLBudget", kYear);

  // Both ends of the year are covered: the balance of period 1 adds slots 0 and 1, that of period
  // 12 adds slots 0 to 12.
  for (int period : {1, 2, 5, 12}) {
    SCOPED_TRACE("period " + std::to_string(period));
    TrptTrialBalance report(*context_);
    report.SetGLPeriod(period);
    report.SetGLYear(kYear);
    report.SetPeriodCaption(PeriodLabel(period, kYear));
    // The passes share one path, so a period's lines have to be read back before the next period
    // overwrites them.
    const std::string pdf = folder() + "/trial_balance.pdf";
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    const std::vector<std::string> printed = PdfLines(pdf);
    // The printed lines by their first word: an account is found under its number, the totals line
    // under "Report". A later line with the same first word replaces the earlier one, as happens
    // with bands repeated on a new page.
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : printed) {
      const std::vector<std::string> words = Words(line);
      if (!words.empty()) rows[words[0]] = words;
    }
    std::array<Currency, 4> totals{};
    int shown = 0;
    for (const Account& account : Accounts()) {
      SCOPED_TRACE(account.number);
      // Stands in for a missing year row. It is a named variable because a and b are references
      // and need something that lives until the end of the pass.
      const YearRow none{};
      const YearRow& a = actual.count(account.id) != 0 ? actual.at(account.id) : none;
      const YearRow& b = budget.count(account.id) != 0 ? budget.at(account.id) : none;
      const std::array<Currency, 4> amounts = {a[static_cast<size_t>(period)], Sum(a, 0, period),
                                               b[static_cast<size_t>(period)], Sum(b, 0, period)};
      for (size_t n = 0; n < 4; ++n) totals[n] += amounts[n];
      const bool printed_row = rows.count(account.number) != 0;
      // One amount other than 0 is enough to print the account. An opening balance of 100 with a
      // change of -100 leaves a balance of 0, yet the change still keeps the line.
      if (amounts == std::array<Currency, 4>{}) {
        EXPECT_FALSE(printed_row);
        continue;
      }
      ++shown;
      ASSERT_TRUE(printed_row);
      const std::vector<std::string>& words = rows.at(account.number);
      // The number, at least one word of name or type and the four amounts. The amounts are taken
      // from the end of the line because a name can have several words.
      ASSERT_GE(words.size(), 6u);
      EXPECT_EQ(std::vector<std::string>(words.end() - 4, words.end()),
                (std::vector<std::string>{Shown(amounts[0]), Shown(amounts[1]), Shown(amounts[2]), Shown(amounts[3])}));
    }
    // The expected rows come from the same tables as the report, so with hardly any amounts in the
    // sample the loop would pass without proving much.
    EXPECT_GT(shown, 20);
    EXPECT_EQ(rows.count("8810"), 1u) << "an account with only a budget prints";
    // Has to stop the test here, because rows.at("Report") would throw without that line.
    ASSERT_EQ(rows.count("Report"), 1u);
    const std::vector<std::string>& total_words = rows.at("Report");
    EXPECT_EQ(std::vector<std::string>(total_words.end() - 4, total_words.end()),
              (std::vector<std::string>{Shown(totals[0]), Shown(totals[1]), Shown(totals[2]), Shown(totals[3])}));
    const std::string first_page = platform::testing_support::PdfPageText(pdf, 1);
    EXPECT_TRUE(Contains(first_page, "Trial Balance"));
    EXPECT_TRUE(Contains(first_page, PeriodLabel(period, kYear))) << first_page;
    if (period == 2) DrawPdfPage(pdf, 1, "trial_balance_report");
  }
}

// One printed history line: what the general ledger shows of a `GLHist` row.
struct HistoryLine {
  std::string source, type;
  int number = 0;
  std::string date, description;
  // Signed: above 0 is a debit, 0 or below a credit.
  Currency amount = 0;
};

// Works out the expected ledger lines straight from the tables, without the report's own code.
// Deriving from the fixture above shares AddAccount but does not run the trial balance test again.
class GeneralLedgerTest : public LedgerReportsTest {
 protected:
  // 3 February 2025 becomes "03 Feb 25": three words, which the test reads back as words 3 to 5 of
  // a printed line.
  std::string DateText(platform::DateTime date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year, month, day;
    platform::DecodeDate(date, year, month, day);
    char text[16];
    std::snprintf(text, sizeof text, "%02d %s %02d", day, months[month - 1], year % 100);
    return text;
  }

  // The period's history of each account, in the order of source, type and voucher number.
  std::map<int32_t, std::vector<HistoryLine>> History(int period) {
    std::map<int32_t, std::pair<std::string, std::string>> vendors, customers;
    for (auto [table, key, name, no] : {std::tuple{"Vendor", "VendorID", "VendorName", "VendorNo"},
                                        std::tuple{"Customer", "CustomerID", "CustomerName", "CustomerNo"}}) {
      auto rows = OpenTable(table);
      auto& into = std::string(table) == "Vendor" ? vendors : customers;
      for (rows->First(); !rows->Eof(); rows->Next()) {
        // A vendor or customer without a name stays out of the map, so its lines keep the plain
        // description, the same as for an id found in neither table.
        if (rows->FieldByName(name).IsNull()) continue;
        into[rows->FieldByName(key).AsInteger()] = {rows->FieldByName(name).AsString(),
                                                    rows->FieldByName(no).AsString()};
      }
    }
    std::map<int32_t, std::vector<HistoryLine>> lines;
    auto history = OpenTable("GLHist");
    for (history->First(); !history->Eof(); history->Next()) {
      if (history->FieldByName("GLYear").AsInteger() != kYear || history->FieldByName("GLPeriod").AsInteger() != period)
        continue;
      HistoryLine line{
          history->FieldByName("Source").AsString(),           history->FieldByName("TransType").AsString(),
          history->FieldByName("JVNumber").AsInteger(),        DateText(history->FieldByName("TransDate").AsDateTime()),
          history->FieldByName("TransDescription").AsString(), history->FieldByName("Amount").AsCurrency()};
      // The source decides which link counts: AP looks up VendorID, AR looks up CustomerID, and
      // another source gets no name even if an id is filled in. A match extends "Known vendor"
      // with " for ", the name and the number in parentheses.
      const bool payables = line.source == "AP";
      const char* key = payables ? "VendorID" : "CustomerID";
      const auto& names = payables ? vendors : customers;
      if ((payables || line.source == "AR") && !history->FieldByName(key).IsNull() &&
          names.count(history->FieldByName(key).AsInteger()) != 0) {
        const auto& [name, no] = names.at(history->FieldByName(key).AsInteger());
        line.description += " for " + name + " (" + no + ")";
      }
      lines[history->FieldByName("GLAccountID").AsInteger()].push_back(line);
    }
    for (auto& [account, rows] : lines) {
      // The number is compared last: of the lines added in the test below, AP Chq 3 comes before
      // AP Inv 2, and both before GL JV 1. Lines equal in all three keep their table order, which
      // is why the sort must be stable.
      std::stable_sort(rows.begin(), rows.end(), [](const HistoryLine& a, const HistoryLine& b) {
        return std::tie(a.source, a.type, a.number) < std::tie(b.source, b.type, b.number);
      });
    }
    return lines;
  }

  // The period doubles as the month of the date, so it must be from 1 to 12; the line is dated the
  // 3rd. Without a link_field no vendor or customer id is written. GLActual is not touched, so the
  // balances expected from it stay as they were.
  void AddHistory(int32_t account, int period, const char* source, const char* type, int number, Currency amount,
                  const char* description, const char* link_field = nullptr, int32_t link = 0) {
    std::vector<std::pair<std::string, Variant>> values = {
        {"GLAccountID", account},
        {"GLYear", kYear},
        {"GLPeriod", period},
        {"Source", source},
        {"TransType", type},
        {"JVNumber", number},
        {"TransDate", Variant::FromDateTime(platform::EncodeDate(kYear, period, 3))},
        {"Amount", Variant::FromCurrency(amount)},
        {"TransDescription", description}};
    if (link_field != nullptr) values.emplace_back(link_field, link);
    AddRow("GLHist", values);
  }
};

// The accounts with totals in the year, each with its opening balance, its period's lines in
// order (an amount of 0 as a credit of 0.00, a vendor no longer there as the plain description),
// their totals and the closing balance; an account without lines shows its opening balance only.
TEST_F(GeneralLedgerTest, EachAccountShowsItsOpeningLinesTotalsAndClosing) {
  // The first account of the chart prints at the start of the ledger, and the column check on page
  // 1 at the end of this test relies on that.
  const int32_t cash = Accounts().front().id;
  SetYearRow("GLActual", cash, kYear, {{"OpeningBal", Variant::FromCurrency(5'000'000)}});
  int32_t vendor = 0;
  {
    auto vendors = OpenTable("Vendor");
    vendors->First();
    vendor = vendors->FieldByName("VendorID").AsInteger();
  }
  // Both periods get the same three lines. On top of what the sample holds they add a debit of
  // 250'000 and a credit of 100'000, a net of 150'000. The id 999'999 is meant to match no vendor.
  for (int period : {1, 2}) {
    AddHistory(cash, period, "GL", "JV", 1, 0, "Nothing moved");
    AddHistory(cash, period, "AP", "Inv", 2, -100'000, "Gone vendor", "VendorID", 999'999);
    AddHistory(cash, period, "AP", "Chq", 3, 250'000, "Known vendor", "VendorID", vendor);
  }
  // Its change falls in period 7, so in periods 1 and 2 it opens at 0 and has no history; the year
  // row alone makes it print. It must exist before the chart and the year rows are read below.
  const int32_t quiet = AddAccount("8840", "Quiet");
  SetYearRow("GLActual", quiet, kYear, {{"Amount7", Variant::FromCurrency(10'000)}});
  const std::vector<Account> chart = Accounts();

  const std::map<int32_t, YearRow> actual = YearRows("GLActual", kYear);
  for (int period : {1, 2}) {
    SCOPED_TRACE("period " + std::to_string(period));
    const std::map<int32_t, std::vector<HistoryLine>> history = History(period);
    TrptGeneralLedger report(*context_);
    report.SetGLPeriod(period);
    report.SetGLYear(kYear);
    report.SetPeriodCaption(PeriodLabel(period, kYear));
    report.SetPeriodTotalsCaption(PeriodTotalsCaption(period));
    const std::string pdf = folder() + "/general_ledger.pdf";
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    const std::vector<std::string> printed = PdfLines(pdf);

    size_t at = 0;
    // Moves forward to the next line holding the text and stops on it; the caller steps past it.
    // The position does not go back to earlier accounts, so the accounts must print in the order
    // of the chart.
    auto next_with = [&](const std::string& text) {
      while (at < printed.size() && !Contains(printed[at], text)) ++at;
      return at < printed.size();
    };
    int with_lines = 0;
    for (const Account& account : chart) {
      // An account without a year row is expected to be absent. If it printed all the same, the
      // next account's number would not match the opening line found.
      if (actual.count(account.id) == 0) continue;
      SCOPED_TRACE(account.number);
      const YearRow& row = actual.at(account.id);
      // The opening balance stops before the period itself: slot 0 alone for period 1, slots 0 and
      // 1 for period 2.
      const Currency opening = Sum(row, 0, period - 1);
      ASSERT_TRUE(next_with("Opening Balance:"));
      std::vector<std::string> words = Words(printed[at]);
      EXPECT_EQ(words.front(), account.number);
      EXPECT_EQ(words.back(), Shown(opening));
      ++at;
      const auto lines = history.find(account.id);
      if (lines == history.end()) {
        // The position is now just below the opening line, where a totals line would show first.
        // After the last account it may be past the end, so that is asked before the line is read.
        EXPECT_TRUE(at == printed.size() || Contains(printed[at], "Opening Balance:") ||
                    !Contains(printed[at], "Totals:"))
            << "no footer without lines: " << printed[at];
        continue;
      }
      ++with_lines;
      Currency debits = 0, credits = 0, net = 0;
      // A page can end between two lines, so the bands of the old and the new page are skipped
      // before each one is read.
      for (const HistoryLine& line : lines->second) {
        while (at < printed.size() && OnEveryPage(printed[at])) ++at;
        ASSERT_LT(at, printed.size());
        words = Words(printed[at]);
        // Source, type, number, three words of date and the amount make seven; whatever stands
        // between the date and the amount is the description, which may be empty.
        ASSERT_GE(words.size(), 7u) << printed[at];
        EXPECT_EQ(words[0] + " " + words[1], line.source + " " + line.type);
        EXPECT_EQ(words[2], std::to_string(line.number));
        EXPECT_EQ(words[3] + " " + words[4] + " " + words[5], line.date);
        std::string description;
        for (size_t n = 6; n + 1 < words.size(); ++n) description += (n > 6 ? " " : "") + words[n];
        const std::string amount_shown = words.back();
        // A long description goes on in the lines below its first.
        while (description != line.description) {
          // Looks past page bands for the next line of text and joins it on trial. It is accepted
          // if the result is still the beginning of the expected description; otherwise the loop
          // ends and the comparison below reports the difference.
          size_t below = at + 1;
          while (below < printed.size() && OnEveryPage(printed[below])) ++below;
          if (below == printed.size()) break;
          std::string longer = description;
          for (const std::string& word : Words(printed[below])) longer += " " + word;
          if (line.description.rfind(longer, 0) != 0) break;
          description = longer;
          // The position follows the last line taken, so the step at the end of the loop passes
          // the whole wrapped description.
          at = below;
        }
        EXPECT_EQ(description, line.description);
        // Amounts print without a sign: -100'000 shows as 100'000, goes into the credits and
        // lowers the net by 100'000.
        EXPECT_EQ(amount_shown, Shown(line.amount > 0 ? line.amount : -line.amount));
        (line.amount > 0 ? debits : credits) += line.amount > 0 ? line.amount : -line.amount;
        net += line.amount;
        ++at;
      }
      ASSERT_TRUE(next_with(PeriodTotalsCaption(period)));
      words = Words(printed[at]);
      // Read from the end because the caption in front of the amounts has several words.
      EXPECT_EQ(std::vector<std::string>(words.end() - 3, words.end()),
                (std::vector<std::string>{Shown(debits), Shown(credits), Shown(net)}));
      // The closing balance is the period totals' (the lines added here apart from them do not
      // move it).
      ASSERT_TRUE(next_with("Closing Balance:"));
      EXPECT_EQ(Words(printed[at]).back(), Shown(Sum(row, 0, period)));
    }
    // The walk above looks for a stray footer just under an opening line; counting over the whole
    // document also finds one printed elsewhere.
    int closings = 0;
    for (const std::string& line : printed) closings += Contains(line, "Closing Balance:") ? 1 : 0;
    EXPECT_EQ(closings, with_lines) << "a footer only under lines";
    EXPECT_TRUE(Contains(platform::testing_support::PdfPageText(pdf, 1), PeriodLabel(period, kYear)));
    if (period == 2) DrawPdfPage(pdf, 1, "general_ledger_report");

    // The 0 prints in the credit column: right-aligned where the credits end.
    double credit_right = 0, debit_right = 0, zero_right = 0, zero_top = -1;
    // The zero belongs to the line "Nothing moved": it is the first "0.00" at the same height,
    // give or take 1, that comes after the word "Nothing". This needs the words to arrive in
    // reading order.
    for (const platform::testing_support::PdfWord& word : platform::testing_support::PdfPageWords(pdf, 1)) {
      if (word.text == "Credit") credit_right = word.right;
      if (word.text == "Debit") debit_right = word.right;
      if (word.text == "Nothing") zero_top = word.top;
      if (word.text == "0.00" && zero_top >= 0 && std::abs(word.top - zero_top) < 1 && zero_right == 0) {
        zero_right = word.right;
      }
    }
    EXPECT_NEAR(zero_right, credit_right, 1.5);
    // Keeps the check before it meaningful: with the columns more than 40 apart, a zero within 1.5
    // of the credit edge cannot also fit the debit edge.
    EXPECT_GT(credit_right - debit_right, 40);
  }
}

// Pages of lines whose descriptions wrap: wherever a page ends, each description's lines print on
// one page, one under the other.
TEST_F(GeneralLedgerTest, AWrappedDescriptionIsNeverSplitAcrossPages) {
  const int32_t cash = Accounts().front().id;
  constexpr int kLines = 120;
  for (int n = 1; n <= kLines; ++n) {
    // Capitals make each description wider than its column, and narrower than two lines of it.
    const std::string description =
        "Begin" + std::to_string(n) + " MONTHLY CHARGES FOR STORAGE AND DELIVERY End" + std::to_string(n);
    // The voucher numbers rise with n, so the lines print in the order they are added.
    AddHistory(cash, 2, "GL", "JV", 5000 + n, 10'000 * n, description.c_str());
  }
  TrptGeneralLedger report(*context_);
  report.SetGLPeriod(2);
  report.SetGLYear(kYear);
  report.SetPeriodCaption(PeriodLabel(2, kYear));
  report.SetPeriodTotalsCaption(PeriodTotalsCaption(2));
  const std::string pdf = folder() + "/wrapped_ledger.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  const size_t pages = platform::testing_support::PdfPageSizes(pdf).size();
  // With fewer pages there would be too few page ends for a description to be split at.
  ASSERT_GE(pages, 3u);
  std::map<std::string, std::pair<size_t, size_t>> found;  // word: page, line on the page
  for (size_t page = 1; page <= pages; ++page) {
    std::istringstream text(platform::testing_support::PdfPageText(pdf, static_cast<int>(page)));
    // Rows count from 0 again on each page, so two rows can be compared only when their pages are
    // the same.
    size_t row = 0;
    for (std::string line; std::getline(text, line); ++row) {
      for (const std::string& word : Words(line)) {
        if (word.rfind("Begin", 0) == 0 || word.rfind("End", 0) == 0) found[word] = {page, row};
      }
    }
  }
  int wrapped = 0;
  for (int n = 1; n <= kLines; ++n) {
    SCOPED_TRACE(n);
    const std::string number = std::to_string(n);
    ASSERT_EQ(found.count("Begin" + number), 1u);
    ASSERT_EQ(found.count("End" + number), 1u);
    const auto [begin_page, begin_row] = found["Begin" + number];
    const auto [end_page, end_row] = found["End" + number];
    EXPECT_EQ(end_page, begin_page);
    // The difference is unsigned: an End above its Begin wraps round to a huge number and fails
    // here too.
    EXPECT_LE(end_row - begin_row, 2u);
    wrapped += end_row != begin_row ? 1 : 0;
  }
  // A description that fits on one line could not be split, so without this count the test might
  // pass without testing anything.
  EXPECT_EQ(wrapped, kLines) << "every description wraps";
}

}  // namespace
}  // namespace kestal::ledger_report_testing
