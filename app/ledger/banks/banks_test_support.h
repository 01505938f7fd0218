// Shared pieces of the bank windows' tests: the kit's scratch company with accounts 1..3
// ("1001".."1003"), currencies 1 and 2 ("Dollar", "Euro"), the bank windows, the currency list
// and a stand-in of the account list registered, and writers of the rows the windows read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/kit/lists/list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"

namespace kestal::banks_testing {

using kit_testing::MessageOf;

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The chart's list as the program's command opens it (its entry window is not needed here).
class AccountsStandIn : public ListWindow {
 public:
  explicit AccountsStandIn(ApplicationContext& context);
};

class BanksTest : public kit_testing::WindowTest {
 protected:
  BanksTest();
  ~BanksTest() override { FreeWindows(); }  // before the registry the windows use

  void WriteAccount(int32_t id);
  void DeleteAccount(int32_t id);
  void WriteCurrency(int32_t id, const std::string& name);
  void WriteBank(int32_t id, const std::string& name, int32_t currency, int32_t account);
  // A history row of the account: on 1 March 2026 plus `day` days, of `source` ("GL", "AP", "AR").
  void WriteHistory(int32_t account, platform::Currency amount, int day, const std::string& source = "GL",
                    const std::string& description = "Transfer");

  WindowRegistry windows_;
};

}  // namespace kestal::banks_testing
