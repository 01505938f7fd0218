#include "app/kit/documents/document_print_dialog.h"

#include <QLabel>
#include <optional>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

DocumentPrintDialog::DocumentPrintDialog(DocumentPrintSetup setup, DocumentPrinter& printer, cairn::TCairnTable& table,
                                         int count)
    : platform::Form(setup.form_name, platform::FormKind::kDialog),
      setup_(std::move(setup)),
      printer_(printer),
      table_(table),
      count_(count) {
  SetCaption(setup_.caption);
  UseDialogMargins(*this);
  ContentLayout()->addWidget(new QLabel(platform::ToQt(CountText()), this));
  AddOkCancelRow(*this, [this] { Run(); });
}

void DocumentPrintDialog::Run() {
  if (count_ == 0) {
    SetModalResult(platform::mrCancel);
    return;
  }
  if (!setup_.entry_form.empty() && WindowOpen(setup_.entry_form)) {
    throw std::runtime_error(ConflictingProgramMessage(setup_.entry_caption));
  }
  if (!printer_.Prepare()) return;
  // Flushed, unlocked and closed in that order, however the run ends.
  std::optional<TableLocks> lock;
  struct Release {
    cairn::TCairnTable& table;
    std::optional<TableLocks>& lock;
    ~Release() {
      try {
        if (table.Active()) table.FlushBuffers();
      } catch (const std::exception&) {
        // Closing the table below still writes what it holds.
      }
      lock.reset();
      table.Close();
    }
  } release{table_, lock};
  lock.emplace(std::vector<TableLocks::Entry>{{&table_, setup_.table_prompt_name}}, AskRetry);
  printer_.Print();
  if (platform::MessageBox(setup_.printed_question, platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kYesNo) == platform::mrNo) {
    printer_.TakeBack();
  }
  SetModalResult(platform::mrOk);
}

}  // namespace kestal
