// The carrier list ("Carriers"), the carrier window ("Carrier") and the carriers' report.
//
// A carrier is a name ("Field 'Carrier Name' must have a value"); names need not be unique. Its
// key is drawn as the largest + 1 when it is saved, and drawn again when another copy saved that
// key meanwhile ("Carrier already exists" only when that keeps failing). A carrier a sales order,
// a shipment or a purchase order names cannot be deleted, so a key given again after a delete
// never names a carrier some document still means. The list and its report show the carriers by
// name.
#pragma once

#include "app/kit/lists/code_table.h"

namespace kestal {

inline constexpr char kCarriersForm[] = "frmCarriers";
inline constexpr char kCarrierForm[] = "frmCarrier";

// The carriers as a code table.
const CodeTable& Carriers();

using CarrierWindow = CodeWindowOf<Carriers>;
using CarriersList = CodeListOf<Carriers>;

// The carriers' report ("Carriers"): every carrier by name.
ReportDesign CarriersReport();

// Registers the list ("frmCarriers") and the window ("frmCarrier").
void RegisterCarrierWindows(WindowRegistry& windows);

}  // namespace kestal
