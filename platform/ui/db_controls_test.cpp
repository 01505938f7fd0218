/*
 * Drives the data-aware controls on a real form with simulated keys, clicks and focus changes,
 * then compares what the control shows with what the dataset holds. The fixture supplies an
 * accounts dataset, a data source and a form; tests that need other field types point the shared
 * source at a local dataset and detach it before that dataset goes. Many checks turn on timing:
 * text reaches the field on leaving or posting, not while it is typed. The look-up combo and the
 * page control are tested here too, where they interact with bound edits.
 */
#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <string>

#include "platform/dataset/db_errors.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/message_box.h"
#include "platform/ui/range_controls.h"
#include "platform/ui/ui_test_support.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using ui_testing::Focus;
using ui_testing::ShowActive;
using ui_testing::VectorDataSet;

// Accounts used by the tests, by GLAccountID: 1 is Cash (1000), 2 Accounts Receivable (1200), 3
// Accounts Payable and 4 Sales (4000). The dataset starts on Cash.
class DBControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    Application::Instance().SetTitle("KESTAL ERP");
    accounts_ = ui_testing::MakeAccounts();
    source_.SetDataSet(accounts_.get());
    form_ = &Application::Instance().CreateForm<Form>("frmGLAccount", FormKind::kEntry);
  }
  void TearDown() override {
    // The form goes first, while the dataset and the source its controls are bound to still exist;
    // the fixture's members are destroyed after TearDown().
    Application::Instance().FreeAllForms();
    Application::ProcessMessages();
  }

  // Creates a control bound to the shared source. The form becomes its parent and so deletes it;
  // tests delete it themselves only when they need it gone earlier.
  template <class C>
  C* Add(const char* field) {
    auto* control = new C();
    control->setParent(form_);
    control->SetDataSource(&source_);
    control->SetDataField(field);
    form_->ContentLayout()->addWidget(control);
    return control;
  }

  // Declared before source_, so it is destroyed after the source that points to it.
  std::unique_ptr<VectorDataSet> accounts_;
  TDataSource source_;
  Form* form_ = nullptr;
};

TEST_F(DBControlsTest, TypingIntoAnEditEntersEditModeAndTheTextGoesInOnExitOrPost) {
  DBEdit* name = Add<DBEdit>("AccountName");
  DBEdit* number = Add<DBEdit>("GLAccount");
  ShowActive(*form_);
  EXPECT_EQ(name->Text(), "Cash");
  // The limit comes from the size of the string field GLAccount.
  EXPECT_EQ(number->maxLength(), 10);

  Focus(name);
  // Entering the box selects its text; End drops the selection, so the typing is added to "Cash"
  // instead of replacing it.
  QTest::keyClick(name, Qt::Key_End);
  QTest::keyClicks(name, " on hand");
  EXPECT_EQ(accounts_->State(), dsEdit);
  EXPECT_EQ(accounts_->FieldByName("AccountName").AsString(), "Cash") << "nothing written while typing";
  // Moving to another control is what writes the text.
  Focus(number);
  EXPECT_EQ(accounts_->FieldByName("AccountName").AsString(), "Cash on hand");

  // Typed without End, so it replaces the selected "1000". Post() must fetch the text itself, as
  // the focus never leaves the box.
  QTest::keyClicks(number, "1001");
  accounts_->Post();
  EXPECT_EQ(accounts_->State(), dsBrowse);
  EXPECT_EQ(accounts_->FieldByName("GLAccount").AsString(), "1001");

  accounts_->Next();
  EXPECT_EQ(name->Text(), "Accounts Receivable");
  EXPECT_EQ(number->Text(), "1200") << "the focused edit follows the record too";
}

