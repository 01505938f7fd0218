// The inventory field lists applied to the company's tables: every field they name exists, and the
// looked-up, calculated and formatted texts read as the windows and reports show them.
#include "app/inventory/inventory_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

// Gives each test one item with its type, a warehouse and two accounts, and a helper that reads
// the shown texts through a field list. A test that adds rows must mind which comes first, because
// Shown looks at the first row alone.
class InventoryFieldsTest : public kit_testing::CompanyTest {
 protected:
  InventoryFieldsTest() {
    AddRow("GLAccnt", {{"GLAccountID", 4}, {"GLAccount", "4000"}});
    AddRow("GLAccnt", {{"GLAccountID", 5}, {"GLAccount", "5000"}});
    AddRow("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Sprockets"}, {"Inventory", true}});
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Our Warehouse"}});
    // No InventoryGLAccountID is set, which makes this row the case of a look-up without a key:
    // InventoryGLAccount must show an empty text.
    AddRow("Item", {{"ItemID", 10000},
                    {"ItemNo", "1001"},
                    {"ItemDescription", "Sprocket - Small"},
                    {"ItemTypeID", 2},
                    {"SalesGLAccountID", 4},
                    {"COGSGLAccountID", 5},
                    {"UnitPrice", 1234.5},
                    {"WgtAvgCost", 5.68125}});
  }

  // The texts the table's fields show on its first row, presented by `fields`.
  std::vector<std::string> Shown(const FieldList& fields, const std::vector<std::string>& names) {
    ReadTables read(*context_);
    auto table = Table(fields.table);
    // The list is applied before the table opens, because it brings looked-up and calculated
    // fields that have to exist when the rows are read.
    ApplyFieldList(*table, &fields, *context_, read);
    table->Open();
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back(table->FieldByName(name).DisplayText());
    table->Close();
    return texts;
  }
};

TEST_F(InventoryFieldsTest, EachListShowsItsTableAsTheWindowsDo) {
  AddRow("IBalance", {{"ItemID", 10000}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}, {"QtyShippedNotYetUpd", 4.0}});
  AddRow("IHist", {{"ItemID", 10000},
                   {"WarehouseID", 1},
                   {"GLYear", 2026},
                   {"GLPeriod", 3},
                   {"TransType", 3},
                   {"TransDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, 5))},
                   {"Quantity", 12.0},
                   {"UnitCost", 0.4167}});
  // This type comes second, so the list below still shows Sprockets, whose stock flag reads Yes.
  AddRow("ItemType", {{"ItemTypeID", 3}, {"TypeName", "Labor"}, {"Inventory", false}});
  struct Case {
    // A reference is enough here, as the field lists are statics that outlive the test.
    const FieldList& fields;
    std::vector<std::string> names;
    std::vector<std::string> shown;
  };
  // The expected texts trace back to the rows above: 10 on hand less 4 shipped shows 6, period 3
  // of 2026 shows 3/2026, and the code 3 shows PO Receipt.
  const Case cases[] = {
      {ItemFields(),
       {"ItemNo", "TypeName", "SalesGLAccount", "COGSGLAccount", "InventoryGLAccount", "UnitPrice", "WgtAvgCost"},
       {"1001", "Sprockets", "4000", "5000", "", "1,234.50", "5.68125"}},
      {StockBalanceFields(),
       {"ItemNo", "ItemDescription", "WarehouseName", "QtyAvailable"},
       {"1001", "Sprocket - Small", "Our Warehouse", "6"}},
      {StockHistoryFields(),
       {"Periodppyyyy", "TransDate", "ItemNo", "TransType", "UnitCost", "WarehouseName"},
       {"3/2026", "05 Mar 26", "1001", "PO Receipt", "0.4167", "Our Warehouse"}},
      {ItemTypeFields(), {"TypeName", "Inventory"}, {"Sprockets", "Yes"}},
      {WarehouseFields(), {"WarehouseName"}, {"Our Warehouse"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.fields, c.names), c.shown) << c.fields.table;
  EXPECT_EQ(ItemFields().Label("COGSGLAccountID"), "Cost of Goods Sold GL Account");
  EXPECT_EQ(StockHistoryFields().Find("UnitCost")->display_format, "#,###,##0.00###;(#,###,##0.00###)");
}

// Covers an empty value on either side of the subtraction: an empty stock with 2.5 shipped gives
// -2.5, then a stock of 7 with the shipped quantity cleared gives 7.
TEST_F(InventoryFieldsTest, AStockRowWithoutAShippedQuantityHasItsWholeStockAvailable) {
  AddRow("IBalance", {{"ItemID", 10000}, {"WarehouseID", 1}, {"QtyShippedNotYetUpd", 2.5}});
  EXPECT_EQ(Shown(StockBalanceFields(), {"QtyAvailable"}), std::vector<std::string>{"-2.5"});
  auto balances = OpenTable("IBalance");
  balances->Edit();
  balances->FieldByName("QtyOnHand").SetAsFloat(7);
  balances->FieldByName("QtyShippedNotYetUpd").Clear();
  balances->Post();
  balances->Close();
  EXPECT_EQ(Shown(StockBalanceFields(), {"QtyAvailable"}), std::vector<std::string>{"7"});
}

// Code 4 is a known type and shows its text, which proves that the blanks for 0 and 9 come from
// the codes and not from a field that shows nothing at all.
TEST_F(InventoryFieldsTest, HistoryTypesOutsideTheCodesShowNothing) {
  for (int type : {0, 4, 9}) {
    AddRow("IHist", {{"ItemID", 10000}, {"WarehouseID", 1}, {"TransType", type}});
    const std::string shown = Shown(StockHistoryFields(), {"TransType"}).front();
    EXPECT_EQ(shown, type == 4 ? "Mfg Receipt" : "") << type;
    auto history = OpenTable("IHist");
    // The row has to go before the next pass, or Shown would read the earlier type again.
    history->Delete();
    history->Close();
  }
}

}  // namespace
}  // namespace kestal
