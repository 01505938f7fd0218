// The ledger totals' tests: the offscreen application and the scratch company.
#include "app/ledger/totals/totals_list.h"
#include "app/ledger/totals/totals_test_support.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::totals_testing {

// The windows are registered before the context is pointed at the registry. The context holds only
// its address, so the registry must last as long as the context uses it.
TotalsTest::TotalsTest() {
  RegisterTotalsWindows(windows_);
  context_->windows = &windows_;
}

void TotalsTest::WriteAccount(int32_t id, const std::string& number, const std::string& name, int type) {
  AddRow(
      "GLAccnt",
      {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", type}, {"Suspended", false}});
}

void TotalsTest::WriteYear(const std::string& table, int32_t account, int32_t year, const YearAmounts& amounts) {
  kit_testing::CompanyValues values = {
      {"GLAccountID", account}, {"GLYear", year}, {"ActualBudget", table == "GLBudget" ? "B" : "A"}};
  // Position 0 is the opening balance and position n is period n, so amounts[3] is written to
  // "Amount3". An empty entry leaves its field out of the row.
  for (size_t n = 0; n < amounts.size(); ++n) {
    if (!amounts[n]) continue;
    values.emplace_back(n == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(n),
                        platform::Variant::FromCurrency(*amounts[n]));
  }
  AddRow(table, values);
}

}  // namespace kestal::totals_testing
