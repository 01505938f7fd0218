#include "app/kit/documents/posting_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/core/right_refusal.h"
#include "app/kit/registry/window_opener.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"

namespace kestal {

PostingSetup PostingOf(const PostingNames& names) {
  return PostingSetup{.form_name = names.entry_form + "sPost",
                      .caption = "Post " + names.entry_caption + "s",
                      .count_suffix = " " + names.counted + names.documents_word + " to be posted",
                      .entry_form = names.entry_form,
                      .entry_caption = names.entry_caption,
                      .documents_word = names.documents_word};
}

bool AskRetry(const std::string& message) {
  return platform::MessageBox(message, platform::MessageIcon::kError, platform::MessageButtons::kCancelRetry) ==
         platform::mrRetry;
}

PostingDialog::PostingDialog(ApplicationContext& context, PostingSetup setup, std::unique_ptr<DocumentPoster> poster)
    : platform::Form(setup.form_name, platform::FormKind::kDialog),
      context_(context),
      setup_(std::move(setup)),
      poster_(std::move(poster)),
      documents_(poster_->Unposted()) {
  SetCaption(setup_.caption);
  UseDialogMargins(*this);
  count_label_ = new QLabel(platform::ToQt(CountText()), this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, std::max(1, Count()));
  progress_->setValue(0);
  ContentLayout()->addWidget(count_label_);
  ContentLayout()->addWidget(progress_);
  AddOkCancelRow(*this, [this] { Run(); });
  OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
}

std::string HolderWords(uint16_t engine_code) {
  // A run's table lock waits for every row another copy holds, so a voucher or an invoice kept in
  // edit in its window refuses it as another copy's run does; no job of this copy runs then.
  if (engine_code == cairn::CAIRN_LOCKED) {
    return "Another user is editing one of its records, or another copy of the program is posting to it. ";
  }
  if (engine_code == cairn::CAIRN_OSEACCES) return "Another copy of the program has the table open. ";
  return {};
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
  const std::vector<TableLocks::Entry> locked = poster_->RunLocks();
  // One refusal for the run, not one failure per document.
  for (const TableLocks::Entry& entry : locked) {
    if (entry.table->ReadOnly()) throw std::runtime_error(kReadOnlyPosting);
  }
  std::optional<PostingHolds> holds;
  try {
    holds.emplace(context_.Database(), *poster_, AskRetry);
  } catch (const RightRefused& refused) {
    // Asked for no retry (no retry mends it); the run ends and the dialog with it.
    SetModalResult(platform::mrCancel);
    throw std::runtime_error(std::string(refused.what()) + " " + kNothingPosted);
  } catch (const cairn::ECairnEngineError& refused) {
    // A prompt answered with Cancel ends the run and the dialog; the refusal is shown, with what
    // holds the table and that the run wrote nothing.
    SetModalResult(platform::mrCancel);
    throw std::runtime_error(std::string(refused.what()) + "\r" + HolderWords(refused.Code()) + kNothingPosted);
  } catch (...) {
    SetModalResult(platform::mrCancel);
    throw;
  }
  {
    platform::HourglassCursor hourglass;
    progress_->setRange(0, Count());
    progress_->setValue(0);
    auto flush = [&locked] {
      for (const TableLocks::Entry& entry : locked) {
        try {
          entry.table->FlushBuffers();
        } catch (const std::exception&) {
          // The commit wrote the documents; a failed flush leaves them to the engine's own.
        }
      }
    };
    try {
      outcome_ = PostDocuments(context_.Database(), *poster_, documents_,
                               [this] { progress_->setValue(progress_->value() + 1); });
    } catch (...) {
      flush();
      throw;
    }
    flush();
  }
  holds.reset();
  platform::MessageBox(DescribeOutcome(outcome_, setup_.documents_word), outcome_.failures.empty()
                                                                             ? platform::MessageIcon::kInformation
                                                                             : platform::MessageIcon::kWarning);
  SetModalResult(platform::mrOk);
}

void RegisterPostingDialog(WindowRegistry& windows, PostingSetup setup, PosterMaker make_poster) {
  std::string form = setup.form_name;
  windows.Add(
      std::move(form), WindowKind::kDialog,
      [setup = std::move(setup), make_poster = std::move(make_poster)](ApplicationContext& context) -> PostingDialog& {
        return platform::Application::Instance().CreateForm<PostingDialog>(context, setup, make_poster(context));
      });
}

platform::ModalResult OfferPosting(PostingDialog& dialog) {
  if (dialog.Count() == 0) {
    dialog.Release();
    return platform::mrCancel;
  }
  return dialog.ShowModal();
}

}  // namespace kestal
