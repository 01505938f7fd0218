#include "platform/ui/modal.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cassert>
#include <exception>

#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

ModalScript* installed_script = nullptr;
bool scripts_required = false;
std::vector<QPointer<QDialog>> running_showings;

std::string Describe(const ShownModal& shown) {
  std::string what = shown.dialog_class.empty() ? "message box" : "dialog " + shown.dialog_class;
  return what + " '" + shown.caption + "'" + (shown.text.empty() ? "" : ": " + shown.text);
}

ModalResult ResultOf(int code) { return code == 0 ? mrCancel : static_cast<ModalResult>(code); }

}  // namespace

ModalScript::ModalScript() {
  assert(installed_script == nullptr);
  installed_script = this;
}

ModalScript::~ModalScript() {
  if (installed_script == this) installed_script = nullptr;
}

ModalScript& ModalScript::Answer(ModalResult result) {
  entries_.push_back(Entry{result, nullptr});
  return *this;
}

ModalScript& ModalScript::Respond(Responder responder) {
  entries_.push_back(Entry{mrCancel, std::move(responder)});
  return *this;
}

ModalScript* ModalScript::Installed() { return installed_script; }

ModalScript::Entry ModalScript::Take(ShownModal shown) {
  std::string description = Describe(shown);
  shown_.push_back(std::move(shown));
  if (entries_.empty()) throw NoScriptedAnswer("no scripted answer for the " + description);
  Entry entry = std::move(entries_.front());
  entries_.pop_front();
  return entry;
}

void ModalScript::MarkLeftOpen() {
  if (!shown_.empty()) shown_.back().left_open = true;
}

void CheckModalPossible(const ShownModal& shown) {
  if (installed_script == nullptr && scripts_required) {
    throw NoScriptedAnswer("nobody can answer the " + Describe(shown) + " on the offscreen platform");
  }
}

void RequireScriptedModals(bool required) { scripts_required = required; }

std::vector<QDialog*> RunningModalShowings() {
  std::vector<QDialog*> dialogs;
  for (const QPointer<QDialog>& dialog : running_showings) dialogs.push_back(dialog.data());
  return dialogs;
}

int ExecModal(QDialog& dialog) {
  running_showings.emplace_back(&dialog);
  // The window the showing came over gets the keys back where they were: a window manager
  // may leave no window active after a dialog without a parent closes, and keys typed then
  // would go nowhere.
  QPointer<QWidget> window = QApplication::activeWindow();
  QPointer<QWidget> focus = window != nullptr ? window->focusWidget() : nullptr;
  struct Running {
    ~Running() { running_showings.pop_back(); }
  } running;
  const int code = dialog.exec();
  if (window != nullptr && window != &dialog && window->isVisible() && QApplication::activeWindow() != window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
  }
  if (focus != nullptr && focus->isVisible() && focus->isEnabled() && focus->window() == QApplication::activeWindow())
    focus->setFocus(Qt::ActiveWindowFocusReason);
  return code;
}

bool DeclinedByTermination(const ShownModal& shown) {
  if (!Application::Instance().Terminating()) return false;
  if (installed_script != nullptr) installed_script->Record(shown);
  return true;
}

ModalResult RunModal(QDialog& dialog) {
  ShownModal shown;
  shown.caption = FromQt(dialog.windowTitle());
  shown.dialog_class = dialog.metaObject()->className();
  return RunModal(dialog, std::move(shown));
}

ModalResult RunModal(QDialog& dialog, ShownModal shown) {
  if (DeclinedByTermination(shown)) return mrCancel;
  CheckModalPossible(shown);
  ModalScript* script = installed_script;
  if (script == nullptr) return ResultOf(ExecModal(dialog));

  ModalScript::Entry entry = script->Take(std::move(shown));
  std::exception_ptr failure;
  // Runs inside the dialog's own event loop, once the dialog is on screen. Nothing may leave
  // the lambda by an exception: it is carried out and raised again after the loop.
  QTimer::singleShot(0, &dialog, [&dialog, &entry, &failure, script] {
    ModalResult result = entry.answer;
    if (entry.responder) {
      try {
        result = entry.responder(dialog);
      } catch (...) {
        failure = std::current_exception();
        result = mrCancel;
      }
    }
    if (!dialog.isVisible()) return;
    dialog.done(result == mrNone ? mrCancel : result);
    if (dialog.isVisible()) {
      // The dialog refused to close (its close query said no): nobody is left to close it.
      script->MarkLeftOpen();
      dialog.QDialog::done(mrNone);
    }
  });
  int code = ExecModal(dialog);
  if (failure) std::rethrow_exception(failure);
  return ResultOf(code);
}

}  // namespace platform
