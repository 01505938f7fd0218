// The key and number of a new receivables invoice, drawn from `ARInvCtl`.
//
// `NextInvoiceID` is taken as stored (an empty row gives 0) and `NextInvoiceNo` in the family
// 1001..10,000,000, restarting at 10001. Both step past values an invoice already holds, so a key
// is never drawn twice (which would stop a shipment posting with a key violation after both
// counters moved on) and a number never names two invoices. The invoice window and shipment
// posting draw through here alike; the counters keep the values after the ones drawn.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/control_record.h"
#include "engine/components/cairn_database.h"

namespace kestal {

struct ARInvoiceNumbers {
  int32_t invoice_id = 0;
  std::string invoice_no;
  friend bool operator==(const ARInvoiceNumbers&, const ARInvoiceNumbers&) = default;
};

// The receivables invoice numbers' family.
inline constexpr NumberFamily kARInvoiceNumberFamily{1001, 10'000'000, 10001};
// "Unable to open AR Invoice Control table exclusively."
extern const char kARInvoiceControlBusy[];
// "Invoice no. already exists": a typed number another invoice holds.
inline constexpr char kInvoiceNoExists[] = "Invoice no. already exists";

// Draws from `control` (`ARInvCtl`, held by the caller: a shipment posting run) what the file
// comment says, reading `ARInv` on `database` afresh; the caller posts the row.
ARInvoiceNumbers DrawARInvoiceNumbers(ControlRecord& control, cairn::TCairnDatabase& database);
// The number alone, drawn from `control` as above (the invoice window draws its key as every
// document window does, past keys of invoices and of lines).
std::string DrawARInvoiceNo(ControlRecord& control, cairn::TCairnDatabase& database);
// Opens `ARInvCtl` exclusively for the draw, tried again while another copy holds it, and
// refused with kARInvoiceControlBusy (ControlTableBusy) when it stays held.
ARInvoiceNumbers DrawARInvoiceNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts = {});
std::string DrawARInvoiceNo(cairn::TCairnDatabase& database, DrawAttempts attempts = {});

}  // namespace kestal
