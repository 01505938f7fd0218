// Modal showings (message boxes and dialogs), their results, and the script that answers them
// when no person is there.
//
// Every message box and every modal dialog of the application goes through RunModal. Without
// a script it runs the dialog's own event loop and waits for the user. With a ModalScript
// installed (tests, unattended runs), each showing takes the script's next entry in order: an
// answer closes the box or dialog with that result as if the user had pressed the button; a
// responder receives the dialog once it is on screen, may fill it in and press its buttons
// (which may show further scripted boxes), and the dialog closes with what it returns unless
// it closed itself. A message box taken by a responder is built as the user would see it and
// answers the button the responder pressed (its keys included), or else the responder's answer
// when it is one of its buttons. A showing with no entry left
// raises NoScriptedAnswer instead of waiting,
// and so does any modal showing without a script where the tests asked for scripts
// (RequireScriptedModals): nobody could answer it there.
//
// While the application terminates (Application::Terminate) nothing is shown: a dialog ends at
// once with mrCancel and a message box with its declining answer; an installed script records
// the showing without spending an entry.
#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// What closed a modal showing. Closing a dialog any other way (its close box, Escape without a
// cancel button) counts as mrCancel.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

enum class MessageIcon { kNone, kError, kWarning, kInformation, kConfirmation };

// One modal showing as a script sees it. Texts are the caller's (Windows-1252, "\r" kept).
struct ShownModal {
  std::string caption;
  std::string text;          // a message box's text; empty for a dialog
  std::string dialog_class;  // the dialog's class; empty for a message box
  MessageIcon icon = MessageIcon::kNone;
  std::vector<ModalResult> buttons;  // a message box's buttons in order
  ModalResult default_button = mrNone;
  bool left_open = false;  // a responder returned with the dialog still open
};

class NoScriptedAnswer : public std::logic_error {
 public:
  explicit NoScriptedAnswer(const std::string& what) : std::logic_error(what) {}
};

class ModalScript {
 public:
  using Responder = std::function<ModalResult(QDialog& dialog)>;

  // Installs the script for its lifetime; scripts do not nest.
  ModalScript();
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // The next showing closes with `result`; for a message box it must be one of its buttons.
  ModalScript& Answer(ModalResult result);
  // The next showing goes to `responder`: a dialog, or a message box (as its QMessageBox).
  ModalScript& Respond(Responder responder);

  const std::vector<ShownModal>& Shown() const { return shown_; }
  // Entries not used yet.
  int Pending() const { return static_cast<int>(entries_.size()); }
  // Whether the next showing goes to a responder.
  bool NextResponds() const { return !entries_.empty() && entries_.front().responder != nullptr; }

  // The installed script, or nullptr.
  static ModalScript* Installed();

  struct Entry {
    ModalResult answer = mrNone;
    Responder responder;
  };
  // Records a showing and hands out the entry that answers it (NoScriptedAnswer when none).
  Entry Take(ShownModal shown);
  // Records a showing that nobody answers (one declined while the application terminates).
  void Record(ShownModal shown) { shown_.push_back(std::move(shown)); }
  // Marks the last recorded showing as left open by its responder.
  void MarkLeftOpen();

 private:
  std::deque<Entry> entries_;
  std::vector<ShownModal> shown_;
};

// Shows a dialog modally and answers how it closed (see the file comment). The record for the
// script is made from the dialog's title and class.
ModalResult RunModal(QDialog& dialog);
ModalResult RunModal(QDialog& dialog, ShownModal shown);

// Raises NoScriptedAnswer when a modal showing could not be answered (scripts required, none
// installed).
void CheckModalPossible(const ShownModal& shown);

// Test programs on the offscreen platform require a script for every modal showing; the real
// program waits for its user wherever it runs.
void RequireScriptedModals(bool required);

// The dialogs of the modal showings running now, one inside another, the innermost last (a
// dialog deleted meanwhile is a null entry).
std::vector<QDialog*> RunningModalShowings();

// Runs a dialog's own event loop, counted among the running showings.
int ExecModal(QDialog& dialog);

// True while the application terminates: the showing `shown` was declined and recorded (see the
// file comment).
bool DeclinedByTermination(const ShownModal& shown);

}  // namespace platform
