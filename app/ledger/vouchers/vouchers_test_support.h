// Shared pieces of the voucher windows' tests: the kit's scratch company with its company row
// (fiscal year 2026, default period 3/2026), the ledger's windows registered, and writers of
// accounts and vouchers straight into the company's tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/number_text.h"

namespace kestal::vouchers_testing {

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// A voucher as a test writes it: lines are (account, amount), numbered 1, 2, ...
struct StoredVoucher {
  int32_t jv_id = 0;
  int32_t year = 2026;
  int32_t period = 3;
  std::vector<std::pair<int32_t, platform::Currency>> lines{};
  std::string source = "GL";
  bool posted = false;
  bool auto_reverse = false;
  std::string description = "Accrual";
};

// The voucher windows and the account picker registered as the program registers them.
class VouchersTest : public kit_testing::WindowTest {
 protected:
  VouchersTest();
  ~VouchersTest() override { FreeWindows(); }  // before the members the windows use

  void WriteAccount(int32_t id, const std::string& number, const std::string& name, bool suspended = false);
  // Number 1000 + JVID; JVAmount the sum of the debit lines.
  void WriteVoucher(const StoredVoucher& voucher);
  void SetNumbers(int32_t next_jv_id, int32_t next_jv_number);
  // The stored lines of a voucher as (account, amount), in Seq order.
  std::vector<std::pair<int32_t, platform::Currency>> StoredLines(int32_t jv_id);

  WindowRegistry windows_;
};

}  // namespace kestal::vouchers_testing
