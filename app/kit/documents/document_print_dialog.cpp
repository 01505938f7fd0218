/*
 * Takes a batch of documents, or one chosen document, from the OK button to paper and on to their
 * printed mark. Run drives it all and calls the module's DocumentPrinter in a fixed order:
 * Prepare, Print, then MarkPrinted or TakeBack. The count and the caption are state that Run
 * reads, so SelectOne and SetCount belong before it. PrintDocumentPages only sends finished pages
 * to a device and knows nothing of the dialog.
 */
#include "app/kit/documents/document_print_dialog.h"

#include <QLabel>
#include <QPrinter>
#include <optional>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/document_parts.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_output.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

// The printer and the table are kept as references and must outlive every Run. `setup` is moved
// from, so the body reads `setup_`.
DocumentPrintDialog::DocumentPrintDialog(DocumentPrintSetup setup, DocumentPrinter& printer, cairn::TCairnTable& table,
                                         int count)
    : platform::Form(setup.form_name, platform::FormKind::kDialog),
      setup_(std::move(setup)),
      printer_(printer),
      table_(table),
      count_(count) {
  SetCaption(setup_.caption);
  UseDialogMargins(*this);
  label_ = new QLabel(platform::ToQt(CountText()), this);
  ContentLayout()->addWidget(label_);
  AddOkCancelRow(*this, [this] { Run(); });
}

std::string DocumentPrintDialog::LabelText() const { return platform::FromQt(label_->text()); }

// The caption is more than a title: Run reads it back through IsReprint to decide whether to ask
// and mark.
void DocumentPrintDialog::SelectOne(std::string_view document, std::string_view number, bool printed, int count) {
  SetCaption(SingleDocumentCaption(document, number, printed));
  SetCount(count);
}

void DocumentPrintDialog::SetCount(int count) {
  count_ = count;
  label_->setText(platform::ToQt(CountText()));
}

void DocumentPrintDialog::Run() {
  if (count_ == 0) {
    SetModalResult(platform::mrCancel);
    return;
  }
  if (!setup_.entry_form.empty() && WindowOpen(setup_.entry_form)) {
    // Set before the throw, so the dialog closes even though the error passes on to the caller.
    SetModalResult(platform::mrCancel);
    throw std::runtime_error(ConflictingProgramMessage(setup_.entry_caption));
  }
  // No modal result is set and the table is still open, so OK can be pressed again.
  if (!printer_.Prepare()) return;
  platform::PrintSettings settings{.page_range_offered = false, .copies = setup_.copies, .collate = setup_.collate};
  if (!platform::ExecutePrintDialog(settings, this)) return;
  if (settings.copies > 1 && !setup_.single_copy_message.empty()) {
    platform::MessageBox(setup_.single_copy_message, platform::MessageIcon::kInformation);
    settings.copies = 1;
  }
  // Flushed, unlocked and closed in that order, however the run ends.
  std::optional<TableLocks> lock;
  struct Release {
    cairn::TCairnTable& table;
    std::optional<TableLocks>& lock;
    ~Release() {
      try {
        // An exception leaving a destructor would end the program, so a failed flush is caught and
        // the unlocking and closing still follow.
        if (table.Active()) table.FlushBuffers();
      } catch (const std::exception&) {
        // Closing the table below still writes what it holds.
      }
      lock.reset();
      table.Close();
    }
  } release{table_, lock};
  try {
    // Without a prompt name nothing is locked, but Release closes the table all the same.
    if (!setup_.table_prompt_name.empty()) {
      lock.emplace(std::vector<TableLocks::Entry>{{&table_, setup_.table_prompt_name}}, AskRetry);
    }
  } catch (...) {
    SetModalResult(platform::mrCancel);
    throw;
  }
  // Provisional: a reprint, an unmarked run or the answer No turns it into Cancel below.
  SetModalResult(platform::mrOk);
  {
    // The block ends the hourglass before the question is asked.
    platform::HourglassCursor hourglass;
    const std::shared_ptr<const platform::ReportPages> pages = printer_.Print();
    PrintDocumentPages(*pages, settings.printer, settings.copies, settings.collate);
  }
  // The pages have been printed by now; Cancel here means only that nothing was marked.
  if (IsReprint(Caption()) || !printer_.Marks()) {
    SetModalResult(platform::mrCancel);
    return;
  }
  label_->setText(platform::ToQt(std::to_string(count_) + " " + setup_.updated + " to be updated"));
  if (platform::MessageBox("Did " + setup_.documents + " print OK?", platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kYesNo) == platform::mrNo) {
    SetModalResult(platform::mrCancel);
    printer_.TakeBack();
    return;
  }
  label_->setText(platform::ToQt("Updating " + setup_.updated));
  printer_.MarkPrinted();
}

void PrintDocumentPages(const platform::ReportPages& pages, const std::string& printer, int copies, bool collate) {
  const std::unique_ptr<QPrinter> device = platform::OpenPrinter(printer, pages.Title());
  if (!device) throw std::runtime_error("The printer " + printer + " is not available");
  platform::ReportPrintJob job;
  job.copies = copies;
  job.collate = collate;
  platform::PrintReportPages(pages, *device, job);
}

}  // namespace kestal
