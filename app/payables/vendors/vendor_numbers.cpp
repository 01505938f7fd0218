#include "app/payables/vendors/vendor_numbers.h"

namespace kestal {
namespace {

constexpr NumberFamily kVisibleVendorNumbers{1001, 10'000'000};

}  // namespace

VendorNumbers NewVendorNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(
      database, "VendCtl", kVendorControlBusy,
      [](ControlRecord& control) {
        VendorNumbers numbers;
        numbers.vendor_no = std::to_string(control.Next("NextVendorNo", kVisibleVendorNumbers));
        numbers.vendor_id = control.NextStartingAt("NextVendorID", 10000);
        return numbers;
      },
      attempts);
}

}  // namespace kestal
