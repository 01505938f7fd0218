// Shared pieces of the cheque windows' tests: the kit's scratch company (fiscal year 2026, default
// period 3/2026) with two currencies, three banks, three vendors, their invoices and three cheques,
// and the cheque windows registered as payables registers them.
//
//   currencies   1 "Dollar", 2 "Euro"
//   banks        1 "Bank - Domestic" (1), 2 "Bank - Euro" (2), 3 "Another Domestic" (1)
//   vendors      10 "1001 Acme Supply" (1), 11 "1002 Globex Europe" (2), 12 "1003 Credit Only" (1)
//   invoices     of Acme: 101 "A-1" 100.00, discount 2.00 until 11 Mar 2026; 102 "A-2" 60.00;
//                103 "A-3" 30.00 not posted; 104 "A-4" paid; 105 "A-5" 40.00, on unposted cheque 1;
//                106 "A-6" a credit of -50.00; of Globex: 201 "G-1" 80.00; of Credit Only: 301
//                "C-1" -20.00
//   cheques      1 unprinted, unposted, 40.00 on 105; 2 no. 500 of bank 1, posted, 25.00 on 104;
//                3 void no. 501 of bank 1
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/modal.h"

namespace kestal::cheques_testing {

using kit_testing::ShowActive;

std::vector<std::string> Texts(const platform::ModalScript& script);

class ChequesTest : public kit_testing::WindowTest {
 protected:
  ChequesTest();
  ~ChequesTest() override { FreeWindows(); }  // before the members the windows use

  void WriteInvoice(int32_t id, int32_t vendor, const std::string& number, double owing, bool posted = true,
                    double discount = 0);
  void WriteCheque(int32_t id, int32_t vendor, int32_t number, bool posted,
                   const std::vector<std::pair<int32_t, double>>& lines, bool is_void = false);

  WindowRegistry windows_;
};

}  // namespace kestal::cheques_testing
