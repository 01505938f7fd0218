// The new company's page checks and rows.
#include "app/shell/company/new_company.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "app/kit/core/scoped_transaction.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

namespace {

// Checks the wizard's answers one page at a time and writes the first rows of an empty company.
// The two halves meet only in the answers: CheckNewCompanyPage reads no table, and WriteNewCompany
// does not repeat the checks, so the pages have to be passed first. WriteNewCompany opens a
// transaction, lets WriteRows add the rows table by table and commits at the end. The rows refer
// to each other by fixed identifiers, which have to agree with the positions in StartingChart.
constexpr int kFirstFiscalYear = 1990;
// Both end years are allowed. The refusal text in CheckNewCompanyPage spells the years out, so it
// has to change together with these constants.
constexpr int kLastFiscalYear = 2050;
// The currency, the bank, the tax, the warehouse and the carrier are each their table's first row.
constexpr int kFirstId = 1;

// The transaction is opened over these tables, so a table added to WriteRows has to be added here
// as well. Tax is listed even though a company without a tax gets no row in it.
const std::vector<std::string> kTouchedTables = {"Company", "Currency", "Bank", "GLAccnt", "Tax", "Warehse", "Carrier"};

// Takes session and database from `database`, so the table works in the session the transaction
// was started in. The names are set before Open, which needs them to find the table. The caller
// owns the result.
std::unique_ptr<cairn::TCairnTable> OpenTable(cairn::TCairnDatabase& database, std::string_view name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(name);
  table->Open();
  return table;
}

using Fields = std::initializer_list<std::pair<std::string_view, platform::Variant>>;

// Appends a row to `table` with the fields' values and posts it. A field not named, or given no
// value (an empty Variant), is left as the new record has it.
void AppendRow(cairn::TCairnTable& table, Fields fields) {
  table.Append();
  for (const auto& [field, value] : fields) {
    if (!value.IsNullOrEmpty()) table.FieldByName(field).SetValue(value);
  }
  table.Post();
}

// The opened table is a temporary that lives until the end of the statement, so it stays open for
// the append and is destroyed right after it.
void AddRow(cairn::TCairnDatabase& database, std::string_view table_name, Fields fields) {
  AppendRow(*OpenTable(database, table_name), fields);
}

// Writes the accounts first and the carrier last. No identifier is read back from a table: each
// link is a constant, which works because the tables start empty.
void WriteRows(cairn::TCairnDatabase& database, const NewCompanyAnswers& answers) {
  using namespace starting_account;
  // One open table serves all 43 accounts, where AddRow would open it anew for each.
  auto accounts = OpenTable(database, "GLAccnt");
  for (const StartingAccount& account : StartingChart()) {
    // The one account with an empty name, 1006, takes the bank's: with the answer "First Lake
    // Bank" it is written under that name. The type is stored as its number, so kAsset becomes 1.
    AppendRow(*accounts, {{"GLAccount", account.number},
                          {"AccountName", account.name.empty() ? std::string_view(answers.bank_name) : account.name},
                          {"AccountType", static_cast<int>(account.type)},
                          {"GLAccountID", account.id},
                          {"RetainedEarnings", account.retained_earnings},
                          {"Suspended", false}});
  }
  // The links are chart identifiers, not account numbers: kPayables is 3, which is account 2032.
  // Customer discounts and write-offs share identifier 5, account 4999.
  AddRow(database, "Currency",
         {{"CurrencyID", kFirstId},
          {"CurrencyName", answers.currency_name},
          {"APGLAccountID", kPayables},
          {"APDiscGLAccountID", kPurchaseDiscounts},
          {"ARGLAccountID", kReceivables},
          {"ARDiscGLAccountID", kCashDiscounts},
          {"DfltWriteOffGLAccountID", kCashDiscounts}});
  // No value for the fiscal year when none was typed, nor for a blank address line.
  const auto text_or_empty = [](const std::string& text) { return text.empty() ? platform::Variant() : text; };
  // The defaults point at accounts 4000, 5000 and 1200 through the identifiers 4, 16 and 8, and at
  // the currency row added just before.
  AddRow(database, "Company",
         {{"ARInvoiceStyle", 0},
          {"ARInvoiceAustralia", false},
          {"ARInvoiceCopies", 1},
          {"ApplicationVersion", "1.01"},
          {"CompanyNo", 1},
          {"CompanyName", answers.company_name},
          {"FiscalYear", answers.fiscal_year ? platform::Variant(*answers.fiscal_year) : platform::Variant()},
          {"APInvPONumbers", false},
          {"APInvDescriptions", false},
          {"AddressLine1", text_or_empty(answers.address_lines[0])},
          {"AddressLine2", text_or_empty(answers.address_lines[1])},
          {"AddressLine3", text_or_empty(answers.address_lines[2])},
          {"DfltSalesGLAccountID", kSales},
          {"DfltCOGSGLAccountID", kCostOfGoodsSold},
          {"DfltInventoryGLAccountID", kInventory},
          {"DefaultCurrencyID", kFirstId}});
  // Identifier 1 is the account named after the bank above, so the bank and its account start with
  // the same name.
  AddRow(database, "Bank",
         {{"BankID", kFirstId}, {"BankName", answers.bank_name}, {"BankGLAccountID", kBank}, {"CurrencyID", kFirstId}});
  // The name alone decides. The rate needs no look here, because the tax page lets name and rate
  // pass only together or both left out.
  if (!answers.tax_name.empty()) {
    AddRow(database, "Tax",
           {{"TaxID", kFirstId},
            {"TaxName", answers.tax_name},
            {"Rate", answers.tax_rate},
            {"TaxCode", "T"},
            {"TaxDescription", answers.tax_name},
            {"TaxGLAccountID", kSalesTaxPayable}});
  }
  AddRow(database, "Warehse", {{"WarehouseID", kFirstId}, {"WarehouseName", "Our Warehouse"}});
  AddRow(database, "Carrier", {{"CarrierID", kFirstId}, {"CarrierName", "Pick-up"}});
}

}  // namespace