TEST_F(DBControlsTest, EscapeAfterTypingTakesTheFieldBackAndAReadOnlyEditRefusesTyping) {
  DBEdit* name = Add<DBEdit>("AccountName");
  DBEdit* number = Add<DBEdit>("GLAccount");
  number->SetReadOnly(true);
  ShowActive(*form_);
  Focus(name);
  QTest::keyClicks(name, "Petty cash");
  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_EQ(name->Text(), "Cash");
  // Escape restored the box but left the dataset in edit mode. Cancelling returns it to dsBrowse,
  // which the read-only check below relies on.
  accounts_->Cancel();

  // The Tab key passes over a read-only edit, but a click can still enter it.
  EXPECT_EQ(number->focusPolicy(), Qt::ClickFocus);
  EXPECT_NE(number->palette().color(QPalette::Base), name->palette().color(QPalette::Base));
  Focus(number);
  QTest::keyClicks(number, "9");
  EXPECT_EQ(accounts_->State(), dsBrowse);
  EXPECT_EQ(number->Text(), "1000");
}

// The context menu of a box opened over what was typed in it (a right click) and closed with Escape
// takes the focus for a while: the box keeps the typed text, and it goes into the field when the
// box is left or the record is posted.
TEST_F(DBControlsTest, TypedTextStaysWhileTheBoxsContextMenuOpensAndCloses) {
  DBEdit* name = Add<DBEdit>("AccountName");
  DBEdit* number = Add<DBEdit>("GLAccount");
  // Bound to the same field as the edit, so it later starts from the text that the edit wrote.
  DBMemo* notes = Add<DBMemo>("AccountName");
  ShowActive(*form_);

  Focus(name);
  QTest::keyClick(name, Qt::Key_End);
  QTest::keyClicks(name, " V14");
  ASSERT_TRUE(ui_testing::OpenAndEscapeContextMenu(name));
  EXPECT_TRUE(name->hasFocus());
  EXPECT_EQ(name->Text(), "Cash V14");
  // If coming back from the menu selected the text, this key would replace all of it and leave
  // "!".
  QTest::keyClicks(name, "!");
  EXPECT_EQ(name->Text(), "Cash V14!") << "typing goes on where it stopped";
  Focus(number);
  EXPECT_EQ(accounts_->FieldByName("AccountName").AsString(), "Cash V14!");

  QTest::keyClicks(number, "1001");
  ASSERT_TRUE(ui_testing::OpenAndEscapeContextMenu(number));
  EXPECT_EQ(number->Text(), "1001");
  // Posted with the focus still in the box: the menu must not have cost the link its knowledge of
  // the typed text.
  accounts_->Post();
  EXPECT_EQ(accounts_->FieldByName("GLAccount").AsString(), "1001");

  Focus(notes);
  // Ctrl+End goes to the end of the whole memo, where plain End would stop at the end of the line.
  QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(notes, " box");
  // A memo is a scroll area, so its mouse and menu events arrive at the viewport.
  ASSERT_TRUE(ui_testing::OpenAndEscapeContextMenu(notes->viewport()));
  EXPECT_EQ(notes->Text(), "Cash V14! box");
  accounts_->Post();
  EXPECT_EQ(accounts_->FieldByName("AccountName").AsString(), "Cash V14! box");
}

