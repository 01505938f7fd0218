// The vendor item list, its filter and find, its commands into the vendor's, the item's and the
// stock windows, and the delete refusal, offscreen with scripted answers over a scratch company.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/payables/vendor_items/vendor_items_test_support.h"
#include "app/payables/vendors/vendor_fields.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::vendor_items_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

using VendorItemsListTest = VendorItemsTest;

// The list starts by the vendor's description, letter case ignored; each sort starts at its first
// row. Each row shows its vendor, its item and its cost per stock unit.
TEST_F(VendorItemsListTest, VendorItemsListByDescriptionNumberOrPreference) {
  VendorItemsList& list = List();
  EXPECT_EQ(list.Caption(), "Vendor Items");
  // Ignoring case gives bracket, Cable, Widget box, Widget single; an order that minds case would
  // put "bracket single" last.
  EXPECT_EQ(ListedNumbers(list.Table()), (std::vector<std::string>{"x-200", "Y-400", "X-100", "X-300"}));
  struct Case {
    const char* index;
    std::vector<std::string> listed;
  };
  // The number order does mind case, so "x-200" follows "Y-400". The preferences run 1, 2, 3, 5.
  for (const Case& c :
       {Case{"VItemNo", {"X-100", "X-300", "Y-400", "x-200"}}, Case{"Preference", {"x-200", "X-100", "Y-400", "X-300"}},
        Case{"VItemDescription1", {"x-200", "Y-400", "X-100", "X-300"}}}) {
    SCOPED_TRACE(c.index);
    // Leaves the first row on purpose, so that the check below passes only if sorting itself moves
    // back to it.
    list.Table().Last();
    list.SortItem(c.index)->trigger();
    EXPECT_TRUE(list.SortItem(c.index)->isChecked());
    // Has to be read before ListedNumbers, which puts the table on its first row itself.
    EXPECT_EQ(list.Table().FieldByName("VItemNo").AsString(), c.listed.front()) << "on the first row";
    EXPECT_EQ(ListedNumbers(list.Table()), c.listed);
  }
  struct Shown {
    int id;
    std::string vendor, item_no, item, cost, unit_cost;
  };
  // The unit cost is cost times exchange rate divided by quantity: 10.00 * 1.5 / 8 = 1.875 in
  // euros, and 1.00 * 1 / 3 = 0.3333 in dollars. Vendor item 4 has no cost and a quantity of 0,
  // and both its cost columns stay blank.
  for (const Shown& s :
       {Shown{1, "Euro Parts", "A-1", "Widget", "10.00", "1.875"},
        Shown{2, "Acme Supply", "B-2", "Bracket", "1.00", "0.3333"}, Shown{4, "Euro Parts", "C-3", "Cable", "", ""}}) {
    SCOPED_TRACE(s.id);
    ASSERT_TRUE(list.Table().Locate("VItemID", platform::Variant(s.id), {}));
    const platform::TDataSet& row = list.Table();
    EXPECT_EQ(row.FieldByName("VendorName").AsString(), s.vendor);
    EXPECT_EQ(row.FieldByName("ItemNo").AsString(), s.item_no);
    EXPECT_EQ(row.FieldByName("ItemDescription").AsString(), s.item);
    EXPECT_EQ(row.FieldByName("VCost").DisplayText(), s.cost);
    EXPECT_EQ(row.FieldByName("Cost").DisplayText(), s.unit_cost);
  }
}

