// The new company's rows through the real engine on a scratch company, compared field by field
// with what a new company must start with; the page checks from a table of answers.
#include "app/shell/company/new_company.h"

#include <functional>
#include <string>
#include <vector>

#include "app/shell/company/company_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {
namespace {

using company_testing::Row;

// Writes a new company and reads its rows back as text, then tries the page checks without any
// database. These answers are complete and pass each page; a test copies them and changes only
// what it is about. The second address line is left blank and the currency differs from the
// default, so that both show in the rows. The expected chart is typed out separately instead of
// taken from StartingChart, so a change on one side alone makes the comparison fail.
NewCompanyAnswers Answers() {
  NewCompanyAnswers answers;
  answers.company_name = "Hollow Pine Traders";
  answers.fiscal_year = 2026;
  answers.address_lines[0] = "12 Quarry Road";
  answers.address_lines[2] = "Millbrook";
  answers.bank_name = "First Lake Bank";
  answers.currency_name = "Canadian Dollars";
  answers.tax_name = "GST";
  answers.tax_rate = 7;
  return answers;
}

// Adds nothing of its own: the scratch database and the helpers Rows, RowCount and Table come from
// the base class.
class NewCompanyTest : public company_testing::ScratchCompanyTest {};

// The starting chart as a new company must hold it: number, name, identifier, type, retained.
struct ExpectedAccount {
  // Only number, name and type are spelled out. The test derives the identifier from the position
  // in the array and the retained flag from the number 3110.
  const char* number;
  const char* name;
  // A plain number instead of AccountType, so renumbering the enumerators, whose values are stored
  // in the tables, makes the test fail.
  int type;
};
// The order matters, because the position gives the expected identifier: a row inserted in the
// middle shifts all those after it. The first name is the bank name from Answers() and has to
// follow it.
const ExpectedAccount kChart[] = {
    {"1006", "First Lake Bank", 1},
    {"1112", "Accounts Receivable", 1},
    {"2032", "Accounts Payable", 2},
    {"4000", "Sales", 3},
    {"4999", "Cash Discounts", 3},
    {"9030", "Purchase Discounts", 4},
    {"1113", "Exchange on Foreign Receivables", 1},
    {"1200", "Inventory", 1},
    {"1721", "Equipment", 1},
    {"1821", "Accumulated Depreciation Equipment", 2},
    {"2034", "Exchange on Foreign Payables", 2},
    {"2040", "Sales Tax Payable", 2},
    {"2050", "Accrued Income Tax Payable", 2},
    {"3110", "Retained Earnings", 5},
    {"3111", "Salary", 4},
    {"5000", "Cost of Goods Sold", 4},
    {"5110", "Auto Supplies", 4},
    {"5111", "Office Supplies", 4},
    {"5112", "Courier", 4},
    {"5113", "Telephone", 4},
    {"5114", "Postage", 4},
    {"5115", "Banking Charges", 4},
    {"5116", "Meals and Entertainment", 4},
    {"5117", "Travelling", 4},
    {"5118", "Professional Fees", 4},
    {"5119", "Business Taxes and Licenses", 4},
    {"5120", "Charitable Donations", 4},
    {"5121", "Courses and Training", 4},
    {"5122", "Dues and Memberships", 4},
    {"5123", "Magazines and Books", 4},
    {"5124", "Promo and Gifts", 4},
    {"6000", "Rent on Building", 4},
    {"6001", "Business Use of Home", 4},
    {"6002", "Electricity", 4},
    {"6003", "Insurance", 4},
    {"6004", "Water", 4},
    {"6005", "Property Taxes", 4},
    {"7121", "Depreciation Equipment", 4},
    {"7130", "Gain/Loss Disposal of Assets", 4},
    {"7820", "Misc Income and Expense", 4},
    {"9020", "Gain/Loss Foreign Exchange", 4},
    {"9025", "Bad Debts", 4},
    {"9075", "Income Tax", 4},
};

// Has to name the same tables WriteNewCompany writes; the failure test counts the rows of each.
const std::vector<std::string> kAllTables = {"Company", "Currency", "Bank", "GLAccnt", "Tax", "Warehse", "Carrier"};

// Also reads columns that WriteNewCompany never sets, such as Notes, ExchangeRate and
// BackupOnExit. They are expected as "<null>", so a value turning up in one of them fails the test
// too.
TEST_F(NewCompanyTest, WritesTheStartingRowsFieldByField) {
  WriteNewCompany(*database_, Answers());

  std::vector<Row> expected_accounts;
  int id = 0;
  for (const ExpectedAccount& account : kChart) {
    // Raised before use, so the first account gets 1. Account 1200 comes eighth and 5000
    // sixteenth, matching kInventory and kCostOfGoodsSold.
    ++id;
    // Rows gives each value as text, so numbers, flags and nulls are all expected as strings. The
    // account number is turned into a std::string for the comparison, as two char pointers would
    // compare addresses instead of characters.
    expected_accounts.push_back({{"GLAccountID", std::to_string(id)},
                                 {"GLAccount", account.number},
                                 {"AccountName", account.name},
                                 {"AccountType", std::to_string(account.type)},
                                 {"RetainedEarnings", std::string(account.number) == "3110" ? "True" : "False"},
                                 {"Suspended", "False"},
                                 {"Notes", "<null>"}});
  }
  // Compares the whole list, so a missing, extra or misplaced account fails as well as a wrong
  // field.
  EXPECT_EQ(Rows("GLAccnt",
                 {"GLAccountID", "GLAccount", "AccountName", "AccountType", "RetainedEarnings", "Suspended", "Notes"}),
            expected_accounts);

  // The links in numbers: payables 3, purchase discounts 6, receivables 2, and cash discounts 5
  // for both the customer discount and the write-off.
  EXPECT_EQ(
      Rows("Currency", {"CurrencyID", "CurrencyName", "ExchangeRate", "GainLossExchangeGLAccntID", "APGLAccountID",
                        "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID"}),
      (std::vector<Row>{{{"CurrencyID", "1"},
                         {"CurrencyName", "Canadian Dollars"},
                         {"ExchangeRate", "<null>"},
                         {"GainLossExchangeGLAccntID", "<null>"},
                         {"APGLAccountID", "3"},
                         {"APDiscGLAccountID", "6"},
                         {"ARGLAccountID", "2"},
                         {"ARDiscGLAccountID", "5"},
                         {"DfltWriteOffGLAccountID", "5"}}}));

  // Shows the difference between no value and a zero one: the blank second address line stays
  // null, while style 0 and the False flags are really written.
  EXPECT_EQ(
      Rows("Company", {"CompanyNo", "CompanyName", "FiscalYear", "AddressLine1", "AddressLine2", "AddressLine3",
                       "DefaultCurrencyID", "DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID",
                       "APInvPONumbers", "APInvDescriptions", "ARInvoiceStyle", "ARInvoiceAustralia", "ARInvoiceCopies",
                       "ApplicationVersion", "DefaultPeriodYYYY", "BackupOnExit"}),
      (std::vector<Row>{{{"CompanyNo", "1"},
                         {"CompanyName", "Hollow Pine Traders"},
                         {"FiscalYear", "2026"},
                         {"AddressLine1", "12 Quarry Road"},
                         {"AddressLine2", "<null>"},
                         {"AddressLine3", "Millbrook"},
                         {"DefaultCurrencyID", "1"},
                         {"DfltSalesGLAccountID", "4"},
                         {"DfltCOGSGLAccountID", "16"},
                         {"DfltInventoryGLAccountID", "8"},
                         {"APInvPONumbers", "False"},
                         {"APInvDescriptions", "False"},
                         {"ARInvoiceStyle", "0"},
                         {"ARInvoiceAustralia", "False"},
                         {"ARInvoiceCopies", "1"},
                         {"ApplicationVersion", "1.01"},
                         {"DefaultPeriodYYYY", "<null>"},
                         {"BackupOnExit", "<null>"}}}));

  // Both links are 1, but they lead to different tables: the account carrying the bank's name and
  // the first currency.
  EXPECT_EQ(Rows("Bank", {"BankID", "BankName", "BankGLAccountID", "CurrencyID"}),
            (std::vector<Row>{
                {{"BankID", "1"}, {"BankName", "First Lake Bank"}, {"BankGLAccountID", "1"}, {"CurrencyID", "1"}}}));
  // The tax name is expected twice, as name and as description, while the code "T" is the same
  // whatever was typed. Account 12 is Sales Tax Payable.
  EXPECT_EQ(Rows("Tax", {"TaxID", "TaxName", "Rate", "TaxCode", "TaxDescription", "TaxGLAccountID"}),
            (std::vector<Row>{{{"TaxID", "1"},
                               {"TaxName", "GST"},
                               {"Rate", "7"},
                               {"TaxCode", "T"},
                               {"TaxDescription", "GST"},
                               {"TaxGLAccountID", "12"}}}));
  EXPECT_EQ(
      Rows("Warehse", {"WarehouseID", "WarehouseName", "WHAddressLine1"}),
      (std::vector<Row>{{{"WarehouseID", "1"}, {"WarehouseName", "Our Warehouse"}, {"WHAddressLine1", "<null>"}}}));
  EXPECT_EQ(Rows("Carrier", {"CarrierID", "CarrierName"}),
            (std::vector<Row>{{{"CarrierID", "1"}, {"CarrierName", "Pick-up"}}}));
}

TEST_F(NewCompanyTest, WithoutATaxNameNoTaxIsWritten) {
  NewCompanyAnswers answers = Answers();
  answers.tax_name.clear();
  // Cleared along with the name to keep the pair the tax page would accept; the writing itself
  // goes by the name alone.
  answers.tax_rate = 0;
  WriteNewCompany(*database_, answers);
  EXPECT_EQ(RowCount("Tax"), 0);
  // The chart does not depend on the tax, so the Sales Tax Payable account is still there. The
  // carrier, written after the skipped tax, shows that the run went on to its end.
  EXPECT_EQ(RowCount("GLAccnt"), 43);
  EXPECT_EQ(RowCount("Carrier"), 1);
}

// The last row written fails (a carrier 1 is there already): nothing of the run stays, and the
// row that was there before is untouched.
TEST_F(NewCompanyTest, AFailureInTheMiddleTakesBackEveryRow) {
  // This row is posted before WriteNewCompany starts its transaction, so taking that transaction
  // back must leave it alone.
  std::unique_ptr<cairn::TCairnTable> carrier = Table("Carrier");
  carrier->Open();
  carrier->Append();
  // The same identifier WriteNewCompany gives its own carrier, which causes the key violation.
  carrier->FieldByName("CarrierID").SetAsInteger(1);
  carrier->FieldByName("CarrierName").SetAsString("Already here");
  carrier->Post();
  carrier->Close();

  // Set only in the catch block, so a run that raises nothing leaves 0 to be compared with the key
  // violation code.
  uint16_t code = 0;
  try {
    WriteNewCompany(*database_, Answers());
  } catch (const std::exception& error) {
    code = cairn::ErrorCodeOf(error);
  }
  EXPECT_EQ(code, cairn::CAIRN_KEYVIOL);
  for (const std::string& table : kAllTables) {
    EXPECT_EQ(RowCount(table), table == "Carrier" ? 1 : 0) << table;
  }
  // The count of 1 alone would not tell the earlier carrier from a new "Pick-up"; the name does.
  EXPECT_EQ(Rows("Carrier", {"CarrierName"}), (std::vector<Row>{{{"CarrierName", "Already here"}}}));
  // The failed run also has to end its transaction, or later work on this database would still
  // fall inside it.
  EXPECT_FALSE(database_->InTransaction());
}

// Needs no scratch company, as the checks read nothing but the answers, and so it is a plain TEST
// without the fixture.
TEST(NewCompanyPageTest, RefusesEachPageWithItsMessage) {
  struct Case {
    NewCompanyPage page;
    std::function<void(NewCompanyAnswers&)> change;
    std::string message;
    NewCompanyEdit edit;
  };
  // Cases with an empty message are those that pass. For the year they stand on both limits, 1990
  // and 2050, next to the refused 1989 and 2051.
  const Case cases[] = {
      {NewCompanyPage::kCompany, [](NewCompanyAnswers&) {}, "", NewCompanyEdit::kNone},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.company_name.clear(); },
       "Field 'Company Name' must have a value", NewCompanyEdit::kCompanyName},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.fiscal_year.reset(); },
       "Fiscal Year must be between 1990 and 2050", NewCompanyEdit::kFiscalYear},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.fiscal_year = 1989; },
       "Fiscal Year must be between 1990 and 2050", NewCompanyEdit::kFiscalYear},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.fiscal_year = 2051; },
       "Fiscal Year must be between 1990 and 2050", NewCompanyEdit::kFiscalYear},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.fiscal_year = 1990; }, "", NewCompanyEdit::kNone},
      {NewCompanyPage::kCompany, [](NewCompanyAnswers& a) { a.fiscal_year = 2050; }, "", NewCompanyEdit::kNone},
      {NewCompanyPage::kCurrency, [](NewCompanyAnswers&) {}, "", NewCompanyEdit::kNone},
      {NewCompanyPage::kCurrency, [](NewCompanyAnswers& a) { a.bank_name.clear(); },
       "Field 'Bank Name' must have a value", NewCompanyEdit::kBankName},
      {NewCompanyPage::kCurrency, [](NewCompanyAnswers& a) { a.currency_name.clear(); },
       "Field 'Currency Name' must have a value", NewCompanyEdit::kCurrencyName},
      {NewCompanyPage::kTax, [](NewCompanyAnswers&) {}, "", NewCompanyEdit::kNone},
      {NewCompanyPage::kTax, [](NewCompanyAnswers& a) { a.tax_name.clear(); },
       "Field 'Tax Name' must have a value (if rate entered)", NewCompanyEdit::kTaxName},
      {NewCompanyPage::kTax, [](NewCompanyAnswers& a) { a.tax_rate = 0; },
       "Field 'Rate' must have a value (if tax name entered)", NewCompanyEdit::kTaxRate},
      {NewCompanyPage::kTax,
       [](NewCompanyAnswers& a) {
         // With name and rate both gone there is simply no tax, and the page passes; the two cases
         // before this one remove only one of them and are refused.
         a.tax_name.clear();
         a.tax_rate = 0;
       },
       "", NewCompanyEdit::kNone},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one case's change does not reach the next.
    NewCompanyAnswers answers = Answers();
    c.change(answers);
    const PageRefusal refusal = CheckNewCompanyPage(c.page, answers);
    EXPECT_EQ(refusal.message, c.message) << static_cast<int>(c.page) << " " << c.message;
    // The edit is compared as well as the message, since the wizard focuses by it. A page that
    // passes has to give kNone.
    EXPECT_EQ(refusal.edit, c.edit) << c.message;
  }
}

}  // namespace
}  // namespace kestal
