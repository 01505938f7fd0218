// The kit's patterns through the example list and voucher windows, offscreen, with scripted
// answers, over real tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/kit/core/command_table.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/example_windows_test_support.h"
#include "app/kit/reports/report_design.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"

namespace kestal::kit_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// Runs one list through its life: refused opening, opening, an added command, sorting, filtering,
// a reset by opening it again, and closing. The steps build on each other, since the filter dialog
// made halfway is used again to the end. The table holds 1001 Rent, 1002 Bank fees and 1003
// Accruals, and only 1002 is posted.
TEST_F(ExampleWindowsTest, TheListOpensOnceChecksAccessSortsFiltersAndResets) {
  Command vouchers;
  vouchers.menu_path = "&File|&GL";
  vouchers.caption = "&Vouchers";
  vouchers.access_flag = "Vouchers";
  vouchers.form = "frmVouchers";
  // OpenWindow is given nothing but the form name, so this entry is what connects frmVouchers with
  // the access flag refused in the next step.
  commands_.Add(vouchers);

  context_->refused_flags = {"Vouchers"};
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_EQ(OpenWindow(*context_, "frmVouchers"), nullptr);
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Vouchers.");
  }
  EXPECT_EQ(platform::Application::Instance().FindForm("frmVouchers"), nullptr) << "a refused command makes nothing";
  context_->refused_flags.clear();
  platform::Form* opened = OpenWindow(*context_, "frmVouchers");
  ASSERT_EQ(opened, &List());
  EXPECT_TRUE(List().isVisible());
  EXPECT_EQ(List().Caption(), "Vouchers");
  EXPECT_EQ(CurrentNumber(), 1001);
  EXPECT_EQ(List().Grid().CellText(0, 2), "Rent");

  // The module's extra records command sits before "&Find...".
  int posts = 0;
  List().AddRecordsCommand("&Post...", [&] { ++posts; });
  // The records menu is the second one on the menu bar, hence index 1.
  QMenu* records = List().MenuBar()->actions().at(1)->menu();
  std::vector<std::string> captions;
  for (QAction* action : records->actions()) captions.push_back(action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"&New", "&Edit", "&Delete", "&Post...", "&Find..."}));
  // Index 3 follows from the order just checked: New 0, Edit 1, Delete 2, Post 3.
  records->actions().at(3)->trigger();
  EXPECT_EQ(posts, 1);

  // Sorting leaves the list on the first record of the new order. By description that is Accruals,
  // Bank fees, Rent, so the current record moves from Rent to Accruals.
  List().SortBy({"&Description", "ByDescription", ""});
  EXPECT_EQ(List().Table().FieldByName("Description").AsString(), "Accruals");
  EXPECT_TRUE(List().SortItem("ByDescription")->Checked());
  EXPECT_FALSE(List().SortItem("Number")->Checked());

  // Filter: a drop-down and a radio group joined by " AND ".
  FilterDialog* filter = nullptr;
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      // The pointer is used again after ShowFilter has returned, which holds because the list
      // keeps its filter dialog between showings instead of freeing it.
      filter = &static_cast<FilterDialog&>(dialog);
      // Item 0 of the drop-down yields "GLPeriod = 1" and item 1 of the radio group yields "Posted
      // = false". Voucher 1002 fails the second condition and 1003 the first, so 1001 alone is
      // left.
      filter->findChild<platform::ComboBox*>()->SetItemIndex(0);
      filter->findChild<platform::RadioGroup*>()->SetItemIndex(1);
      filter->Apply();
      return mrOk;
    });
    List().ShowFilter();
  }
  EXPECT_EQ(List().Table().Filter(), "(GLPeriod = 1) AND (Posted = false)");
  EXPECT_EQ(List().Caption(), "Vouchers (Filtered)");
  EXPECT_EQ(List().Table().RecordCount(), 1);
  EXPECT_EQ(CurrentNumber(), 1001);

  // Cancel after changes: the next showing has the earlier selections.
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      // The selections are changed without Apply and the dialog is answered with mrCancel.
      // FilterText must still give both conditions afterwards, so cancelling has to undo what was
      // done to the controls.
      filter->findChild<platform::RadioGroup*>()->SetItemIndex(0);
      filter->findChild<platform::ComboBox*>()->SetItemIndex(-1);
      return mrCancel;
    });
    List().ShowFilter();
  }
  EXPECT_EQ(filter->FilterText(), "(GLPeriod = 1) AND (Posted = false)");

  // Opening the list again resets its filter dialog and switches the filter off.
  OpenWindow(*context_, "frmVouchers");
  EXPECT_EQ(filter->FilterText(), "");
  EXPECT_FALSE(List().Table().Filtered());
  EXPECT_EQ(List().Caption(), "Vouchers");
  EXPECT_EQ(List().Table().RecordCount(), 3);

  // Nothing selected: OK switches the filter off.
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      // The reset left no selections, so Apply works on an empty filter text. That has to end as
      // no filter, not as a filter with an empty condition.
      filter->Apply();
      return mrOk;
    });
    List().ShowFilter();
  }
  EXPECT_FALSE(List().FilterOn());

  List().Close();
  EXPECT_FALSE(List().isVisible());
  EXPECT_TRUE(Alive("frmVouchers")) << "a list is hidden, not freed";
}

