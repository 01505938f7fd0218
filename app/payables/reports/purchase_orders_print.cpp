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
                                     .count_suffix = " purchase order(s) to be printed",
                                     .entry_form = kPurchaseOrderForm,
                                     .entry_caption = "Purchase Order",
                                     .table_prompt_name = "Purchase Orders",
                                     .printed_question = "Did purchase order(s) print OK?",
                                     .updated_suffix = " order(s) to be updated",
                                     .updating_text = "Updating order(s)",
                                     .copies = 2,
                                     .collate = true,
                                     .single_copy_message = {}};

}  // namespace

PurchaseOrderPrinter::PurchaseOrderPrinter(ApplicationContext& context)
    : context_(context), orders_(context, "POrder", "OrderID", "Printed"), condition_(kUnprintedPurchaseOrders) {}

ReportDefinition PurchaseOrderPrinter::Report() const {
  return PurchaseOrderReport(context_.Database(), Letterhead::Of(context_.Company(), Letterhead::ReadLogo(context_)),
                             condition_);
}

void PurchaseOrderPrinter::Select(int32_t order_id, bool work_sheet) {
  condition_ = SingleDocumentCondition("O.OrderID", order_id);
  work_sheet_ = work_sheet;
}

int PurchaseOrderPrinter::CountToPrint() const { return orders_.Count(Report()); }

std::shared_ptr<const platform::ReportPages> PurchaseOrderPrinter::Print() { return orders_.Print(Report()); }

PurchaseOrdersPrint::PurchaseOrdersPrint(ApplicationContext& context)
    : PurchaseOrdersPrint(std::make_unique<PurchaseOrderPrinter>(context)) {}

PurchaseOrdersPrint::PurchaseOrdersPrint(std::unique_ptr<PurchaseOrderPrinter> printer)
    : DocumentPrintDialog(kPrintSetup, *printer, printer->Orders(), printer->CountToPrint()),
      printer_(std::move(printer)) {}

PurchaseOrdersPrint::~PurchaseOrdersPrint() = default;

void PurchaseOrdersPrint::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get("OrderID");
  if (key.IsNullOrEmpty()) return;
  cairn::TCairnTable& orders = printer_->Orders();
  orders.Refresh();
  if (!orders.Locate("OrderID", key, {})) return;
  printer_->Select(key.AsInteger(), IntegerIn(orders.FieldByName("OrderStatus")) == kWorkSheet);
  SelectOne("Purchase Order", orders.FieldByName("PurchaseOrderNo").AsString(),
            BooleanIn(orders.FieldByName("Printed")), printer_->CountToPrint());
}

void RegisterPurchaseOrdersPrint(WindowRegistry& windows) {
  windows.AddDialog<PurchaseOrdersPrint>(kPurchaseOrdersPrintForm);
}

}  // namespace kestal
