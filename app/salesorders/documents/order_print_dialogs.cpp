#include "app/salesorders/documents/order_print_dialogs.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_design.h"
#include "app/salesorders/order_document_reports.h"
#include "app/salesorders/salesorders_forms.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

Letterhead CompanyLetterhead(ApplicationContext& context) {
  return Letterhead::Of(context.Company(), Letterhead::ReadLogo(context));
}

std::shared_ptr<const platform::ReportPages> PagesOf(ApplicationContext& context, const ReportDefinition& definition,
                                                     const std::vector<ReportRecord>& records) {
  RowsLayout layout(definition, RowsOf(definition, records), PaperOf(context));
  return layout.Report().Prepare();
}

// Picking slips: the orders the WHERE line takes, printed then marked through the locked orders.
class PickingSlipPrinter : public DocumentPrinter {
 public:
  PickingSlipPrinter(ApplicationContext& context, cairn::TCairnTable& orders, std::string where)
      : context_(context), orders_(orders), where_(std::move(where)) {}

  int Count() { return static_cast<int>(ReadRecords(context_, Definition()).size()); }

  std::shared_ptr<const platform::ReportPages> Print() override {
    const ReportDefinition definition = Definition();
    const std::vector<ReportRecord> records = ReadRecords(context_, definition);
    printed_.clear();
    // The order's key is the source's first value.
    for (const ReportRecord& record : records) printed_.push_back(record.values.at(0).AsInteger());
    return PagesOf(context_, definition, records);
  }

  void MarkPrinted() override {
    for (int32_t order_id : printed_) {
      if (!orders_.Locate("OrderID", platform::Variant(order_id), {})) continue;
      orders_.Edit();
      orders_.FieldByName("PkSlipPrinted").SetAsBoolean(true);
      orders_.Post();
    }
  }

 private:
  ReportDefinition Definition() { return PickingSlipReport(context_.Database(), CompanyLetterhead(context_), where_); }

  ApplicationContext& context_;
  cairn::TCairnTable& orders_;
  std::string where_;
  std::vector<int32_t> printed_;
};

class QuotePrinter : public DocumentPrinter {
 public:
  QuotePrinter(ApplicationContext& context, int32_t order_id) : context_(context), order_id_(order_id) {}

  std::shared_ptr<const platform::ReportPages> Print() override {
    const platform::TField& message = context_.Company().FieldByName("ARInvoiceMessage");
    const ReportDefinition definition = QuoteReport(context_.Database(), CompanyLetterhead(context_), order_id_,
                                                    message.IsNull() ? std::string() : message.AsString());
    return PagesOf(context_, definition, ReadRecords(context_, definition));
  }
  bool Marks() override { return false; }

 private:
  ApplicationContext& context_;
  int32_t order_id_;
};

void CheckPrinter(ApplicationContext& context) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
}

}  // namespace

bool PrintPickingSlips(ApplicationContext& context, const std::optional<ChosenOrder>& one) {
  CheckPrinter(context);
  std::unique_ptr<cairn::TCairnTable> orders = CompanyTableOn(context.Database(), "SOrder");
  orders->Open();
  context.AttachEditError(*orders);
  PickingSlipPrinter printer(context, *orders,
                             one ? SingleDocumentCondition("O.OrderID", one->order_id) : kUnprintedPickingSlips);
  auto dialog =
      std::make_unique<DocumentPrintDialog>(DocumentPrintSetup{.form_name = "frmPickingSlipsPrint",
                                                               .caption = "Print Picking Slips",
                                                               .count_suffix = " picking slip(s) to be printed",
                                                               .entry_form = kSalesOrderForm,
                                                               .entry_caption = "Sales Order",
                                                               .table_prompt_name = "Sales Orders",
                                                               .printed_question = "Did picking slip(s) print OK?",
                                                               .updated_suffix = " order(s) to be updated",
                                                               .updating_text = "Updating order(s)",
                                                               .copies = 2,
                                                               .collate = true},
                                            printer, *orders, printer.Count());
  if (one) dialog->SelectOne("Picking Slip", one->order_no, one->slip_printed, dialog->Count());
  const platform::ModalResult result = dialog->ShowModal();

  return result == platform::mrOk;
}

void PrintQuote(ApplicationContext& context, const ChosenOrder& order) {
  CheckPrinter(context);
  std::unique_ptr<cairn::TCairnTable> orders = CompanyTableOn(context.Database(), "SOrder");
  QuotePrinter printer(context, order.order_id);
  auto dialog = std::make_unique<DocumentPrintDialog>(DocumentPrintSetup{.form_name = "frmQuotesPrint",
                                                                         .caption = "Print Quotes",
                                                                         .count_suffix = " quote to be printed",
                                                                         .copies = 2,
                                                                         .collate = true},
                                                      printer, *orders, 1);
  dialog->SelectOne("Quote", order.order_no, false);
  dialog->ShowModal();
}

}  // namespace kestal
