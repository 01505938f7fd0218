// PostingDialog: the modal dialog that posts a module's unposted documents.
//
// Made with the documents counted ("<n> JV(s) to be posted"). OK runs the frame: with nothing
// counted it stops (result Cancel); it refuses while the document's entry window is open in this
// copy ("A conflicting program is running...") and in a company whose tables cannot be written
// (kReadOnlyPosting); it opens the control table exclusively when the
// documents are numbered and locks the tables the posting writes in their fixed order, each
// behind its Retry/Cancel prompt; then posts the documents one transaction each (posting_run.h),
// stepping the progress bar, and tells how many were posted and which failed. Locks and the
// control table are always given back. Cancel closes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/window_registry.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace kestal {

inline constexpr const char* kReadOnlyPosting = "This company is read-only: nothing can be posted.";

struct PostingSetup {
  std::string form_name;            // "frmJVsPost"
  std::string caption;              // the dialog's caption
  std::string count_suffix;         // " JV(s) to be posted"
  std::string entry_form;           // the entry window that must not be open: "frmJV"
  std::string entry_caption;        // its caption in the refusal: "Journal Voucher"
  std::string documents_word;       // "JV(s)" in the closing message
  std::string control_table;        // the numbering control table ("" when the posting numbers nothing)
  std::string control_prompt_name;  // its name in the open prompt: "JV"
};

class PostingDialog : public platform::Form {
  Q_OBJECT

 public:
  PostingDialog(ApplicationContext& context, PostingSetup setup, DocumentPoster& poster,
                std::vector<TableLocks::Entry> locked_tables, std::vector<int32_t> documents);

  int Count() const { return static_cast<int>(documents_.size()); }
  std::string CountText() const;
  // The control record while the run holds it (for the poster to draw numbers from).
  ControlRecord* Control() { return control_ ? &*control_ : nullptr; }
  const PostingOutcome& Outcome() const { return outcome_; }

  // The OK button's work (see the file comment).
  void Run();

 private:
  ApplicationContext& context_;
  PostingSetup setup_;
  DocumentPoster& poster_;
  std::vector<TableLocks::Entry> locked_tables_;
  std::vector<int32_t> documents_;
  std::optional<ControlRecord> control_;
  PostingOutcome outcome_;
  QLabel* count_label_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// Holds a posting dialog's poster, made from the company's database, so that it is made before, and
// outlives, the dialog that posts through it: a dialog derives from it ahead of PostingDialog.
template <class Poster>
struct PosterOwner {
  explicit PosterOwner(ApplicationContext& context) : poster(std::make_unique<Poster>(context.Database())) {}
  std::unique_ptr<Poster> poster;
};

// Shown on closing a list of postable documents: the dialog is shown when it counted documents,
// else closed unseen. Answers the dialog's result (mrCancel when unseen).
platform::ModalResult OfferPosting(PostingDialog& dialog);

// The answer of a Retry/Cancel prompt asked with an error icon.
bool AskRetry(const std::string& message);

}  // namespace kestal
