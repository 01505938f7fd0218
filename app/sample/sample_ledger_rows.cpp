// The sample ledger: accounts, currencies, banks, taxes, budgets and the two statement layouts.
#include <algorithm>
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Appends the setup rows of the ledger, from the chart of accounts to the layouts of an income
// statement and a balance sheet. Accounts are named here by number and turned into keys by
// AccountId, which throws for an unknown number. The statement ranges are the exception: they are
// stored as text and do not pass through AccountId, so a mistyped number there raises no error.
// AddLedgerSetup calls the four parts, which fill separate tables, and only the budgets depend on
// the dates.
void AddAccounts(SampleTableSet& tables) {
  for (const SampleAccount& account : SampleAccounts()) {
    // The number is a C string, so it is wrapped in std::string to compare its text; a plain ==
    // would compare pointers. Account 3110 alone is flagged for retained earnings.
    tables.Rows("GLAccnt").push_back({{"GLAccountID", account.account_id},
                                      {"GLAccount", account.number},
                                      {"AccountName", account.name},
                                      {"Notes", ""},
                                      {"AccountType", account.type},
                                      {"RetainedEarnings", std::string(account.number) == "3110"},
                                      {"Suspended", false}});
  }
}

// In these three lists the position gives the key. Currency 1 must stay the domestic one, because
// invoices use currency_id 1 unless they say otherwise.
void AddCurrenciesBanksTaxes(SampleTableSet& tables) {
  struct CurrencyRow {
    const char* name;
    // Empty for the domestic currency. The 1.5 of foreign currency 1 is the same rate as
    // kForeignOneRate, 15000 in 1/10,000, so the two have to change together.
    SampleValue exchange_rate;
    const char* gain_loss_account;  // empty for the domestic currency
    const char* payables_account;
    const char* purchase_discount_account;
    const char* receivables_account;
    const char* sales_discount_account;  // also the default write-off account
  };
  const CurrencyRow currencies[] = {
      {"Domestic Currency", kEmpty, "", "2110", "9030", "1110", "4910"},
      {"Foreign Currency 1", 1.5, "9020", "2120", "9031", "1120", "4920"},
      {"Foreign Currency 2", 2.2, "9021", "2130", "9032", "1130", "4930"},
  };
  for (int currency = 1; currency <= 3; ++currency) {
    const CurrencyRow& row = currencies[currency - 1];
    // The gain and loss account is looked up only when its text is not empty, since AccountId
    // throws for a number it does not know. The other accounts are looked up unconditionally and
    // must be given for each currency.
    tables.Rows("Currency")
        .push_back({{"CurrencyID", currency},
                    {"CurrencyName", row.name},
                    {"ExchangeRate", row.exchange_rate},
                    {"GainLossExchangeGLAccntID",
                     *row.gain_loss_account == '\0' ? SampleValue(kEmpty) : AccountId(row.gain_loss_account)},
                    {"APGLAccountID", AccountId(row.payables_account)},
                    {"APDiscGLAccountID", AccountId(row.purchase_discount_account)},
                    {"ARGLAccountID", AccountId(row.receivables_account)},
                    {"ARDiscGLAccountID", AccountId(row.sales_discount_account)},
                    {"DfltWriteOffGLAccountID", AccountId(row.sales_discount_account)}});
  }

  const char* bank_names[] = {"Bank - Domestic", "Bank - Foreign 1", "Bank - Foreign 2"};
  const char* bank_accounts[] = {"1005", "1006", "1007"};
  // The bank number doubles as the currency key: bank 2 is Bank - Foreign 1, with account 1006 and
  // currency 2, which is Foreign Currency 1.
  for (int bank = 1; bank <= 3; ++bank) {
    tables.Rows("Bank").push_back({{"BankID", bank},
                                   {"BankName", bank_names[bank - 1]},
                                   {"BankGLAccountID", AccountId(bank_accounts[bank - 1])},
                                   {"CurrencyID", bank}});
  }

  struct TaxRow {
    const char* name;
    double rate;
    const char* code;
    const char* description;
    const char* account;
  };
  // The codes are the letters found in the tax codes of items and document lines, such as "PGH".
  // The rate of 7 for Tax1 and Tax2 is also held in kTaxRatePercent, and both places must agree.
  const TaxRow taxes[] = {
      {"Tax1", 7, "G", "Tax1 (GST)", "2040"}, {"Tax2", 7, "P", "Tax2", "2041"}, {"Tax3", 15, "H", "Tax3", "2042"}};
  for (int tax = 1; tax <= 3; ++tax) {
    const TaxRow& row = taxes[tax - 1];
    tables.Rows("Tax").push_back({{"TaxID", tax},
                                  {"TaxName", row.name},
                                  {"Rate", row.rate},
                                  {"TaxCode", row.code},
                                  {"TaxDescription", row.description},
                                  {"TaxGLAccountID", AccountId(row.account)}});
  }
}

