// The physical count in a scratch company: Start Count's rows per scope, Delete Count's count
// (and its error), the variance rule, and Apply Variances' adjustments per warehouse, with the
// uncounted rows kept or zeroed, a failing warehouse rolled back alone, rows of deleted items
// refused, and `ItemCtl` held by another copy.
#include "app/inventory/physical_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/table_holder_test_support.h"
#include "platform/locale/date_calendar.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using platform::Variant;

// Fixture shared by both groups of tests. It fills the scratch company with warehouses, item types
// and items, and its readers flatten table rows into short strings, so one comparison checks
// values, row order and the absence of extra rows together.
class PhysicalCountTest : public kit_testing::CompanyTest {
 protected:
  // The ids run against the names on purpose: Main is 2 and North is 1, so a run that walked
  // warehouses by id instead of by name would give a different row order and different adjustment
  // numbers.
  PhysicalCountTest() {
    // Warehouses by name: Main (2), then North (1).
    AddRow("Warehse", {{"WarehouseID", Variant(1)}, {"WarehouseName", Variant("North")}});
    AddRow("Warehse", {{"WarehouseID", Variant(2)}, {"WarehouseName", Variant("Main")}});
    AddRow("ItemType", {{"ItemTypeID", Variant(1)}, {"TypeName", Variant("Parts")}, {"Inventory", Variant(true)}});
    AddRow("ItemType", {{"ItemTypeID", Variant(2)}, {"TypeName", Variant("Service")}, {"Inventory", Variant(false)}});
    AddRow("ItemType", {{"ItemTypeID", Variant(3)}, {"TypeName", Variant("Tools")}, {"Inventory", Variant(true)}});
    // Item 11 is B1 and item 13 is A2, so the expected order 10, 13, 11 in a started count differs
    // from the order of the ids.
    AddItem(10, "A1", 1);
    AddItem(11, "B1", 3);
    AddItem(12, "S1", 2);  // not a stock item
    AddItem(13, "A2", 1);
  }
  void AddItem(int32_t id, const char* number, int32_t type) {
    AddRow("Item", {{"ItemID", Variant(id)}, {"ItemNo", Variant(number)}, {"ItemTypeID", Variant(type)}});
  }
  // Leaving out `shipped` leaves the field empty rather than 0, which exercises the rule that an
  // empty shipped quantity counts as 0.
  void AddBalance(int32_t item, int32_t warehouse, double on_hand, std::optional<double> shipped = std::nullopt) {
    kit_testing::CompanyValues values = {
        {"ItemID", Variant(item)}, {"WarehouseID", Variant(warehouse)}, {"QtyOnHand", Variant(on_hand)}};
    if (shipped) values.emplace_back("QtyShippedNotYetUpd", Variant(*shipped));
    AddRow("IBalance", values);
  }
  // `physical` without a value leaves `PhysicalQtyOnHand` empty, which marks a row not yet
  // counted; passing 0 would instead mean counted and none found.
  void AddCount(int32_t count_id, int32_t item, int32_t warehouse, double system, std::optional<double> physical) {
    kit_testing::CompanyValues values = {{"ICountID", Variant(count_id)},
                                         {"ItemID", Variant(item)},
                                         {"WarehouseID", Variant(warehouse)},
                                         {"SystemQtyOnHand", Variant(system)}};
    if (physical) values.emplace_back("PhysicalQtyOnHand", Variant(*physical));
    AddRow("ICount", values);
  }
  // The count rows as "item@warehouse:system:physical", in count order.
  std::vector<std::string> Counts() const {
    std::vector<std::string> rows;
    // An empty field comes back as the text "<null>", so an uncounted row reads "14@2:4:<null>"
    // and cannot be mistaken for one counted as 0.
    for (const auto& row : Rows("ICount", {"ItemID", "WarehouseID", "SystemQtyOnHand", "PhysicalQtyOnHand"})) {
      rows.push_back(row.at("ItemID") + "@" + row.at("WarehouseID") + ":" + row.at("SystemQtyOnHand") + ":" +
                     row.at("PhysicalQtyOnHand"));
    }
    return rows;
  }
  // The adjustments as "id warehouse year/period description posted", and their lines.
  std::vector<std::string> Adjustments() const {
    std::vector<std::string> rows;
    for (const auto& row :
         Rows("IAdjust", {"AdjustmentID", "WarehouseID", "GLYear", "GLPeriod", "AdjDescription", "Posted"})) {
      rows.push_back(row.at("AdjustmentID") + " " + row.at("WarehouseID") + " " + row.at("GLYear") + "/" +
                     row.at("GLPeriod") + " " + row.at("AdjDescription") + " " + row.at("Posted"));
    }
    return rows;
  }
  std::vector<std::string> AdjustmentLines() const {
    std::vector<std::string> rows;
    for (const auto& row : Rows("IAdjDet", {"AdjustmentID", "Seq", "ItemID", "Quantity"})) {
      rows.push_back(row.at("AdjustmentID") + "." + row.at("Seq") + " " + row.at("ItemID") + " " + row.at("Quantity"));
    }
    return rows;
  }
  std::string NextAdjustmentID() const {
    return Rows("ItemCtl", {"NextInvAdjustmentID"}).at(0).at("NextInvAdjustmentID");
  }
  // `warehouse_id` keeps its default 0, so these options cover every warehouse until a test sets
  // it.
  VarianceOptions Options(bool uncounted_as_zero = true) const {
    return {.gl_year = 2026,
            .gl_period = 3,
            .adj_date = Variant(platform::EncodeDate(2026, 3, 31)),
            .uncounted_as_zero = uncounted_as_zero};
  }
};

