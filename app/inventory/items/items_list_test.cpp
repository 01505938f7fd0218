// The item list, its filter, the shared item find, the drill-downs and the delete refusals
// offscreen, with scripted answers, over a scratch company; the list's report on the sample
// company, read back from its PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <string>
#include <vector>

#include "app/inventory/items/items_test_support.h"
#include "app/kit/controls/number_name_box.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::items_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// The item numbers a list shows, in its order (the list back on its first row).
std::vector<std::string> ListedNumbers(DataListWindow& list) {
  // Reading the numbers moves the list's own cursor and ends on the first row, not on the row it
  // stood on. A test that needs a certain row afterwards must locate it again.
  std::vector<std::string> numbers;
  platform::TDataSet& rows = list.Data();
  for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("ItemNo").AsString());
  rows.First();
  return numbers;
}

using ItemsListTest = ItemsTest;

// Numbers sort as text: "10001" comes before "1002" because the fourth characters are 0 and 2. The
// number "10001" is not the item with key 10001, whose number is A-1; the tests below use both.
TEST_F(ItemsListTest, ItemsListByNumberAsTextOrByDescription) {
  ItemsList& list = List();
  EXPECT_EQ(list.Caption(), "Items");
  EXPECT_EQ(ListedNumbers(list), (std::vector<std::string>{"10001", "1002", "A-1", "B-7"}));
  list.SortItem("ItemDescription1")->trigger();
  EXPECT_EQ(ListedNumbers(list), (std::vector<std::string>{"B-7", "1002", "A-1", "10001"}));
  EXPECT_TRUE(list.SortItem("ItemDescription1")->isChecked());
  EXPECT_EQ(list.Table().FieldByName("ItemNo").AsString(), "B-7") << "on the first row";
}

// What the filter dialog's choices and the drill-downs set on the list they filter: the filter
// text, the caption and the items shown.
TEST_F(ItemsListTest, TheFilterAndTheDrillDownsFilterTheirListsByTheirTexts) {
  RegisterStockStandIns();
  // Item 10001 has balances in two warehouses and one history row, so its totals show A-1 twice
  // and its history once. The balance of item 10004 is there to be filtered out.
  for (int warehouse : {1, 2}) AddRow("IBalance", {{"ItemID", 10001}, {"WarehouseID", warehouse}});
  AddRow("IBalance", {{"ItemID", 10004}, {"WarehouseID", 1}});
  AddRow("IHist", {{"ItemID", 10001}, {"WarehouseID", 1}});
  ItemsList& list = ListOn(10001);
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Items Filter");
  // Sets the dialog's choices and applies them without showing it. Type 0 means any type and
  // leaves the type out of the filter text.
  const auto choose = [&](int type, int suspended) {
    return [&filter, &list, type, suspended] {
      filter.SetKey("ItemTypeID", type);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(suspended);
      filter.Apply();
    };
  };
  const auto drill = [&](platform::MenuItem* ItemsList::*command) {
    return [&list, command] {
      // The drill-down filters by the list's current row, and each earlier case left the list on
      // its first row, so item 10001 is located again first. That works because the case just
      // before the drill-downs turned the list's filter off.
      list.Table().Locate("ItemID", platform::Variant(10001), {});
      (list.*command)->trigger();
    };
  };
  // The values follow the order of the radio buttons in the dialog, so they serve as item indexes:
  // kAll is 2.
  enum { kYes, kNo, kAll };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* form;
    std::string filter;  // "" with the filter off
    std::string caption;
    std::vector<std::string> shown;
  };
  // No item is both of type 3 and not suspended, so the first case checks an empty list with its
  // filter still on. The two choices are joined with AND only when both are made.
  const Case cases[] = {
      {"a type, not suspended",
       choose(3, kNo),
       kItemsForm,
       "(ItemTypeID = 3) AND (Suspended = false)",
       "Items (Filtered)",
       {}},
      {"suspended, any type", choose(0, kYes), kItemsForm, "(Suspended = true)", "Items (Filtered)", {"B-7"}},
      {"a type, suspended or not",
       choose(1, kAll),
       kItemsForm,
       "(ItemTypeID = 1)",
       "Items (Filtered)",
       {"10001", "A-1"}},
      {"nothing chosen", choose(0, kAll), kItemsForm, "", "Items", {"10001", "1002", "A-1", "B-7"}},
      {"totals of the item",
       drill(&ItemsList::mnuTotals),
       kStockTotalsForm,
       "(ItemID = 10001)",
       "Inventory Totals (Filtered)",
       {"A-1", "A-1"}},
      {"history of the item",
       drill(&ItemsList::mnuHistory),
       kStockHistoryForm,
       "(ItemID = 10001)",
       "Inventory History (Filtered)",
       {"A-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    // The window is looked up by form name in every case, so the same checks serve the item list
    // and the lists the drill-downs open.
    auto& shown = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(c.form));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.FilterOn(), !c.filter.empty());
    EXPECT_EQ(shown.Data().Filtered(), !c.filter.empty());
    // With the filter off only the two flags count; the text the data set may still hold is not
    // compared.
    if (!c.filter.empty()) {
      EXPECT_EQ(shown.Data().Filter(), c.filter);
    }
    EXPECT_EQ(shown.Caption(), c.caption);
    EXPECT_EQ(ListedNumbers(shown), c.shown);
  }
  // The drill-down passes only the key 10001. The totals' filter dialog shows that item's number,
  // so the filter can be read and changed there.
  auto& totals = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(kStockTotalsForm));
  EXPECT_EQ(totals.FilterDialogMade()->findChild<NumberNameBox*>()->Box().Text(), "A-1")
      << "the drill-down shows the item's number in the totals' filter";

  // Cancel puts back the choices the dialog was shown with.
  choose(1, kNo)();
  {
    // The script changes both choices while the dialog is open and then cancels. The type must
    // return from 3 to 1 and the radio group from Yes to No.
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& shown = dynamic_cast<FilterDialog&>(dialog);
      shown.SetKey("ItemTypeID", 3);
      shown.findChild<platform::RadioGroup*>()->SetItemIndex(kYes);
      return mrCancel;
    });
    list.ShowFilter();
  }
  EXPECT_EQ(filter.Key("ItemTypeID"), 1);
  EXPECT_EQ(filter.FilterText(), "(ItemTypeID = 1) AND (Suspended = false)");
}

