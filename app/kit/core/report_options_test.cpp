// The options written into a report: the reserved WHERE line and the selection label.
#include "app/kit/core/report_options.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestal {
namespace {

// Runs SelectionOf over both options, one option before or after an unchosen one, and none, so
// that the joining text is checked wherever the gap falls.
TEST(ReportOptionsTest, ChosenOptionsMakeTheWhereLineAndTheLabelInTheirOrder) {
  const ChosenOption main{"WarehouseID", 2, "Warehouse: ", "Main"};
  const ChosenOption parts{"ItemTypeID", 5, "Type: ", "Parts"};
  // Key 0 alone makes an option unchosen, though its column and prefix are set.
  const ChosenOption none{"ItemTypeID", 0, "Type: ", ""};
  struct Case {
    std::vector<ChosenOption> options;
    std::string where, label;
  };
  for (const Case& test : std::vector<Case>{
           {{main, parts}, "WHERE (WarehouseID = 2) AND (ItemTypeID = 5)", "Warehouse: Main     Type: Parts"},
           {{main, none}, "WHERE (WarehouseID = 2)", "Warehouse: Main"},
           {{{"WarehouseID", 0, "Warehouse: ", ""}, parts}, "WHERE (ItemTypeID = 5)", "Type: Parts"},
           {{none}, "", ""},
           {{}, "", ""}}) {
    const OptionSelection selection = SelectionOf(test.options);
    EXPECT_EQ(selection.where, test.where);
    EXPECT_EQ(selection.label, test.label);
  }
}

TEST(ReportOptionsTest, TheWhereGoesIntoTheReservedLineOnly) {
  // Index 2 is the empty third line; the lines around it come back unchanged.
  EXPECT_EQ(SqlWithWhere({"SELECT *", "FROM T", "", "ORDER BY A"}, 2, "WHERE (A = 1)"),
            "SELECT *\nFROM T\nWHERE (A = 1)\nORDER BY A");
  // With two lines, index 2 is one past the last.
  EXPECT_THROW(SqlWithWhere({"SELECT *", "FROM T"}, 2, ""), std::logic_error);
  // Here the third line exists but holds text, which raises even though the WHERE is empty.
  EXPECT_THROW(SqlWithWhere({"SELECT *", "FROM T", "GROUP BY A"}, 2, ""), std::logic_error);
}

}  // namespace
}  // namespace kestal
