// A new vendor's visible number and key, drawn from the vendor control row `VendCtl`.
//
// The draw opens the table exclusively (app/kit/core/control_record.h), so two copies of the
// program never draw the same number; an empty table reads as zeros and the first draw makes its
// row. The number ("NextVendorNo", drawn as its decimal text) starts again at 1001 when it is
// below 1001 or above 10,000,000; the key ("NextVendorID") starts at 10000 when it was never
// drawn (0) and goes on from the stored value after. Each counter keeps the value drawn + 1, also
// when the new vendor is then cancelled.
//
// While another copy holds the table the draw is tried again after a short pause, 150 times in
// all; then it fails with "Unable to open Vendor Control table exclusively." and no vendor is
// started: a vendor is never left without its key.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/control_record.h"
#include "engine/components/cairn_database.h"

namespace kestal {

inline constexpr char kVendorControlBusy[] = "Unable to open Vendor Control table exclusively.";

struct VendorNumbers {
  std::string vendor_no;  // `VendorNo`
  int32_t vendor_id = 0;  // `VendorID`
};

// ControlTableBusy(kVendorControlBusy) after the last attempt.
VendorNumbers NewVendorNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts = {});

}  // namespace kestal
