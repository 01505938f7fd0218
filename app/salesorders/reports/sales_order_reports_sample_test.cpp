// The sales order reports on the sample company, read as data: Order Status counts every order
// once however many shipments it has, Order Detail prints every order line, Backorders by Item
// prints only quantities above 0 and totals each item's lines, and Quantity Available lists every
// stock item once, each of its lines moving the balance by the quantity it prints.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/salesorders/reports/quantity_available.h"
#include "app/salesorders/reports/sales_order_reports.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"

namespace kestal {
namespace {

// The cells of a row's text ("Line: a | b | c" is {"a", "b", "c"}), after its band's name.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  const size_t colon = row.find(": ");
  if (colon == std::string::npos) return cells;
  std::string rest = row.substr(colon + 2);
  for (size_t at; (at = rest.find(" | ")) != std::string::npos; rest = rest.substr(at + 3)) {
    cells.push_back(rest.substr(0, at));
  }
  cells.push_back(rest);
  return cells;
}
double Number(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ',') digits += c;
  }
  return std::stod(digits);
}
bool Begins(const std::string& row, const std::string& band) { return row.rfind(band + ":", 0) == 0; }

class SampleSalesOrderReportsTest : public kit_testing::WindowTest {
 protected:
  SampleSalesOrderReportsTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
  std::vector<std::string> Texts(ReportDefinition definition) {
    definitions_.push_back(std::make_unique<ReportDefinition>(std::move(definition)));
    return RowTexts(ComputeRows(*context_, *definitions_.back()));
  }
  std::vector<std::unique_ptr<ReportDefinition>> definitions_;  // the rows point into them
};

TEST_F(SampleSalesOrderReportsTest, TheReportsAgreeWithTheSampleOrders) {
  const int orders = RowCount("SOrder");
  ASSERT_GT(orders, 0);
  ASSERT_GT(RowCount("Shipment"), 0);
  const std::string total = "ReportTotal: Report Total: | " + std::to_string(orders) + " orders";
  EXPECT_EQ(Texts(SalesOrderReportDefinition(*context_, SalesOrderReport::kOrderStatus, {})).back(), total);
  const std::vector<std::string> detail =
      Texts(SalesOrderReportDefinition(*context_, SalesOrderReport::kOrderDetail, {}));
  EXPECT_EQ(detail.back(), total);
  int lines = 0;
  for (const std::string& row : detail) lines += Begins(row, "Line");
  EXPECT_GE(lines, RowCount("SOrdDet"));

  // Each item's total is the sum of its lines; every line is above 0.
  double item_sum = 0;
  int items = 0, item_lines = 0;
  for (const std::string& row : Texts(SalesOrderReportDefinition(*context_, SalesOrderReport::kBackordersByItem, {}))) {
    const std::vector<std::string> cells = Cells(row);
    if (Begins(row, "Line")) {
      if (!cells[0].empty()) {
        ++items;
        item_sum = 0;
        item_lines = 0;
      }
      const double backorder = Number(cells[3]);
      EXPECT_GT(backorder, 0) << row;
      item_sum += backorder;
      ++item_lines;
    } else if (Begins(row, "ItemTotal")) {
      EXPECT_GE(item_lines, 2) << row;
      EXPECT_DOUBLE_EQ(Number(cells.back()), item_sum) << row;
    } else if (Begins(row, "ReportTotal")) {
      EXPECT_EQ(cells.back(), std::to_string(items) + " items");
    }
  }

  // Every stock item once; the balance moves by each line's quantity.
  std::set<std::string> listed;
  double balance = 0;
  int quantity_lines = 0;
  for (const std::string& row : Texts(QuantityAvailableDefinition(*context_, {}))) {
    const std::vector<std::string> cells = Cells(row);
    if (Begins(row, "Item")) {
      EXPECT_TRUE(listed.insert(cells[0]).second) << row;
      balance = Number(cells.back());
    } else if (Begins(row, "Line")) {
      const double quantity = Number(cells[3]);
      EXPECT_NE(quantity, 0) << row;
      balance += quantity;
      ++quantity_lines;
      EXPECT_NEAR(Number(cells[4]), balance, 0.0001) << row;
    }
  }
  int stock_items = 0;
  auto items_table = OpenTable("Item");
  auto types = OpenTable("ItemType");
  for (items_table->First(); !items_table->Eof(); items_table->Next()) {
    const platform::TField& type = items_table->FieldByName("ItemTypeID");
    if (!type.IsNull() && types->Locate("ItemTypeID", type.Value(), {}) &&
        types->FieldByName("Inventory").AsBoolean()) {
      ++stock_items;
    }
  }
  EXPECT_EQ(static_cast<int>(listed.size()), stock_items);
  EXPECT_GT(stock_items, 0);
  EXPECT_GT(quantity_lines, 0) << "the sample's open orders move the balances";
}

}  // namespace
}  // namespace kestal
