// Message boxes: the application's questions, warnings and errors.
//
// Texts and captions are Windows-1252; "\r" (and "\r\n") is a line break. Without a caption
// the box is captioned with the application title. Every box goes through RunModal, so a
// ModalScript answers it in tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/modal.h"

namespace platform {

// The button sets of the application's boxes, in the order they are shown.
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kCancelRetry };

struct MessageOptions {
  std::string caption;                  // empty: the application title
  ModalResult default_button = mrNone;  // mrNone: the first button
};

// Shows a box and answers the button pressed. Escape presses Cancel where the box has one,
// else No, else OK.
ModalResult MessageBox(std::string_view text, MessageIcon icon, MessageButtons buttons = MessageButtons::kOk,
                       const MessageOptions& options = {});

// An information-less box with OK, captioned with the title.
void ShowMessage(std::string_view text);

}  // namespace platform