// Looks only at the answers of the given page and returns the first refusal in the order of the
// checks, so the user gets one message at a time. A default PageRefusal, with its empty message,
// means the page passes.
PageRefusal CheckNewCompanyPage(NewCompanyPage page, const NewCompanyAnswers& answers) {
  switch (page) {
    case NewCompanyPage::kCompany:
      if (answers.company_name.empty()) {
        return {"Field 'Company Name' must have a value", NewCompanyEdit::kCompanyName};
      }
      // The test for a missing year has to come first, since the comparisons read the optional's
      // value. 1989 and 2051 are refused, 1990 and 2050 pass.
      if (!answers.fiscal_year || *answers.fiscal_year < kFirstFiscalYear || *answers.fiscal_year > kLastFiscalYear) {
        return {"Fiscal Year must be between 1990 and 2050", NewCompanyEdit::kFiscalYear};
      }
      return {};
    case NewCompanyPage::kCurrency:
      if (answers.bank_name.empty()) return {"Field 'Bank Name' must have a value", NewCompanyEdit::kBankName};
      if (answers.currency_name.empty()) {
        return {"Field 'Currency Name' must have a value", NewCompanyEdit::kCurrencyName};
      }
      return {};
    case NewCompanyPage::kTax:
      // A rate of 0 counts as not entered. Rate 7 without a name is refused at the name, "GST"
      // with rate 0 at the rate, and neither of them passes as a company without a tax.
      if (answers.tax_rate != 0 && answers.tax_name.empty()) {
        return {"Field 'Tax Name' must have a value (if rate entered)", NewCompanyEdit::kTaxName};
      }
      if (!answers.tax_name.empty() && answers.tax_rate == 0) {
        return {"Field 'Rate' must have a value (if tax name entered)", NewCompanyEdit::kTaxRate};
      }
      return {};
    case NewCompanyPage::kFinish:
      return {};
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return {};
}

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// rows run by identifier, 1 to 43, not by account number: 9030 is the sixth. The starting_account
// constants repeat some of these identifiers and have to be changed with them; kInventory is 8,
// the row of account 1200.
const std::vector<StartingAccount>& StartingChart() {
  using enum AccountType;
  static const std::vector<StartingAccount> chart = {
      {"1006", "", 1, kAsset, false},
      {"1112", "Accounts Receivable", 2, kAsset, false},
      {"2032", "Accounts Payable", 3, kLiability, false},
      {"4000", "Sales", 4, kRevenue, false},
      {"4999", "Cash Discounts", 5, kRevenue, false},
      {"9030", "Purchase Discounts", 6, kExpense, false},
      {"1113", "Exchange on Foreign Receivables", 7, kAsset, false},
      {"1200", "Inventory", 8, kAsset, false},
      {"1721", "Equipment", 9, kAsset, false},
      {"1821", "Accumulated Depreciation Equipment", 10, kLiability, false},
      {"2034", "Exchange on Foreign Payables", 11, kLiability, false},
      {"2040", "Sales Tax Payable", 12, kLiability, false},
      {"2050", "Accrued Income Tax Payable", 13, kLiability, false},
      {"3110", "Retained Earnings", 14, kEquity, true},
      {"3111", "Salary", 15, kExpense, false},
      {"5000", "Cost of Goods Sold", 16, kExpense, false},
      {"5110", "Auto Supplies", 17, kExpense, false},
      {"5111", "Office Supplies", 18, kExpense, false},
      {"5112", "Courier", 19, kExpense, false},
      {"5113", "Telephone", 20, kExpense, false},
      {"5114", "Postage", 21, kExpense, false},
      {"5115", "Banking Charges", 22, kExpense, false},
      {"5116", "Meals and Entertainment", 23, kExpense, false},
      {"5117", "Travelling", 24, kExpense, false},
      {"5118", "Professional Fees", 25, kExpense, false},
      {"5119", "Business Taxes and Licenses", 26, kExpense, false},
      {"5120", "Charitable Donations", 27, kExpense, false},
      {"5121", "Courses and Training", 28, kExpense, false},
      {"5122", "Dues and Memberships", 29, kExpense, false},
      {"5123", "Magazines and Books", 30, kExpense, false},
      {"5124", "Promo and Gifts", 31, kExpense, false},
      {"6000", "Rent on Building", 32, kExpense, false},
      {"6001", "Business Use of Home", 33, kExpense, false},
      {"6002", "Electricity", 34, kExpense, false},
      {"6003", "Insurance", 35, kExpense, false},
      {"6004", "Water", 36, kExpense, false},
      {"6005", "Property Taxes", 37, kExpense, false},
      {"7121", "Depreciation Equipment", 38, kExpense, false},
      {"7130", "Gain/Loss Disposal of Assets", 39, kExpense, false},
      {"7820", "Misc Income and Expense", 40, kExpense, false},
      {"9020", "Gain/Loss Foreign Exchange", 41, kExpense, false},
      {"9025", "Bad Debts", 42, kExpense, false},
      {"9075", "Income Tax", 43, kExpense, false},
  };
  return chart;
}

// An error in WriteRows skips the commit; the transaction object, destroyed on the way out, then
// takes the rows back while the error goes on to the caller.
void WriteNewCompany(cairn::TCairnDatabase& database, const NewCompanyAnswers& answers) {
  ScopedTransaction transaction(database, kTouchedTables);
  WriteRows(database, answers);
  transaction.Commit();
}

}  // namespace kestal
