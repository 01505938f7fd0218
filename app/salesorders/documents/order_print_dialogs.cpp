/*
 * Prints picking slips, bills of lading and quotes through one kind of dialog. An entry function
 * checks for a printer, makes a printer object that turns a report definition into pages, hands it
 * to the dialog and shows that modally. Picking slips and bills of lading share a printer whose
 * WHERE text decides both what is counted and what is printed; the quote's printer marks nothing.
 * The dialog works on the printer and table it is handed, so both must be made before it and
 * outlast it.
 */
#include "app/salesorders/documents/order_print_dialogs.h"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/form_names.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/marked_documents.h"
#include "app/kit/reports/report_design.h"
#include "app/salesorders/order_document_reports.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

Letterhead CompanyLetterhead(ApplicationContext& context) {
  return Letterhead::Of(context.Company(), Letterhead::ReadLogo(context));
}

// Documents of a header query (picking slips, bills of lading): those its WHERE line takes,
// printed then marked through their locked table.
class MarkedDocumentPrinter : public DocumentPrinter {
 public:
  using Define = ReportDefinition (*)(cairn::TCairnDatabase&, const Letterhead&, std::string_view where);
  MarkedDocumentPrinter(ApplicationContext& context, std::string_view table, std::string key, std::string flag,
                        Define define, std::string where)
      : context_(context),
        documents_(context, table, std::move(key), std::move(flag)),
        define_(define),
        where_(std::move(where)) {}

  cairn::TCairnTable& Table() const { return documents_.Table(); }
  // Takes effect at the next Count or Print, as both build their definition anew; a count taken
  // earlier still belongs to the old condition.
  void SetWhere(std::string where) { where_ = std::move(where); }
  int Count() { return documents_.Count(Definition()); }

  std::shared_ptr<const platform::ReportPages> Print() override { return documents_.Print(Definition()); }
  void MarkPrinted() override { documents_.MarkPrinted(); }

 private:
  // Built afresh on each call so that it follows where_; this also reads the letterhead and logo
  // again and opens the report's lookup tables.
  ReportDefinition Definition() { return define_(context_.Database(), CompanyLetterhead(context_), where_); }

  ApplicationContext& context_;
  MarkedDocuments documents_;
  Define define_;
  std::string where_;
};

class QuotePrinter : public DocumentPrinter {
 public:
  QuotePrinter(ApplicationContext& context, int32_t order_id) : context_(context), order_id_(order_id) {}

  std::shared_ptr<const platform::ReportPages> Print() override {
    // A NULL message becomes an empty text, for which QuoteReport adds no message band.
    const platform::TField& message = context_.Company().FieldByName("ARInvoiceMessage");
    const ReportDefinition definition = QuoteReport(context_.Database(), CompanyLetterhead(context_), order_id_,
                                                    message.IsNull() ? std::string() : message.AsString());
    return DocumentPages(context_, definition, ReadRecords(context_, definition));
  }
  bool Marks() override { return false; }

 private:
  ApplicationContext& context_;
  int32_t order_id_;
};

void CheckPrinter(ApplicationContext& context) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
}

// What the bills of lading's dialog runs on, made before the dialog.
struct LadingRun {
  // The table pointer is taken from the finished printer, so `printer` must stay declared ahead of
  // `shipments`.
  explicit LadingRun(ApplicationContext& context)
      : printer(std::make_unique<MarkedDocumentPrinter>(context, "Shipment", "ShipmentID", "BillOfLadingPrinted",
                                                        BillOfLadingReport, kUnprintedBillsOfLading)),
        shipments(&printer->Table()) {}
  std::unique_ptr<MarkedDocumentPrinter> printer;
  cairn::TCairnTable* shipments;
};

// These words build the texts shown: for two bills `documents` gives "2 bill(s) of lading to be
// printed", then "Did bill(s) of lading print OK?", and `entry_caption` gives "Please close
// 'Shipment' form".
const DocumentPrintSetup kBillsOfLadingSetup{.form_name = kBillsOfLadingForm,
                                             .caption = "Print Bills of Lading",
                                             .documents = "bill(s) of lading",
                                             .entry_form = "frmShipment",
                                             .entry_caption = "Shipment",
                                             .table_prompt_name = "Shipments",
                                             .updated = "shipment(s)",
                                             .copies = 2,
                                             .collate = true};