// A look-up's list dropped down by a click on its arrow takes the focus from the box that holds
// typed text (the look-up takes the click's focus): the box's text goes into its field, and stays
// shown while a row is chosen and after.
TEST_F(DBControlsTest, TypedTextGoesInAsALookupDropsDownAndStaysShown) {
  // One row whose key 3 is Accounts Payable. The combo writes to this dataset and takes its list
  // from the accounts.
  auto lines = testing_support::MakeDataSet({{"Seq", ftInteger}, {"Memo", ftString, 30}, {"GLAccountID", ftInteger}},
                                            {{1, "Rent", 3}});
  TDataSource lines_source;
  lines_source.SetDataSet(lines.get());
  auto* memo = new DBEdit(form_);
  memo->SetDataSource(&lines_source);
  memo->SetDataField("Memo");
  form_->ContentLayout()->addWidget(memo);
  auto* combo = new DBLookupComboBox(form_);
  combo->SetDataSource(&lines_source);
  combo->SetDataField("GLAccountID");
  combo->SetListSource(&source_);
  combo->SetKeyField("GLAccountID");
  combo->SetListField("AccountName");
  form_->ContentLayout()->addWidget(combo);
  DBEdit* other = Add<DBEdit>("GLAccount");
  ShowActive(*form_);

  Focus(memo);
  QTest::keyClick(memo, Qt::Key_End);
  QTest::keyClicks(memo, " for May");
  auto* arrow = combo->findChild<QToolButton*>();
  ASSERT_NE(arrow, nullptr);
  // The click moves the focus from the edit to the look-up, which must count as leaving the edit.
  QTest::mouseClick(arrow, Qt::LeftButton);
  ASSERT_TRUE(combo->DroppedDown());
  // Keys go to whichever widget has the focus, as the open list may have taken it. Up moves from
  // key 3 to key 2 and Return chooses it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(memo->Text(), "Rent for May");
  EXPECT_EQ(lines->FieldByName("GLAccountID").AsInteger(), 2);
  EXPECT_EQ(lines->FieldByName("Memo").AsString(), "Rent for May");
  // Another focus change must not bring back the old "Rent".
  Focus(other);
  EXPECT_EQ(memo->Text(), "Rent for May");
  lines->Post();
  accounts_->Cancel();
}

TEST_F(DBControlsTest, ARequiredFieldLeftEmptyIsNamedAndItsControlFocusedOnItsPage) {
  auto* pages = new PageControl(form_);
  form_->ContentLayout()->addWidget(pages);
  QWidget* general = pages->AddPage("General");
  QWidget* notes = pages->AddPage("Notes");
  auto* number = new DBEdit(general);
  number->SetDataSource(&source_);
  number->SetDataField("GLAccount");
  (new QVBoxLayout(general))->addWidget(number);
  auto* other = new Edit(notes);
  (new QVBoxLayout(notes))->addWidget(other);
  ShowActive(*form_);
  // Hides the page with the required field, so the failed post has to switch back to page 0 before
  // it can focus the control.
  pages->SetActivePageIndex(1);
  Focus(other);

  // The new record has no account number, which is what makes Post() fail.
  accounts_->Append();
  // The message names the field as 'Account no.', not by its field name GLAccount.
  EXPECT_EQ(testing_support::ErrorOf([&] { accounts_->Post(); }), "Field 'Account no.' must have a value");
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  EXPECT_TRUE(number->hasFocus());
  // Drops the appended record, which cannot be posted.
  accounts_->Cancel();
}

