/*
 * Feeds the print dialog with purchase orders. PurchaseOrderPrinter holds one condition, at first
 * the unprinted batch, and both the count and the print run build their report from it; Select
 * swaps it for a single order, so it must come before them to take effect. MarkedDocuments does
 * the counting, printing and marking on the POrder table, and the dialog class only joins the
 * printer to its captions and field names.
 */
#include "app/payables/reports/purchase_orders_print.h"

#include <utility>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/posting_rows.h"
#include "app/payables/order_documents.h"

namespace kestal {

namespace {

// The order window that must not be open while orders print.
constexpr int kWorkSheet = 1;

const DocumentPrintSetup kPrintSetup{.form_name = kPurchaseOrdersPrintForm,
                                     .caption = "Print Purchase Orders",
                                     .documents = "purchase order(s)",
                                     .entry_form = kPurchaseOrderForm,
                                     .entry_caption = "Purchase Order",
                                     .table_prompt_name = "Purchase Orders",
                                     .updated = "order(s)",
                                     .copies = 2,
                                     .collate = true,
                                     .single_copy_message = {}};

}  // namespace

PurchaseOrderPrinter::PurchaseOrderPrinter(ApplicationContext& context)
    : context_(context), orders_(context, "POrder", "OrderID", "Printed"), condition_(kUnprintedPurchaseOrders) {}

// Built afresh at each call, so the count and the pages follow whatever condition is set at that
// moment.
ReportDefinition PurchaseOrderPrinter::Report() const {
  return PurchaseOrderReport(context_.Database(), Letterhead::Of(context_.Company(), Letterhead::ReadLogo(context_)),
                             condition_);
}

void PurchaseOrderPrinter::Select(const platform::TDataSet& order) {
  // Replaces the batch condition outright, so a printed or completed order can still be chosen;
  // the "O." prefix must match the name the report's query gives the order table.
  condition_ = SingleDocumentCondition("O.OrderID", IntegerIn(order.FieldByName("OrderID")));
  // Set again by each Select, so choosing an ordinary order after a work sheet lets Marks() answer
  // true again.
  work_sheet_ = IntegerIn(order.FieldByName("OrderStatus")) == kWorkSheet;
}

int PurchaseOrderPrinter::CountToPrint() const { return orders_.Count(Report()); }

std::shared_ptr<const platform::ReportPages> PurchaseOrderPrinter::Print() { return orders_.Print(Report()); }

PurchaseOrdersPrint::PurchaseOrdersPrint(ApplicationContext& context)
    : OwnedPrinterDialog(kPrintSetup,
                         {.key_field = "OrderID", .document = "Purchase Order", .number_field = "PurchaseOrderNo"},
                         std::make_unique<PurchaseOrderPrinter>(context)) {}

void RegisterPurchaseOrdersPrint(WindowRegistry& windows) {
  windows.AddDialog<PurchaseOrdersPrint>(kPurchaseOrdersPrintForm);
}

}  // namespace kestal
