#include "app/receivables/invoice_numbers.h"

#include <memory>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

using platform::Variant;

const char kARInvoiceControlBusy[] = "Unable to open AR Invoice Control table exclusively.";

ARInvoiceNumbers DrawARInvoiceNumbers(ControlRecord& control, cairn::TCairnDatabase& database) {
  auto by_id = OpenCompanyTable(database, "ARInv");
  auto by_number = OpenCompanyTable(database, "ARInv", "InvoiceNo");
  ARInvoiceNumbers drawn;
  // Each loop ends: the counters run through their whole range before they meet a value again,
  // and there are fewer invoices than values.
  do {
    drawn.invoice_id = control.Next("NextInvoiceID");
  } while (SeekKey(*by_id, {Variant(drawn.invoice_id)}));
  do {
    drawn.invoice_no = std::to_string(control.Next("NextInvoiceNo", kARInvoiceNumberFamily));
  } while (SeekKey(*by_number, {Variant(drawn.invoice_no)}));
  return drawn;
}

ARInvoiceNumbers DrawARInvoiceNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(
      database, "ARInvCtl", kARInvoiceControlBusy,
      [&](ControlRecord& control) { return DrawARInvoiceNumbers(control, database); }, attempts);
}

}  // namespace kestal