// The menus in their order; Totals and History stay disabled while the stock lists are not there
// and are offered once they are.
TEST_F(ItemsListTest, TheMenusOfferCopyAndTheDrillDownsOnceTheStockListsAreThere) {
  ItemsList& list = List();
  std::vector<std::vector<std::string>> menus;
  for (QAction* menu : list.MenuBar()->actions()) {
    std::vector<std::string> items = {menu->text().toStdString()};
    for (QAction* item : menu->menu()->actions()) {
      // Separators and hidden commands are left out but disabled ones are kept, so Totals and
      // History appear in the expected menus although they cannot be chosen yet.
      if (item->isVisible() && !item->isSeparator()) items.push_back(item->text().toStdString());
    }
    menus.push_back(items);
  }
  EXPECT_EQ(menus, (std::vector<std::vector<std::string>>{
                       {"&File", "&Print...", "E&xit"},
                       {"&Records", "&New", "&Edit", "&Delete", "&Copy", "&Find..."},
                       {"&View", "&Filter...", "&Sort by", "&Totals", "&History", "&Refresh"}}));
  EXPECT_FALSE(list.mnuTotals->isEnabled());
  EXPECT_FALSE(list.mnuHistory->isEnabled());
  EXPECT_TRUE(list.mnuCopy->isEnabled());

  // The first list is freed before the stock lists are registered, so List() builds a new one and
  // its commands are judged with those lists in place.
  FreeWindows();
  RegisterStockStandIns();
  ItemsList& again = List();
  EXPECT_TRUE(again.mnuTotals->isEnabled());
  EXPECT_TRUE(again.mnuHistory->isEnabled());
}