// The first response runs while the find dialog is open, and the message about the missing number
// opens on top of it. The script's entries are therefore used in the order dialog, then message,
// and the message is the second box shown.
TEST_F(ExampleWindowsTest, FindMovesToATypedKeyAndNamesAMissingOne) {
  ShowActive(List());
  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto& find = static_cast<FindDialog&>(dialog);
    find.Input(0).SetText("9999");
    // FindTyped reports a missing key by raising. RunHandler turns that into a message box and
    // returns false, as it would for a click, so the response can go on and type a second number.
    EXPECT_FALSE(platform::RunHandler([&] { find.FindTyped(); }));
    EXPECT_TRUE(find.isVisible()) << "the dialog stays open";
    // A length of 4 is the whole of "9999", so the next typing replaces the refused number instead
    // of adding to it.
    EXPECT_EQ(find.Input(0).SelLength(), 4) << "the input is selected for typing again";
    find.Input(0).SetText("1003");
    find.FindTyped();
    return mrOk;
  });
  script.Answer(mrOk);
  List().ShowFind();
  EXPECT_EQ(script.Shown().at(1).text, "Voucher no. '9999' not found");
  EXPECT_EQ(CurrentNumber(), 1003);
  // The dialog is still found by its form name after closing, because it is hidden and used again.
  // That is why its inputs have to be cleared, or the last number would turn up at the next
  // showing.
  auto* find = static_cast<FindDialog*>(platform::Application::Instance().FindForm("frmVouchersFind"));
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find->Input(0).Text(), "") << "closing clears the inputs";

  // Empty inputs close without moving.
  script.Respond([&](QDialog&) {
    find->FindTyped();
    return mrOk;
  });
  List().ShowFind();
  EXPECT_EQ(CurrentNumber(), 1003);
}

// Follows one new voucher through two refused saves to a stored one, then tries a second with a
// key already taken. Each save has its own script, so the first box shown belongs to that save.
TEST_F(ExampleWindowsTest, NewRecordsAreNumberedCheckedInScreenOrderAndSavedIntoTheList) {
  ShowActive(List());
  List().New();
  VoucherWindow& entry = *List().last_entry;
  ShowActive(entry);
  EXPECT_EQ(entry.Header().State(), platform::dsInsert);
  // The numbers in the table end at 1003, so the next one drawn is 1004. It is in the record as
  // soon as New returns, before anything is saved.
  EXPECT_EQ(entry.Header().FieldByName("Number").AsInteger(), 1004);
  EXPECT_EQ(entry.Header().FieldByName("GLPeriod").AsInteger(), 3) << "the company's default period";
  EXPECT_EQ(entry.Header().FieldByName("GLYear").AsInteger(), 2024);
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(script.Shown().at(0).text, "Field 'Description' must have a value");
    EXPECT_EQ(script.Shown().at(0).caption, "KESTAL ERP");
  }
  EXPECT_EQ(QApplication::focusWidget(), entry.description);
  EXPECT_EQ(entry.Header().State(), platform::dsInsert) << "the record stays in edit mode";

  // This description is what makes the example's own check refuse the voucher. The required-field
  // check passes now that there is a value, so the module's check is the one that answers.
  entry.Header().FieldByName("Description").SetAsString("unbalanced");
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(script.Shown().at(0).text, "Voucher does not balance") << "the module's own check";
  }
  entry.Header().FieldByName("Description").SetAsString("Payroll");
  EXPECT_TRUE(entry.Save());
  // The window is gone from here on, so the reference entry must not be used any more. What was
  // saved is read from the table and from the list.
  EXPECT_FALSE(Alive("frmVoucher")) << "a saved entry window frees itself";
  EXPECT_EQ(StoredDescription(4), "Payroll");
  EXPECT_EQ(CurrentNumber(), 1004) << "the list shows the saved record";

  // A key another record has: the window's own message, the key control focused.
  List().New();
  VoucherWindow& clash = *List().last_entry;
  ShowActive(clash);
  // Replaces the key drawn by New with the one Rent is stored under, so the save runs into a
  // duplicate key. The stored Rent must come through unchanged.
  clash.Header().FieldByName("VoucherID").SetAsInteger(1);
  clash.Header().FieldByName("Description").SetAsString("Clash");
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(clash.Save());
    EXPECT_EQ(script.Shown().at(0).text, "Voucher no. already exists for this period");
  }
  EXPECT_EQ(StoredDescription(1), "Rent");
  // The edits are given up first, so that Close finds nothing changed and asks no question. No
  // script is in place here to answer one.
  clash.CancelEdits();
  clash.Close();
}

TEST_F(ExampleWindowsTest, AMasterKeyIsDrawnAsTheLargestKeyPlusOneWhenSaved) {
  ShowActive(List());
  List().New();
  VoucherWindow& entry = *List().last_entry;
  // Moves the drawing of the key from New to Save. New has given the record key 4, but voucher 4
  // is stored by someone else before the save. The largest key is then 4, so this record is saved
  // as 5 instead of clashing.
  entry.DrawKeyOnSave("VoucherID");
  entry.Header().FieldByName("Description").SetAsString("Drawn");
  AddVoucher(4, 1099, "Other copy", false, {});  // another copy saved first, with the key drawn at New
  EXPECT_TRUE(entry.Save());
  EXPECT_EQ(StoredDescription(4), "Other copy");
  EXPECT_EQ(StoredDescription(5), "Drawn");
  EXPECT_EQ(List().Table().FieldByName("VoucherID").AsInteger(), 5) << "the list shows the key it was saved with";
}

// The cases share one table and run in order. Voucher 1001 is first kept by answering Cancel and
// then deleted, so the case that removes it has to come last for the counts 3, 3, 2 to hold.
TEST_F(ExampleWindowsTest, DeleteAsksNamesTheRecordAndRefusesAPostedOne) {
  ShowActive(List());
  struct Case {
    int number;
    std::vector<platform::ModalResult> answers;
    std::vector<std::string> shown;
    int left;
  } cases[] = {
      {1001, {mrCancel}, {"Delete voucher '1001'?"}, 3},
      {1002,
       {mrOk, mrOk},
       {"Delete voucher '1002'?", "Unable to delete voucher '1002'...\rIt has already been posted."},
       3},
      {1001, {mrOk}, {"Delete voucher '1001'?"}, 2},
  };
  for (const Case& c : cases) {
    List().Table().Locate("Number", platform::Variant(c.number), {});
    ModalScript script;
    // One answer is queued for each box expected. The posted voucher needs two: one for the
    // question and one for the refusal that follows the OK.
    for (platform::ModalResult answer : c.answers) script.Answer(answer);
    // A refused delete leaves Delete by raising. RunHandler shows that as a message, which is how
    // the refusal gets into the list of boxes compared below. Its result is not checked, since the
    // cases end differently.
    platform::RunHandler([&] { List().Delete(); });
    std::vector<std::string> shown;
    for (const platform::ShownModal& box : script.Shown()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.shown) << c.number;
    EXPECT_EQ(script.Shown().at(0).icon, platform::MessageIcon::kConfirmation);
    EXPECT_EQ(List().Table().RecordCount(), c.left) << c.number;
  }
}

