// The item window offscreen, with scripted answers, over a scratch company; another copy of the
// program holding the inventory control row in a child process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/items/items_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/table_holder_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"

namespace kestal::items_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// Whether the focus is in `control` (a look-up list's own box counts).
bool FocusIn(const QWidget* control) {
  // The focus widget is null while no widget holds the focus, so it is tested before isAncestorOf.
  // A widget is not its own ancestor, which is why the control itself is compared separately.
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

// Adds to the shared items fixture the two moves these tests need: taking a ledger account away
// while an item window still names it, and setting or clearing a key on the window's record
// without going through its controls.
class ItemWindowTest : public ItemsTest {
 protected:
  // Deletes through a table opened here, not through the window, so the open item keeps naming an
  // account that is gone. ASSERT_TRUE leaves only this helper when the account is not found: the
  // failure is recorded and the calling test runs on.
  void DeleteAccount(int id) {
    auto accounts = OpenTable("GLAccnt");
    ASSERT_TRUE(accounts->Locate("GLAccountID", platform::Variant(id), {}));
    accounts->Delete();
  }
  // Key 0 means "none" here and clears the field to null. To store a real 0 a test must set the
  // field directly, as the "type 0" case below does.
  static void SetKey(ItemWindow& entry, const char* field, int key) {
    if (key == 0) {
      entry.Header().FieldByName(field).Clear();
    } else {
      entry.Header().FieldByName(field).SetAsInteger(key);
    }
  }
};

// No inventory control row exists before the first item, so the first draw gives number 1001 and
// key 10000. The test follows that key from the opened window through the save to the row the list
// ends on.
TEST_F(ItemWindowTest, ANewItemIsNumberedFromTheControlRowAndTakesTheCompanysAccounts) {
  ItemWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Item");
  EXPECT_EQ(entry.pages->ActivePageIndex(), ItemWindow::kGeneral);
  EXPECT_TRUE(FocusIn(entry.editItemNo));
  EXPECT_EQ(entry.editItemNo->Text(), "1001");
  // Read before anything is saved: opening the window has already taken 1001 and 10000 and moved
  // the row on to 1002 and 10001. A number is therefore used up by opening a new item, not by
  // saving it.
  EXPECT_EQ(Rows("ItemCtl", {"NextItemNo", "NextItemID"}),
            (std::vector<kit_testing::ScratchCompany::Row>{{{"NextItemNo", "1002"}, {"NextItemID", "10001"}}}));
  EXPECT_FALSE(entry.chkSuspended->isChecked());
  EXPECT_TRUE(entry.chkBackorderable->isChecked());
  EXPECT_EQ(entry.accounts.Box("SalesGLAccountID").Text(), "4000");
  EXPECT_EQ(entry.accounts.Box("COGSGLAccountID").Text(), "5000");
  EXPECT_EQ(entry.accounts.Box("InventoryGLAccountID").Text(), "1200");
  entry.editItemDescription->setFocus();
  QTest::keyClicks(entry.editItemDescription, "Sprocket");
  // Clicked anywhere in the empty box, as a user does: what is typed goes in from its start.
  QTest::mouseClick(entry.editTaxCodes, Qt::LeftButton, {},
                    QPoint(entry.editTaxCodes->width() - 4, entry.editTaxCodes->height() / 2));
  ASSERT_TRUE(entry.editTaxCodes->hasFocus());
  QTest::keyClicks(entry.editTaxCodes, "pg");
  EXPECT_EQ(entry.editTaxCodes->Text(), "PG") << "tax codes are upper-case letters";
  // The type is set on the record because this test is not about choosing it, but the save would
  // be refused without one.
  entry.Header().FieldByName("ItemTypeID").SetAsInteger(1);
  EXPECT_EQ(entry.Caption(), "Sprocket");
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(Stored(10000, "ItemNo"), "1001");
  EXPECT_EQ(Stored(10000, "TaxCodes"), "PG");
  EXPECT_EQ(Stored(10000, "InventoryGLAccountID"), "3");
  EXPECT_EQ(List().Table().FieldByName("ItemID").AsInteger(), 10000) << "the list shows the saved item";
}

// Each save is refused by the first check that fails, in the order below, on the page of the
// control it focuses; each case mends the one before it.
TEST_F(ItemWindowTest, SavingChecksInOrderEachOnItsPageAndControl) {
  ItemWindow& entry = New();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
    std::function<QWidget*()> control;
    ItemWindow::Page page;
  };
  platform::TDataSet& item = entry.Header();
  // These helpers return functions, not widgets, so a control is looked up only when its case is
  // checked. The member pointer and the field name are captured by value, as they are gone once
  // the helper has returned; the window is captured by reference and outlives the table.
  const auto general = [&](platform::DBEdit* ItemWindow::*edit) { return [&entry, edit] { return entry.*edit; }; };
  const auto account = [&](const char* field) { return [&entry, field] { return &entry.accounts.Box(field); }; };
  const auto type_box = [&entry] { return static_cast<QWidget*>(entry.cboItemType); };
  // The cases build on one another and cannot be reordered or run alone: each change repairs what
  // the previous case broke and then breaks the next thing checked. W-9, set in the second case,
  // is still the item's number when the duplicate is tried near the end.
  const Case cases[] = {
      {"no number", [&] { item.FieldByName("ItemNo").SetAsString(""); }, "Field 'Item no.' must have a value",
       general(&ItemWindow::editItemNo), ItemWindow::kGeneral},
      {"no description", [&] { item.FieldByName("ItemNo").SetAsString("W-9"); },
       "Field 'Description' must have a value", general(&ItemWindow::editItemDescription), ItemWindow::kGeneral},
      {"no type", [&] { item.FieldByName("ItemDescription").SetAsString("Widget Medium"); },
       "Field 'Item Type' must have a value", type_box, ItemWindow::kGeneral},
      {"type 0", [&] { item.FieldByName("ItemTypeID").SetAsInteger(0); }, "Field 'Item Type' must have a value",
       type_box, ItemWindow::kGeneral},
      {"no sales account",
       [&] {
         // Type 1 is a valid type, so the check passes on to the accounts page, where the cleared
         // sales account is the first thing missing.
         SetKey(entry, "ItemTypeID", 1);
         SetKey(entry, "SalesGLAccountID", 0);
       },
       "Field 'Sales GL Account' must have a value", account("SalesGLAccountID"), ItemWindow::kAccounts},
      {"inventory without cost of goods",
       [&] {
         // Accounts 4, 5 and 6 are used here in place of the company's defaults 1, 2 and 3. The
         // later cases delete 4, 5 and 6 one at a time and can still go back to a default that
         // exists.
         SetKey(entry, "SalesGLAccountID", 4);
         SetKey(entry, "COGSGLAccountID", 0);
         SetKey(entry, "InventoryGLAccountID", 6);
       },
       "Field 'Cost of Goods Sold GL Account' must have a value if 'Inventory GL Account' entered",
       account("COGSGLAccountID"), ItemWindow::kAccounts},
      {"cost of goods without inventory",
       [&] {
         SetKey(entry, "COGSGLAccountID", 5);
         SetKey(entry, "InventoryGLAccountID", 0);
       },
       "Field 'Inventory GL Account' must have a value if 'Cost of Goods Sold GL Account' entered",
       account("InventoryGLAccountID"), ItemWindow::kAccounts},
      {"type gone",
       [&] {
         // With the pair of cost accounts complete again, every field has a value, so only now can
         // the checks for records that no longer exist be reached. Key 99 has no item type row.
         SetKey(entry, "InventoryGLAccountID", 6);
         SetKey(entry, "ItemTypeID", 99);
       },
       "Item Type no longer exists", type_box, ItemWindow::kGeneral},
      {"sales account gone",
       [&] {
         // The type is mended before account 4 is deleted, because a missing type is reported
         // ahead of a missing account.
         SetKey(entry, "ItemTypeID", 1);
         DeleteAccount(4);
       },
       "GL Account no longer exists", account("SalesGLAccountID"), ItemWindow::kAccounts},
      {"cost of goods account gone",
       [&] {
         // Moving sales to account 1 clears the refusal over account 4, and deleting 5 leaves cost
         // of goods as the first account that is gone. The inventory case repeats the step with
         // accounts 2 and 6.
         SetKey(entry, "SalesGLAccountID", 1);
         DeleteAccount(5);
       },
       "GL Account no longer exists", account("COGSGLAccountID"), ItemWindow::kAccounts},
      {"inventory account gone",
       [&] {
         SetKey(entry, "COGSGLAccountID", 2);
         DeleteAccount(6);
       },
       "GL Account no longer exists", account("InventoryGLAccountID"), ItemWindow::kAccounts},
      {"number saved by another copy meanwhile",
       [&] {
         // Every account exists again, so the duplicate number is the only thing left to refuse.
         // The row with W-9 is added after the window took that number, which a check made only
         // while typing would miss.
         SetKey(entry, "InventoryGLAccountID", 3);
         AddItem(10050, "W-9", "Other copy's widget", 1);
       },
       "Item no. already exists", general(&ItemWindow::editItemNo), ItemWindow::kGeneral},
      {"neither cost account",
       [&] {
         // The last case must save: a new number ends the clash, and leaving both cost accounts
         // empty is allowed where leaving one empty is not. Its null control and its page are not
         // used, since the loop stops on an empty message.
         item.FieldByName("ItemNo").SetAsString("W-10");
         SetKey(entry, "COGSGLAccountID", 0);
         SetKey(entry, "InventoryGLAccountID", 0);
       },
       "", nullptr, ItemWindow::kNotes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Every case starts on the Notes page with the focus in the memo, a place no refusal leads to.
    // The page and focus found afterwards can then only come from the refused save.
    entry.pages->SetActivePageIndex(ItemWindow::kNotes);
    entry.memoNotes->setFocus();
    EXPECT_EQ(SaveRefusal(entry), c.message);
    if (c.message.empty()) break;
    EXPECT_EQ(entry.pages->ActivePageIndex(), c.page);
    EXPECT_TRUE(FocusIn(c.control())) << QApplication::focusWidget()->objectName().toStdString();
    EXPECT_EQ(item.State(), platform::dsInsert) << "the item stays as typed";
  }
  // The key drawn when the window opened is still the item's key after all the refusals, so the
  // row is found under 10000. The cleared accounts are stored as null, not as 0.
  EXPECT_EQ(Stored(10000, "ItemNo"), "W-10");
  EXPECT_EQ(Stored(10000, "COGSGLAccountID"), "<null>");
  EXPECT_EQ(Stored(10000, "InventoryGLAccountID"), "<null>");
}

// An account is typed by its number, put back by Esc and emptied with its box; Delete empties
// the look-up lists of the accounts and the type.
TEST_F(ItemWindowTest, AccountsAreTypedByNumberAndDeleteEmptiesTheLookUps) {
  ItemWindow& entry = Edit(10001);
  entry.pages->SetActivePageIndex(ItemWindow::kAccounts);
  platform::Edit& cost_of_goods = entry.accounts.Box("COGSGLAccountID");
  platform::Edit& inventory = entry.accounts.Box("InventoryGLAccountID");
  // Selecting the text and pressing Delete empties the box first, so the new text replaces the old
  // number instead of joining it. With an empty text the box is simply left empty.
  const auto type_into = [&](platform::Edit& box, const char* text) {
    box.setFocus();
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClicks(&box, text);
  };
  type_into(cost_of_goods, "5100");
  // The typed number is resolved when the focus leaves the box: 5100 becomes key 5 on the record,
  // which goes into the edit state by that change.
  inventory.setFocus();
  EXPECT_EQ(entry.Header().FieldByName("COGSGLAccountID").AsInteger(), 5);
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);

  type_into(cost_of_goods, "9999");
  // An unknown number is reported once as the focus tries to leave.
  EXPECT_EQ(ShownBy({mrOk}, [&] { inventory.setFocus(); }), std::vector<std::string>{"GL Account '9999' not found"});
  EXPECT_TRUE(FocusIn(&cost_of_goods)) << "the focus stays in the box";
  QTest::keyClick(&cost_of_goods, Qt::Key_Escape);
  EXPECT_EQ(cost_of_goods.Text(), "5100") << "Esc puts the account's number back";

  type_into(cost_of_goods, "");
  // Leaving the emptied box writes null to the record and raises no message, unlike an unknown
  // number.
  inventory.setFocus();
  EXPECT_TRUE(entry.Header().FieldByName("COGSGLAccountID").IsNull());

  entry.accounts.List("SalesGLAccountID").setFocus();
  // Delete in the name list clears the key, and the number box beside it empties too, because both
  // show the same field.
  QTest::keyClick(&entry.accounts.List("SalesGLAccountID"), Qt::Key_Delete);
  EXPECT_TRUE(entry.Header().FieldByName("SalesGLAccountID").IsNull());
  EXPECT_EQ(entry.accounts.Box("SalesGLAccountID").Text(), "");
  entry.pages->SetActivePageIndex(ItemWindow::kGeneral);
  entry.cboItemType->setFocus();
  QTest::keyClick(entry.cboItemType, Qt::Key_Delete);
  EXPECT_TRUE(entry.Header().FieldByName("ItemTypeID").IsNull());

  // None of the changes above was saved, so after the cancel the stored row still has its account
  // and type.
  entry.CancelEdits();
  EXPECT_EQ(Stored(10001, "SalesGLAccountID"), "1");
  EXPECT_EQ(Stored(10001, "ItemTypeID"), "1");
}