// One find for the item list and the totals: each showing asks for the caller's own row, and an
// item the caller does not show is named.
TEST_F(ItemsListTest, FindItemLocatesInTheListThatAsksAndNamesAnItemItDoesNotShow) {
  RegisterStockStandIns();
  AddRow("IBalance", {{"ItemID", 10004}, {"WarehouseID", 1}});
  AddRow("IBalance", {{"ItemID", 10001}, {"WarehouseID", 1}});
  ItemsList& list = List();
  // The filter leaves only items of type 1, so item 10002 exists but is not shown. That separates
  // "not in this list" from "no such item".
  list.SetFilterOn("(ItemTypeID = 1)");
  // Keeps the address of the dialog from each showing, to compare them at the end.
  std::vector<ItemsFind*> dialogs;
  {
    // Answers are used in the order the dialogs appear: the first drives the find itself, and the
    // two mrOk close the messages raised while it is still open.
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<ItemsFind&>(dialog);
      dialogs.push_back(&find);
      EXPECT_EQ(find.Caption(), "Find Item");
      EXPECT_EQ(find.CallerName(), kItemsForm);
      find.Box().SetKey(10002);
      // A failed find raises an error. RunHandler shows it as a message and returns false, so the
      // script can go on to the next try in the same dialog.
      EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "the bracket is outside the filter";
      find.Box().Box().SetText("a-1");
      EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "numbers mind letter case";
      find.Box().Box().SetText("A-1");
      // Called without RunHandler, as this find must succeed.
      find.FindChosen();
      return mrOk;
    });
    script.Answer(mrOk);
    script.Answer(mrOk);
    list.ShowFind();
    // The three dialogs are the find and its two refusals. An item chosen by key is named by its
    // description, a typed number by the text as typed.
    ASSERT_EQ(script.Shown().size(), 3u);
    EXPECT_EQ(script.Shown()[1].text, "'Bracket' not found");
    EXPECT_EQ(script.Shown()[2].text, "Item no. 'a-1' not found");
  }
  EXPECT_EQ(list.Table().FieldByName("ItemID").AsInteger(), 10001);

  auto& totals = dynamic_cast<DataListWindow&>(*OpenWindow(*context_, kStockTotalsForm));
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<ItemsFind&>(dialog);
      dialogs.push_back(&find);
      EXPECT_EQ(find.CallerName(), kStockTotalsForm);
      EXPECT_EQ(find.Box().Box().Text(), "") << "every showing starts empty";
      // Item 10003 has no balance row, so the totals cannot show it although the item itself
      // exists.
      find.Box().SetKey(10003);
      EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "labor has no stock";
      find.Box().SetKey(10004);
      find.FindChosen();
      return mrOk;
    });
    script.Answer(mrOk);
    totals.ShowFind();
    EXPECT_EQ(script.Shown().at(1).text, "'Labor' not found");
  }
  EXPECT_EQ(totals.Data().FieldByName("ItemID").AsInteger(), 10004);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0], dialogs[1]) << "one dialog for both lists";
}

