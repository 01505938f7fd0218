#include "app/payables/reports/purchase_orders_print.h"

#include <utility>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/reports/defined_report.h"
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

ReportDefinition Report(ApplicationContext& context, const std::string& condition) {
  return PurchaseOrderReport(context.Database(), Letterhead::Of(context.Company(), Letterhead::ReadLogo(context)),
                             condition);
}

}  // namespace

PurchaseOrderPrinter::PurchaseOrderPrinter(ApplicationContext& context, cairn::TCairnTable& orders)
    : context_(context), orders_(orders), condition_(kUnprintedPurchaseOrders) {}

void PurchaseOrderPrinter::Select(int32_t order_id, bool work_sheet) {
  condition_ = SingleDocumentCondition("O.OrderID", order_id);
  work_sheet_ = work_sheet;
}

int PurchaseOrderPrinter::CountToPrint() const {
  return static_cast<int>(ReadRecords(context_, Report(context_, condition_)).size());
}

std::shared_ptr<const platform::ReportPages> PurchaseOrderPrinter::Print() {
  const ReportDefinition report = Report(context_, condition_);
  const std::vector<ReportRecord> records = ReadRecords(context_, report);
  printed_.clear();
  // The key is the query's first value.
  for (const ReportRecord& record : records) printed_.push_back(record.values.front().AsInteger());
  RowsLayout layout(report, RowsOf(report, records), PaperOf(context_));
  return layout.Report().Prepare();
}

void PurchaseOrderPrinter::MarkPrinted() {
  orders_.Refresh();
  for (const int32_t order_id : printed_) {
    if (!orders_.Locate("OrderID", platform::Variant(order_id), {})) continue;
    orders_.Edit();
    orders_.FieldByName("Printed").SetAsBoolean(true);
    orders_.Post();
  }
}

PurchaseOrdersPrint::Parts::Parts(ApplicationContext& context)
    : orders([&context] {
        std::unique_ptr<cairn::TCairnTable> table = context.NewTable("POrder");
        context.AttachEditError(*table);
        table->Open();
        return table;
      }()),
      printer(context, *orders) {}

PurchaseOrdersPrint::PurchaseOrdersPrint(ApplicationContext& context)
    : PurchaseOrdersPrint(std::make_unique<Parts>(context)) {}

PurchaseOrdersPrint::PurchaseOrdersPrint(std::unique_ptr<Parts> parts)
    : DocumentPrintDialog(kPrintSetup, parts->printer, *parts->orders, parts->printer.CountToPrint()),
      parts_(std::move(parts)) {}

PurchaseOrdersPrint::~PurchaseOrdersPrint() = default;

void PurchaseOrdersPrint::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant key = arguments.Get("OrderID");
  if (key.IsNullOrEmpty()) return;
  cairn::TCairnTable& orders = *parts_->orders;
  orders.Refresh();
  if (!orders.Locate("OrderID", key, {})) return;
  parts_->printer.Select(key.AsInteger(), IntegerIn(orders.FieldByName("OrderStatus")) == kWorkSheet);
  SelectOne("Purchase Order", orders.FieldByName("PurchaseOrderNo").AsString(),
            BooleanIn(orders.FieldByName("Printed")), parts_->printer.CountToPrint());
}

void RegisterPurchaseOrdersPrint(WindowRegistry& windows) {
  windows.AddDialog<PurchaseOrdersPrint>(kPurchaseOrdersPrintForm);
}

}  // namespace kestal
