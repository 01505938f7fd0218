// "New Cheque(s) Selection" offscreen, with scripted answers, in a scratch company.
#include "app/payables/cheques/ap_cheque_new_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/payables/cheques/cheques_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::cheques_testing {
namespace {

using platform::ModalScript;
using testing_support::MessageOf;

class ChequeNewDialogTest : public ChequesTest {
 protected:
  // The dialog on Dollar, paying what is due by 31 March 2026 with cheques of 10 March, 3/2026.
  std::unique_ptr<APChequeNewDialog> Dialog() {
    auto dialog = std::make_unique<APChequeNewDialog>(*context_);
    dialog->cboCurrency->SetItemIndex(1);  // "Dollar", the first by name
    dialog->SetDates(platform::EncodeDate(2026, 3, 31), platform::EncodeDate(2026, 3, 10));
    dialog->editPeriod->SetText("3");
    dialog->editYear->SetText("26");
    return dialog;
  }
};

// One cheque per vendor with what is due, a vendor whose payments add up below zero left out; a
// second batch pays nothing twice.
TEST_F(ChequeNewDialogTest, ABatchPaysWhatIsDueOnceAndSaysHowManyCheques) {
  auto dialog = Dialog();
  EXPECT_EQ(dialog->GetCurrencyID(), 1);
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    dialog->Run();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"1 cheque(s) were created."});
  }
  EXPECT_EQ(dialog->editYear->Text(), "2026");
  EXPECT_EQ(dialog->GetModalResult(), platform::mrOk);
  // Acme: 98.00 on A-1 (its discount open on the 10th), 60.00 on A-2, -50.00 on A-6; A-5 stays on
  // cheque 1 alone. Credit Only's -20.00 makes no cheque.
  std::vector<std::string> made;
  for (auto& row :
       Rows("APCheq", {"ChequeID", "VendorID", "BankID", "ChequeAmount", "GLPeriod", "GLYear", "ChequeNo"})) {
    if (row["ChequeID"] == "1" || row["ChequeID"] == "2" || row["ChequeID"] == "3") continue;
    made.push_back(row["VendorID"] + " " + row["BankID"] + " " + row["ChequeAmount"] + " " + row["GLPeriod"] + "/" +
                   row["GLYear"] + " " + row["ChequeNo"]);
  }
  EXPECT_EQ(made, std::vector<std::string>{"10 3 108 3/2026 <null>"});
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    dialog->Run();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"0 cheque(s) were created."});
  }
  EXPECT_EQ(RowCount("APCheq"), 4);
}

// The boxes refuse what they cannot take, and nothing is written.
TEST_F(ChequeNewDialogTest, BoxesAndTheBankRefuseBeforeAnythingIsWritten) {
  AddRow("Currency", {{"CurrencyID", 3}, {"CurrencyName", "Yen"}});
  const struct {
    const char* name;
    std::function<void(APChequeNewDialog&)> change;
    std::string message;
  } cases[] = {
      {"a year that is no number", [](APChequeNewDialog& d) { d.editYear->SetText("ab"); },
       "Period invalid...\rEnter year as 2 digits"},
      {"a year of three digits", [](APChequeNewDialog& d) { d.editYear->SetText("100"); },
       "Period invalid...\rEnter year as 2 digits"},
      {"a period that is no number", [](APChequeNewDialog& d) { d.editPeriod->SetText("x"); },
       "Period must be between 1 and 12"},
      {"a period of 13", [](APChequeNewDialog& d) { d.editPeriod->SetText("13"); }, "Period must be between 1 and 12"},
      {"a year before the fiscal year", [](APChequeNewDialog& d) { d.editYear->SetText("25"); }, ""},
      {"a currency without a bank", [](APChequeNewDialog& d) { d.cboCurrency->SetItemIndex(3); },
       "No bank found for selected currency"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Dialog();
    c.change(*dialog);
    const std::string message = MessageOf([&] { dialog->Run(); });
    if (c.message.empty()) {
      EXPECT_FALSE(message.empty());
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  EXPECT_EQ(RowCount("APCheq"), 3);
  // A single cheque writes nothing here: the list starts it in the entry window.
  auto single = Dialog();
  single->optSingleCheque->SetChecked(true);
  EXPECT_FALSE(single->grpSelection->isEnabled());
  single->Run();
  EXPECT_EQ(single->GetModalResult(), platform::mrOk);
  EXPECT_EQ(RowCount("APCheq"), 3);
}

// The dates are the kit's date boxes: each has its calendar button, and a text that is no date is
// refused on leaving the box, which keeps the focus; the date it held stays.
TEST_F(ChequeNewDialogTest, TheDateBoxesRefuseATextThatIsNoDateOnLeavingAndOpenTheCalendarByTheirButtons) {
  auto dialog = Dialog();
  kit_testing::ShowActive(*dialog);
  const struct {
    const char* caption;
    platform::Edit* box;
    platform::SpeedButton* button;
  } boxes[] = {{"Due Date", dialog->editDueDate, dialog->btnDueDate},
               {"Cheque Date", dialog->editChequeDate, dialog->btnChequeDate}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.caption);
    ASSERT_NE(b.button, nullptr);
    EXPECT_TRUE(b.button->isVisible());
    context_->calendar_asked.clear();
    b.button->click();
    EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{b.caption});
    b.box->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClicks(b.box, "abc");
    {
      ModalScript script;
      script.Answer(platform::mrOk);
      QTest::keyClick(b.box, Qt::Key_Tab);
      ASSERT_EQ(script.Shown().size(), 1u) << "refused on leaving";
      EXPECT_NE(script.Shown()[0].text.find("is not a valid date"), std::string::npos) << script.Shown()[0].text;
    }
    EXPECT_TRUE(b.box->hasFocus());
    b.box->setModified(false);  // given up: the box is left with its date
  }
  QTest::keyClick(dialog->editChequeDate, Qt::Key_Tab);
  EXPECT_EQ(dialog->editDueDate->Text(), "31 Mar 26");
  EXPECT_EQ(dialog->editChequeDate->Text(), "10 Mar 26");
}

}  // namespace
}  // namespace kestal::cheques_testing