// Each kind of row that names an item keeps it, with a reason of its own; one item per kind.
TEST_F(ItemsListTest, AnItemIsKeptWhileAnyRowNamesIt) {
  // Each case adds rows that name a fresh item and gives the refusal expected, or an empty reason
  // when the delete must go through.
  struct Case {
    const char* what;
    std::function<void(int item)> refer;
    std::string reason;  // "" when nothing names it
  };
  const Case cases[] = {
      {"history",
       [&](int item) {
         AddRow("IHist", {{"ItemID", item}});
       },
       "Inventory History data (posted transactions) exists for this item"},
      {"history before an invoice",
       [&](int item) {
         // The invoice line is added first, yet the history reason is expected: the order of the
         // checks decides which reason is given, not the order of the rows.
         AddRow("ARInvDet", {{"ItemID", item}});
         AddRow("IHist", {{"ItemID", item}});
       },
       "Inventory History data (posted transactions) exists for this item"},
      {"an invoice line",
       [&](int item) {
         AddRow("ARInvDet", {{"ItemID", item}});
       },
       "Invoice(s) exist for this item"},
      {"a sales order line",
       [&](int item) {
         AddRow("SOrder", {{"OrderID", 7}, {"OrderNo", "10007"}});
         AddRow("SOrdDet", {{"OrderID", 7}, {"ItemID", item}});
       },
       "This item is on sales order '10007'."},
      {"a line of an order gone",
       [&](int item) {
         // Order 8 has no header row. The line still keeps the item, and the reason shows an empty
         // order number.
         AddRow("SOrdDet", {{"OrderID", 8}, {"ItemID", item}});
       },
       "This item is on sales order ''."},
      {"an adjustment line",
       [&](int item) {
         AddRow("IAdjDet", {{"ItemID", item}});
       },
       "Adjustment(s) exist for this item"},
      {"a receipt line of the item's vendor item",
       [&](int item) {
         AddRow("VendItem", {{"VItemID", 30}, {"ItemID", item}});
         // A receipt line does not name the item; it leads there through the order line and the
         // vendor item. Receipt line (40, 2) matches order line (40, 2), which has vendor item 30
         // and so this item. Line (40, 1) has vendor item 31 and would mislead a match on the
         // order alone.
         AddRow("POrdDet", {{"OrderID", 40}, {"Seq", 1}, {"VItemID", 31}});
         AddRow("POrdDet", {{"OrderID", 40}, {"Seq", 2}, {"VItemID", 30}});
         AddRow("IRecDet", {{"ReceiptID", 50}, {"Seq", 2}, {"OrderID", 40}});
       },
       "Receipt(s) exist for this item"},
      {"a physical count",
       [&](int item) {
         AddRow("ICount", {{"ItemID", item}});
       },
       "Physical count(s) exist for this item"},
      {"a vendor item on an order not received",
       [&](int item) {
         AddRow("VendItem", {{"VItemID", 32}, {"ItemID", item}});
         AddRow("POrdDet", {{"OrderID", 41}, {"Seq", 1}, {"VItemID", 32}});
         AddRow("IRecDet", {{"ReceiptID", 51}, {"Seq", 2}, {"OrderID", 41}});
       },
       "Vendor item(s) exist for this item"},
      {"stock on hand",
       [&](int item) {
         // The first warehouse holds 0 and the second 2.5, so the check has to look past the first
         // balance row.
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 1}, {"QtyOnHand", 0.0}});
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 2}, {"QtyOnHand", 2.5}});
       },
       "Stock on hand exists for this item"},
      {"stock on hand below 0",
       [&](int item) {
         // A negative quantity keeps the item too: any quantity other than 0 counts as stock on
         // hand.
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 1}, {"QtyOnHand", -1.0}});
       },
       "Stock on hand exists for this item"},
      {"stock shipped and not invoiced",
       [&](int item) {
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 1}, {"QtyShippedNotYetUpd", 4.0}});
       },
       "Stock shipped and not yet invoiced exists for this item"},
      {"empty stock rows",
       [&](int item) {
         // One row leaves its quantities out and the other sets them to 0. Both count as empty, so
         // the item may go and its balance rows with it.
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 1}});
         AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 2}, {"QtyOnHand", 0.0}, {"QtyShippedNotYetUpd", 0.0}});
       },
       ""},
      {"nothing", [](int) {}, ""},
  };
  // Another item's stock, which no delete touches.
  AddRow("IBalance", {{"ItemID", 10001}, {"WarehouseID", 1}, {"QtyOnHand", 0.0}});
  // Raised before use, so the first case gets item 20001. Each case has its own item because
  // refused ones stay in the table with the rows that name them.
  int item = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++item;
    const std::string name = "D-" + std::to_string(item) + ": Doomed";
    AddItem(item, "D-" + std::to_string(item), "Doomed", 1);
    c.refer(item);
    ItemsList& list = List();
    // The same list serves every case and the item was added outside it, so it must be refreshed
    // before the new row can be located.
    list.Refresh();
    ASSERT_TRUE(list.Table().Locate("ItemID", platform::Variant(item), {}));
    // The question comes first in every case, and a second message follows only on a refusal. For
    // item 20001 it asks "Delete 'D-20001: Doomed'?". The second scripted mrOk is there for the
    // refusal.
    std::vector<std::string> expected = {"Delete '" + name + "'?"};
    if (!c.reason.empty()) expected.push_back("Unable to delete '" + name + "'...\r" + c.reason);
    EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }), expected);
    EXPECT_EQ(Stored(item, "ItemNo"), c.reason.empty() ? "<none>" : "D-" + std::to_string(item));
    // A deleted item's stock rows go with it; a kept one keeps them.
    bool stock_left = false;
    for (const auto& row : Rows("IBalance", {"ItemID"})) stock_left |= row.at("ItemID") == std::to_string(item);
    if (c.reason.empty()) {
      EXPECT_FALSE(stock_left);
    }
  }
  // The balance of item 10001 was added before any case ran and must still come first, so the
  // deletes removed only the rows of their own items.
  EXPECT_EQ(Rows("IBalance", {"ItemID"}).front().at("ItemID"), "10001");
  ItemsList& list = ListOn(10001);
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'A-1: Widget Large'?"});
  EXPECT_EQ(Stored(10001, "ItemNo"), "A-1") << "cancelled silently";
}