// Writes one budget row per account for the year of this month, with the same amount in all twelve
// months.
void AddBudgets(const SampleDates& dates, SampleTableSet& tables) {
  // Amounts are per month and signed as ledger balances, revenue negative and expenses positive:
  // account 4000 at -80000 a month comes to -960000 for the year.
  const std::pair<const char*, Money> budgets[] = {
      {"3111", 20200_money}, {"4000", -80000_money}, {"5000", 45000_money}, {"5110", 250_money},
      {"5111", 300_money},   {"5112", 250_money},    {"5113", 400_money},   {"5114", 160_money},
      {"5115", 100_money},   {"5125", 300_money},    {"5126", 150_money},   {"6000", 1500_money},
      {"6002", 120_money},   {"7121", 100_money},    {"7122", 125_money},   {"9075", 1750_money},
  };
  for (const auto& [number, monthly] : budgets) {
    SampleRow row = {{"GLAccountID", AccountId(number)},
                     {"GLYear", static_cast<int>(dates.ThisMonth().year)},
                     {"ActualBudget", "B"},
                     {"OpeningBal", kEmpty}};
    // Builds the column names Amount1 to Amount12, so the months need no columns written out by
    // hand.
    for (int month = 1; month <= 12; ++month) row.push_back({"Amount" + std::to_string(month), monthly});
    tables.Rows("GLBudget").push_back(std::move(row));
  }
}

// One line of a statement layout. Heading and Total lines have no ranges and no targets; the
// Detail lines bring in the accounts and name the totals they count towards.
struct StatementLine {
  int line_no;
  // Identifies the line within its statement. The account and total rows refer to it, so it must
  // be unique there and cannot be renumbered alone.
  int seq;
  const char* type;
  const char* heading;
  std::vector<std::pair<const char*, const char*>> ranges;  // from, to ("" the single account)
  // Holds seq values, not line numbers. Totals do not feed other totals, so a detail line has to
  // name each total it belongs to.
  std::vector<int> adds_into;
};

// Writes one layout to three tables: the lines, their account ranges and their links to totals.
// The list is taken by value because it is sorted in place.
void AddStatement(int stmt_id, std::vector<StatementLine> lines, SampleTableSet& tables) {
  // Sorting by seq makes all three tables come out in the order of StmtID and Seq, although the
  // lists are written in line order.
  std::sort(lines.begin(), lines.end(), [](const StatementLine& a, const StatementLine& b) { return a.seq < b.seq; });
  for (const StatementLine& line : lines) {
    tables.Rows("FStmtLin")
        .push_back({{"StmtID", stmt_id},
                    {"Seq", line.seq},
                    {"LineNo", line.line_no},
                    {"LineHeading", line.heading},
                    {"LineType", line.type}});
  }
  for (const StatementLine& line : lines) {
    for (const auto& [from, to] : line.ranges) {
      tables.Rows("FStmtLAc")
          .push_back({{"StmtID", stmt_id}, {"Seq", line.seq}, {"AccountFrom", from}, {"AccountTo", to}});
    }
  }
  for (const StatementLine& line : lines) {
    // Copied because the line is const. Sorted targets keep the links in key order too: Gross
    // Sales gives seq 4 with totals 6, 19 and 27.
    std::vector<int> totals = line.adds_into;
    std::sort(totals.begin(), totals.end());
    for (int total : totals) {
      tables.Rows("FStmtLTo")
          .push_back({{"StmtID", stmt_id}, {"Seq", line.seq}, {"TotalLineSeq", total}, {"SeqEntered", 0}});
    }
  }
}

