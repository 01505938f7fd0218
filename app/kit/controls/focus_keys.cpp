/*
 * Adds handlers to a window's OnKeyDown that act when the focused widget is the one they were
 * given. A handler passes over a key already handled and marks the one it takes, so several
 * handlers on one window don't answer the same press twice.
 */
#include "app/kit/controls/focus_keys.h"

#include <QApplication>
#include <exception>
#include <utility>

namespace kestal {

bool IsEnterKey(const platform::KeyEvent& key) { return key.key == Qt::Key_Return || key.key == Qt::Key_Enter; }

bool IsPlainEnter(const platform::KeyEvent& key) {
  return IsEnterKey(key) && (key.modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void UseCalendarKeys(platform::Form& window, std::vector<std::pair<QWidget*, platform::SpeedButton*>> dates) {
  window.OnKeyDown.Add([dates = std::move(dates)](platform::KeyEvent& key) {
    if (key.handled || !key.OnlyCtrl() || !IsEnterKey(key)) return;
    QWidget* focused = QApplication::focusWidget();
    for (const auto& [date, calendar] : dates) {
      // A date box without a button leaves the key unhandled for the handlers after this one.
      if (focused != date || calendar == nullptr) continue;
      key.handled = true;
      calendar->click();
      return;
    }
  });
}

void UsePickerKey(platform::Form& window, QWidget& box, std::function<void()> pick) {
  // The box is held by reference, so it must live as long as the window can send keys.
  window.OnKeyDown.Add([&box, pick = std::move(pick)](platform::KeyEvent& key) {
    if (key.handled || !key.OnlyCtrl() || !IsEnterKey(key) || QApplication::focusWidget() != &box) return;
    key.handled = true;
    try {
      pick();
    } catch (const std::exception&) {
    }
  });
}

void UseEnterOnTo(platform::Form& window, platform::Edit& box, QWidget& next) {
  window.OnKeyDown.Add([&box, &next](platform::KeyEvent& key) {
    if (key.handled || !IsPlainEnter(key)) return;
    if (QApplication::focusWidget() != &box || box.Text().empty()) return;
    key.handled = true;
    next.setFocus(Qt::TabFocusReason);
  });
}

}  // namespace kestal