// Goes through the three answers to the save question: Cancel keeps the window and its edits, No
// drops them, Yes stores them. After No and Yes the window is freed, so the next step opens
// another one with EditVoucher.
TEST_F(ExampleWindowsTest, ClosingAChangedRecordAsksAndEachAnswerDoesItsPart) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("Description").SetAsString("Office rent");
  {
    ModalScript script;
    script.Answer(mrCancel);
    entry.Close();
    EXPECT_EQ(script.Shown().at(0).text, "Do you want to save changes?");
    EXPECT_EQ(script.Shown().at(0).icon, platform::MessageIcon::kWarning);
    EXPECT_EQ(script.Shown().at(0).buttons, (std::vector<platform::ModalResult>{mrYes, mrNo, mrCancel}));
  }
  EXPECT_TRUE(Alive("frmVoucher"));
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);
  {
    ModalScript script;
    script.Answer(mrNo);
    entry.Close();
  }
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_EQ(StoredDescription(1), "Rent");

  VoucherWindow& again = EditVoucher(1001);
  again.HeaderSource().Edit();
  again.Header().FieldByName("Description").SetAsString("Office rent");
  {
    ModalScript script;
    script.Answer(mrYes);
    again.Close();
  }
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_EQ(StoredDescription(1), "Office rent");

  // A new record nobody changed goes without a question (the script has no answer to give).
  List().New();
  // A script without answers shows that no question came: a box would be recorded in Shown.
  ModalScript script;
  List().last_entry->Close();
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_TRUE(script.Shown().empty());
}

TEST_F(ExampleWindowsTest, YearsAreTypedWithTwoDigitsAndDatesMoveByKeysOrTheCalendar) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  entry.HeaderSource().Edit();
  platform::TField& year = entry.Header().FieldByName("GLYear");
  struct Case {
    // Two digits are turned into a full year on either side of 2000: "99" gives 1999 while "00"
    // and "24" give 2000 and 2024. Four digits are refused as typed text, even when they name a
    // valid year.
    const char* typed;
    int year;  // 0: refused
  } cases[] = {{"24", 2024}, {"99", 1999}, {"00", 2000}, {"2024", 0}, {"x", 0}};
  for (const Case& c : cases) {
    std::string refusal = MessageOf([&] { year.SetText(c.typed); });
    if (c.year == 0) {
      EXPECT_EQ(refusal, "Period invalid...\rEnter year as 2 digits") << c.typed;
    } else {
      EXPECT_EQ(year.AsInteger(), c.year) << c.typed;
    }
  }
  // Setting the integer goes past the rule for typed text, so code gives the full year where the
  // user types two digits. The field shows 2024 when displayed and 24 when it is being edited.
  year.SetAsInteger(2024);
  EXPECT_EQ(year.DisplayText(), "2024");
  EXPECT_EQ(year.Text(), "24");

  platform::TField& date = entry.Header().FieldByName("VoucherDate");
  // The keys are handled by the control that has the focus, so the events are processed first to
  // let the focus change take effect.
  entry.date->setFocus();
  QApplication::processEvents();
  QTest::keyClick(entry.date, '+');
  EXPECT_EQ(date.AsDateTime(), platform::EncodeDate(2024, 3, 2));
  QTest::keyClick(entry.date, '-');
  // The second minus crosses the month: 1 March went up to the 2nd, and two steps back reach 29
  // February, as 2024 is a leap year.
  QTest::keyClick(entry.date, '-');
  EXPECT_EQ(date.AsDateTime(), platform::EncodeDate(2024, 2, 29));
  date.Clear();
  // On an empty date the key sets today and takes no step, so the result is not yesterday.
  QTest::keyClick(entry.date, '-');
  EXPECT_EQ(date.AsDateTime(), platform::Date()) << "an empty date first becomes today";
  // Brings back the stored date of 1 March and the browse state. Both are needed below, where the
  // calendar must open on that date and a cancelled calendar must leave the record unedited.
  entry.CancelEdits();

  // The calendar button: preset with the date (today when empty); a picked date is stored.
  context_->picked_date.reset();
  entry.calendar->click();
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Voucher Date"});
  EXPECT_EQ(context_->calendar_shown, platform::EncodeDate(2024, 3, 1));
  EXPECT_EQ(entry.Header().State(), platform::dsBrowse) << "a cancelled calendar changes nothing";
  context_->picked_date = platform::EncodeDate(2024, 3, 20);
  entry.calendar->click();
  // A picked date puts the record into edit mode by itself; nothing called Edit after the edits
  // were cancelled.
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);
  EXPECT_EQ(date.AsDateTime(), platform::EncodeDate(2024, 3, 20));
  date.Clear();
  entry.calendar->click();
  EXPECT_EQ(context_->calendar_shown, platform::Date());
  entry.CancelEdits();
}

