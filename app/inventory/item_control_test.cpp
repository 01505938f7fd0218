// The numbers drawn from `ItemCtl`: each counter's rule as a table, and another copy of the
// program holding the table open while a new item is numbered.
#include "app/inventory/item_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/table_holder_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

class ItemControlTest : public kit_testing::CompanyTest {
 protected:
  // The control row's counters, by name (a field never written reads "<null>").
  std::map<std::string, std::string> Counters() const {
    const auto rows =
        Rows("ItemCtl", {"NextItemNo", "NextItemID", "NextInvReceiptNo", "NextInvReceiptID", "NextInvAdjustmentID",
                         "NextPurchaseOrderNo", "NextPurchaseOrderID", "NextVItemID"});
    // An empty table gives an empty map, on which `at` throws, so a missing row can't pass for a
    // row of zeros.
    return rows.empty() ? std::map<std::string, std::string>{} : rows.front();
  }
};

// Each case puts the table in a known state, makes one draw through the public New functions, and
// compares both the text drawn and the counters left behind.
TEST_F(ItemControlTest, EachCounterStartsRestartsAndStepsByItsRule) {
  using Draw = std::function<std::string(cairn::TCairnDatabase&)>;
  // The lambdas turn differing result types into one text, visible number first and key second, so
  // that one table of cases can hold them all.
  const Draw item = [](cairn::TCairnDatabase& db) {
    const ItemNumbers numbers = NewItemNumbers(db);
    return numbers.item_no + " / " + std::to_string(numbers.item_id);
  };
  const Draw receipt = [](cairn::TCairnDatabase& db) {
    const DocumentNumbers numbers = NewReceiptNumbers(db);
    return numbers.number + " / " + std::to_string(numbers.id);
  };
  const Draw order = [](cairn::TCairnDatabase& db) {
    const DocumentNumbers numbers = NewPurchaseOrderNumbers(db);
    return numbers.number + " / " + std::to_string(numbers.id);
  };
  const Draw adjustment = [](cairn::TCairnDatabase& db) { return std::to_string(NewAdjustmentID(db)); };
  const Draw vendor_item = [](cairn::TCairnDatabase& db) { return std::to_string(NewVendorItemID(db)); };
  struct Case {
    const char* what;
    kit_testing::CompanyValues stored;  // none: the table has no row yet
    // Refers to one of the function objects above, which outlive the array.
    const Draw& draw;
    std::string drawn;
    // Only the counters listed here are compared; an empty list leaves just the drawn text and the
    // row count to check.
    std::vector<std::pair<std::string, std::string>> kept;
  };
  // The cases sit on both sides of each limit. For items, 10,000,000 is drawn and leaves 10000001,
  // and a stored 10,000,001 falls back to 1001, as 1000 does. A key is replaced only when it is 0:
  // a missing NextItemID gives 10000, but a stored 5 is drawn as 5 and leaves 6. Fields that a
  // case doesn't store count as 0, which is why a receipt with only its number stored draws key 0.
  const Case cases[] = {
      {"first item", {}, item, "1001 / 10000", {{"NextItemNo", "1002"}, {"NextItemID", "10001"}}},
      {"item number past the range",
       {{"NextItemNo", 10'000'001}, {"NextItemID", 10500}},
       item,
       "1001 / 10500",
       {{"NextItemNo", "1002"}, {"NextItemID", "10501"}}},
      {"item number at the range's end",
       {{"NextItemNo", 10'000'000}},
       item,
       "10000000 / 10000",
       {{"NextItemNo", "10000001"}}},
      {"item number below the range", {{"NextItemNo", 1000}}, item, "1001 / 10000", {{"NextItemNo", "1002"}}},
      {"item key below 10000 stays",
       {{"NextItemNo", 1500}, {"NextItemID", 5}},
       item,
       "1500 / 5",
       {{"NextItemID", "6"}}},
      {"first receipt", {}, receipt, "1001 / 0", {{"NextInvReceiptNo", "1002"}, {"NextInvReceiptID", "1"}}},
      {"receipt number 1000",
       {{"NextInvReceiptNo", 1000}, {"NextInvReceiptID", 8}},
       receipt,
       "1001 / 8",
       {{"NextInvReceiptID", "9"}}},
      {"receipt number 1001", {{"NextInvReceiptNo", 1001}}, receipt, "1001 / 0", {{"NextInvReceiptNo", "1002"}}},
      {"first purchase order",
       {},
       order,
       "10001 / 1",
       {{"NextPurchaseOrderNo", "10002"}, {"NextPurchaseOrderID", "2"}}},
      {"order number at the range's end",
       {{"NextPurchaseOrderNo", 10'000'000}, {"NextPurchaseOrderID", 7}},
       order,
       "10000000 / 7",
       {{"NextPurchaseOrderNo", "10000001"}, {"NextPurchaseOrderID", "8"}}},
      {"order number past the range", {{"NextPurchaseOrderNo", 10'000'001}}, order, "10001 / 1", {}},
      {"order number below the range", {{"NextPurchaseOrderNo", 10000}}, order, "10001 / 1", {}},
      {"first adjustment", {}, adjustment, "0", {{"NextInvAdjustmentID", "1"}}},
      {"adjustment as stored", {{"NextInvAdjustmentID", 41}}, adjustment, "41", {{"NextInvAdjustmentID", "42"}}},
      {"first vendor item", {}, vendor_item, "1", {{"NextVItemID", "2"}}},
      {"vendor item as stored", {{"NextVItemID", 12}}, vendor_item, "12", {{"NextVItemID", "13"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the row the previous case left, so that an empty `stored` means a table without a
    // row.
    auto control = OpenTable("ItemCtl");
    while (!control->IsEmpty()) control->Delete();
    // Closed before the draw, which needs the table exclusively.
    control->Close();
    if (!c.stored.empty()) AddRow("ItemCtl", c.stored);
    EXPECT_EQ(c.draw(*database_), c.drawn);
    // Also holds for the cases that store a row first: the draw must update that row and not add a
    // second one.
    EXPECT_EQ(RowCount("ItemCtl"), 1) << "the first draw makes the row";
    const auto counters = Counters();
    for (const auto& [field, value] : c.kept) EXPECT_EQ(counters.at(field), value) << field;
  }
}

// Several draws on one open row must each see the one before, although nothing is posted until the
// end.
TEST_F(ItemControlTest, ARunDrawsManyNumbersFromTheRowItHoldsOpen) {
  std::vector<std::string> asked;
  {
    // Answering false would cancel the opening. The table is free here, so the prompt must not be
    // called at all, and `asked` staying empty shows that.
    std::unique_ptr<ControlRecord> control = OpenItemControl(*database_, [&](const std::string& message) {
      asked.push_back(message);
      return false;
    });
    // The first adjustment draws 0 and moves the counter in the open row to 1, which the second
    // draw takes, leaving 2 to be posted.
    EXPECT_EQ(DrawAdjustmentID(*control), 0);
    EXPECT_EQ(DrawAdjustmentID(*control), 1);
    EXPECT_EQ(DrawItemNumbers(*control).item_no, "1001");
    // One Post stores all three draws. The block then ends and frees the table before Counters
    // reads it.
    control->Post();
  }
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Counters().at("NextInvAdjustmentID"), "2");
  EXPECT_EQ(Counters().at("NextItemNo"), "1002");
}

// Another copy holds the table open: a new item is refused after its attempts with the message the
// item window shows, and no number is used up; a receipt's single draw passes the engine's error
// on; a run's prompt retries until the other copy lets go.
TEST_F(ItemControlTest, AHeldControlTableRefusesTheDrawAndUsesNothingUp) {
  // Makes the row, so that `before` holds real counters (NextItemNo is 1002) and the later
  // comparison isn't between two empty maps.
  EXPECT_EQ(NewItemNumbers(*database_).item_no, "1001");
  const auto before = Counters();
  // A shared hold is enough, because a draw needs the table to itself.
  kit_testing::TableHolder holder(CompanyFolder(), "ItemCtl", kit_testing::Holding::kShared, folder());

  // Only ItemControlBusy is caught, so an engine error that got through untranslated would fail
  // the test.
  try {
    NewItemNumbers(*database_);
    ADD_FAILURE() << "drawn while another copy holds the table";
  } catch (const ItemControlBusy& refusal) {
    EXPECT_STREQ(refusal.what(), "Unable to open Item Control table exclusively.");
  }
  // The vendor item's draw shares the retry path, and so must end in the same type.
  EXPECT_THROW(NewVendorItemID(*database_), ItemControlBusy);
  // The first matching handler wins, so ItemControlBusy is listed ahead of the general one.
  // Landing in the empty general handler is the expected result.
  try {
    NewReceiptNumbers(*database_);
    ADD_FAILURE() << "drawn while another copy holds the table";
  } catch (const ItemControlBusy&) {
    ADD_FAILURE() << "a single draw passes the engine's own error on";
  } catch (const std::exception&) {
  }
  // The holder is still running at this point, and its shared hold lets the counters be read.
  EXPECT_EQ(Counters(), before) << "nothing used up";
  // Keeps the constant used for refusals and for the run's prompt equal to the text that the kit
  // builds from the table's name.
  EXPECT_EQ(std::string(kItemControlBusy), ControlOpenPrompt("Item"));

  std::vector<std::string> asked;
  // The prompt itself ends the other copy's hold and then asks for a retry, so the next try finds
  // the table free and the question is put exactly once.
  std::unique_ptr<ControlRecord> control = OpenItemControl(*database_, [&](const std::string& message) {
    asked.push_back(message);
    EXPECT_EQ(holder.Release(), 0);
    return true;
  });
  EXPECT_EQ(asked, std::vector<std::string>{kItemControlBusy});
  // The number after 1001: the refused draws in between took none.
  EXPECT_EQ(DrawItemNumbers(*control).item_no, "1002");
  control->Post();
  // Lets go of the exclusive hold so that Counters can open the table.
  control.reset();
  EXPECT_EQ(Counters().at("NextItemNo"), "1003");
}

}  // namespace
}  // namespace kestal
