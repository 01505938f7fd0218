// PostingDialog: the modal dialog that posts a module's unposted documents.
//
// Made with its poster and the documents counted ("<n> JV(s) to be posted"). OK runs the frame:
// with nothing counted it stops (result Cancel); it refuses while the document's entry window is
// open in this copy ("A conflicting program is running...") and in a company whose tables cannot
// be written (kReadOnlyPosting); it takes the run's holds (posting_run.h: the poster's control
// table opened exclusively when its documents draw numbers, then its run locks in their fixed
// order, each behind its Retry/Cancel prompt); then posts the counted documents one transaction
// each, stepping the progress bar, and tells how many were posted and names, with its reason,
// every document it did not post. A Cancel at a prompt shows the engine's refusal, naming the
// table, and closes the dialog with Cancel; so does the database server's refusal of a right the
// user lacks, which asks for no retry and says nothing was posted. Locks and the control table are
// always given back.
// Cancel closes; the dialog frees itself when it closes.
//
// A module names each of its posting dialogs after the document it posts (PostingOf), registers
// it with one call, its names and its poster's class (RegisterPostingDialog); its lists reach the
// dialog by form name (ListWindow::UsePosting).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/form.h"

class QLabel;
class QProgressBar;

namespace kestal {

inline constexpr const char* kReadOnlyPosting = "This company is read-only: nothing can be posted.";
// Follows the refusal of a right the user lacks, or of a lock or an open cancelled at its prompt,
// which end the run before it posts anything.
inline constexpr const char* kNothingPosted = "Nothing was posted.";
// What holds a table whose lock (10241) or exclusive open (11013) the run was refused, followed by
// a space; empty for other refusals.
std::string HolderWords(uint16_t engine_code);

// What a posting dialog says.
struct PostingSetup {
  std::string form_name;       // "frmJVsPost"
  std::string caption;         // the dialog's caption
  std::string count_suffix;    // " JV(s) to be posted"
  std::string entry_form;      // the entry window that must not be open: "frmJV"
  std::string entry_caption;   // its caption in the refusal: "Journal Voucher"
  std::string documents_word;  // "JV(s)" in the closing message
};

// What names a module's posting dialog: the document it posts.
struct PostingNames {
  std::string entry_form;      // "frmJV": the dialog is registered as "frmJVsPost"
  std::string entry_caption;   // "Journal Voucher": the dialog is captioned "Post Journal Vouchers"
  std::string documents_word;  // "JV(s)": it counts "<n> JV(s) to be posted"
  std::string counted = {};    // what it counts beside unposted: "printed " ("<n> printed cheque(s) ...")
};

// The posting dialog of a module's documents, named as PostingNames says.
PostingSetup PostingOf(const PostingNames& names);

class PostingDialog : public platform::Form {
  Q_OBJECT

 public:
  // Counts `poster`'s unposted documents, which a run posts.
  PostingDialog(ApplicationContext& context, PostingSetup setup, std::unique_ptr<DocumentPoster> poster);

  int Count() const { return static_cast<int>(documents_.size()); }
  std::string CountText() const;
  DocumentPoster& Poster() { return *poster_; }
  const PostingOutcome& Outcome() const { return outcome_; }

  // The OK button's work (see the file comment).
  void Run();

 private:
  ApplicationContext& context_;
  PostingSetup setup_;
  std::unique_ptr<DocumentPoster> poster_;
  std::vector<int32_t> documents_;
  PostingOutcome outcome_;
  QLabel* count_label_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// Makes the poster of a posting dialog on the company of `context`.
using PosterMaker = std::function<std::unique_ptr<DocumentPoster>(ApplicationContext& context)>;

// Registers the posting dialog of `setup` under its form name: each dialog is made over a poster
// of `make_poster`.
void RegisterPostingDialog(WindowRegistry& windows, PostingSetup setup, PosterMaker make_poster);
// The same over a poster of class P made on the company's database.
template <class P>
void RegisterPostingDialog(WindowRegistry& windows, PostingSetup setup) {
  RegisterPostingDialog(windows, std::move(setup), [](ApplicationContext& context) -> std::unique_ptr<DocumentPoster> {
    return std::make_unique<P>(context.Database());
  });
}

// Shown on closing a list of postable documents: the dialog is shown when it counted documents,
// else closed unseen. Answers the dialog's result (mrCancel when unseen).
platform::ModalResult OfferPosting(PostingDialog& dialog);

// The answer of a Retry/Cancel prompt asked with an error icon.
bool AskRetry(const std::string& message);

}  // namespace kestal
