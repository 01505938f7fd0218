/*
 * Asks a question in a message box and reduces every way it can end to one ModalResult from the
 * box's button set. MessageBox first fills in a ShownModal, then takes the earliest route that
 * applies: the declining answer during termination, a plain scripted answer with no box built, or
 * a real QMessageBox. The real box runs through RunModal when a script's responder is to handle
 * it, and through ExecModal when the user is.
 */
#include "platform/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace platform {
namespace {

// The list is never empty, which the front() calls below rely on, and its first entry is the
// fallback default button.
std::vector<ModalResult> ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return {mrOk};
    case MessageButtons::kOkCancel:
      return {mrOk, mrCancel};
    case MessageButtons::kYesNo:
      return {mrYes, mrNo};
    case MessageButtons::kYesNoCancel:
      return {mrYes, mrNo, mrCancel};
    case MessageButtons::kCancelRetry:
      return {mrCancel, mrRetry};
  }
  return {mrOk};
}

QMessageBox::StandardButton StandardButtonOf(ModalResult result) {
  switch (result) {
    case mrOk:
      return QMessageBox::Ok;
    case mrCancel:
      return QMessageBox::Cancel;
    case mrYes:
      return QMessageBox::Yes;
    case mrNo:
      return QMessageBox::No;
    case mrRetry:
      return QMessageBox::Retry;
    default:
      return QMessageBox::NoButton;
  }
}

QMessageBox::Icon QtIconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kConfirmation:
      return QMessageBox::Question;
    case MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// Yes/No/Cancel gives mrCancel here, while DecliningAnswer gives mrNo for the same set.
ModalResult EscapeOf(const std::vector<ModalResult>& buttons) {
  for (ModalResult candidate : {mrCancel, mrNo, mrOk}) {
    if (std::find(buttons.begin(), buttons.end(), candidate) != buttons.end()) return candidate;
  }
  return buttons.front();
}

// What a box answers while the application terminates: the answer that changes least.
ModalResult DecliningAnswer(const std::vector<ModalResult>& buttons) {
  for (ModalResult candidate : {mrNo, mrCancel}) {
    if (std::find(buttons.begin(), buttons.end(), candidate) != buttons.end()) return candidate;
  }
  // Reached when there is neither No nor Cancel: a box with just OK answers mrOk.
  return buttons.front();
}

}  // namespace

ModalResult MessageBox(std::string_view text, MessageIcon icon, MessageButtons button_set,
                       const MessageOptions& options) {
  ShownModal shown;
  shown.caption = options.caption.empty() ? Application::Instance().Title() : options.caption;
  shown.text = std::string(text);
  shown.icon = icon;
  shown.buttons = ButtonsOf(button_set);
  // A default that isn't in the set gives way to the first button: mrCancel asked of a Yes/No box
  // becomes mrYes.
  bool known_default =
      std::find(shown.buttons.begin(), shown.buttons.end(), options.default_button) != shown.buttons.end();
  shown.default_button = known_default ? options.default_button : shown.buttons.front();

  if (DeclinedByTermination(shown)) return DecliningAnswer(shown.buttons);
  ModalScript* script = ModalScript::Installed();
  // An empty script also comes this way, since NextResponds is then false, and Take raises
  // NoScriptedAnswer. Only a responder needs the real box.
  if (script != nullptr && !script->NextResponds()) {
    // Copied before Take, because shown is moved into the script's record and the check and the
    // error text still need these values.
    std::vector<ModalResult> buttons = shown.buttons;
    std::string description = shown.caption + ": " + shown.text;
    ModalScript::Entry entry = script->Take(std::move(shown));
    if (entry.responder || std::find(buttons.begin(), buttons.end(), entry.answer) == buttons.end()) {
      throw NoScriptedAnswer("the scripted answer is none of the buttons of the message box " + description);
    }
    return entry.answer;
  }
  CheckModalPossible(shown);

  QMessageBox box(QtIconOf(icon), ToQt(shown.caption), MessageToQt(text));
  std::vector<std::pair<QAbstractButton*, ModalResult>> pressed;
  for (ModalResult result : shown.buttons) {
    QAbstractButton* button = box.addButton(StandardButtonOf(result));
    // Retry's standard text has no accelerator (Yes and No have theirs; OK and Cancel answer Enter
    // and Escape).
    if (result == mrRetry) button->setText(QStringLiteral("&Retry"));
    // Each button is kept with its result so that the click can be translated back after the box
    // closes.
    pressed.emplace_back(button, result);
    if (result == shown.default_button) box.setDefaultButton(static_cast<QPushButton*>(button));
    if (result == EscapeOf(shown.buttons)) box.setEscapeButton(button);
  }
  // Another copy ahead of a move: RunModal takes shown, and the checks after the loop still need
  // the buttons.
  const std::vector<ModalResult> buttons = shown.buttons;
  ModalResult answered = mrNone;
  if (script != nullptr) {
    answered = RunModal(box, std::move(shown));
  } else {
    // The code from ExecModal is dropped and answered stays mrNone; the clicked button decides
    // below.
    ExecModal(box);
  }
  // The clicked button is asked first because a pressed standard button closes the box with Qt's
  // own code, not a ModalResult: Yes gives 0x4000, whereas mrYes is 6.
  for (const auto& [button, result] : pressed) {
    if (box.clickedButton() == button) return result;
  }
  // A responder that closed the box with an answer of its buttons, without pressing one.
  if (std::find(buttons.begin(), buttons.end(), answered) != buttons.end()) return answered;
  // Anything else counts as Escape: with no button clicked, a responder's mrAbort on a Yes/No box
  // comes back as mrNo.
  return EscapeOf(buttons);
}

// The result is dropped because mrOk is the only answer this box can return.
void ShowMessage(std::string_view text) { MessageBox(text, MessageIcon::kNone, MessageButtons::kOk); }

}  // namespace platform