TEST_F(DBControlsTest, DisplayAndEditFormatsAndEditMasksWorkBothWays) {
  auto ledger = testing_support::MakeDataSet({{"Amount", ftFloat}, {"TransDate", ftDate}},
                                             {{-1234.5, Variant::FromDateTime(EncodeDate(2024, 1, 5))}});
  auto& amount = static_cast<TFloatField&>(ledger->FieldByName("Amount"));
  amount.SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  amount.SetEditFormat("0.00#");
  amount.SetAlignment(taRightJustify);
  auto& date = static_cast<TDateTimeField&>(ledger->FieldByName("TransDate"));
  date.SetDisplayFormat("dd mmm yy");
  date.SetEditMask("!99/99/00;1;_");
  source_.SetDataSet(ledger.get());
  // A plain edit placed first takes the initial focus, so both bound edits start out with their
  // display text.
  auto* first = new Edit(form_);
  form_->ContentLayout()->addWidget(first);
  DBEdit* amount_edit = Add<DBEdit>("Amount");
  DBEdit* date_edit = Add<DBEdit>("TransDate");
  ShowActive(*form_);

  // The negative amount uses the format's second section, in parentheses. The two zeros force
  // "50", and the optional third decimal is left out.
  EXPECT_EQ(amount_edit->Text(), "(1,234.50)");
  EXPECT_TRUE(amount_edit->alignment() & Qt::AlignRight);
  EXPECT_EQ(date_edit->Text(), "05 Jan 24");
  EXPECT_TRUE(date_edit->Mask().Empty());

  Focus(amount_edit);
  EXPECT_EQ(amount_edit->Text(), "-1234.50");
  EXPECT_EQ(amount_edit->selectedText(), amount_edit->text()) << "entering selects the text";
  // Replaces the selected text. The field gets 12.5, and leaving the box shows it through the
  // display format as "12.50".
  QTest::keyClicks(amount_edit, "12.5");
  Focus(date_edit);
  EXPECT_DOUBLE_EQ(amount.AsFloat(), 12.5);
  EXPECT_EQ(amount_edit->Text(), "12.50");

  EXPECT_FALSE(date_edit->Mask().Empty());
  // Month 1 and day 5 have one digit each, so each is set to the right of its two positions with a
  // blank "_" before it.
  EXPECT_EQ(date_edit->displayText(), QStringLiteral("_1/_5/24"));
  // From the first position the six digits overwrite the old date, and the caret passes over the
  // separators: "123124" becomes 12/31/24.
  date_edit->setCursorPosition(0);
  QTest::keyClicks(date_edit, "123124");
  Focus(amount_edit);
  EXPECT_EQ(date.AsDateTime(), EncodeDate(2024, 12, 31));
  EXPECT_EQ(date_edit->Text(), "31 Dec 24");

  // A date with a required position left empty is refused; the edit keeps the focus.
  Focus(date_edit);
  // In "12/31/24" position 6 is the first digit of the year, which the mask's "00" requires.
  date_edit->setCursorPosition(6);
  QTest::keyClick(date_edit, Qt::Key_Delete);
  // Has to be in place before the focus moves, because the refused text opens a modal message that
  // waits for an answer.
  ModalScript script;
  script.Answer(mrOk);
  Focus(amount_edit);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, kInvalidMaskInput);
  EXPECT_TRUE(date_edit->hasFocus());
  EXPECT_EQ(date.AsDateTime(), EncodeDate(2024, 12, 31));
  // The refused text is still pending, so the edit is cancelled. The source is then detached
  // because it outlives the local dataset.
  ledger->Cancel();
  source_.SetDataSet(nullptr);
}

// A click anywhere right of what a masked box holds puts the caret at its first free position, so
// that what is typed next goes in; a click into what it holds stays where it fell.
TEST_F(DBControlsTest, AClickIntoAMaskedBoxPutsTheCaretWhereTypingGoes) {
  // One click and what follows. With "12" held, a click at the right end puts the caret after the
  // first separator, and "3124" completes 12/31/24. A click at the start of "12/31/24" followed by
  // "0" overwrites only the first digit and gives 02/31/24. In ">L" the typed "x" comes out as
  // "X".
  struct Case {
    const char* mask;
    const char* held;  // in the box before the click
    bool click_right;  // at the box's right end, else at its start
    const char* typed;
    const char* shown;  // the box's mask text after typing
  } const cases[] = {
      {"!lll;0;_", "", true, "GP", "GP_"},
      {">L;0;_", "", true, "x", "X"},
      {"!99/99/00;1;_", "", true, "010224", "01/02/24"},
      {"!99/99/00;1;_", "12", true, "3124", "12/31/24"},
      {"!99/99/00;1;_", "12/31/24", false, "0", "02/31/24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " holding '" + c.held + "'");
    // Each case gets its own dataset with an empty field, so no text or mask carries over from the
    // case before.
    auto rows = testing_support::MakeDataSet({{"Codes", ftString, 8}}, {{""}});
    rows->FieldByName("Codes").SetEditMask(c.mask);
    source_.SetDataSet(rows.get());
    auto* first = new Edit(form_);
    form_->ContentLayout()->addWidget(first);
    DBEdit* box = Add<DBEdit>("Codes");
    ShowActive(*form_);
    Focus(box);
    // The held text is typed as a user would do it, so the click meets pending text that is not
    // yet in the field.
    QTest::keyClicks(box, c.held);
    // Both points lie just inside the box's edges, at half its height.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(c.click_right ? box->width() - 4 : 2, box->height() / 2));
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->displayText().toStdString(), c.shown);
    rows->Cancel();
    source_.SetDataSet(nullptr);
    // The controls are deleted within the loop, so the next case starts with an empty form layout.
    delete box;
    delete first;
  }
}

