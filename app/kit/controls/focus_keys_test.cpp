// The keys of focus_keys.h pressed in a shown window: each acts in its own box only, a picker's
// refusal is dropped, and Enter moves on only from a box that holds text.
#include "app/kit/controls/focus_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <stdexcept>

#include "app/kit/registry/kit_test_support.h"
#include "platform/ui/form.h"

namespace kestal {
namespace {

TEST(FocusKeysTest, EachKeyActsInItsOwnBoxOnly) {
  platform::Form window("frmFocusKeysTest", platform::FormKind::kDialog);
  // The presses go to the boxes while the handlers hang on the window, so the window has to see
  // its children's keys.
  window.SetKeyPreview(true);
  auto* date = new platform::Edit(&window);
  auto* calendar = new platform::SpeedButton("...", &window);
  auto* picked = new platform::Edit(&window);
  auto* number = new platform::Edit(&window);
  auto* next = new platform::Edit(&window);
  for (QWidget* control : {static_cast<QWidget*>(date), static_cast<QWidget*>(calendar), static_cast<QWidget*>(picked),
                           static_cast<QWidget*>(number), static_cast<QWidget*>(next)}) {
    window.ContentLayout()->addWidget(control);
  }
  int calendars = 0, picks = 0;
  calendar->OnClick = [&] { ++calendars; };
  UseCalendarKeys(window, {{date, calendar}});
  // Counts before it throws, so picks shows that the action ran although its refusal goes nowhere.
  UsePickerKey(window, *picked, [&] {
    ++picks;
    throw std::runtime_error("Order not found");
  });
  UseEnterOnTo(window, *number, *next);
  kit_testing::ShowActive(window);
  // The focus is set first and its events are run, since the handlers compare
  // QApplication::focusWidget() with their own box when the key arrives.
  auto press = [](QWidget* box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClick(box, key, modifiers);
    QApplication::processEvents();
  };

  press(date, Qt::Key_Return, Qt::ControlModifier);
  // Keypad Enter carries KeypadModifier beside Ctrl and must still count; with the press above it
  // makes two calendar clicks.
  press(date, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  press(picked, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(calendars, 2) << "Ctrl+Enter and Ctrl+keypad Enter in the date box";
  EXPECT_EQ(picks, 1) << "the picker's refusal is dropped, no message waits";
  // These three presses change no count: number and next have no Ctrl+Enter action, and Ctrl+Shift
  // is not Ctrl alone.
  press(number, Qt::Key_Return, Qt::ControlModifier);
  press(next, Qt::Key_Return, Qt::ControlModifier);
  press(date, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(calendars, 2) << "no other box and no other modifiers";
  EXPECT_EQ(picks, 1);

  press(number, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), number) << "an empty number box keeps the focus";
  // The box kept the focus after the press on it while empty, so the text lands here and now lets
  // Enter through.
  QTest::keyClicks(number, "V-2");
  QTest::keyClick(number, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), next) << "keypad Enter goes on as Enter does";
  // The box still holds V-2, so Shift is the one thing left that can stop the move.
  number->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(number, Qt::Key_Return, Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), number) << "Shift+Enter is not Enter";
}

}  // namespace
}  // namespace kestal
