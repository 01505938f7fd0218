/*
 * Builds button rows on dialogs that are not shown, clicks the buttons directly and reads the
 * modal result left on the window. One test crosses the closing flag with an action that throws or
 * returns. The other leaves the Cancel caption empty and expects OK alone.
 */
#include "app/kit/controls/dialog_buttons.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/modal.h"

namespace kestal {
namespace {

TEST(DialogButtonsTest, OkRunsItsActionAndClosesOnlyWhenAskedAndTheActionDidNotThrow) {
  struct Case {
    bool ok_closes;
    bool action_throws;
    platform::ModalResult closed_with;
  };
  for (const Case& c : {Case{false, false, platform::mrNone}, Case{true, false, platform::mrOk},
                        Case{true, true, platform::mrNone}, Case{false, true, platform::mrNone}}) {
    platform::Form dialog("frmRowTest", platform::FormKind::kDialog);
    int runs = 0;
    auto action = [&] {
      ++runs;
      if (c.action_throws) throw std::runtime_error("Refused");
    };
    const DialogButtons buttons = AddOkCancelRow(dialog, OkCancelRow{.on_ok = action, .ok_closes = c.ok_closes});
    platform::ModalScript script;
    // Queued before the click because the message comes up while the click runs; Pending() at 0
    // afterwards tells that it was answered.
    if (c.action_throws) script.Answer(platform::mrOk);  // the refusal's message
    buttons.ok->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dialog.GetModalResult(), c.closed_with) << c.ok_closes << c.action_throws;
    EXPECT_EQ(script.Pending(), 0);
    // No on_cancel was given, so the default handler replaces whatever result OK left, mrOk
    // included.
    buttons.cancel->click();
    EXPECT_EQ(dialog.GetModalResult(), platform::mrCancel);
  }
}

TEST(DialogButtonsTest, AnOkOnlyRowHasNoCancelButton) {
  platform::Form about("frmRowTest", platform::FormKind::kDialog);
  const DialogButtons buttons = AddOkCancelRow(about, OkCancelRow{.cancel_caption = ""});
  EXPECT_EQ(buttons.cancel, nullptr);
  EXPECT_EQ(about.findChildren<platform::Button*>().size(), 1);
  buttons.ok->click();
  EXPECT_EQ(about.GetModalResult(), platform::mrOk);
}

}  // namespace
}  // namespace kestal