TEST_F(ItemWindowTest, TheAccountAndTypeButtonsOpenTheirListsOnTheItemsRecords) {
  ItemWindow& entry = Edit(10002);
  entry.pages->SetActivePageIndex(ItemWindow::kAccounts);
  entry.accounts.Button("InventoryGLAccountID").click();
  // The list is found by its form name because the button opens it itself. The cast also gives
  // null when no such form is open, so the assertion below covers both a missing form and one of
  // another kind.
  auto* accounts = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmGLAccounts"));
  ASSERT_NE(accounts, nullptr);
  EXPECT_TRUE(accounts->isVisible());
  EXPECT_EQ(accounts->Table().FieldByName("GLAccount").AsString(), "1200");
  EXPECT_TRUE(entry.isVisible()) << "the list opens beside the item";
  entry.pages->SetActivePageIndex(ItemWindow::kGeneral);
  entry.btnItemType->click();
  auto* types = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmItemTypes"));
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(types->isVisible());
  EXPECT_EQ(types->Table().FieldByName("TypeName").AsString(), "Brackets");
}

TEST_F(ItemWindowTest, ReadOnlyKeepsTheWeightedAverageCostUntilUnticked) {
  ItemWindow& entry = Edit(10001);
  EXPECT_TRUE(entry.chkReadOnly->isChecked());
  EXPECT_TRUE(entry.editWgtAvgCost->ReadOnly());
  EXPECT_EQ(entry.editWgtAvgCost->toolTip().toStdString(), "Weighted Average Cost (calculated automatically)");
  // Unticking both unlocks the cost box and moves the focus into it, so the cost can be typed at
  // once.
  QTest::mouseClick(entry.chkReadOnly, Qt::LeftButton);
  EXPECT_FALSE(entry.editWgtAvgCost->ReadOnly());
  EXPECT_TRUE(FocusIn(entry.editWgtAvgCost));
  entry.editWgtAvgCost->selectAll();
  QTest::keyClicks(entry.editWgtAvgCost, "8.125");
  // The cost box is left before it is locked again, so the typed cost is already entered when Read
  // Only is ticked. Locking does not undo it: the save below stores 8.125.
  entry.editStandardCost->setFocus();
  QTest::mouseClick(entry.chkReadOnly, Qt::LeftButton);
  EXPECT_TRUE(entry.editWgtAvgCost->ReadOnly());
  // B-7 is the number of item 10002. The duplicate check must refuse it yet pass over the item's
  // own row, or an item could not be saved again under its own number A-1.
  entry.Header().FieldByName("ItemNo").SetAsString("B-7");
  EXPECT_EQ(SaveRefusal(entry), "Item no. already exists") << "another item's number";
  entry.Header().FieldByName("ItemNo").SetAsString("A-1");
  EXPECT_EQ(SaveRefusal(entry), "") << "its own number";
  EXPECT_EQ(Stored(10001, "WgtAvgCost"), "8.125");
}