void AddStatements(SampleTableSet& tables) {
  tables.Rows("FStmt").push_back(
      {{"StmtID", 0}, {"StmtTitle", "Income Statement"}, {"ColumnFormat", "Net Change: Compare budget"}});
  tables.Rows("FStmt").push_back(
      {{"StmtID", 1}, {"StmtTitle", "Balance Sheet"}, {"ColumnFormat", "Balance: Compare year"}});
  tables.Rows("FStmtCtl").push_back({{"NextStmtID", 3}});

  // The targets shared by the operating expenses: their own total (17), Income Before Tax (19) and
  // Net Income (27). Income Tax adds into 27 only, as it comes after the line for income before
  // tax.
  const std::vector<int> expense = {17, 19, 27};
  // clang-format off
  AddStatement(0, {
      {2, 7, "Heading", "Sales", {}, {}},
      {3, 4, "Detail", "  Gross Sales", {{"4000", "4999"}}, {6, 19, 27}},
      {4, 5, "Detail", "  Less: Cost of Goods Sold", {{"5000", ""}}, {6, 19, 27}},
      {5, 6, "Total", "Net Sales", {}, {}},
      {6, 2, "Heading", "", {}, {}},
      {7, 3, "Heading", "Operating Expenses", {}, {}},
      {8, 10, "Detail", "  Advertising", {{"5126", ""}}, expense},
      {9, 20, "Detail", "  Auto Supplies", {{"5110", ""}}, expense},
      {10, 13, "Detail", "  Depreciation", {{"7121", "7122"}}, expense},
      {11, 25, "Detail", "  Freight", {{"5128", ""}}, expense},
      {12, 14, "Detail", "  Gain/Loss Foreign Exchange", {{"9020", "9021"}}, expense},
      {13, 9, "Detail", "  Management & Administration", {{"5115", ""}, {"5118", "5124"}, {"9025", ""}}, expense},
      {14, 16, "Detail", "  Salary", {{"3111", ""}, {"8000", ""}}, expense},
      {15, 21, "Detail", "  Meals & Entertainment", {{"5116", ""}}, expense},
      {16, 15, "Detail", "  Misc Income and Expense", {{"7820", ""}}, expense},
      {17, 8, "Detail", "  Office Expenses", {{"5111", "5114"}, {"5125", ""}}, expense},
      {18, 24, "Detail", "  Purchase Discounts", {{"9030", "9032"}}, expense},
      {19, 11, "Detail", "  Rent on Building", {{"6000", ""}}, expense},
      {20, 23, "Detail", "  Small Tools", {{"5127", ""}}, expense},
      {21, 22, "Detail", "  Travelling", {{"5117", ""}}, expense},
      {22, 12, "Detail", "  Utilities", {{"6002", "6005"}}, expense},
      {23, 17, "Total", "Total Operating Expenses", {}, {}},
      {24, 18, "Heading", "", {}, {}},
      {25, 19, "Total", "Income Before Tax", {}, {}},
      {26, 26, "Detail", "  Income Tax", {{"9075", ""}}, {27}},
      {27, 27, "Total", "Net Income", {}, {}},
  }, tables);
  // Total Equity runs from 3110 to 9999 and so takes in the revenue and expense accounts. That
  // brings the result of the current year into equity, which the two sides need in order to
  // balance.
  AddStatement(1, {
      {1, 12, "Heading", "ASSETS", {}, {}},
      {3, 1, "Heading", "Current Assets", {}, {}},
      {4, 2, "Detail", "  Banks", {{"1005", "1007"}}, {5, 11}},
      {5, 3, "Detail", "  Accounts Receivable", {{"1110", "1140"}}, {5, 11}},
      {6, 26, "Detail", "  Sales Tax Receivable", {{"1195", ""}}, {5, 11}},
      {7, 4, "Detail", "  Inventory", {{"1200", "1210"}}, {5, 11}},
      {8, 5, "Total", "Total Current Assets", {}, {}},
      {9, 6, "Heading", "", {}, {}},
      {10, 7, "Detail", "Fixed Assets", {{"1721", "1722"}}, {9, 11}},
      {11, 8, "Detail", "  Less: Accum Depreciation", {{"1821", "1822"}}, {9, 11}},
      {13, 9, "Total", "Total Fixed Assets", {}, {}},
      {14, 11, "Total", "Total Assets", {}, {}},
      {15, 14, "Heading", "", {}, {}},
      {16, 16, "Heading", "", {}, {}},
      {17, 15, "Heading", "LIABILITIES & EQUITY", {}, {}},
      {18, 17, "Heading", "Liabilities", {}, {}},
      {19, 18, "Detail", "  Accounts Payable", {{"2110", "2140"}}, {20, 24}},
      {20, 27, "Detail", "  Sales Tax Payable", {{"2040", "2042"}}, {20, 24}},
      {21, 19, "Detail", "  Income Tax Payable", {{"2050", ""}}, {20, 24}},
      {22, 25, "Detail", "  Revenue Collected in Advance", {{"2001", ""}}, {20, 24}},
      {24, 20, "Total", "Total Liabilities", {}, {}},
      {25, 21, "Heading", "", {}, {}},
      {26, 22, "Detail", "Total Equity", {{"3110", "9999"}}, {24}},
      {27, 24, "Total", "Total Liabilities & Equity", {}, {}},
  }, tables);
  // clang-format on
}

}  // namespace

void AddLedgerSetup(const SampleDates& dates, SampleTableSet& tables) {
  AddAccounts(tables);
  AddCurrenciesBanksTaxes(tables);
  AddBudgets(dates, tables);
  AddStatements(tables);
}

}  // namespace kestal