// The cases run in order on one list and one filter dialog. "Nothing chosen" must stay ahead of
// the drill-downs: it turns the filter off, which brings back the suspended vendor item 3 they
// start from, and the last check relies on it too.
TEST_F(VendorItemsListTest, TheFilterAndTheDrillDownsFilterTheirListsByTheirTexts) {
  RegisterStockStandIns();
  AddRow("IBalance", {{"ItemID", 1}, {"WarehouseID", 1}});
  AddRow("IHist", {{"ItemID", 1}, {"WarehouseID", 1}});
  VendorItemsList& list = List();
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Vendor Items Filter");
  // Follows the order of the radio buttons in the list's constructor, since the values are used as
  // item indexes.
  enum { kYes, kNo, kAll };
  // Sets all three choices each time, so nothing carries over from the case before. A key of 0
  // means no choice and leaves its condition out of the filter.
  const auto choose = [&](int item, int vendor, int suspended) {
    return [&filter, item, vendor, suspended] {
      filter.SetKey("ItemID", item);
      filter.SetKey("VendorID", vendor);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(suspended);
      filter.Apply();
    };
  };
  // Takes a pointer to the menu item member, so one helper serves both drill-downs. Vendor item 3
  // names item 1, hence "(ItemID = 1)" in both stock lists.
  const auto drill = [&](platform::MenuItem* VendorItemsList::*command) {
    return [&list, command] {
      list.Table().Locate("VItemID", platform::Variant(3), {});
      (list.*command)->trigger();
    };
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* form;
    std::string filter;  // "" with the filter off
    std::string caption;
    std::vector<std::string> shown;  // the numbers listed (the stock lists: their item numbers)
  };
  // Item 1 belongs to vendor items 1 and 3, and vendor 10001 to 2 and 3; of these only 3 is
  // suspended, which leaves a single row in each of the first three cases.
  const Case cases[] = {
      {"an item, not suspended",
       choose(1, 0, kNo),
       kVendorItemsForm,
       "(ItemID = 1) AND (Suspended = false)",
       "Vendor Items (Filtered)",
       {"X-100"}},
      {"a vendor, suspended",
       choose(0, 10001, kYes),
       kVendorItemsForm,
       "(VendorID = 10001) AND (Suspended = true)",
       "Vendor Items (Filtered)",
       {"X-300"}},
      {"an item and a vendor",
       choose(1, 10001, kAll),
       kVendorItemsForm,
       "(ItemID = 1) AND (VendorID = 10001)",
       "Vendor Items (Filtered)",
       {"X-300"}},
      {"nothing chosen",
       choose(0, 0, kAll),
       kVendorItemsForm,
       "",
       "Vendor Items",
       {"x-200", "Y-400", "X-100", "X-300"}},
      {"totals of the item",
       drill(&VendorItemsList::mnuTotals),
       kStockTotalsForm,
       "(ItemID = 1)",
       "Inventory Totals (Filtered)",
       {}},
      {"history of the item",
       drill(&VendorItemsList::mnuHistory),
       kStockHistoryForm,
       "(ItemID = 1)",
       "Inventory History (Filtered)",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    // The cast to a reference throws if the form found is not a data list, which fails the test at
    // once.
    auto& shown = dynamic_cast<DataListWindow&>(*platform::Application::Instance().FindForm(c.form));
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.FilterOn(), !c.filter.empty());
    if (!c.filter.empty()) {
      EXPECT_EQ(shown.Data().Filter(), c.filter);
    }
    EXPECT_EQ(shown.Caption(), c.caption);
    if (std::string(c.form) == kVendorItemsForm) {
      EXPECT_EQ(ListedNumbers(shown.Data()), c.shown);
    } else {
      // The stock lists are checked by count: each table was given one row, for item 1.
      EXPECT_EQ(shown.Data().RecordCount(), 1);
    }
  }

  // An item number the filter's box does not know keeps the dialog open on it.
  {
    ModalScript script;
    // Runs while ShowFilter is waiting on the dialog. The error message opens inside this handler
    // and takes the next scripted answer, the mrOk below, so both must be queued before ShowFilter
    // is called.
    script.Respond([&](QDialog& dialog) {
      auto& shown = dynamic_cast<FilterDialog&>(dialog);
      NumberNameBox& box = *shown.findChild<NumberNameBox*>();
      box.Box().SetText("Q-9");
      // RunHandler returns false when the handler fails, after showing the error as a message.
      EXPECT_FALSE(platform::RunHandler([&] { shown.Apply(); }));
      return mrCancel;
    });
    script.Answer(mrOk);
    list.ShowFilter();
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].text, "Item no. 'Q-9' not found");
  }
  // Still off from the "nothing chosen" case: neither the failed Apply nor the cancelled dialog
  // changed it.
  EXPECT_FALSE(list.FilterOn());
}