TEST_F(ItemWindowTest, ACopyKeepsTheItemsFieldsUnderNumbersOfItsOwn) {
  ItemsList& list = ListOn(10002);
  list.Copy();
  ItemWindow& copy = *list.LastEntry();
  ShowActive(copy);
  EXPECT_EQ(copy.Caption(), "New (copied) Item");
  EXPECT_EQ(copy.Header().State(), platform::dsInsert);
  EXPECT_EQ(copy.editItemNo->Text(), "1001");
  EXPECT_EQ(copy.editItemDescription->Text(), "Bracket");
  // The copy is saved untouched, so the copied fields alone must satisfy every check of the save.
  EXPECT_EQ(SaveRefusal(copy), "");
  // Every field compared here must be carried over. ItemID and ItemNo are left out because the
  // copy draws its own.
  const std::vector<std::string> fields = {"ItemDescription", "TaxCodes",      "UnitPrice",    "Suspended",
                                           "ItemTypeID",      "WgtAvgCost",    "StandardCost", "SalesGLAccountID",
                                           "COGSGLAccountID", "Backorderable", "UnitWgtGross", "InventoryGLAccountID"};
  for (const std::string& field : fields) {
    EXPECT_EQ(Stored(10000, field.c_str()), Stored(10002, field.c_str())) << field;
  }
  EXPECT_EQ(Stored(10000, "ItemNo"), "1001");
  EXPECT_EQ(Stored(10002, "ItemNo"), "B-7") << "the source stays";
  EXPECT_EQ(list.Table().FieldByName("ItemID").AsInteger(), 10000);
}

