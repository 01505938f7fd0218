/*
 * Checks edit masks first as plain text conversions, then inside a live Edit widget. A table takes
 * masks through Qt notation, fitting, reading back and completeness. The later cases cover
 * half-filled masks, separators taken from scoped format settings, and key presses sent through
 * Qt.
 */
#include "platform/ui/edit_mask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "platform/locale/format_settings.h"
#include "platform/ui/controls.h"

namespace platform {
namespace {

TEST(EditMaskTest, MasksOfTheWindowsConvertBothWays) {
  struct Case {
    const char* mask;
    const char* qt_mask;
    const char* typed;      // a text the field gives
    const char* mask_text;  // as the edit shows it
    const char* text;       // what the field gets back
  };
  // Qt's digits work the other way round: its 0 is optional and its 9 required, so 99/00 becomes
  // 00/99. In the first row 1 and 5 move right in their groups and 2024 keeps its last two digits.
  const Case cases[] = {
      {"!99/99/00;1;_", "00/00/99;_", "1/5/2024", "_1/_5/24", " 1/ 5/24"},
      {"!99/99/00;1;_", "00/00/99;_", "12/31/99", "12/31/99", "12/31/99"},
      {"!99/99/99;1;_", "00/00/00;_", "", "__/__/__", "  /  /  "},
      {"!99/9999;1;_", "00/0000;_", "3/2024", "_3/2024", " 3/2024"},
      {"!99/9999;1;_", "00/0000;_", "", "__/____", "  /    "},
      {">L;0;_", ">A;_", "g", "G", "G"},
      {">L;0;_", ">A;_", "", "_", ""},
      {"!>lll;0;_", ">aaa;_", "ab", "_AB", " AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EditMask mask(c.mask);
    EXPECT_EQ(mask.QtInputMask(), c.qt_mask);
    EXPECT_EQ(mask.Fit(c.typed), c.mask_text);
    EXPECT_EQ(mask.TextOf(c.mask_text), c.text);
    // Rows with an empty text pass too, because a wholly blank mask text counts as complete.
    EXPECT_TRUE(mask.IsComplete(c.mask_text));
  }
}

TEST(EditMaskTest, ARequiredPositionLeftEmptyIsIncompleteUnlessNothingWasTyped) {
  EditMask date("!99/99/00;1;_");
  EXPECT_TRUE(date.IsBlank("__/__/__"));
  EXPECT_TRUE(date.IsComplete("__/__/__"));
  EXPECT_FALSE(date.IsComplete("_1/_5/2_"));
  EXPECT_TRUE(date.IsComplete("_1/__/24")) << "9 is an optional digit";
  // An optional position may stay empty, but it may not hold the wrong kind of character.
  EXPECT_FALSE(date.IsComplete("_1/x5/24"));
  EXPECT_FALSE(EditMask(">L;0;_").IsComplete("1"));
}

TEST(EditMaskTest, SeparatorsFollowTheFormatSettings) {
  FormatSettings settings;
  settings.date_separator = '.';
  // Must be in force before the mask is built, since separators are read at construction.
  ScopedFormatSettings scope(settings);
  EditMask mask("!99/99/00;1;_");
  EXPECT_EQ(mask.QtInputMask(), "00.00.99;_");
  EXPECT_EQ(mask.Fit("31.12.2024"), "31.12.24");
  EXPECT_FALSE(EditMask("00\\/00;0;*").SavesLiterals());
  // The literal slash and the unfilled * position add nothing to the text.
  EXPECT_EQ(EditMask("00\\/00;0;*").TextOf("12/3*"), "123");
}

TEST(EditMaskTest, AMaskedEditShowsTheMaskAndReadsTheTextBack) {
  Edit edit;
  edit.SetEditMask("!99/9999;1;_");
  EXPECT_EQ(edit.Text(), "  /    ");
  edit.show();
  edit.setFocus();
  edit.setCursorPosition(0);
  // Six keys fill the six digit positions; the cursor passes the separator by itself.
  QTest::keyClicks(&edit, "032024");
  EXPECT_EQ(edit.Text(), "03/2024");
  EXPECT_TRUE(edit.MaskComplete());

  edit.SetText("7/2023");
  EXPECT_EQ(edit.Text(), " 7/2023");
  edit.SetText("");
  EXPECT_EQ(edit.Text(), "  /    ");

  edit.SetEditMask("");
  edit.SetText("free text");
  EXPECT_EQ(edit.Text(), "free text");
}

}  // namespace
}  // namespace platform