TEST_F(PhysicalCountTest, StartCountReplacesTheRowsOfItsScopeWithWhatShouldBeOnTheShelf) {
  struct Case {
    CountScope scope;
    std::vector<std::string> rows;
  };
  // On hand less shipped-not-invoiced (10 - 4 = 6); no balance row or no value reads 0; the
  // service item gets no row; an older row outside the scope stays as counted.
  const std::vector<Case> cases = {
      {{}, {"10@2:5:<null>", "13@2:0:<null>", "11@2:0:<null>", "10@1:6:<null>", "13@1:0:<null>", "11@1:3:<null>"}},
      {{.warehouse_id = 1}, {"11@2:7:7", "10@1:6:<null>", "13@1:0:<null>", "11@1:3:<null>"}},
      {{.item_type_id = 1}, {"11@2:7:7", "10@2:5:<null>", "13@2:0:<null>", "10@1:6:<null>", "13@1:0:<null>"}},
      {{.warehouse_id = 1, .item_type_id = 1}, {"11@2:7:7", "10@1:6:<null>", "13@1:0:<null>"}},
  };
  // The balances give 10@1, 10@2 and 11@1 their quantities. 11@2 and 13@1 have no balance row at
  // all, and the row for 13@2 carries no quantity, so both ways of reading 0 are covered.
  AddBalance(10, 1, 10, 4);
  AddBalance(10, 2, 5);
  AddBalance(11, 1, 3);
  AddRow("IBalance", {{"ItemID", Variant(13)}, {"WarehouseID", Variant(2)}});
  for (const Case& test : cases) {
    // Each case starts from the same two rows, so what the previous case made must go first.
    auto counts = OpenTable("ICount");
    while (!counts->IsEmpty()) counts->Delete();
    counts.reset();
    // The first seeded row, 11@2, lies outside every scope but the first and must survive with its
    // 7 counted. The second, 10@1, lies inside all four, so its stale 1 and 2 must give way to 6
    // and an empty count.
    AddCount(1, 11, 2, 7, 7);
    AddCount(2, 10, 1, 1, 2);
    const int made = StartCount(*database_, test.scope, Variant(platform::EncodeDate(2026, 3, 15)));
    std::vector<std::string> expected = test.rows;
    EXPECT_EQ(Counts(), expected) << test.scope.warehouse_id << "/" << test.scope.item_type_id;
    // The answer counts only rows made, so the surviving 11@2 is taken off the table's size when
    // it leads the list: 6 made for the whole company, then 4 - 1 = 3, 5 - 1 = 4 and 3 - 1 = 2.
    EXPECT_EQ(made, static_cast<int>(expected.size()) - (expected.front() == "11@2:7:7" ? 1 : 0));
  }
  // The last row is one made by the final case. The surviving row at the front was seeded without
  // a date, so it would not show whether `today` was stored.
  EXPECT_EQ(Rows("ICount", {"CountDate"}).back().at("CountDate"), "3/15/2026");
}

