// Shared pieces of the ledger totals' tests: the kit's scratch company with the totals list
// registered, and writers of accounts and of period totals straight into its tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"

namespace kestal::totals_testing {

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The opening balance (index 0) and the twelve periods of a year; empty: null.
using YearAmounts = std::array<std::optional<platform::Currency>, 13>;

class TotalsTest : public kit_testing::WindowTest {
 protected:
  TotalsTest();
  ~TotalsTest() override { FreeWindows(); }  // before the registry the windows use

  void WriteAccount(int32_t id, const std::string& number, const std::string& name, int type);
  // A row of `table` ("GLActual" or "GLBudget") for the account and year.
  void WriteYear(const std::string& table, int32_t account, int32_t year, const YearAmounts& amounts);

  WindowRegistry windows_;
};

}  // namespace kestal::totals_testing