TEST_F(ExampleWindowsTest, APeriodOutsideTheExpectedRangeIsAskedAndCancelKeepsTheRecord) {
  // The expected range ends at period 6 of 2024. Period 7 of 2024 lies beyond it and brings a
  // warning that can be accepted, while period 7 of 2023 lies in an earlier fiscal year and is
  // refused outright.
  SetCompany({{"WPeriodToYYYY", 2024}, {"WPeriodToPP", 6}});
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("GLPeriod").SetAsInteger(7);
  {
    ModalScript script;
    script.Answer(mrCancel);
    EXPECT_FALSE(entry.Save());
    ASSERT_EQ(script.Shown().size(), 1u) << "Cancel aborts silently";
    EXPECT_EQ(script.Shown()[0].text, "GL Period is not within expected range \ras defined by \"Your Company\".");
    EXPECT_EQ(script.Shown()[0].caption, "Warning");
    EXPECT_EQ(script.Shown()[0].default_button, mrCancel);
  }
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);
  EXPECT_EQ(QApplication::focusWidget(), entry.period);
  // Only the year changes. The mrOk below just closes the message, and Save still returns false,
  // which is the difference from the warning before it and after it.
  entry.Header().FieldByName("GLYear").SetAsInteger(2023);
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(script.Shown().at(0).text, "GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
  }
  // The same period 7 of 2024 as in the first attempt, now answered with OK, so the save goes
  // through.
  entry.Header().FieldByName("GLYear").SetAsInteger(2024);
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_TRUE(entry.Save());
  }
}

// Header and lines are separate tables, so each has to refuse the edit by itself. The lines must
// refuse before their change reaches the header, because a line change otherwise puts the document
// into edit mode.
TEST_F(ExampleWindowsTest, APostedVoucherCannotBeChangedNorItsLines) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1002);
  ModalScript script;
  script.Answer(mrOk).Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { entry.HeaderSource().Edit(); }));
  EXPECT_FALSE(platform::RunHandler([&] { entry.Lines()->Edit(); }));
  ASSERT_EQ(script.Shown().size(), 2u);
  for (const platform::ShownModal& box : script.Shown()) {
    EXPECT_EQ(box.text, "This voucher has been posted and cannot be changed.");
    EXPECT_EQ(box.icon, platform::MessageIcon::kInformation);
  }
  EXPECT_EQ(entry.Header().State(), platform::dsBrowse);
  EXPECT_EQ(entry.Lines()->State(), platform::dsBrowse);
  EXPECT_FALSE(entry.Editing());
}

TEST_F(ExampleWindowsTest, TheWindowsTablesTakeTheContextsEditError) {
  ShowActive(List());
  // A second table object on the same file stands for the other user. It has to be in edit mode
  // before the window tries to edit the same record.
  auto other = Table("Voucher");
  other->Open();
  other->Locate("Number", platform::Variant(1001), {});
  other->Edit();  // another user holds the record
  VoucherWindow& entry = EditVoucher(1001);
  ModalScript script;
  script.Answer(mrOk);
  platform::RunHandler([&] { entry.HeaderSource().Edit(); });
  // Counts the calls of the context's own handler, which shows that the window's table was
  // connected to it.
  EXPECT_EQ(context_->log.edit_errors, 1);
  EXPECT_EQ(entry.Header().State(), platform::dsBrowse);
  // Lets go of the record held by the second table.
  other->Cancel();
}

// Lines are written to the table as soon as they are posted, while the header is still being
// edited. Cancel therefore can't just drop pending changes: it has to bring the stored lines back
// to what they were before the first change.
TEST_F(ExampleWindowsTest, CancelPutsBackTheLinesAsTheyWereBeforeTheFirstChange) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  cairn::TCairnTable& lines = *entry.Lines();
  ASSERT_EQ(lines.RecordCount(), 2);
  lines.First();
  lines.Edit();
  lines.FieldByName("Amount").SetAsInteger(150);
  lines.Post();
  EXPECT_EQ(entry.Header().State(), platform::dsEdit) << "a line change edits the document";
  lines.Last();
  lines.Delete();
  lines.Append();
  lines.FieldByName("Seq").SetAsInteger(3);
  lines.FieldByName("Amount").SetAsInteger(5);
  lines.Post();
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 150}, {3, 5}})) << "lines are stored as typed";

  entry.CancelEdits();
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}}));
  EXPECT_EQ(entry.Header().State(), platform::dsBrowse);
  EXPECT_FALSE(entry.Editing());
  // The lines of the vouchers share one table, so putting back voucher 1 must touch only the rows
  // with its key.
  EXPECT_EQ(StoredLines(2), (std::vector<LineValue>{{1, 25}, {2, -25}})) << "other documents keep theirs";
  entry.Close();

  // A new document cancelled leaves none of the lines typed for it.
  List().New();
  VoucherWindow& fresh = *List().last_entry;
  // The key is read now because the unsaved header is gone after the cancel, and the lines are
  // then looked up by this number.
  const int id = fresh.Header().FieldByName("VoucherID").AsInteger();
  fresh.Lines()->Append();
  fresh.Lines()->FieldByName("Seq").SetAsInteger(1);
  // The refused line stays in the insert state, so filling in the amount and posting again
  // completes the same line. One stored line is expected, not two.
  EXPECT_EQ(MessageOf([&] { fresh.Lines()->Post(); }),
            "Field 'Amount' must have a value...\rMake changes or press Esc to undo");
  fresh.Lines()->FieldByName("Amount").SetAsInteger(7);
  fresh.Lines()->Post();
  EXPECT_EQ(StoredLines(id).size(), 1u);
  fresh.CancelEdits();
  EXPECT_TRUE(StoredLines(id).empty());
}