TEST_F(DBControlsTest, CheckBoxesRadioGroupsAndMemosWriteTheirFields) {
  auto items = testing_support::MakeDataSet({{"Suspended", ftBoolean}, {"CostMethod", ftSmallint}, {"Notes", ftMemo}},
                                            {{false, 2, "first line\r\nsecond line"}, {true, 1, Variant::Null()}});
  source_.SetDataSet(items.get());
  auto* suspended = Add<DBCheckBox>("Suspended");
  auto* method = Add<DBRadioGroup>("CostMethod");
  method->SetItems({"Average", "FIFO"});
  // The values differ from the captions, so the stored 2 matches "2" and selects item 1, "FIFO".
  method->SetValues({"1", "2"});
  auto* notes = Add<DBMemo>("Notes");
  int clicks = 0;
  method->OnClick = [&] {
    ++clicks;
    // Values "1" and "2" belong to items 0 and 1, so the field must equal the index plus one when
    // the handler runs.
    EXPECT_EQ(items->FieldByName("CostMethod").AsInteger(), method->ItemIndex() + 1) << "written before OnClick";
  };
  ShowActive(*form_);
  EXPECT_FALSE(suspended->isChecked());
  EXPECT_EQ(method->ItemIndex(), 1);
  EXPECT_EQ(notes->Text(), "first line\nsecond line");

  suspended->click();
  EXPECT_EQ(items->State(), dsEdit);
  EXPECT_TRUE(items->FieldByName("Suspended").AsBoolean());
  method->ItemButton(0)->click();
  EXPECT_EQ(items->FieldByName("CostMethod").AsInteger(), 1);
  EXPECT_EQ(clicks, 1);
  Focus(notes);
  notes->moveCursor(QTextCursor::End);
  // Return puts a bare "\n" into the memo; the field must receive it as "\r\n", like the line end
  // it already had.
  QTest::keyClick(notes, Qt::Key_Return);
  QTest::keyClicks(notes, "third");
  // The focus is still in the memo, so posting has to collect its text.
  items->Post();
  EXPECT_EQ(items->FieldByName("Notes").AsString(), "first line\r\nsecond line\r\nthird");

  // The second row has a null memo, which must clear the text, and cost method 1, which changes
  // the choice without a click.
  items->Next();
  EXPECT_TRUE(suspended->isChecked());
  EXPECT_EQ(method->ItemIndex(), 0);
  EXPECT_EQ(notes->Text(), "");
  EXPECT_EQ(clicks, 1) << "showing another record is no click";

  method->SetReadOnly(true);
  // The refused click must leave both the dataset state and the shown choice as they were.
  method->ItemButton(1)->click();
  EXPECT_EQ(items->State(), dsBrowse);
  EXPECT_EQ(method->ItemIndex(), 0);
  source_.SetDataSet(nullptr);
}

