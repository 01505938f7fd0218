/*
 * Runs a posting from the OK button to the closing message. Run makes its refusals before it takes
 * the control record or any lock, and throws them, so no modal result is set and the dialog is not
 * ended by them. What it takes is held by locals and given back however Run is left. OfferPosting
 * is the way in that skips the dialog when there is nothing to post.
 */
#include "app/kit/posting_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <stdexcept>

#include "app/kit/dialog_buttons.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

bool AskRetry(const std::string& message) {
  return platform::MessageBox(message, platform::MessageIcon::kError, platform::MessageButtons::kCancelRetry) ==
         platform::mrRetry;
}

// The base reads `setup.form_name` before `setup` is moved from; the body must use `setup_`.
PostingDialog::PostingDialog(ApplicationContext& context, PostingSetup setup, DocumentPoster& poster,
                             std::vector<TableLocks::Entry> locked_tables, std::vector<int32_t> documents)
    : platform::Form(setup.form_name, platform::FormKind::kDialog),
      context_(context),
      setup_(std::move(setup)),
      poster_(poster),
      locked_tables_(std::move(locked_tables)),
      documents_(std::move(documents)) {
  SetCaption(setup_.caption);
  UseDialogMargins(*this);
  count_label_ = new QLabel(platform::ToQt(CountText()), this);
  progress_ = new QProgressBar(this);
  // A QProgressBar with the range 0 to 0 shows a busy animation, so an empty list gets 1.
  progress_->setRange(0, std::max(1, Count()));
  progress_->setValue(0);
  ContentLayout()->addWidget(count_label_);
  ContentLayout()->addWidget(progress_);
  AddOkCancelRow(*this, [this] { Run(); });
}

std::string PostingDialog::CountText() const { return std::to_string(Count()) + setup_.count_suffix; }

void PostingDialog::Run() {
  if (Count() == 0) {
    SetModalResult(platform::mrCancel);
    return;
  }
  if (!setup_.entry_form.empty() && WindowOpen(setup_.entry_form)) {
    throw std::runtime_error(ConflictingProgramMessage(setup_.entry_caption));
  }
  // One refusal for the run, not one failure per document.
  for (const TableLocks::Entry& entry : locked_tables_) {
    if (entry.table->ReadOnly()) throw std::runtime_error(kReadOnlyPosting);
  }
  // `control_` is a member so that the poster can reach it through Control(), hence this guard to
  // empty it. Declared ahead of `locks`, it acts after the locks are released.
  struct ControlRelease {
    std::optional<ControlRecord>& control;
    ~ControlRelease() { control.reset(); }
  } release_control{control_};
  if (!setup_.control_table.empty()) {
    RetryWhileAsked([this] { control_.emplace(context_.Database(), setup_.control_table); },
                    ControlOpenPrompt(setup_.control_prompt_name), AskRetry);
  }
  TableLocks locks(locked_tables_, AskRetry);
  {
    platform::HourglassCursor hourglass;
    progress_->setRange(0, Count());
    progress_->setValue(0);
    auto flush = [this] {
      for (const TableLocks::Entry& entry : locked_tables_) {
        try {
          entry.table->FlushBuffers();
        } catch (const std::exception&) {
          // The commit wrote the documents; a failed flush leaves them to the engine's own.
        }
      }
    };
    try {
      outcome_ = PostDocuments(context_.Database(), poster_, documents_,
                               [this] { progress_->setValue(progress_->value() + 1); });
    } catch (...) {
      // Each document has its own transaction, so those posted before the exception are committed
      // and still need the flush.
      flush();
      throw;
    }
    flush();
  }
  platform::MessageBox(DescribeOutcome(outcome_, setup_.documents_word), outcome_.failures.empty()
                                                                             ? platform::MessageIcon::kInformation
                                                                             : platform::MessageIcon::kWarning);
  SetModalResult(platform::mrOk);
}

platform::ModalResult OfferPosting(PostingDialog& dialog) {
  if (dialog.Count() == 0) {
    // The dialog is given up here; the caller must not use it after mrCancel from an empty list.
    dialog.Release();
    return platform::mrCancel;
  }
  return dialog.ShowModal();
}

}  // namespace kestal