TEST_F(ExampleWindowsTest, EnterMovesToTheNextControlOutsideGrids) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  entry.year->setFocus();
  QApplication::processEvents();
  QTest::keyClick(entry.year, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), entry.period);
  QTest::keyClick(entry.period, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), entry.description);
  entry.lines->setFocus();
  QApplication::processEvents();
  // The focus may sit on the grid or on a control inside it. The key is sent to whichever has it,
  // and the check below accepts both.
  QWidget* in_grid = QApplication::focusWidget();
  QTest::keyClick(in_grid, Qt::Key_Return);
  EXPECT_TRUE(entry.lines->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == entry.lines)
      << "Enter keeps its own meaning in a grid";
}

// Posting a voucher marks it posted.
class VoucherPoster : public DocumentPoster {
 public:
  // Keeps a table object of its own, open for as long as the poster lives, so posting does not
  // move the record shown in the list.
  explicit VoucherPoster(ApplicationContext& context) : vouchers_(context.NewTable("Voucher")) { vouchers_->Open(); }
  std::vector<std::string> TablesWritten() const override { return {"Voucher"}; }
  // Hands out a bare pointer to the table while the poster goes on owning it, so the lock entries
  // must not outlive the poster.
  std::vector<TableLocks::Entry> RunLocks() override { return {{vouchers_.get(), "Vouchers"}}; }
  // Refreshes first, so that a voucher deleted or posted elsewhere since the count is noticed.
  // When the voucher is found, the table is left standing on it, and Post and DocumentNumber
  // depend on that.
  DocumentState ReadAgain(int32_t id) override {
    vouchers_->Refresh();
    if (!vouchers_->Locate("VoucherID", platform::Variant(id), {})) return DocumentState::kGone;
    return vouchers_->FieldByName("Posted").AsBoolean() ? DocumentState::kPosted : DocumentState::kUnposted;
  }
  // Ignores the id and changes the record the table stands on. ReadAgain must have found the
  // voucher just before, with nothing moving the table in between.
  void Post(int32_t) override {
    vouchers_->Edit();
    vouchers_->FieldByName("Posted").SetAsBoolean(true);
    vouchers_->Post();
  }
  std::string DocumentNumber(int32_t) override { return vouchers_->FieldByName("Number").AsString(); }
  // Reads the whole table from first to last and leaves it at the end, so ReadAgain has to come
  // before a Post that follows. The keys come in table order, and the result is empty when
  // everything is posted.
  std::vector<int32_t> Unposted() override {
    std::vector<int32_t> ids;
    vouchers_->Refresh();
    for (vouchers_->First(); !vouchers_->Eof(); vouchers_->Next()) {
      if (!vouchers_->FieldByName("Posted").AsBoolean()) ids.push_back(vouchers_->FieldByName("VoucherID").AsInteger());
    }
    return ids;
  }

 private:
  std::unique_ptr<cairn::TCairnTable> vouchers_;
};

// The follow-on posting (the ledger's, after a module's own) is offered after a posting that
// ended with OK: here a second posting of the vouchers, which counts them again.
TEST_F(ExampleWindowsTest, ClosingAListWithUnpostedDocumentsOffersThePosting) {
  const PostingSetup setup{.form_name = "frmVouchersPost",
                           .caption = "Post Vouchers",
                           .count_suffix = " voucher(s) to be posted",
                           .entry_form = "frmVoucher",
                           .entry_caption = "Voucher",
                           .documents_word = "voucher(s)"};
  RegisterPostingDialog(registry_, setup, [](ApplicationContext& context) -> std::unique_ptr<DocumentPoster> {
    return std::make_unique<VoucherPoster>(context);
  });
  int follow_ons = 0;
  // Shares the captions and texts of the first dialog and differs in the form name, under which
  // the registry tells the two apart.
  PostingSetup follow_on = setup;
  follow_on.form_name = "frmFollowOnPost";
  RegisterPostingDialog(registry_, follow_on, [&](ApplicationContext& context) -> std::unique_ptr<DocumentPoster> {
    // Counts how often a poster is made for the follow-on, as a sign that it was reached at all.
    // The counter is a local captured by reference, so this factory must not run after the test
    // has ended.
    ++follow_ons;
    return std::make_unique<VoucherPoster>(context);
  });
  List().UsePosting("frmVouchersPost", "frmFollowOnPost");
  ShowActive(List());
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      EXPECT_EQ(static_cast<PostingDialog&>(dialog).CountText(), "2 voucher(s) to be posted");
      static_cast<PostingDialog&>(dialog).Run();
      return mrOk;
    });
    // Two boxes are expected: the posting dialog and its result. Vouchers 1001 and 1003 make the
    // count of 2. The follow-on then finds nothing unposted, so it needs no answer of its own.
    script.Answer(mrOk);
    List().Close();
    EXPECT_EQ(script.Shown().at(1).text, "2 voucher(s) posted.");
  }
  EXPECT_EQ(follow_ons, 1);
  EXPECT_FALSE(List().isVisible());
  // A new poster reads the table again, so this checks what was stored and not what the dialog had
  // in memory.
  EXPECT_TRUE(VoucherPoster(*context_).Unposted().empty());

  // With nothing left to post, closing shows nothing.
  ShowActive(List());
  ModalScript script;
  List().Close();
  EXPECT_TRUE(script.Shown().empty());
  // Closing without a posting does not reach the follow-on either, so the count stays where it
  // was.
  EXPECT_EQ(follow_ons, 1);
}

