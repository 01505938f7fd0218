// DocumentPrintDialog: the modal dialog that prints a module's documents (cheques, purchase
// orders, invoices, picking slips) and marks them printed.
//
// Made with the documents counted ("2 invoice(s) to be printed"); SelectOne turns it to one
// document chosen in a list, captioned "Print AR Invoice 10001", or "Reprint AR Invoice 10001"
// when that document was printed already. OK (Run), step by step:
//   1. With no document the dialog closes with Cancel.
//   2. While the document's entry window is open in this copy it refuses ("A conflicting
//      program is running...") and closes with Cancel.
//   3. The module asks what the documents need (Prepare: a first cheque number); giving up
//      keeps the dialog open.
//   4. The print dialog, preset with the setup's copies and collation; Cancel keeps the dialog
//      open. A setup that prints single copies says so when more were asked and prints one.
//   5. The document table is locked behind its Retry/Cancel prompt; Cancel passes the engine's
//      error on and closes with Cancel. Once locked the result is OK.
//   6. The module records what printing gives the documents and answers the pages, which print on
//      the chosen printer, every copy a whole set when collated.
//   7. A reprint (a caption beginning with "Reprint"), or a run the module does not mark (a lone
//      work sheet), ends here with Cancel: nothing is asked or marked.
//   8. The label shows the count "to be updated" and the dialog asks whether the documents
//      printed correctly. Yes: the label shows the setup's updating text and the module marks
//      them (their printed flag). No: the module takes back what printing recorded (cheque
//      numbers) and the result is Cancel.
// The table is flushed, unlocked and closed however the run ends once it was locked.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/core/application_context.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/registry/window_arguments.h"
#include "engine/components/cairn_table.h"
#include "platform/report/report_pages.h"
#include "platform/ui/form.h"

class QLabel;

namespace kestal {

struct DocumentPrintSetup {
  std::string form_name{};  // "frmARInvoicesPrint"
  std::string caption{};    // the dialog's caption for the batch
  // The documents as the dialog counts them and asks about them, "(s)" and all: "invoice(s)"
  // gives "2 invoice(s) to be printed" and "Did invoice(s) print OK?".
  std::string documents{};
  std::string entry_form{};     // the entry window that must not be open: "frmARInvoice"
  std::string entry_caption{};  // its caption in the refusal: "AR Invoice"
  // The document table in the lock prompt: "Invoices"; empty for documents printed without a
  // lock, which mark nothing (a quote).
  std::string table_prompt_name{};
  // What marking updates, counted the same way: "order(s)" gives "2 order(s) to be updated" and
  // "Updating order(s)".
  std::string updated{};
  // The print dialog's preset: 1 copy for cheques, 2 collated for orders, the company's count for
  // invoices.
  int copies = 1;
  bool collate = true;
  // Set where only one copy can print: shown when more were asked ("Multiple copies is not
  // supported for printing cheques").
  std::string single_copy_message{};
};

// What a module's document printing says.
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  // Asks what the documents need before printing; false gives up without printing.
  virtual bool Prepare() { return true; }
  // Records what the printing gives the documents (their numbers) and answers their pages; the
  // table is locked.
  virtual std::shared_ptr<const platform::ReportPages> Print() = 0;
  // Whether this run asks and marks (false: a lone work sheet).
  virtual bool Marks() { return true; }
  // The documents printed correctly: marks them printed.
  virtual void MarkPrinted() {}
  // They did not: takes back what Print recorded.
  virtual void TakeBack() {}
};

class DocumentPrintDialog : public platform::Form {
  Q_OBJECT

 public:
  // `table` is the document table, open; the dialog closes it when a run ends.
  DocumentPrintDialog(DocumentPrintSetup setup, DocumentPrinter& printer, cairn::TCairnTable& table, int count);

  int Count() const { return count_; }
  std::string CountText() const { return std::to_string(count_) + " " + setup_.documents + " to be printed"; }
  std::string LabelText() const;
  // One document chosen in a list, counted `count` (0 when it no longer qualifies); `document`
  // names its kind in the caption ("AR Invoice"), `number` is its number.
  void SelectOne(std::string_view document, std::string_view number, bool printed, int count = 1);
  // The documents counted anew (another choice of which to print), the label showing the count.
  void SetCount(int count);
  // The OK button's work (see the file comment).
  void Run();

 private:
  DocumentPrintSetup setup_;
  DocumentPrinter& printer_;
  cairn::TCairnTable& table_;
  int count_;
  QLabel* label_ = nullptr;
};

// The one document a print dialog opened with its key prints (a list's "print this one"): the
// key's name in the arguments and in the document table, the document's name in the caption
// ("Purchase Order"), and the fields of its number and of its printed flag.
struct ArgumentDocument {
  std::string key_field{};
  std::string document{};
  std::string number_field{};
  std::string printed_field = "Printed";
};

// A print dialog that owns its module's printer: a DocumentPrinter answering Table() (the open
// document table), CountToPrint() and Select(row) (that document alone in place of the batch).
// Made over that table with the documents the printer counts. Opened with a document's key it
// prints that document when the table, read anew, still holds it: the printer selects it from its
// row and the dialog turns to it (SelectOne, counted by the printer); otherwise the batch stays.
template <typename ModulePrinter>
class OwnedPrinterDialog : public DocumentPrintDialog, public TakesArguments {
 public:
  ModulePrinter& Printer() { return *printer_; }

  void TakeArguments(const WindowArguments& arguments) override {
    const platform::Variant key = arguments.Get(one_.key_field);
    if (key.IsNullOrEmpty()) return;
    cairn::TCairnTable& table = printer_->Table();
    table.Refresh();
    if (!table.Locate(one_.key_field, key, {})) return;
    printer_->Select(table);
    SelectOne(one_.document, table.FieldByName(one_.number_field).AsString(),
              BooleanIn(table.FieldByName(one_.printed_field)), printer_->CountToPrint());
  }

 protected:
  OwnedPrinterDialog(DocumentPrintSetup setup, ArgumentDocument one, std::unique_ptr<ModulePrinter> printer)
      : DocumentPrintDialog(std::move(setup), *printer, printer->Table(), printer->CountToPrint()),
        one_(std::move(one)),
        printer_(std::move(printer)) {}
  // A setup that depends on what the printer read (the company's number of copies).
  OwnedPrinterDialog(DocumentPrintSetup (*setup_of)(const ModulePrinter&), ArgumentDocument one,
                     std::unique_ptr<ModulePrinter> printer)
      : DocumentPrintDialog(setup_of(*printer), *printer, printer->Table(), printer->CountToPrint()),
        one_(std::move(one)),
        printer_(std::move(printer)) {}

 private:
  ArgumentDocument one_;
  std::unique_ptr<ModulePrinter> printer_;
};

// Prints `pages` on the printer named in `printer` (empty: the default printer), `copies` times,
// each copy a whole set when `collate`; raises when that printer is not available.
void PrintDocumentPages(const platform::ReportPages& pages, const std::string& printer, int copies, bool collate);

}  // namespace kestal