TEST_F(PhysicalCountTest, ACountExistsForAScopeWhenOneOfItsRowsDoes) {
  // Item 11 is of type 3, so the one row matches through its warehouse, its item's type or both. A
  // scope naming both needs both to match: warehouse 1 with type 3 finds nothing.
  AddCount(1, 11, 2, 7, std::nullopt);
  struct Case {
    CountScope scope;
    bool exists;
  };
  for (const Case& test : std::vector<Case>{{{}, true},
                                            {{.warehouse_id = 2}, true},
                                            {{.warehouse_id = 1}, false},
                                            {{.item_type_id = 3}, true},
                                            {{.item_type_id = 1}, false},
                                            {{.warehouse_id = 2, .item_type_id = 3}, true},
                                            {{.warehouse_id = 1, .item_type_id = 3}, false}}) {
    EXPECT_EQ(CountExists(*database_, test.scope), test.exists)
        << test.scope.warehouse_id << "/" << test.scope.item_type_id;
  }
  // A type without items: its old rows go, nothing is made.
  EXPECT_EQ(StartCount(*database_, {.item_type_id = 3}, Variant(platform::EncodeDate(2026, 3, 15))), 2);
  // Type 7 has no items, so 0 is answered; the two rows just made for item 11 belong to type 3,
  // outside this scope, and remain.
  EXPECT_EQ(StartCount(*database_, {.item_type_id = 7}, Variant(platform::EncodeDate(2026, 3, 15))), 0);
  EXPECT_EQ(Counts().size(), 2u);
}