TEST_F(ExampleWindowsTest, PrintingChecksThePrinterAndReportsTheListAsItIsShown) {
  ShowActive(List());
  context_->printer_defined = false;
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { List().Print(); }));
    EXPECT_EQ(script.Shown().at(0).text, kNoDefaultPrinter);
  }
  context_->printer_defined = true;
  // Order and filter are chosen so that each can be told from the default. Accruals has a higher
  // number than Rent but comes first by description, and the filter takes out Bank fees, the
  // posted voucher.
  List().SortBy({"&Description", "ByDescription", ""});
  List().SetFilterOn("(Posted = false)");
  std::vector<std::string> texts;
  // An ASSERT inside this lambda leaves the lambda and not the test. The texts then stay empty,
  // and the checks after Print fail as well.
  context_->on_preview = [&](platform::Report& report) {
    std::shared_ptr<const platform::ReportPages> pages = report.Prepare();
    ASSERT_EQ(pages->Count(), 1);
    for (const platform::ReportTextRun& run : pages->TextRuns(0)) texts.push_back(run.text);
  };
  List().Print();
  auto has = [&](const std::string& text) {
    for (const std::string& found : texts) {
      // Compares the beginning of the text only, because a run such as "Printed at " goes on with
      // a value that changes.
      if (found.find(text) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Vouchers"));
  EXPECT_TRUE(has("Printed at "));
  EXPECT_TRUE(has("Page 1"));
  EXPECT_FALSE(has("Bank fees")) << "the list's filter is copied";
  auto accruals = std::find(texts.begin(), texts.end(), "Accruals");
  auto rent = std::find(texts.begin(), texts.end(), "Rent");
  ASSERT_NE(accruals, texts.end());
  ASSERT_NE(rent, texts.end());
  EXPECT_LT(accruals, rent) << "the list's index is copied";

  for (bool a4 : {false, true}) {
    context_->paper_is_a4 = a4;
    // The form is built inside the loop, after the paper flag is set, so that each pass gets a
    // report made for its own paper.
    ReportForm report(*context_,
                      ReportDesign{.title = "Vouchers", .table = "Voucher", .columns = {{.field = "Number"}}});
    EXPECT_EQ(report.Report().Paper(), a4 ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter);
  }
}

TEST_F(ExampleWindowsTest, AScaledScreenWidensTheColumnsAndSizesTheListForItsRows) {
  // Set before the columns are given, since the widths passed in are unscaled: 60 becomes 90 and
  // 150 becomes 225.
  context_->scale = 1.5;
  List().SetColumns({Column("Number", 60), Column("Description", 150)});
  List().SetVisibleRows(12);
  ShowActive(List());
  EXPECT_EQ(List().Grid().Columns()[0].width, 90);
  EXPECT_EQ(List().Grid().Columns()[1].width, 225);
  EXPECT_GE(List().Grid().width(), List().Grid().WidthForColumns()) << "every column shows";
  EXPECT_GE(List().Grid().WidthForColumns(), 90 + 225 + 24);
  EXPECT_EQ(List().Grid().height(), List().Grid().HeightForRows(12));
  const QSize first = List().ClientSize();
  // Gives the window a different size, so that the restore has something to undo.
  List().SetClientSize(QSize(700, 500));
  List().RestoreClientSize();
  EXPECT_EQ(List().ClientSize(), first) << "the first size is remembered";
}

// The field list presents the example's tables: labels, formats, limits, the two-digit year, a
// calculated field and a look-up.
TEST_F(ExampleWindowsTest, TheFieldListPresentsTheTablesFields) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  cairn::TCairnTable& header = entry.Header();
  EXPECT_EQ(header.FieldByName("Number").DisplayLabel(), "Voucher no.");
  EXPECT_EQ(header.FieldByName("VoucherDate").DisplayText(), "01 Mar 24") << "the date format named once";
  EXPECT_EQ(header.FieldByName("Posted").DisplayText(), "No");
  EXPECT_EQ(header.FieldByName("PeriodText").AsString(), "1/2024") << "calculated from the period and its year";
  EXPECT_EQ(header.FieldByName("GLYear").Text(), "24");
  entry.HeaderSource().Edit();
  // Only the fact of a refusal is checked here, not its wording.
  EXPECT_NE(MessageOf([&] { header.FieldByName("GLPeriod").SetAsInteger(13); }), "") << "a period is 1 to 12";
  entry.CancelEdits();
  EXPECT_EQ(List().Grid().Columns()[0].title, "") << "the title is the field's label";
  EXPECT_EQ(List().Grid().CellText(0, 0), "1001");
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  EXPECT_EQ(lines.FieldByName("Amount").DisplayText(), "100.00");
  EXPECT_EQ(lines.FieldByName("Amount").DisplayLabel(), "Amount");
  EXPECT_TRUE(lines.FieldByName("OtherNumber").IsNull()) << "a line naming no other voucher looks up nothing";
}

// OK saves and closes; Cancel puts the record and its lines back and closes.
TEST_F(ExampleWindowsTest, TheOkAndCancelRowRunsTheSaveAndCancelProtocol) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  std::vector<platform::Button*> buttons;
  for (platform::Button* button : entry.findChildren<platform::Button*>()) buttons.push_back(button);
  ASSERT_GE(buttons.size(), 2u);
  // The buttons are found by position: OK is the last but one and Cancel the last. A button added
  // to the window after them would shift this, which the caption checks would show.
  platform::Button* ok = buttons[buttons.size() - 2];
  platform::Button* cancel = buttons.back();
  EXPECT_EQ(ok->Caption(), "&OK");
  EXPECT_EQ(cancel->Caption(), "&Cancel");
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("Description").SetAsString("Changed");
  entry.Lines()->First();
  entry.Lines()->Edit();
  entry.Lines()->FieldByName("Amount").SetAsInteger(999);
  // The amount of 999 is in the table from here on, so Cancel has to restore a stored line as well
  // as drop the header's edit.
  entry.Lines()->Post();
  cancel->click();
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_EQ(StoredDescription(1), "Rent");
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}}));

  VoucherWindow& again = EditVoucher(1001);
  again.HeaderSource().Edit();
  again.Header().FieldByName("Description").SetAsString("Office rent");
  std::vector<platform::Button*> again_buttons;
  for (platform::Button* button : again.findChildren<platform::Button*>()) again_buttons.push_back(button);
  again_buttons[again_buttons.size() - 2]->click();
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_EQ(StoredDescription(1), "Office rent");
  EXPECT_EQ(CurrentNumber(), 1001) << "the list stands on the saved record";
}

