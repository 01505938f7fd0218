/*
 * Draws the key and number of a new receivables invoice by stepping the control counters until no
 * stored row holds the value. The overloads that take a ControlRecord do the drawing. Those that
 * take only a database obtain the record through DrawFromControl and call them, so both routes
 * follow the same rules.
 */
#include "app/receivables/invoice_numbers.h"

#include <memory>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal {

using platform::Variant;

const char kARInvoiceControlBusy[] = "Unable to open AR Invoice Control table exclusively.";

// Each loop ends: the counters run through their whole range before they meet a value again,
// and there are fewer invoices than values.

std::string DrawARInvoiceNo(ControlRecord& control, cairn::TCairnDatabase& database) {
  // Opened on the InvoiceNo index so that SeekKey looks for the number as text, not for the
  // invoice key.
  auto by_number = OpenCompanyTable(database, "ARInv", "InvoiceNo");
  std::string number;
  do {
    number = std::to_string(control.Next("NextInvoiceNo", kARInvoiceNumberFamily));
  } while (SeekKey(*by_number, {Variant(number)}));
  return number;
}

ARInvoiceNumbers DrawARInvoiceNumbers(ControlRecord& control, cairn::TCairnDatabase& database) {
  auto invoices = OpenCompanyTable(database, "ARInv");
  auto lines = OpenCompanyTable(database, "ARInvDet");
  ARInvoiceNumbers drawn;
  do {
    // Lines are checked as well as invoices: a key still held by lines alone would attach them to
    // the new invoice.
    drawn.invoice_id = control.Next("NextInvoiceID");
  } while (SeekKey(*invoices, {Variant(drawn.invoice_id)}) || SeekKey(*lines, {Variant(drawn.invoice_id)}));
  drawn.invoice_no = DrawARInvoiceNo(control, database);
  return drawn;
}

ARInvoiceNumbers DrawARInvoiceNumbers(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(
      database, "ARInvCtl", kARInvoiceControlBusy,
      [&](ControlRecord& control) { return DrawARInvoiceNumbers(control, database); }, attempts);
}

std::string DrawARInvoiceNo(cairn::TCairnDatabase& database, DrawAttempts attempts) {
  return DrawFromControl(
      database, "ARInvCtl", kARInvoiceControlBusy,
      [&](ControlRecord& control) { return DrawARInvoiceNo(control, database); }, attempts);
}

}  // namespace kestal