// While another copy holds the control row through every attempt, neither New nor Copy starts an
// item: the refusal shows, no window opens and no number is used; once it lets go, both work.
// An item whose account is gone does not start either.
TEST_F(ItemWindowTest, NoItemWindowOpensWhileAnotherCopyHoldsTheNumbers) {
  ItemsList& list = ListOn(10001);
  // The table is held by a child process, since the refusal is about another copy of the program
  // and not about a second table in this one.
  kit_testing::TableHolder holder(CompanyFolder(), "ItemCtl", kit_testing::Holding::kExclusive, folder());
  for (const auto& [what, command] :
       {std::pair<const char*, std::function<void()>>{"New", [&] { list.New(); }}, {"Copy", [&] { list.Copy(); }}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ShownBy({mrOk}, command), std::vector<std::string>{"Unable to open Item Control table exclusively."});
    // Waiting events are run before the window is looked for, so one that closes or is freed
    // through the event queue is not mistaken for one left open.
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowOpen(kItemForm));
  }
  EXPECT_EQ(holder.Release(), 0);
  // The control row is made by the first successful draw, so an empty table shows that neither
  // refused attempt used a number. The next New still gets 1001.
  EXPECT_EQ(RowCount("ItemCtl"), 0) << "no number was used";
  list.New();
  EXPECT_TRUE(WindowOpen(kItemForm));
  EXPECT_EQ(list.LastEntry()->editItemNo->Text(), "1001");
  list.LastEntry()->Close();  // untouched: cancelled without a question
  platform::Application::ProcessMessages();

  // Nor while the company's default account, or the copied item's, is gone.
  DeleteAccount(1);
  // Account 1, just deleted, is both the company's default sales account and the one item 10001
  // names. One deletion therefore stops New and Copy alike.
  for (const auto& [what, command] :
       {std::pair<const char*, std::function<void()>>{"New", [&] { list.New(); }}, {"Copy", [&] { list.Copy(); }}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ShownBy({mrOk}, command), std::vector<std::string>{"GL Account not found"});
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowOpen(kItemForm));
  }
}

TEST_F(ItemWindowTest, EachPageIsDrawnOffscreen) {
  ItemWindow& entry = Edit(10001);
  const char* files[] = {"item_window_general.png", "item_window_accounts.png", "item_window_notes.png"};
  // The page numbers 0 to 2 are the window's Page values and pick the file name in the same order.
  // A page added to the window needs a name here and a higher bound.
  for (int page = 0; page < 3; ++page) {
    entry.pages->SetActivePageIndex(page);
    // Runs the pending layout and paint events of the page just shown before it is grabbed.
    QApplication::processEvents();
    ASSERT_TRUE(entry.grab().toImage().save(files[page]));
    EXPECT_GT(QFileInfo(files[page]).size(), 2000) << files[page];
  }
}

}  // namespace
}  // namespace kestal::items_testing