TEST_F(VendorItemsListTest, FindLocatesByTheVendorsNumberAndNamesAVendorItemTheListHides) {
  VendorItemsList& list = List();
  // Hides vendor item 3, the suspended one, from the list but not from the find dialog's own
  // lookup.
  list.SetFilterOn("(Suspended = false)");
  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto& find = dynamic_cast<VendorItemsFind&>(dialog);
    EXPECT_EQ(find.Caption(), "Find Vendor Item");
    // The lookup knows key 3, so the failure comes from the filtered list and names the
    // description, "Widget single". A number unknown to the lookup gets the ItemNotFound wording
    // instead, as "X-200" does next.
    find.Box().SetKey(3);
    EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "suspended: filtered out";
    find.Box().Box().SetText("X-200");
    EXPECT_FALSE(platform::RunHandler([&] { find.FindChosen(); })) << "numbers mind letter case";
    find.Box().Box().SetText("x-200");
    find.FindChosen();
    return mrOk;
  });
  // One answer for each of the two failures inside the dialog; the third try succeeds and shows no
  // message.
  script.Answer(mrOk);
  script.Answer(mrOk);
  list.ShowFind();
  ASSERT_EQ(script.Shown().size(), 3u);
  EXPECT_EQ(script.Shown()[1].text, "'Widget single' not found");
  EXPECT_EQ(script.Shown()[2].text, "Item no. 'X-200' not found");
  EXPECT_EQ(list.Table().FieldByName("VItemID").AsInteger(), 2);
}

// Any purchase order line naming a vendor item keeps it, open or finished; another goes.
TEST_F(VendorItemsListTest, AVendorItemOnAnyOrderLineIsKept) {
  // The line is completed, so this also covers orders that are already finished.
  AddRow("POrdDet", {{"OrderID", 7}, {"Seq", 1}, {"VItemID", 1}, {"Completed", true}});
  VendorItemsList& list = ListOn(1);
  // The first answer confirms the question, the second closes the refusal that follows it.
  EXPECT_EQ(
      ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
      (std::vector<std::string>{"Delete 'X-100: Widget box'?",
                                "Unable to delete 'X-100: Widget box'...\rPurchase Order(s) exist for this item"}));
  EXPECT_EQ(Stored(1, "VItemNo"), "X-100");
  ASSERT_TRUE(list.Table().Locate("VItemID", platform::Variant(2), {}));
  // The same row is tried twice, since no order line names vendor item 2: Cancel leaves it stored,
  // and OK then deletes it without a further message.
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'x-200: bracket single'?"});
  EXPECT_EQ(Stored(2, "VItemNo"), "x-200") << "Cancel keeps it";
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'x-200: bracket single'?"});
  EXPECT_EQ(Stored(2, "VItemNo"), "<none>");
}

