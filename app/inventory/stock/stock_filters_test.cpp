// The filters of the inventory totals and the inventory history, and the drill-downs that open
// them filtered, as one table of what is chosen and the filter text (or the refusal) it makes,
// with the rows the list then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "app/inventory/stock/stock_test_support.h"
#include "app/kit/lists/drill_down.h"
#include "platform/ui/controls.h"

namespace kestal::stock_testing {
namespace {

class StockFiltersTest : public StockTest {
 protected:
  // The base constructor has registered the windows by now, and the rows are written before a test
  // first makes a list. gtest builds the fixture anew for each test.
  StockFiltersTest() { WriteStock(); }

  // Types into the year (0) or period (1) box of the history filter, "All" unticked.
  void TypeNumber(int box, const char* text) {
    platform::UpDownEdit& number = UpDown(HistoryFilter(), box);
    // The box reads "<All>" while its "All" box is ticked, so the tick is cleared before the text
    // goes in.
    AllBoxOf(number).SetChecked(false);
    number.SetText(text);
  }
};

// The key fields of the rows a list shows ("101/1" for the totals, "3" for the history).
std::vector<std::string> ShownKeys(DataListWindow& list) {
  // The history is told from the totals by its key fields: one field names a movement, but a stock
  // row needs item and warehouse together.
  std::vector<std::string> keys = Shown(list, list.KeyFields() == "IHistID" ? "IHistID" : "ItemID");
  if (list.KeyFields() == "IHistID") return keys;
  const std::vector<std::string> warehouses = Shown(list, "WarehouseID");
  // Both calls of Shown walk the list from its first row, so index i means the same row in the two
  // vectors.
  for (size_t i = 0; i < keys.size(); ++i) keys[i] += "/" + warehouses[i];
  return keys;
}

// Runs the whole table on one pair of windows, so each case first resets the filter dialog and
// puts a known filter on the list. A case ends in one of three ways: no filter, a filter text, or
// a refusal that leaves the list as it was.
TEST_F(StockFiltersTest, EachChoiceAndDrillDownMakesItsTermsAndEveryOtherTextIsRefused) {
  constexpr char kYearRefused[] = "Year must be a whole number from 0 to 2050";
  constexpr char kPeriodRefused[] = "Period must be a whole number from 1 to 12";
  struct Case {
    const char* what;
    bool history;
    std::function<void()> choose;  // a drill-down opens the list itself
    bool drill_down;
    std::string outcome;  // the filter text ("" for none), or the refusal
    std::vector<std::string> rows;
  };
  // Rows are given in the order shown: movements run from the latest date back, and 6 stands
  // before 2 though both are dated 5 January 2005.
  const Case cases[] = {
      {"totals: nothing", false, [] {}, false, "", {"999/2", "101/2", "101/1", "102/1"}},
      {"totals: a warehouse",
       false,
       [this] { TotalsFilter().SetKey("WarehouseID", 1); },
       false,
       "(WarehouseID = 1)",
       {"101/1", "102/1"}},
      {"totals: an item typed",
       false,
       [this] { ItemBox(TotalsFilter()).Box().SetText("A-100"); },
       false,
       "(ItemID = 101)",
       {"101/2", "101/1"}},
      {"totals: an item chosen by description and a warehouse, the item first",
       false,
       [this] {
         // The warehouse is chosen first, yet its term is expected second: the terms do not follow
         // the order of choosing.
         TotalsFilter().SetKey("WarehouseID", 2);
         NumberNameBox& item = ItemBox(TotalsFilter());
         item.Names().DropDown();
         item.Names().ChooseRow(0);  // "Anchor bolts", the first by description
       },
       false,
       "(ItemID = 101) AND (WarehouseID = 2)",
       {"101/2"}},
      {"totals: a number letter case makes another",
       false,
       [this] { ItemBox(TotalsFilter()).Box().SetText("a-100"); },
       false,
       "Item no. 'a-100' not found",
       {}},
      {"totals: an item's Totals drill-down",
       false,
       [this] {
         OpenDrillDown(*context_, "frmInvTotals", {{"ItemID", 102}});
       },
       true,
       "(ItemID = 102)",
       {"102/1"}},
      {"history: sales",
       true,
       [this] { HistoryFilter().findChild<platform::ComboBox*>()->SetItemIndex(1); },
       false,
       "(TransType = 2)",
       {"2"}},
      {"history: every choice, in the order of the terms",
       true,
       [this] {
         HistoryFilter().SetKey("WarehouseID", 2);
         HistoryFilter().SetKey("ItemID", 102);
         // Index 2 yields TransType 3, as index 1 yields 2 in the case above. With the other four
         // choices, movement 3 alone is left.
         HistoryFilter().findChild<platform::ComboBox*>()->SetItemIndex(2);
         TypeNumber(0, "2004");
         TypeNumber(1, "12");
       },
       false,
       "(ItemID = 102) AND (WarehouseID = 2) AND (TransType = 3) AND (GLYear = 2004) AND (GLPeriod = 12)",
       {"3"}},
      {"history: a year between blanks",
       true,
       [this] { TypeNumber(0, " 2005 "); },
       false,
       "(GLYear = 2005)",
       {"6", "2", "4"}},
      {"history: the year's lowest", true, [this] { TypeNumber(0, "0"); }, false, "(GLYear = 0)", {}},
      {"history: a year that says more", true, [this] { TypeNumber(0, "2004) OR (1=1"); }, false, kYearRefused, {}},
      {"history: a year in letters", true, [this] { TypeNumber(0, "abc"); }, false, kYearRefused, {}},
      {"history: a year beyond 2050", true, [this] { TypeNumber(0, "2051"); }, false, kYearRefused, {}},
      {"history: a year below 0", true, [this] { TypeNumber(0, "-1"); }, false, kYearRefused, {}},
      {"history: no year", true, [this] { TypeNumber(0, ""); }, false, kYearRefused, {}},
      {"history: period 13", true, [this] { TypeNumber(1, "13"); }, false, kPeriodRefused, {}},
      {"history: period 0", true, [this] { TypeNumber(1, "0"); }, false, kPeriodRefused, {}},
      {"history: a part period", true, [this] { TypeNumber(1, "1.5"); }, false, kPeriodRefused, {}},
      {"history: a period that says more", true, [this] { TypeNumber(1, "1) OR (1=1"); }, false, kPeriodRefused, {}},
      {"history: the totals' History drill-down",
       true,
       [this] {
         InvTotalsList& totals = Totals();
         // The last totals case left this list on "(ItemID = 102)", which hides the row 101/1
         // looked for next.
         totals.SetFilterOff();
         // Item 101 has stock in two warehouses, so finding the row takes both key fields. A
         // failed ASSERT_TRUE leaves just this lambda; the checks after it still run.
         ASSERT_TRUE(totals.Query().Locate("ItemID;WarehouseID", platform::VarArrayOf({101, 1}), {}));
         totals.history->trigger();
       },
       true,
       "(ItemID = 101) AND (WarehouseID = 1)",
       {"6", "2", "1"}},
      {"history: an item's History drill-down",
       true,
       [this] {
         OpenDrillDown(*context_, "frmInvHistory", {{"ItemID", 102}});
       },
       true,
       "(ItemID = 102)",
       {"3", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataListWindow& list = c.history ? static_cast<DataListWindow&>(History()) : Totals();
    FilterDialog& filter = c.history ? HistoryFilter() : TotalsFilter();
    filter.Reset();
    // The stock rows and movements all pass this filter, and no case's outcome equals it, so it
    // shows whether a refusal kept it and an empty choice removed it.
    list.SetFilterOn("(WarehouseID > 0)");
    std::string refusal;
    if (c.drill_down) {
      // The dialog is not applied here, so the refusal stays empty and the case goes on to the
      // checks for an accepted filter.
      c.choose();
    } else {
      // The dialog must be active before Apply, as focusWidget answers null when no window of the
      // program has the focus.
      ShowActive(filter);
      c.choose();
      refusal = kit_testing::MessageOf([&] { filter.Apply(); });
    }
    // An accepted text starts with "(", a refusal with a word. Emptiness is tested first because
    // front() on an empty string is undefined.
    if (!c.outcome.empty() && c.outcome.front() != '(') {
      EXPECT_EQ(refusal, c.outcome);
      EXPECT_EQ(list.Data().Filter(), "(WarehouseID > 0)") << "a refusal leaves the list's filter";
      QWidget* refused = c.outcome.find("Item") == 0 ? static_cast<QWidget*>(&ItemBox(filter).Box())
                         : c.outcome == kYearRefused ? &UpDown(filter, 0).EditBox()
                                                     : &UpDown(filter, 1).EditBox();
      EXPECT_EQ(QApplication::focusWidget(), refused) << "the refused box is focused";
      filter.Close();
      continue;
    }
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(list.FilterOn(), !c.outcome.empty());
    if (!c.outcome.empty()) {
      EXPECT_EQ(list.Data().Filter(), c.outcome);
    }
    EXPECT_EQ(ShownKeys(list), c.rows);
    const std::string title = c.history ? "Inventory History" : "Inventory Totals";
    EXPECT_EQ(list.Caption(), c.outcome.empty() ? title : title + " (Filtered)");
    if (filter.isVisible()) filter.Close();
  }
}

// What a drill-down set shows in the dialog when it opens next, and Cancel puts it back.
TEST_F(StockFiltersTest, ADrillDownsKeysShowInTheFilterAndCancelKeepsThem) {
  OpenDrillDown(*context_, "frmInvHistory", {{"ItemID", 101}, {"WarehouseID", 2}});
  FilterDialog& filter = HistoryFilter();
  EXPECT_EQ(filter.Key("ItemID"), 101);
  EXPECT_EQ(filter.Key("WarehouseID"), 2);
  EXPECT_EQ(ItemBox(filter).Box().Text(), "A-100") << "the item's number is written into its box";
  {
    platform::ModalScript script;
    script.Respond([&](QDialog&) {
      // Changes a key and a number box, so that Cancel has both kinds of choice to put back.
      filter.SetKey("ItemID", 102);
      AllBoxOf(UpDown(filter, 0)).SetChecked(false);
      return platform::mrCancel;
    });
    History().ShowFilter();
  }
  EXPECT_EQ(filter.Key("ItemID"), 101);
  EXPECT_EQ(ItemBox(filter).Box().Text(), "A-100");
  EXPECT_EQ(UpDown(filter, 0).Text(), "<All>");
  EXPECT_EQ(History().Data().Filter(), "(ItemID = 101) AND (WarehouseID = 2)");
}

}  // namespace
}  // namespace kestal::stock_testing
