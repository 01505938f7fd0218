// Shared pieces of the ledger history's tests: the kit's scratch company with the history list
// and the voucher window registered, and vouchers written and posted through the ledger's poster.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"

namespace kestal::history_testing {

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// A voucher as a test writes it: lines are (account, amount), numbered 1, 2, ...
struct TestVoucher {
  int32_t jv_id = 0;
  int32_t number = 0;
  int32_t year = 2026;
  int32_t period = 3;
  std::vector<std::pair<int32_t, platform::Currency>> lines{};
  std::string source = "GL";
  std::string trans_type = "JV";
  bool auto_reverse = false;
  std::string description = "Accrual";
  int32_t document = 0;  // the key of its payables or receivables document
};

class HistoryTest : public kit_testing::WindowTest {
 protected:
  HistoryTest();
  ~HistoryTest() override { FreeWindows(); }  // before the registry the windows use

  void WriteAccount(int32_t id, const std::string& number, const std::string& name, int type);
  // Writes the vouchers unposted, then posts every unposted voucher.
  void PostVouchers(const std::vector<TestVoucher>& vouchers);

  WindowRegistry windows_;
};

}  // namespace kestal::history_testing
