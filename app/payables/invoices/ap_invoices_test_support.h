// Shared pieces of the AP invoice windows' tests: the kit's scratch company with its company row
// (fiscal year 2026, default period 3/2026, PO numbers and descriptions shown), the invoice
// windows and the account picker registered, and writers of accounts, vendors and invoices
// straight into the company's tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/number_text.h"

namespace kestal::ap_invoices_testing {

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

struct StoredVendor {
  int32_t id = 10001;
  std::string number = "1001";
  std::string name = "Acme Supplies";
  double discount = 0;  // DiscPC
  int32_t discount_days = 0;
  int32_t net_days = 30;
  int32_t delay_days = 30;
  int32_t currency = 1;
  std::string description = "Supplies";
  bool suspended = false;
};

// An invoice as a test writes it: lines are (account, amount), numbered 1, 2, ...
struct StoredInvoice {
  int32_t id = 1;
  int32_t vendor = 10001;
  std::string number = "A-1";
  platform::Currency amount = 0;
  platform::Currency owing = 0;
  std::vector<std::pair<int32_t, platform::Currency>> lines{};
  bool posted = false;
  int32_t year = 2026;
  int32_t period = 3;
  int32_t currency = 1;
  double discount = 0;  // DiscPC, 0 for none
  std::string description = "Paper";
};

class APInvoicesTest : public kit_testing::WindowTest {
 protected:
  APInvoicesTest();
  ~APInvoicesTest() override { FreeWindows(); }  // before the members the windows use

  void WriteAccount(int32_t id, const std::string& number, const std::string& name, bool suspended = false);
  void WriteVendor(const StoredVendor& vendor);
  void WriteCurrency(int32_t id, const std::string& name);
  void WriteInvoice(const StoredInvoice& invoice);
  // The stored lines of an invoice as (account, amount), in Seq order.
  std::vector<std::pair<int32_t, platform::Currency>> StoredLines(int32_t invoice_id);

  WindowRegistry windows_;
};

}  // namespace kestal::ap_invoices_testing