TEST_F(ItemsListTest, TheListItsFilterAndTheFindAreDrawnOffscreen) {
  ItemsList& list = List();
  // Lets the grid finish its layout, since the next check depends on the widths the columns really
  // have.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "item list");
  FilterDialog& filter = *list.MakeFilterDialog();
  filter.SetKey("ItemTypeID", 1);
  ShowActive(filter);
  auto& find = platform::Application::Instance().CreateForm<ItemsFind>(*context_);
  find.Box().SetKey(10001);
  ShowActive(find);
  for (auto [widget, file] : {std::pair<QWidget*, const char*>{&list, "item_list.png"},
                              std::pair<QWidget*, const char*>{&filter, "items_filter.png"},
                              std::pair<QWidget*, const char*>{&find, "items_find.png"}}) {
    ASSERT_TRUE(widget->grab().toImage().save(file));
    EXPECT_GT(QFileInfo(file).size(), 2000) << file;
  }
  filter.Close();
  find.Close();
}

// Runs over the generated sample company instead of the few scratch items, so the report is tested
// on the data a user would see there.
class SampleItemsTest : public kit_testing::WindowTest {
 protected:
  SampleItemsTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    // The sample data was just written to the company's tables, so the company is refreshed before
    // any window reads it.
    company_->Refresh();
    RegisterItemWindows(windows_);
    context_->windows = &windows_;
  }
  // The windows are freed in the destructor's body, which runs before the members go, so the
  // registry they were opened from is still there.
  ~SampleItemsTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

// The report lists every item of the list as it shows, one line each: number, description, price,
// tax codes and both costs in the unit-cost format.
TEST_F(SampleItemsTest, TheReportListsTheItemsInTheListsOrderAndFilter) {
  auto& list = dynamic_cast<ItemsList&>(windows_.Window(kItemsForm, *context_));
  list.SetFilterOn("(ItemTypeID = 1)");
  const std::string pdf = "items_report.pdf";  // kept in the build folder for a reviewer
  // Takes the place of the preview window: the prepared report is written to a PDF whose text can
  // be read back. ASSERT_TRUE leaves only this function, not the test.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  std::vector<std::string> printed = {"Items", "Item no.",    "Description", "Unit Price",
                                      "Tax",   "Wgt Av Cost", "Stnd Cost"};
  platform::TDataSet& items = list.Data();
  int rows = 0;
  // The expected texts come from the list's own rows in their current order and filter, so they
  // follow the sample data if it changes. The standard cost is checked by its heading only.
  for (items.First(); !items.Eof(); items.Next(), ++rows) {
    for (const char* field : {"ItemNo", "ItemDescription", "UnitPrice", "TaxCodes", "WgtAvgCost"}) {
      const std::string shown = items.FieldByName(field).DisplayText();
      // A blank field, such as an item without tax codes, prints nothing that could be searched
      // for.
      if (!shown.empty()) printed.push_back(shown);
    }
  }
  EXPECT_EQ(rows, 3) << "the sample's three widgets";
  printed.insert(printed.end(), {"Printed at", "Page 1"});
  size_t at = 0;
  // Each search starts where the last match ended, so the texts must appear in this order and not
  // merely somewhere on the page. If "Items" is found at 0, the search for "Item no." starts at 5.
  for (const std::string& expected : printed) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in:\n" << text;
    at = found + expected.size();
  }
  EXPECT_EQ(text.find("Bracket"), std::string::npos) << "only the filtered items";
}

}  // namespace
}  // namespace kestal::items_testing
