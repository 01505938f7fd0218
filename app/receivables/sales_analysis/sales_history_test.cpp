// The sales history's selection: the WHERE and FROM lines its filter writes as a table, refused
// years and periods, a quoted invoice number, and every selection run through the engine.
#include "app/receivables/sales_analysis/sales_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "engine/components/cairn_query.h"

namespace kestal::sales_history_testing {
namespace {

// The expected texts are written out in full rather than taken from the code under test, so a
// change to either join shows up as a failure.
constexpr char kFromLines[] = "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
constexpr char kFromInvoices[] = "FROM ARInv I LEFT OUTER JOIN ARInvDet D ON I.ARInvoiceID = D.ARInvoiceID";

// Sets up two posted invoices of one customer with one line each, small enough that the lines a
// selection should find can be written out by hand. Selected runs a selection as real SQL against
// them.
class SalesHistoryTest : public kit_testing::WindowTest {
 protected:
  SalesHistoryTest() {
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Tools"}});
    AddRow("Item", {{"ItemID", 1}, {"ItemNo", "SAW"}, {"ItemTypeID", 1}});
    AddRow("Item", {{"ItemID", 2}, {"ItemNo", "DRILL"}, {"ItemTypeID", 1}});
    AddRow("Customer", {{"CustomerID", 1}, {"CustomerName", "Able"}});
    // The apostrophe in the first number makes the engine read a quoted literal that holds a
    // quote. Period is the key plus 2, so "O'1" falls in period 3 and "10002" in period 4.
    for (const auto& [id, number] : std::vector<std::pair<int32_t, std::string>>{{1, "O'1"}, {2, "10002"}}) {
      AddRow("ARInv", {{"ARInvoiceID", id},
                       {"CustomerID", 1},
                       {"InvoiceNo", number},
                       {"Posted", true},
                       {"GLYear", 2026},
                       {"GLPeriod", id + 2}});
      // The item's key equals the invoice's, so choosing item 1 finds only "O'1" and item 2 only
      // "10002".
      AddRow("ARInvDet", {{"ARInvoiceID", id}, {"Seq", 1}, {"ItemID", id}, {"Quantity", 1.0}});
    }
  }
  // The lines the query selects, as their invoice numbers.
  std::vector<std::string> Selected(const SalesHistorySelection& selection) {
    cairn::TCairnQuery query;
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    query.SetSQL(SalesHistorySql(selection));
    query.Open();
    std::vector<std::string> numbers;
    // The rows are kept in the order the query gives them, so the expected lists also check the
    // sorting: "10002", in the later period, comes before "O'1".
    for (; !query.Eof(); query.Next()) numbers.push_back(query.FieldByName("InvoiceNo").AsString());
    query.Close();
    return numbers;
  }
};

TEST_F(SalesHistoryTest, TheFilterWritesItsSelectionAndTheEngineRunsIt) {
  // Members a case leaves out keep their defaults, which add no condition, so each row shows the
  // effect of just the choices it names. The blank in " 2026" checks the trimming, 2025 checks a
  // valid year that finds nothing, and the last case fixes the order of all six conditions.
  struct Case {
    SalesHistoryFilter filter;
    std::string where;
    const char* from;
    std::vector<std::string> selected;
  } const cases[] = {
      {{}, "WHERE (I.Posted = true)", kFromLines, {"10002", "O'1"}},
      {{.item_id = 1}, "WHERE (I.Posted = true) AND (D.ItemID = 1)", kFromLines, {"O'1"}},
      {{.item_type_id = 1}, "WHERE (I.Posted = true) AND (ItemTypeID = 1)", kFromLines, {"10002", "O'1"}},
      {{.customer_id = 1}, "WHERE (I.Posted = true) AND (I.CustomerID = 1)", kFromInvoices, {"10002", "O'1"}},
      {{.year = " 2026", .period = "4"},
       "WHERE (I.Posted = true) AND (GLYear = 2026) AND (GLPeriod = 4)",
       kFromInvoices,
       {"10002"}},
      {{.year = "2025"}, "WHERE (I.Posted = true) AND (GLYear = 2025)", kFromInvoices, {}},
      {{.invoice_no = "O'1"}, "WHERE (I.Posted = true) AND (InvoiceNo = 'O''1')", kFromInvoices, {"O'1"}},
      {{.item_id = 2, .customer_id = 1, .item_type_id = 1, .year = "2026", .period = "4", .invoice_no = "10002"},
       "WHERE (I.Posted = true) AND (D.ItemID = 2) AND (I.CustomerID = 1) AND (ItemTypeID = 1) AND (GLYear = 2026) "
       "AND (GLPeriod = 4) AND (InvoiceNo = '10002')",
       kFromInvoices,
       {"10002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const SalesHistorySelection selection = SalesHistorySelectionOf(c.filter);
    EXPECT_EQ(selection.where, c.where);
    EXPECT_EQ(selection.from, c.from);
    // Only the bare posted condition counts as unfiltered, so the flag is checked against the
    // expected text and needs no column of its own in the table.
    EXPECT_EQ(selection.filtered, c.where != "WHERE (I.Posted = true)");
    // Matching text alone would not show that the engine accepts the query, so each selection is
    // also run.
    EXPECT_EQ(Selected(selection), c.selected);
  }
}

// Uses no fixture, so there is no company to query and a refusal can only come from reading the
// text. The cases cover digits followed by other text, no digits, an empty text, and numbers just
// outside the range, such as 2051, 13 and 0.
TEST(SalesHistoryFilterTest, AYearOrPeriodThatIsNoNumberInRangeIsRefusedBeforeAnyQuery) {
  struct Case {
    SalesHistoryFilter filter;
    const char* refusal;
  } const cases[] = {
      {{.year = "2024) UNION SELECT"}, "Year must be a number"},
      {{.year = "ab"}, "Year must be a number"},
      {{.year = "2051"}, "Year must be a number"},
      {{.year = ""}, "Year must be a number"},
      {{.period = "13"}, "Period must be between 1 and 12"},
      {{.period = "0"}, "Period must be between 1 and 12"},
      {{.period = "1 OR 1=1"}, "Period must be between 1 and 12"},
  };
  for (const Case& c : cases) {
    try {
      SalesHistorySelectionOf(c.filter);
      // Reached only when nothing was thrown. Without it, a value wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << c.refusal << " not raised";
    } catch (const std::runtime_error& refused) {
      EXPECT_STREQ(refused.what(), c.refusal);
    }
  }
  // Both ends of each range are allowed: 0 and 2050 for the year, 1 and 12 for the period.
  EXPECT_NO_THROW(SalesHistorySelectionOf({.year = "0", .period = "12"}));
  EXPECT_NO_THROW(SalesHistorySelectionOf({.year = "2050", .period = "1"}));
}

}  // namespace
}  // namespace kestal::sales_history_testing