// Vendor and Item open their windows on the row's records, behind their access flags; a record
// gone since opens nothing.
TEST_F(VendorItemsListTest, VendorAndItemOpenTheirWindowsOnTheRowsRecords) {
  VendorItemsList& list = ListOn(2);
  list.mnuVendor->trigger();
  auto* vendor = dynamic_cast<EntryWindow*>(ExistingWindow(kVendorForm));
  ASSERT_NE(vendor, nullptr);
  EXPECT_TRUE(vendor->isVisible());
  EXPECT_EQ(vendor->Header().FieldByName("VendorID").AsInteger(), 10001);
  vendor->Close();
  list.mnuItem->trigger();
  auto* item = dynamic_cast<EntryWindow*>(ExistingWindow(kItemForm));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Header().FieldByName("ItemID").AsInteger(), 2);
  item->Close();
  // Lets the closing of both windows finish, so that the checks below do not find one left over
  // from here.
  platform::Application::ProcessMessages();

  // The message comes from the access check itself; ShowRecordOf just returns, before any window
  // is made.
  context_->refused_flags = {"Items"};
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.mnuItem->trigger(); }),
            std::vector<std::string>{"tester is not allowed access to Items."});
  EXPECT_FALSE(WindowOpen(kItemForm));
  {
    // Deletes the vendor behind the list's back, through a table of its own that closes with this
    // block. The list's row still holds key 10001, so the command gets past the null check and
    // fails only at LocateKey.
    auto vendors = OpenTable("Vendor");
    ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(10001), {}));
    vendors->Delete();
  }
  // No answers are scripted because no message is expected: a missing record is passed over
  // silently.
  EXPECT_EQ(ShownBy({}, [&] { list.mnuVendor->trigger(); }), std::vector<std::string>{});
  // The window was made before the record was looked for, so its release has to be processed
  // before checking that none is open.
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowOpen(kVendorForm)) << "the vendor is gone";
}

TEST_F(VendorItemsListTest, PrintSaysThereIsNoReportYetAndPhoneAndMailFollowTheVendor) {
  VendorItemsList& list = ListOn(1);
  const std::string later =
      "\"Print Vendor Items\" will be added in a future version of " + platform::Application::Instance().Title() + ".";
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Print(); }), std::vector<std::string>{later});
  context_->printer_defined = false;
  // The notice still comes first without a printer; the printer message is added after it.
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Print(); }),
            (std::vector<std::string>{later,
                                      "You do not have a default printer defined.\r\rTo preview or print "
                                      "reports a printer must be defined, though not necessarily attached."}));

  bool show = true;
  // The phone command is brought up to date when the menu pops up, not when the row changes, so
  // the test calls this again after moving to another row.
  list.Popup().OnPopup(show);
  EXPECT_FALSE(list.mnuPhoneAndMail.phone->isEnabled()) << "Euro Parts has no phone";
  ASSERT_TRUE(list.Table().Locate("VItemID", platform::Variant(2), {}));
  list.Popup().OnPopup(show);
  ASSERT_TRUE(list.mnuPhoneAndMail.phone->isEnabled());
  list.mnuPhoneAndMail.phone->trigger();
  list.mnuPhoneAndMail.mail->trigger();
  // The vendor's name goes along with the number, both taken from the current row's vendor.
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Acme Supply: 555-0100"});
  EXPECT_EQ(context_->links_opened, std::vector<std::string>{"mailto:orders@acme.example"});
}

TEST_F(VendorItemsListTest, TheListAndItsFilterAreDrawnOffscreen) {
  VendorItemsList& list = List();
  // Lets the pending layout and paint events run before the columns and the tool bar are measured.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "vendor item list");
  kit_testing::ExpectToolBarShownWhole(list, "vendor item list");
  FilterDialog& filter = *list.MakeFilterDialog();
  // Chooses a vendor so that the dialog is drawn with a filled box; the filter is never applied.
  filter.SetKey("VendorID", 10002);
  ShowActive(filter);
  for (auto [widget, file] : {std::pair<QWidget*, const char*>{&list, "vendor_item_list.png"},
                              std::pair<QWidget*, const char*>{&filter, "vendor_items_filter.png"}}) {
    // The pictures go to the working directory under fixed names, replacing those of an earlier
    // run.
    ASSERT_TRUE(widget->grab().toImage().save(file));
    // A lower limit in bytes, which an image with next to nothing drawn on it should not reach.
    EXPECT_GT(QFileInfo(file).size(), 2000) << file;
  }
  filter.Close();
}

}  // namespace
}  // namespace kestal::vendor_items_testing
