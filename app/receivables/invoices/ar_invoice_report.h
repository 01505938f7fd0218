// The printed AR invoice ("AR Invoice(s)"): one document per invoice the print query takes, as a
// report definition whose records plain functions compute (no window is needed to read them).
//
// The query takes the invoices with their customers' names and addresses: the batch is every
// unprinted invoice, ordered by number as text; one invoice chosen in the list replaces the batch's
// condition by its key, whatever its printed flag. An invoice whose customer no longer exists is
// never taken (an inner join), so it can never be printed and so never posted.
//
// Each invoice prints:
//   heading     the company's letterhead (with its logo when one is stored), the title ("Invoice",
//               "Credit Note" for a negative amount; with the Australian rule "Tax Invoice" for a
//               customer with a tax number, else "Invoice", whatever the sign), the boxes " Sold
//               To" (with the customer's number at the right) and " Ship To" ("Same" when the
//               customer has neither a ship-to name nor a first ship-to line), " Invoice no.",
//               " Invoice Date", " Warehouse", " Purchase Order", " Invoice Description", then the
//               column heads; later pages of the invoice repeat it with "Page <n>", n counted within
//               the invoice from 2;
//   lines       in `Seq` order: quantity, item number, the override description or else the item's,
//               unit price, the line's codes the invoice charges ("GP" of "GPX"), the extension;
//   footer      "Subtotal" (amount − both taxes), each tax as "<description> @ <rate>%" with its
//               amount (the amount only when not 0), "Invoice Total" and the amount, the currency,
//               the customer's message and the terms ("Terms: C.O.D.", or "... Net <n>", or
//               "Payable on Receipt");
//   message     the company's invoice message, when it has one, at the foot of the invoice's last
//               page; every page ends with the company's footer.
// Taxes are what the invoice's stored buckets, codes and rates count (invoice_taxes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/report_definition.h"

namespace kestal {

// What printing takes from the company: its letterhead and logo, the title rule, the message under
// every invoice and the copies the print dialog starts with (0 or empty: 1).
struct ARInvoicePrintSettings {
  Letterhead letterhead = {};
  bool australian = false;
  std::string message = {};
  int copies = 1;

  static ARInvoicePrintSettings Of(ApplicationContext& context);
};

// The batch's condition: every unprinted invoice.
inline constexpr char kUnprintedInvoices[] = "WHERE I.Printed = false";
// The condition that takes the one invoice of key `invoice_id` instead.
std::string OneInvoice(int32_t invoice_id);

// The print query with `condition` as its condition line.
std::string ARInvoicePrintQuery(std::string_view condition);
// The invoices that query takes.
int CountARInvoicesToPrint(ApplicationContext& context, std::string_view condition);

// The printed invoices of the query with `condition` (see the file comment).
ReportDefinition ARInvoiceReport(ApplicationContext& context, const ARInvoicePrintSettings& settings,
                                 std::string_view condition);

}  // namespace kestal