TEST_F(DBControlsTest, TheLookupComboSetsTheKeyAndDeleteClearsIt) {
  // The first row holds key 3, the second none, to test both a found and an empty key.
  auto lines =
      testing_support::MakeDataSet({{"Seq", ftInteger}, {"GLAccountID", ftInteger}}, {{1, 3}, {2, Variant::Null()}});
  TDataSource lines_source;
  lines_source.SetDataSet(lines.get());
  auto* combo = new DBLookupComboBox(form_);
  combo->SetDataSource(&lines_source);
  combo->SetDataField("GLAccountID");
  combo->SetListSource(&source_);
  combo->SetKeyField("GLAccountID");
  combo->SetListField("AccountName;GLAccount");
  combo->SetDropDownWidth(270);
  form_->ContentLayout()->addWidget(combo);
  int clicks = 0;
  combo->OnClick = [&] { ++clicks; };
  ShowActive(*form_);
  // Moves the list's dataset to Sales. The combo must go on showing the account of its own key 3,
  // not the list's current record.
  accounts_->Last();
  EXPECT_EQ(combo->Text(), "Accounts Payable");

  combo->DropDown();
  ASSERT_TRUE(combo->DroppedDown());
  ASSERT_EQ(combo->ListCount(), 4);
  // Row and column count from 0: the second account and the second list field, GLAccount.
  EXPECT_EQ(combo->ListText(1, 1), "1200");
  EXPECT_EQ(accounts_->FieldByName("GLAccountID").AsInteger(), 4) << "the list is put back on its record";
  // The list opens on the current key 3, so one step up reaches key 2.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(lines->State(), dsEdit);
  EXPECT_EQ(lines->FieldByName("GLAccountID").AsInteger(), 2);
  EXPECT_EQ(combo->Text(), "Accounts Receivable");
  EXPECT_EQ(clicks, 1);

  Focus(combo);
  QTest::keyClick(combo, Qt::Key_Delete);
  EXPECT_TRUE(lines->FieldByName("GLAccountID").IsNull());
  EXPECT_EQ(combo->Text(), "");
  // Typing letters searches the list: "sa" finds Sales, key 4, and writes that key.
  QTest::keyClicks(combo, "sa");
  EXPECT_EQ(lines->FieldByName("GLAccountID").AsInteger(), 4);
  lines->Post();

  lines->Next();
  EXPECT_EQ(combo->Text(), "");
  // Shows the second list field instead of the first, so key 4 appears as "4000" and not as
  // "Sales".
  combo->SetListFieldIndex(1);
  lines->First();
  EXPECT_EQ(combo->Text(), "4000");

  // Unbound, the box keeps its own value.
  DBLookupComboBox unbound(form_);
  unbound.SetListSource(&source_);
  unbound.SetKeyField("GLAccountID");
  unbound.SetListField("AccountName");
  EXPECT_TRUE(unbound.KeyValue().IsNull());
  unbound.SetKeyValue(1);
  EXPECT_EQ(unbound.Text(), "Cash");
  unbound.DropDown();
  // Rows count from 0, so row 3 is the fourth account, with key 4.
  unbound.ChooseRow(3);
  EXPECT_EQ(unbound.KeyValue().AsInteger(), 4);
  EXPECT_EQ(unbound.Text(), "Sales");
}

TEST_F(DBControlsTest, TheImageShowsTheStoredPictureAndLoadsAFile) {
  // The table starts without rows, so that storing a picture has to create one.
  auto logo = testing_support::MakeDataSet({{"Logo", ftGraphic}}, {});
  source_.SetDataSet(logo.get());
  auto* image = Add<DBImage>("Logo");
  EXPECT_TRUE(image->Empty());
  ::testing_support::TempDir dir;
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("logo.bmp"))));
  // Named like a picture but holding plain text: the content decides, not the file name.
  std::ofstream(dir.File("text.bmp")) << "no picture";

  EXPECT_FALSE(image->LoadPicture(dir.File("text.bmp")));
  // The file is refused before edit mode is entered.
  EXPECT_EQ(logo->State(), dsBrowse);
  ASSERT_TRUE(image->LoadPicture(dir.File("logo.bmp")));
  EXPECT_EQ(logo->State(), dsInsert) << "an empty table gets its row";
  logo->Post();
  EXPECT_FALSE(image->Empty());
  // The pixmap keeps its own 20 by 10 size; stretching happens when it is drawn.
  EXPECT_EQ(image->pixmap().size(), QSize(20, 10));
  EXPECT_TRUE(image->hasScaledContents());
  // The picture was posted above, so this opens a new edit, which Cancel() below ends.
  image->ClearPicture();
  EXPECT_TRUE(logo->FieldByName("Logo").IsNull());
  EXPECT_TRUE(image->Empty());
  logo->Cancel();
  source_.SetDataSet(nullptr);
}

}  // namespace
}  // namespace platform