// Text typed into a field stays while the field's context menu opens over it and closes with
// Escape, and OK saves it.
TEST_F(ExampleWindowsTest, TextTypedBeforeTheFieldsContextMenuOpenedIsSavedByOk) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  entry.description->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // End removes a selection made by the focus arriving and puts the cursor behind "Rent". Without
  // it the typed text could replace the old value instead of extending it.
  QTest::keyClick(entry.description, Qt::Key_End);
  QTest::keyClicks(entry.description, " V14");
  ASSERT_TRUE(platform::ui_testing::OpenAndEscapeContextMenu(entry.description));
  EXPECT_EQ(entry.description->Text(), "Rent V14");
  std::vector<platform::Button*> buttons;
  for (platform::Button* button : entry.findChildren<platform::Button*>()) buttons.push_back(button);
  ASSERT_GE(buttons.size(), 2u);
  ASSERT_EQ(buttons[buttons.size() - 2]->Caption(), "&OK");
  // No answer is prepared, since saving should bring no box. If one came, its text would be
  // printed with the failure.
  platform::ModalScript none;
  buttons[buttons.size() - 2]->click();
  EXPECT_TRUE(none.Shown().empty()) << none.Shown().front().text;
  EXPECT_FALSE(Alive("frmVoucher"));
  EXPECT_EQ(StoredDescription(1), "Rent V14");
}

// The lines' grid: keys append and delete lines, a picker column chooses another record, the
// lines are numbered, counted after each change and read-only while the document is posted.
TEST_F(ExampleWindowsTest, DetailLinesAppendDeletePickAndNumberTheirLines) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  DetailLines& detail = *entry.Detail();
  int changes = 0;
  detail.OnLinesChanged.Add([&] { ++changes; });
  entry.lines->setFocus();
  QApplication::processEvents();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_EQ(entry.Lines()->State(), platform::dsInsert) << "Page Down appends a line";
  EXPECT_EQ(entry.lines->SelectedIndex(), 0);
  entry.Lines()->FieldByName("Amount").SetAsInteger(40);
  {
    platform::ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& picker = dynamic_cast<VoucherPicker&>(dialog);
      // Stands on voucher 1003, whose key is 3. The line stores the key in OtherID, and the
      // look-up turns it back into the number 1003.
      picker.LocateOn("Number", platform::Variant(1003));
      return mrOk;
    });
    detail.PickInColumn(2);
    ASSERT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(entry.Lines()->FieldByName("OtherID").AsInteger(), 3);
  entry.Lines()->Post();
  EXPECT_EQ(entry.Lines()->FieldByName("Seq").AsInteger(), 3) << "the next line number";
  EXPECT_EQ(entry.Lines()->FieldByName("OtherNumber").AsInteger(), 1003) << "the look-up shows the picked number";
  // Typing the amount and picking a voucher did not count; the one change came from posting the
  // line.
  EXPECT_EQ(changes, 1);
  // The picker was modal, so the window is made active again before the next key is sent to its
  // grid.
  ShowActive(entry);
  entry.lines->setFocus();
  QApplication::processEvents();
  // Deletes the current line, the third one just posted, which leaves the two original lines and
  // raises the count to 2.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}}));
  EXPECT_EQ(changes, 2);
  entry.CancelEdits();
  entry.Close();

  VoucherWindow& posted = EditVoucher(1002);
  ASSERT_TRUE(posted.Posted());
  platform::ModalScript script;
  // The same column that opened the picker for voucher 1001 must do nothing here. A picker would
  // show up in the script, which has no answer for it.
  posted.Detail()->PickInColumn(2);
  EXPECT_TRUE(script.Shown().empty()) << "a posted document offers no picker";
}

// Saving posts what the lines' grid holds: an amount typed but not yet entered is kept, and a
// line appended and left untouched goes instead of refusing the save.
TEST_F(ExampleWindowsTest, SavingKeepsATypedAmountAndDropsAnUntouchedAppendedLine) {
  ShowActive(List());
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "an amount typed" : "nothing typed");
    VoucherWindow& entry = EditVoucher(1001);
    entry.lines->setFocus();
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    ASSERT_EQ(entry.Lines()->State(), platform::dsInsert);
    if (typed) {
      entry.Detail()->SelectColumn(1);
      for (char key : std::string("40")) QTest::keyClick(QApplication::focusWidget(), key);
      // The amount is still in the cell's editor and not yet in the field, so Save has to fetch it
      // from there.
      ASSERT_TRUE(entry.lines->EditorMode());
    }
    platform::ModalScript none;
    EXPECT_TRUE(entry.Save());
    EXPECT_TRUE(none.Shown().empty()) << (none.Shown().empty() ? "" : none.Shown().front().text);
    EXPECT_FALSE(Alive("frmVoucher"));
  }
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}, {3, 40}}));
}

