// What a new company starts with: the answers of the new company wizard, the checks of its pages,
// and the rows that turn an empty company into one every module can work in.
//
// The rows are written in one engine transaction over the seven tables they touch: the company
// record, the 43 accounts of the starting chart, the currency with its ledger links, the bank,
// the tax (only when a tax name was given), warehouse 1 and carrier 1. Either all of them are
// there afterwards or none is, so a company never ends with a company record whose accounts or
// currency are missing (an empty company table brings the wizard back at the next opening).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/cairn_database.h"

namespace kestal {

struct NewCompanyAnswers {
  std::string company_name;
  std::optional<int> fiscal_year;  // empty when nothing was typed
  std::string address_lines[3];
  std::string bank_name;
  std::string currency_name = "US Dollars";
  std::string tax_name;
  double tax_rate = 0;  // an empty rate is 0
};

// The wizard's pages in the order they are shown.
enum class NewCompanyPage { kCompany, kCurrency, kTax, kFinish };

// What refuses a page: the message and the edit to focus; an empty message when the page passes.
enum class NewCompanyEdit { kNone, kCompanyName, kFiscalYear, kBankName, kCurrencyName, kTaxName, kTaxRate };
struct PageRefusal {
  std::string message;
  NewCompanyEdit edit = NewCompanyEdit::kNone;
};
PageRefusal CheckNewCompanyPage(NewCompanyPage page, const NewCompanyAnswers& answers);

// One account of the starting chart. The identifiers are fixed: the links written with the chart
// refer to them by number.
enum class AccountType : int { kAsset = 1, kLiability = 2, kRevenue = 3, kExpense = 4, kEquity = 5 };
struct StartingAccount {
  std::string_view number;
  std::string_view name;  // empty for the bank's own account, which takes the bank's name
  int id;
  AccountType type;
  bool retained_earnings;
};
const std::vector<StartingAccount>& StartingChart();

// The identifiers of the starting chart the links name.
namespace starting_account {
constexpr int kBank = 1;
constexpr int kReceivables = 2;
constexpr int kPayables = 3;
constexpr int kSales = 4;
constexpr int kCashDiscounts = 5;
constexpr int kPurchaseDiscounts = 6;
constexpr int kInventory = 8;
constexpr int kSalesTaxPayable = 12;
constexpr int kCostOfGoodsSold = 16;
}  // namespace starting_account

// Writes the new company's rows (see the file comment) into the company `database` names, whose
// tables exist and are empty. Raises the first error met after taking back everything written.
void WriteNewCompany(cairn::TCairnDatabase& database, const NewCompanyAnswers& answers);

}  // namespace kestal
