/*
 * Draws a vendor's number and key in one visit to the control row, so that both counters move on
 * together or not at all.
 */
#include "app/payables/vendors/vendor_numbers.h"

namespace kestal {
VendorNumbers NewVendorNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(
      database, "VendCtl", kVendorControlBusy,
      [](ControlRecord& control) {
        const MasterNumbers drawn = DrawMasterNumbers(control, "NextVendorNo", "NextVendorID");
        return VendorNumbers{.vendor_no = drawn.number, .vendor_id = drawn.key};
      },
      attempts);
}

}  // namespace kestal