// Another copy holds a count row: Delete Count stops there and says how many rows went before;
// a second run deletes the rest.
TEST_F(PhysicalCountTest, DeleteCountReportsTheRowsDeletedAndAnErrorNeverAsSuccess) {
  AddCount(1, 10, 1, 1, std::nullopt);
  AddCount(2, 13, 1, 1, std::nullopt);
  AddCount(3, 11, 1, 1, std::nullopt);
  AddCount(4, 10, 2, 1, std::nullopt);
  // Only row 3 is both in warehouse 1 and of type 3. Rows 1, 2 and 4 are left for the steps below.
  const DeletedCount of_type = DeleteCount(*database_, {.warehouse_id = 1, .item_type_id = 3});
  EXPECT_EQ(DescribeDeletedCount(of_type), "1 count record(s) were deleted.");

  // Two files serve as signals between the processes: the child makes `locked` once it holds row
  // 2, and the test makes `release` to let it go. Without the wait for `locked`, the deletion
  // could run before the lock exists and meet no error.
  const std::string release = folder() + "/release";
  const std::string locked = folder() + "/locked";
  testing_support::ChildProcess holder("hold_row_lock", {CompanyFolder(), "ICount", "ICountID", "2", release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const DeletedCount stopped = DeleteCount(*database_, {.warehouse_id = 1});
  // Row 1 goes before the held row 2 stops the run, and it stays deleted: the deletions are not
  // undone as a whole.
  EXPECT_EQ(stopped.deleted, 1);
  EXPECT_FALSE(stopped.error.empty());
  const std::string told = DescribeDeletedCount(stopped);
  EXPECT_NE(told.find("Only 1 count record(s) were deleted before the error"), std::string::npos) << told;
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // wait for the child begins.
  std::ofstream(release) << "go";
  EXPECT_EQ(holder.Wait(), 0);

  // Row 2, now released, and row 4 in the other warehouse are what is left, hence 2.
  EXPECT_EQ(DescribeDeletedCount(DeleteCount(*database_, {})), "2 count record(s) were deleted.");
  EXPECT_TRUE(Counts().empty());
}

TEST(CountVarianceTest, CountedLessSystemToThreeDecimalsAndNothingWithinTheTolerance) {
  struct Case {
    std::optional<double> physical;
    double system;
    std::optional<double> variance;
  };
  // Rounding comes before the test for zero: 10.0004 against 10 gives 0.0004, which rounds to 0
  // and yields nothing. 10.0005 and 9.9995 have no exact binary form, so their differences are
  // only close to 0.0005, yet both must round away from zero to 0.001 and -0.001.
  for (const Case& test : std::vector<Case>{{12, 10.5, 1.5},
                                            {7.25, 10, -2.75},
                                            {10.0004, 10, std::nullopt},
                                            {10.0005, 10, 0.001},
                                            {9.9995, 10, -0.001},
                                            {std::nullopt, 4, -4},
                                            {std::nullopt, 0, std::nullopt},
                                            {3, 3, std::nullopt}}) {
    // The optionals are compared exactly, without a tolerance, so a rounded result must be the
    // very double that the literal gives. In the failure text, -1 stands for an uncounted row.
    EXPECT_EQ(CountVariance(test.physical, test.system), test.variance)
        << test.physical.value_or(-1) << " against " << test.system;
  }
}

// Adds a count with every kind of row: gains, losses, differences that round to nothing, and
// uncounted rows with and without system stock. Main holds six rows and North two, numbers 4 and
// 8, with row 4 lying between Main's, so rows must be picked by warehouse while keeping count
// order.
class ApplyVariancesTest : public PhysicalCountTest {
 protected:
  ApplyVariancesTest() {
    AddItem(14, "A3", 1);
    AddItem(15, "A4", 1);
    // Numbering starts at 20, so Main, first by name, takes adjustment 20 and North takes 21 when
    // both write one.
    AddRow("ItemCtl", {{"NextInvAdjustmentID", Variant(20)}});
    AddCount(1, 10, 2, 10.5, 12);
    AddCount(2, 13, 2, 10, 7.25);
    AddCount(3, 11, 2, 10, 10.0004);
    AddCount(4, 12, 1, 3, 3);
    AddCount(5, 12, 2, 10, 10.0005);
    AddCount(6, 14, 2, 4, std::nullopt);
    AddCount(7, 15, 2, 0, std::nullopt);
    AddCount(8, 11, 1, 2, 5);
  }
};

TEST_F(ApplyVariancesTest, OneAdjustmentPerWarehouseByNameWithItsLinesNumberedFromOne) {
  const VarianceOutcome outcome = ApplyVariances(*database_, Options(), kit_testing::NeverAsked);
  EXPECT_EQ(outcome.warehouses.posted, 2);
  EXPECT_EQ(outcome.applied, 8);
  EXPECT_EQ(Adjustments(),
            (std::vector<std::string>{"20 2 2026/3 Physical Count False", "21 1 2026/3 Physical Count False"}));
  EXPECT_EQ(AdjustmentLines(),
            (std::vector<std::string>{"20.1 10 1.5", "20.2 13 -2.75", "20.3 12 0.001", "20.4 14 -4", "21.1 11 3"}));
  EXPECT_TRUE(Counts().empty());
  EXPECT_EQ(NextAdjustmentID(), "22");
  EXPECT_EQ(Rows("IAdjust", {"AdjDate"}).at(0).at("AdjDate"), "3/31/2026");
}

TEST_F(ApplyVariancesTest, UncountedRowsStayForALaterRunWhenNotSetToZero) {
  const CountReview review = ReviewCount(*database_, 2);
  EXPECT_EQ(review.rows, 6);
  EXPECT_EQ(review.uncounted, 2);
  const VarianceOutcome outcome = ApplyVariances(*database_, Options(false), kit_testing::NeverAsked);
  EXPECT_EQ(outcome.warehouses.posted, 2);
  // The eight rows less the two uncounted ones. Row 7 stays too, although counting it as 0 would
  // give no variance: being uncounted decides, not the difference.
  EXPECT_EQ(outcome.applied, 6);
  EXPECT_EQ(AdjustmentLines(),
            (std::vector<std::string>{"20.1 10 1.5", "20.2 13 -2.75", "20.3 12 0.001", "21.1 11 3"}));
  EXPECT_EQ(Counts(), (std::vector<std::string>{"14@2:4:<null>", "15@2:0:<null>"}));
}

TEST_F(ApplyVariancesTest, OneWarehouseChosenAppliesItsRowsOnly) {
  VarianceOptions north = Options();
  // North's two rows go, row 4 without a line, and Main's six remain. North takes number 20 here
  // because no other warehouse draws before it.
  north.warehouse_id = 1;
  EXPECT_EQ(ApplyVariances(*database_, north, kit_testing::NeverAsked).warehouses.posted, 1);
  EXPECT_EQ(AdjustmentLines(), (std::vector<std::string>{"20.1 11 3"}));
  EXPECT_EQ(Counts().size(), 6u);
}

// The second warehouse's adjustment cannot be written (its number is taken): that warehouse
// keeps its count rows and its number, the first one's adjustment stands.
TEST_F(ApplyVariancesTest, AFailingWarehouseKeepsItsRowsAndWritesNothing) {
  // Main draws 20 and succeeds; North then draws 21 and collides with this row.
  AddRow("IAdjust", {{"AdjustmentID", Variant(21)}, {"AdjDescription", Variant("Taken")}});
  const VarianceOutcome outcome = ApplyVariances(*database_, Options(), kit_testing::NeverAsked);
  EXPECT_EQ(outcome.warehouses.posted, 1);
  ASSERT_EQ(outcome.warehouses.failures.size(), 1u);
  EXPECT_EQ(outcome.warehouses.failures[0].document, "warehouse 'North'");
  EXPECT_EQ(outcome.applied, 6);
  const std::string told = DescribeVarianceOutcome(outcome);
  // The parts of the text are separated by a carriage return alone, not a line feed.
  EXPECT_TRUE(told.starts_with("6 count row(s) applied.\rCount for warehouse 'North' not applied: ")) << told;
  EXPECT_EQ(AdjustmentLines(),
            (std::vector<std::string>{"20.1 10 1.5", "20.2 13 -2.75", "20.3 12 0.001", "20.4 14 -4"}));
  EXPECT_EQ(Counts(), (std::vector<std::string>{"12@1:3:3", "11@1:2:5"}));
  // Drawing 21 was part of North's transaction, so the rollback returns the number: the control
  // row stands at 21, as Main's commit left it.
  EXPECT_EQ(NextAdjustmentID(), "21");
}

// Items 11 and 13 are deleted after the count started: the rows that would adjust them are
// refused by warehouse and stay, the other rows are applied; a row of a gone item without a
// variance goes as any other. The adjustment written posts whole.
TEST_F(ApplyVariancesTest, ARowWhoseItemIsGoneIsRefusedAndStaysWhileTheRestIsApplied) {
  for (int32_t gone : {11, 13}) {
    auto items = OpenTable("Item");
    // `Delete` acts on the row the table stands on, so a failed search must end the test before
    // some other item is removed.
    ASSERT_TRUE(items->Locate("ItemID", Variant(gone), {}));
    items->Delete();
  }
  AddRow("Warehse", {{"WarehouseID", Variant(3)}, {"WarehouseName", Variant("Annex")}});
  // Annex sorts before Main, and its only row varies by 2 for a deleted item. It therefore goes
  // first, yet it must neither write an adjustment nor use up number 20.
  AddCount(9, 11, 3, 0, 2);
  const VarianceOutcome outcome = ApplyVariances(*database_, Options(), kit_testing::NeverAsked);
  // A warehouse counts as posted even when all its rows were refused, as in Annex; refusals are
  // reported separately and are not failures.
  EXPECT_EQ(outcome.warehouses.posted, 3);
  EXPECT_TRUE(outcome.warehouses.failures.empty());
  // Nine rows less three refused. Main applies five, among them row 3, whose item 11 is gone but
  // whose variance rounds to nothing, and North applies row 4.
  EXPECT_EQ(outcome.applied, 6);
  EXPECT_EQ(DescribeVarianceOutcome(outcome),
            "6 count row(s) applied."
            "\rCount row of item ID 11 in warehouse 'Annex' not applied: Item no longer exists"
            "\rCount row of item ID 13 in warehouse 'Main' not applied: Item no longer exists"
            "\rCount row of item ID 11 in warehouse 'North' not applied: Item no longer exists");
  EXPECT_EQ(Adjustments(), std::vector<std::string>{"20 2 2026/3 Physical Count False"});
  EXPECT_EQ(AdjustmentLines(), (std::vector<std::string>{"20.1 10 1.5", "20.2 12 0.001", "20.3 14 -4"}));
  EXPECT_EQ(Counts(), (std::vector<std::string>{"13@2:10:7.25", "11@1:2:5", "11@3:0:2"}));
  // Only Main drew a number. North's one varying row was refused, so it needed no adjustment
  // either.
  EXPECT_EQ(NextAdjustmentID(), "21");

  const PostingOutcome posted = PostUnposted<AdjustmentPoster>(*database_, kit_testing::NeverAsked);
  EXPECT_EQ(posted.posted, 1);
  // The message after `<<` is evaluated only when the check fails, and then the list has an entry,
  // so `at(0)` does not throw on the passing path.
  EXPECT_TRUE(posted.failures.empty()) << posted.failures.at(0).message;
}

// Another copy holds `ItemCtl`: the prompt is asked, Retry tries again, Cancel lets the refusal
// travel on with nothing written.
TEST_F(ApplyVariancesTest, AHeldControlTableIsAskedAboutAndCancelWritesNothing) {
  kit_testing::TableHolder holder(CompanyFolder(), "ItemCtl", kit_testing::Holding::kShared, folder());
  std::vector<std::string> asked;
  // The prompt answers true for Retry and false for Cancel. The first call makes the list one long
  // and retries, the second makes it two long and gives up, so exactly two messages are expected.
  EXPECT_ANY_THROW(ApplyVariances(*database_, Options(), [&](const std::string& message) {
    asked.push_back(message);
    return asked.size() < 2;
  }));
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(asked, (std::vector<std::string>(2, "Unable to open Item Control table exclusively.")));
  EXPECT_TRUE(Adjustments().empty());
  EXPECT_EQ(Counts().size(), 8u);
  EXPECT_EQ(NextAdjustmentID(), "20");
}

TEST_F(PhysicalCountTest, ReviewNamesTheRowsWhoseShelfQuantityMovedSinceTheCountStarted) {
  // 12 - 1.5 = 10.5 equals the system quantity of row 1, so it has not moved, although 10 were
  // counted: the review compares stock with the start of the count, not with what was found.
  AddBalance(10, 2, 12, 1.5);
  AddBalance(11, 2, 4);
  AddCount(1, 10, 2, 10.5, 10);
  AddCount(2, 11, 2, 3, std::nullopt);
  AddCount(3, 13, 2, 0, 1);
  const CountReview review = ReviewCount(*database_, 0);
  EXPECT_EQ(review.rows, 3);
  EXPECT_EQ(review.uncounted, 1);
  // Item 11 stands at 4 against 3 at the start and is named even though it is uncounted. Item 13
  // has no balance row, which reads 0 and matches its system quantity.
  EXPECT_EQ(review.moved, (std::vector<std::string>{"B1 in Main"}));
}

}  // namespace
}  // namespace kestal