// The picker: prefix searches, the filter list, and the choice answered by key.
TEST_F(ExampleWindowsTest, ThePickerSearchesFiltersAndAnswersTheChosenKey) {
  // The key goes in and comes out through this one variable: 2 opens the picker on voucher 1002,
  // and the choice of Accruals changes it to 3.
  platform::Variant key(2);
  {
    platform::ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& picker = dynamic_cast<VoucherPicker&>(dialog);
      EXPECT_EQ(picker.Table().FieldByName("Number").AsInteger(), 1002) << "shown on the key given";
      auto edits = picker.findChildren<platform::Edit*>();
      platform::Edit* by_description = edits.at(1);
      by_description->setFocus();
      // The search ignores case: "ac" finds "Accruals". Adding "z" would make "acz", which no
      // description begins with, so the input stays at "ac".
      QTest::keyClicks(by_description, "ac");
      EXPECT_EQ(picker.Table().FieldByName("Description").AsString(), "Accruals");
      QTest::keyClick(by_description, 'z');
      EXPECT_EQ(by_description->Text(), "ac") << "a key that matches nothing is dropped";
      return mrOk;
    });
    EXPECT_TRUE(Pick(*context_, "frmVoucherSearch", key));
  }
  EXPECT_EQ(key.AsInteger(), 3);
  platform::ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& picker = dynamic_cast<VoucherPicker&>(dialog);
    picker.findChild<platform::ComboBox*>()->SetItemIndex(0);
    EXPECT_EQ(picker.Table().RecordCount(), 1) << "only the posted vouchers";
    return mrCancel;
  });
  EXPECT_FALSE(Pick(*context_, "frmVoucherSearch", key));
  EXPECT_EQ(key.AsInteger(), 3) << "a cancelled picker changes nothing";
  // The registry hands back the picker used before, with the filter of the cancelled showing still
  // on it, so ReadAfresh has something to clear.
  auto& picker = dynamic_cast<VoucherPicker&>(registry_.Window("frmVoucherSearch", *context_));
  picker.ReadAfresh();
  EXPECT_FALSE(picker.Table().Filtered()) << "used again, the picker forgets its filter";
}

// A grouped report with sums, chosen in the report selection window, read back from its PDF.
TEST_F(ExampleWindowsTest, TheReportSelectionPreviewsAGroupedReportWithItsSums) {
  // The new voucher balances: 70 - 30 - 40 is 0. So do Rent with 100 and -100 and Bank fees with
  // 25 and -25. Accruals gets 10 and -4, so the 6.00 looked for below can come only from adding
  // up, not from a single line.
  AddVoucher(4, 1004, "Payroll", true, {70, -30, -40});
  {
    auto lines = Table("VoucherLine");
    lines->Open();
    for (auto [seq, amount] : {std::pair{1, 10}, std::pair{2, -4}}) {
      lines->Append();
      lines->FieldByName("VoucherID").SetAsInteger(3);
      lines->FieldByName("Seq").SetAsInteger(seq);
      lines->FieldByName("Amount").SetAsInteger(amount);
      lines->Post();
    }
  }
  auto& reports = dynamic_cast<VoucherReports&>(*OpenWindow(*context_, "frmVoucherReports"));
  EXPECT_FALSE(reports.OnOptionsPage());
  EXPECT_EQ(reports.Reports().Item(0), "Vouchers by Period");
  // Next has two meanings: on the list of reports it goes to the options, and on the options it
  // previews the report and returns to the list.
  reports.Next();
  ASSERT_TRUE(reports.OnOptionsPage());
  // The vouchers printed below are of periods 1 and 2, so this 3 works as a limit for the report
  // and not as the one period to match.
  EXPECT_EQ(reports.PeriodEdit().Text(), "3") << "the company's default period";
  reports.YearEdit().SetText("24");
  const std::string pdf = folder() + "/vouchers.pdf";
  // The handler stays in place for the second preview too, which writes over the same file. The
  // text of the first is therefore read before the second is run.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  reports.Next();
  EXPECT_FALSE(reports.OnOptionsPage()) << "back on the list after the preview";
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  auto count = [&text](const std::string& word) {
    int found = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++found;
    return found;
  };
  for (const char* printed : {"Vouchers by Period", "Rent", "Bank fees", "Payroll", "Accruals", "(100.00)", "(25.00)",
                              "(40.00)", "10.00", "(4.00)", "6.00"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  EXPECT_EQ(count("Period total"), 2) << "one footer per period, with its sum:\n" << text;
  EXPECT_LT(text.find("Payroll"), text.find("Accruals")) << "period 1 before period 2";
  // The search is sensitive to case, so "Total" does not match inside "Period total", and the last
  // match is the report's own line.
  EXPECT_LT(text.rfind("Period total"), text.rfind("Total")) << "the report's total last";

  // Only the posted vouchers: the choice goes into the query.
  reports.Next();
  // Item 0 keeps the posted vouchers: Rent is unposted and disappears, Bank fees stays.
  reports.findChild<platform::ComboBox*>()->SetItemIndex(0);
  reports.YearEdit().SetText("24");
  reports.Next();
  const std::string posted = platform::testing_support::PdfPageText(pdf, 1);
  EXPECT_EQ(posted.find("Rent"), std::string::npos);
  EXPECT_NE(posted.find("Bank fees"), std::string::npos);

  context_->printer_defined = false;
  reports.Next();
  platform::ModalScript script;
  script.Answer(mrOk);
  // The printer is checked when the preview is asked for and not when the options open, so the
  // message comes at this second Next.
  reports.Next();
  EXPECT_EQ(script.Shown().at(0).text, kNoDefaultPrinter);
}

TEST_F(ExampleWindowsTest, TheExampleWindowsAreDrawnOffscreen) {
  // Each window at the size it opens with: every column shown whole.
  List().SetColumns(
      {Column("Number", 40), Column("VoucherDate", 64), Column("Description", 150), Column("Posted", 30)});
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  // Lets the windows finish their layout, since the checks below measure their actual sizes.
  QApplication::processEvents();
  ExpectColumnsShownWhole(List().Grid(), "list");
  ExpectToolBarShownWhole(List(), "list");
  ExpectColumnsShownWhole(entry.Detail()->Grid(), "entry window");
  for (auto [widget, file_name] : {std::pair<QWidget*, const char*>{&List(), "kit_example_list.png"},
                                   std::pair<QWidget*, const char*>{&entry, "kit_example_entry.png"}}) {
    // Draws the window into an image without a screen. The pictures are written to the current
    // folder and stay there after the test.
    QImage image = widget->grab().toImage();
    ASSERT_TRUE(image.save(file_name));
    EXPECT_GT(QFileInfo(file_name).size(), 3000) << file_name;
  }
}

}  // namespace
}  // namespace kestal::kit_testing
