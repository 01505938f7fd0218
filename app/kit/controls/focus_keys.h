// Keys that move the focus or open a control's helper, shared by entry and document windows:
// Ctrl+Enter in a date box opens its calendar, Ctrl+Enter in a box with a picker opens the picker,
// and Enter in a number box that holds a number moves on past the look-up list beside it to the
// next control named, as Tab would; and how every window tells the Enter key.
#pragma once

#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

// Return or the keypad's Enter, whatever modifiers are held.
bool IsEnterKey(const platform::KeyEvent& key);
// Return or the keypad's Enter with no modifier held (the keypad's own mark aside).
bool IsPlainEnter(const platform::KeyEvent& key);

// Ctrl+Enter in each date box clicks its calendar button.
void UseCalendarKeys(platform::Form& window, std::vector<std::pair<QWidget*, platform::SpeedButton*>> dates);
// Ctrl+Enter in `box` runs `pick`; what the picker refuses is no error of the typing, and is
// dropped.
void UsePickerKey(platform::Form& window, QWidget& box, std::function<void()> pick);
// Enter in `box` while it holds text moves the focus to `next`.
void UseEnterOnTo(platform::Form& window, platform::Edit& box, QWidget& next);

}  // namespace kestal
