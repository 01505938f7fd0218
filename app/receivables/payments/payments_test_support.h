// Shared pieces of the payment windows' tests: the kit's scratch company (fiscal year 2026,
// default period 3/2026) with two currencies, three banks, two customers, their invoices and two
// payments, and the payment windows registered as receivables registers them.
//
//   currencies   1 "Dollar" (write-offs to account 50 by default), 2 "Euro" (no default)
//   accounts     50 "5900 Bad Debts", 51 "5910 Small Balances"
//   banks        1 "Bank - Domestic" (1), 2 "Bank - Euro" (2), 3 "Another Domestic" (1)
//   customers    10 "1001 Acme Supply" (1), 11 "1002 Globex Europe" (2)
//   invoices     of Acme: 101 "10001" 100.00 owing, 2% in 10 days from 1 Mar 2026; 102 "10002"
//                60.00; 103 "10003" 30.00; 104 "10004" 50.00 not posted; 105 "10005" paid;
//                106 "10006" 40.00, on unposted payment 1; of Globex: 201 "20001" 80.00
//   payments     1 cheque "U-1", unposted, 40.00 on 106; 2 cheque "P-2", posted, 25.00 on 105
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"
#include "platform/ui/modal.h"

namespace kestal::payments_testing {

using kit_testing::ShowActive;

// Money in the tests, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

std::vector<std::string> Texts(const platform::ModalScript& script);

class PaymentsTest : public kit_testing::WindowTest {
 protected:
  PaymentsTest();
  ~PaymentsTest() override { FreeWindows(); }  // before the members the windows use

  void WriteInvoice(int32_t id, int32_t customer, const std::string& number, double owing, bool posted = true,
                    double percent = 0, int32_t days = 0);
  void WritePayment(int32_t id, int32_t customer, const std::string& cheque, bool posted,
                    const std::vector<std::pair<int32_t, double>>& rows, bool reconciled = false);

  WindowRegistry windows_;
};

}  // namespace kestal::payments_testing
