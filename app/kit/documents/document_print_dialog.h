// DocumentPrintDialog: the modal dialog that prints a module's documents (cheques, invoices).
//
// Made with the documents counted. OK refuses while the document's entry window is open in this
// copy ("A conflicting program is running..."), asks what the documents need (the module's
// Prepare: a first number, the printer), locks the document table behind its Retry/Cancel
// prompt, prints, then asks whether the documents printed correctly and takes back what the
// printing recorded when the answer is No. The table is flushed, unlocked and closed in all
// cases. Cancel closes.
#pragma once

#include <string>

#include "app/kit/core/application_context.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/form.h"

namespace kestal {

struct DocumentPrintSetup {
  std::string form_name;          // "frmAPChequesPrint"
  std::string caption;            // the dialog's caption
  std::string count_suffix;       // " cheque(s) to be printed"
  std::string entry_form;         // the entry window that must not be open: "frmAPCheque"
  std::string entry_caption;      // its caption in the refusal: "AP Cheque"
  std::string table_prompt_name;  // the document table in the lock prompt: "Cheques"
  std::string printed_question;   // "Did the cheques print correctly?"
};

// What a module's document printing says.
class DocumentPrinter {
 public:
  virtual ~DocumentPrinter() = default;
  // Asks what the documents need before printing; false gives up without printing.
  virtual bool Prepare() { return true; }
  // Records what the printing gives the documents (their numbers) and prints them; the table is
  // locked.
  virtual void Print() = 0;
  // Takes back what Print recorded: the documents did not print correctly.
  virtual void TakeBack() {}
};

class DocumentPrintDialog : public platform::Form {
  Q_OBJECT

 public:
  // `table` is the document table, open; the dialog closes it when a run ends.
  DocumentPrintDialog(DocumentPrintSetup setup, DocumentPrinter& printer, cairn::TCairnTable& table, int count);

  int Count() const { return count_; }
  std::string CountText() const { return std::to_string(count_) + setup_.count_suffix; }
  // The OK button's work (see the file comment).
  void Run();

 private:
  DocumentPrintSetup setup_;
  DocumentPrinter& printer_;
  cairn::TCairnTable& table_;
  int count_;
};

}  // namespace kestal
