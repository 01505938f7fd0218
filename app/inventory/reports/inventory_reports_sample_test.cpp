// The inventory reports on the sample company, run from "Inventory Reports" into PDF files and
// read back from their text: the value reports against prices and values worked out here from
// `Item`, `ItemType` and `IBalance`, their totals against the sum of their lines and against each
// other; the perpetual reports against openings and movements worked out here from `IHist`, the
// summary's closing against the detail report's last balance of each item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/inventory/reports/inv_reports_window.h"
#include "app/inventory/reports/inventory_reports.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal {
namespace {

using Words = std::vector<std::string>;

// A printed number: "1,234.50" is 1234.5, "(3.02)" is -3.02; nothing for a word that is none.
std::optional<double> PrintedNumber(std::string word) {
  bool negative = false;
  if (word.size() > 2 && word.front() == '(' && word.back() == ')') {
    negative = true;
    word = word.substr(1, word.size() - 2);
  }
  std::string digits;
  for (char c : word) {
    if (c != ',') digits += c;
  }
  if (digits.empty() || digits.find_first_not_of("-0123456789.") != std::string::npos) return std::nullopt;
  try {
    size_t used = 0;
    const double value = std::stod(digits, &used);
    if (used != digits.size()) return std::nullopt;
    return negative ? -value : value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The last `count` words of a line as numbers (nothing when one of them is no number).
std::optional<std::vector<double>> TrailingNumbers(const Words& line, size_t count) {
  if (line.size() < count + 1) return std::nullopt;
  std::vector<double> numbers;
  for (size_t n = line.size() - count; n < line.size(); ++n) {
    const std::optional<double> number = PrintedNumber(line[n]);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// Cents, rounded half away from zero.
int64_t Cents(double amount) { return static_cast<int64_t>(std::llround(amount * 100)); }

struct SampleItem {
  std::string number;
  double on_hand = 0;                      // over every warehouse
  std::map<int32_t, double> by_warehouse;  // stock rows
  double unit_cost = 0;
  int32_t type_id = 0;
};

struct PeriodSums {
  double opening = 0, receipts = 0, adjustments = 0, sales = 0, closing = 0;
};

class SampleInventoryReportsTest : public kit_testing::WindowTest {
 protected:
  SampleInventoryReportsTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    ReadStock();
  }

  // The sample's stock, priced by the rule of the value reports: standard cost for costing
  // method 2, else the weighted average.
  void ReadStock() {
    std::map<int32_t, int> method;
    for (const auto& row : Rows("ItemType", {"ItemTypeID", "CostingMethod"})) {
      method[std::stoi(row.at("ItemTypeID"))] =
          row.at("CostingMethod") == "<null>" ? 0 : std::stoi(row.at("CostingMethod"));
    }
    std::map<int32_t, SampleItem> items;
    for (const auto& row : Rows("Item", {"ItemID", "ItemNo", "ItemTypeID", "WgtAvgCost", "StandardCost"})) {
      SampleItem& item = items[std::stoi(row.at("ItemID"))];
      item.number = row.at("ItemNo");
      item.type_id = row.at("ItemTypeID") == "<null>" ? 0 : std::stoi(row.at("ItemTypeID"));
      const std::string cost = method[item.type_id] == 2 ? row.at("StandardCost") : row.at("WgtAvgCost");
      item.unit_cost = PrintedNumber(cost).value_or(0);
    }
    for (const auto& row : Rows("IBalance", {"ItemID", "WarehouseID", "QtyOnHand"})) {
      const int32_t id = std::stoi(row.at("ItemID"));
      const double on_hand = PrintedNumber(row.at("QtyOnHand")).value_or(0);
      items[id].on_hand += on_hand;
      items[id].by_warehouse[std::stoi(row.at("WarehouseID"))] += on_hand;
      stocked_[id] = items[id];
    }
    ASSERT_GE(stocked_.size(), 9u);
  }

  // The item's sums over the period `year`/`period` from its history and its stock now, with one
  // sign rule: + for adjustments, receipts and returns (1, 3, 4), - for sales and returns to
  // vendors (2, 5).
  PeriodSums SumsOf(int32_t item_id, int32_t year, int32_t period) const {
    PeriodSums sums;
    double after = 0;  // the change in the period and after it
    for (const auto& row : Rows("IHist", {"ItemID", "GLYear", "GLPeriod", "TransType", "Quantity"})) {
      if (std::stoi(row.at("ItemID")) != item_id) continue;
      const int32_t at = std::stoi(row.at("GLYear")) * 100 + std::stoi(row.at("GLPeriod"));
      if (at < year * 100 + period) continue;
      const int type = std::stoi(row.at("TransType"));
      const double quantity = PrintedNumber(row.at("Quantity")).value_or(0);
      const double change = type == 2 || type == 5 ? -quantity : quantity;
      after += change;
      if (at != year * 100 + period) continue;
      if (type == 3 || type == 4) sums.receipts += quantity;
      if (type == 1) sums.adjustments += quantity;
      if (type == 5) sums.adjustments -= quantity;
      if (type == 2) sums.sales += quantity;
    }
    sums.opening = stocked_.at(item_id).on_hand - after;
    sums.closing = sums.opening + sums.receipts + sums.adjustments - sums.sales;
    return sums;
  }

  // Runs the report of list entry `entry` from the window for the period `period` of `year` and
  // answers the words of each printed line, over all its pages.
  std::vector<Words> Printed(int entry, SamplePeriod when = {}) {
    const std::string pdf = folder() + "/report" + std::to_string(entry) + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    TfrmInvReports window(*context_);
    kit_testing::ShowActive(window);
    window.Reports().SetItemIndex(entry);
    window.Next();
    if (when.year != 0) {
      window.PeriodEdit().SetText(std::to_string(when.month));
      window.YearEdit().SetText(std::to_string(when.year % 100 + 100).substr(1));
    }
    window.Next();
    std::vector<Words> lines;
    const size_t pages = platform::testing_support::PdfPageSizes(pdf).size();
    for (size_t page = 1; page <= pages; ++page) {
      std::istringstream text(platform::testing_support::PdfPageText(pdf, static_cast<int>(page)));
      for (std::string line; std::getline(text, line);) {
        std::istringstream in(line);
        Words words;
        for (std::string word; in >> word;) words.push_back(word);
        if (!words.empty()) lines.push_back(std::move(words));
      }
    }
    return lines;
  }

  // The printed line that begins with `first` and ends in `count` numbers.
  static std::optional<std::vector<double>> NumbersOfLine(const std::vector<Words>& lines, const std::string& first,
                                                          size_t count) {
    for (const Words& line : lines) {
      if (line.front() != first) continue;
      if (auto numbers = TrailingNumbers(line, count)) return numbers;
    }
    return std::nullopt;
  }
  // The amount after "Report Total:".
  static std::optional<double> ReportTotal(const std::vector<Words>& lines) {
    for (const Words& line : lines) {
      if (line.size() == 3 && line[0] == "Report" && line[1] == "Total:") return PrintedNumber(line[2]);
    }
    return std::nullopt;
  }

  std::map<int32_t, SampleItem> stocked_;  // the items with stock rows
};

TEST_F(SampleInventoryReportsTest, ValueReportsPrintEachItemsStockAtItsCostAndTotalsThatAgree) {
  const std::vector<Words> by_item = Printed(0);
  int64_t sum = 0;
  for (const auto& [id, item] : stocked_) {
    SCOPED_TRACE(item.number);
    const int64_t value = Cents(item.on_hand * item.unit_cost);
    sum += value;
    const std::optional<std::vector<double>> printed = NumbersOfLine(by_item, item.number, 3);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ((*printed)[0], item.on_hand);
    EXPECT_NEAR((*printed)[1], item.unit_cost, 0.00005);
    EXPECT_EQ(Cents((*printed)[2]), value);
  }
  ASSERT_TRUE(ReportTotal(by_item).has_value());
  EXPECT_EQ(Cents(*ReportTotal(by_item)), sum);

  // By type: each type's line is the sum of its items, and the report total that of Value by Item.
  const std::vector<Words> by_type = Printed(2);
  std::map<int32_t, int64_t> per_type;
  for (const auto& [id, item] : stocked_) per_type[item.type_id] += Cents(item.on_hand * item.unit_cost);
  for (const auto& row : Rows("ItemType", {"ItemTypeID", "TypeName"})) {
    const auto found = per_type.find(std::stoi(row.at("ItemTypeID")));
    if (found == per_type.end()) continue;
    const std::string name = row.at("TypeName");
    const std::string first = name.substr(0, name.find(' '));
    const std::optional<std::vector<double>> printed = NumbersOfLine(by_type, first, 1);
    ASSERT_TRUE(printed.has_value()) << name;
    EXPECT_EQ(Cents((*printed)[0]), found->second) << name;
  }
  EXPECT_EQ(Cents(ReportTotal(by_type).value_or(0)), sum);

  // Per warehouse: each item's warehouse lines and, under two of them, its total; the report's
  // total the same.
  const std::vector<Words> whse = Printed(4);
  int64_t whse_sum = 0;
  int item_totals = 0;
  for (const Words& line : whse) {
    if (line.size() == 4 && line[0] == "Item" && line[1] == "Total:") ++item_totals;
  }
  for (const auto& [id, item] : stocked_) {
    for (const auto& [warehouse, on_hand] : item.by_warehouse) whse_sum += Cents(on_hand * item.unit_cost);
  }
  int two_or_more = 0;
  for (const auto& [id, item] : stocked_) two_or_more += item.by_warehouse.size() >= 2 ? 1 : 0;
  EXPECT_EQ(item_totals, two_or_more);
  EXPECT_EQ(Cents(ReportTotal(whse).value_or(0)), whse_sum);
}

TEST_F(SampleInventoryReportsTest, PerpetualSummaryAgreesWithTheHistoryAndWithTheDetailReport) {
  const SamplePeriod last = SampleDates(LocalToday()).LastMonth();
  const std::vector<Words> summary = Printed(10, last);
  const std::vector<Words> detail = Printed(6, last);
  // The detail report's last balance of each item: an item's line names it with its opening; each
  // movement line ends in the balance after it.
  std::map<std::string, double> last_balance;
  std::string item;
  for (const Words& line : detail) {
    bool opening = false;
    for (const std::string& word : line) opening = opening || word == "Balance:";
    if (opening) item = line.front();
    if (item.empty()) continue;
    if (opening || (line.size() > 4 && line[0].size() <= 2 && PrintedNumber(line[0]))) {
      if (const std::optional<double> balance = PrintedNumber(line.back())) last_balance[item] = *balance;
    }
  }
  int movements = 0;
  for (const auto& [id, stock] : stocked_) {
    SCOPED_TRACE(stock.number);
    const PeriodSums sums = SumsOf(id, last.year, last.month);
    movements += sums.receipts != 0 || sums.adjustments != 0 || sums.sales != 0 ? 1 : 0;
    const std::optional<std::vector<double>> printed = NumbersOfLine(summary, stock.number, 5);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(*printed, (std::vector<double>{sums.opening, sums.receipts, sums.adjustments, sums.sales, sums.closing}));
    EXPECT_EQ((*printed)[0] + (*printed)[1] + (*printed)[2] - (*printed)[3], (*printed)[4]);
    EXPECT_EQ(last_balance[stock.number], sums.closing);
  }
  EXPECT_GT(movements, 0) << "the sample's last month moves stock";
}

}  // namespace
}  // namespace kestal