// "Print Bills of Lading": every unprinted bill, or, opened with a "ShipmentID", that shipment's.
class TfrmBillsOfLadingPrint : private LadingRun, public DocumentPrintDialog, public TakesArguments {
 public:
  // LadingRun stands first among the bases, so the printer and its table exist when
  // DocumentPrintDialog's constructor is given them. The count passed here is of the unprinted
  // bills; TakeArguments replaces it for one shipment.
  explicit TfrmBillsOfLadingPrint(ApplicationContext& context)
      : LadingRun(context),
        DocumentPrintDialog(kBillsOfLadingSetup, *printer, *shipments, printer->Count()),
        context_(context) {}

  void TakeArguments(const WindowArguments& arguments) override {
    // Opened by its registered name, the dialog has not been through CheckPrinter. It already
    // exists at this point, so it is released before the exception leaves.
    if (!context_.PrinterDefined()) {
      Release();
      throw std::runtime_error(kNoDefaultPrinter);
    }
    if (!arguments.Has("ShipmentID")) return;
    const int32_t shipment_id = arguments.Get("ShipmentID").AsInteger();
    // The condition changes before the count below is taken, so the chosen bill is counted even if
    // it was printed before. S is the shipment's alias in BillsOfLadingSql.
    printer->SetWhere(SingleDocumentCondition("S.ShipmentID", shipment_id));
    std::string order_no;
    bool printed = false;
    // A shipment not found keeps an empty order number and counts as not printed; one found with
    // its flag set gets a caption such as "Reprint Bill of Lading 10002".
    if (shipments->Locate("ShipmentID", platform::Variant(shipment_id), {})) {
      const platform::TField& number = shipments->FieldByName("OrderNo");
      order_no = number.IsNull() ? std::string() : number.AsString();
      printed = BooleanIn(shipments->FieldByName("BillOfLadingPrinted"));
    }
    SelectOne("Bill of Lading", order_no, printed, printer->Count());
  }

 private:
  ApplicationContext& context_;
};

}  // namespace

bool PrintPickingSlips(ApplicationContext& context, const std::optional<ChosenOrder>& one) {
  CheckPrinter(context);
  MarkedDocumentPrinter printer(
      context, "SOrder", "OrderID", "PkSlipPrinted", PickingSlipReport,
      one ? SingleDocumentCondition("O.OrderID", one->order_id) : std::string(kUnprintedPickingSlips));
  auto dialog = std::make_unique<DocumentPrintDialog>(DocumentPrintSetup{.form_name = "frmPickingSlipsPrint",
                                                                         .caption = "Print Picking Slips",
                                                                         .documents = "picking slip(s)",
                                                                         .entry_form = kSalesOrderForm,
                                                                         .entry_caption = "Sales Order",
                                                                         .table_prompt_name = "Sales Orders",
                                                                         .updated = "order(s)",
                                                                         .copies = 2,
                                                                         .collate = true},
                                                      printer, printer.Table(), printer.Count());
  // The printer already had the one order's condition when the dialog's count was taken, so that
  // count is passed on unchanged.
  if (one) dialog->SelectOne("Picking Slip", one->order_no, one->slip_printed, dialog->Count());
  const platform::ModalResult result = dialog->ShowModal();

  return result == platform::mrOk;
}

bool PrintBillsOfLading(ApplicationContext& context, std::optional<int32_t> shipment_id) {
  CheckPrinter(context);
  auto& dialog = NewWindow<TfrmBillsOfLadingPrint>(context);
  if (shipment_id) dialog.TakeArguments(WindowArguments{{"ShipmentID", platform::Variant(*shipment_id)}});
  // The result is kept before Release, as the dialog must not be used after it.
  const platform::ModalResult result = dialog.ShowModal();
  dialog.Release();
  return result == platform::mrOk;
}

void RegisterBillsOfLading(WindowRegistry& windows) { windows.AddDialog<TfrmBillsOfLadingPrint>(kBillsOfLadingForm); }

void PrintQuote(ApplicationContext& context, const ChosenOrder& order) {
  CheckPrinter(context);
  std::unique_ptr<cairn::TCairnTable> orders = CompanyTableOn(context.Database(), "SOrder");
  QuotePrinter printer(context, order.order_id);
  // No entry form or table words are set, as a quote is neither guarded nor locked, and the count
  // is fixed at 1 for the one order.
  auto dialog = std::make_unique<DocumentPrintDialog>(
      DocumentPrintSetup{
          .form_name = "frmQuotesPrint", .caption = "Print Quotes", .documents = "quote", .copies = 2, .collate = true},
      printer, *orders, 1);
  // `false` keeps the caption at "Print Quote 10001" however often the quote is printed.
  dialog->SelectOne("Quote", order.order_no, false);
  dialog->ShowModal();
}

}  // namespace kestal
