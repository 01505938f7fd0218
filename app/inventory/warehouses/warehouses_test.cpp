// The warehouse list and window offscreen, with scripted answers, over a scratch company and the
// sample company; other copies of the program in child processes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/warehouses/warehouse_windows.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

using platform::mrCancel;
using platform::mrOk;

// Polls for the file's existence alone, not its content, so these files work as signals between
// processes. There is no time limit: the other side must reach the point where it creates the
// file.
void WaitForFile(const std::string& path) {
  while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Adds args[1] warehouses named args[2] + a number through the warehouse window, in the company
// args[0], as another copy of the program would; says it is ready by writing the file args[4] and
// starts once the file args[3] appears.
KESTAL_CHILD(add_warehouses) {
  platform::OffscreenApplication application("add_warehouses");
  application.SetUp();
  // Failed saves are counted instead of ending the loop; one or more turns the exit code into 5,
  // which the parent sees from Wait().
  int failed = 0;
  {
    // The inner block makes the context, the tables, the database and the session go out of scope
    // before TearDown() ends the application.
    cairn::DatasetComponents components;
    cairn::RegisterLocalKinds();
    cairn::TCairnSession session;
    session.SetSessionName("mySession");
    session.Open();
    cairn::TCairnDatabase database;
    database.SetSessionName("mySession");
    database.SetDatabaseName("myDatabase");
    database.SetDirectory(args.at(0));
    database.Open();
    cairn::TCairnTable company;
    company.SetSessionName("mySession");
    company.SetDatabaseName("myDatabase");
    company.SetTableName("Company");
    company.Open();
    kit_testing::TestContext context(session, database, company);
    // Written only once the company is open and the context built, so the slow start-up is over
    // before the parent gives the signal to begin. The temporary stream closes at the end of the
    // statement, which flushes the file.
    std::ofstream(args.at(4)) << "ready";
    WaitForFile(args.at(3));
    for (int n = 1; n <= std::stoi(args.at(1)); ++n) {
      auto& window = platform::Application::Instance().CreateForm<WarehouseWindow>(context);
      window.Insert();
      window.Header().FieldByName("WarehouseName").SetAsString(args.at(2) + std::to_string(n));
      if (!window.Save()) ++failed;
      platform::Application::ProcessMessages();
    }
    // The windows were built on a reference to the context, so they are freed while it still
    // exists.
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }
  application.TearDown();
  return failed == 0 ? 0 : 5;
}

// Locks the warehouse args[1] of the company args[0] by editing it, says so by writing the file
// args[3], and gives it back once the file args[2] appears.
KESTAL_CHILD(edit_warehouse) {
  cairn::DatasetComponents components;
  cairn::RegisterLocalKinds();
  cairn::TCairnDatabase database;
  database.SetDatabaseName("holder");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable warehouses;
  warehouses.SetDatabaseName("holder");
  warehouses.SetTableName("Warehse");
  warehouses.Open();
  // The row must be stored before this child starts, because the locked file is written only after
  // the warehouse has been found and put into edit.
  if (!warehouses.Locate("WarehouseID", platform::Variant(std::stoi(args.at(1))), {})) return 2;
  warehouses.Edit();
  std::ofstream(args.at(3)) << "locked";
  WaitForFile(args.at(2));
  // Cancel gives up the record without saving, so the parent's next delete meets the row just as
  // it was written.
  warehouses.Cancel();
  return 0;
}

// Fixture for the tests below: an empty warehouse table by default, with helpers that write
// warehouses and sum up what is stored as one short string to compare.
class WarehousesTest : public kit_testing::RecordWindowsTest<WarehousesList, WarehouseWindow> {
 protected:
  // The row argument passes through to the base so that the sample fixture can start without a
  // written company row. The windows are registered here because the list opens its entry window
  // by name.
  explicit WarehousesTest(kit_testing::CompanyRow row = kit_testing::CompanyRow::kWritten)
      : RecordWindowsTest("frmWarehouses", "Warehse", "WarehouseID", {}, row) {
    RegisterWarehouseWindows(windows_);
  }

  // A warehouse with stock rows of items 1 and 2.
  void WriteWarehouse(int id, const std::string& name) {
    // Two stock rows per warehouse make its key appear twice at the end of Stock(), so a delete
    // that left one of them behind would show.
    AddRow("Warehse", {{"WarehouseID", id}, {"WarehouseName", name}});
    for (int item : {1, 2}) AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", id}, {"QtyOnHand", 5.0}});
  }
  // The warehouses' keys, then the warehouse of each stock row, in key order ("W1 W2 1122").
  std::string Stock() const {
    // Warehouses 7 and 8 give "W7 W8 7788"; after 7 is deleted with its stock the text is "W8 88",
    // and an empty company gives "". The multiset sorts the keys of the stock rows and keeps
    // repeats. It sorts them as text, so "10" would come before "2"; the tests here use one-digit
    // keys.
    std::string text;
    for (const auto& row : Rows("Warehse", {"WarehouseID"})) text += "W" + row.at("WarehouseID") + " ";
    std::multiset<std::string> stocked;
    for (const auto& row : Rows("IBalance", {"WarehouseID"})) stocked.insert(row.at("WarehouseID"));
    for (const std::string& warehouse : stocked) text += warehouse;
    return text;
  }
};

TEST_F(WarehousesTest, ANewWarehouseNeedsANameAndKeepsItsAddress) {
  WarehousesList& list = List();
  list.New();
  WarehouseWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Warehouse");
  // The refused save leaves the window open with the focus in the name field, and the rest of the
  // test carries on in that same window.
  EXPECT_EQ(SaveRefusal(entry), "Field 'Warehouse Name' must have a value");
  EXPECT_EQ(QApplication::focusWidget(), entry.name);
  entry.Header().FieldByName("WarehouseName").SetAsString("Dockside");
  EXPECT_EQ(entry.Caption(), "Dockside");
  const char* lines[] = {"Unit 12", "3 Wharf Lane", "Bristol", "United Kingdom"};
  for (int line = 0; line < 4; ++line) {
    // Typing through the controls, not setting the fields, checks that each edit is bound to its
    // own column.
    entry.editAddress[line]->setFocus();
    QTest::keyClicks(entry.editAddress[line], lines[line]);
  }
  // Takes the focus off the fourth address line, so its text is no longer being typed when the
  // save runs.
  entry.name->setFocus();
  EXPECT_EQ(SaveRefusal(entry), "");
  const auto stored = Rows("Warehse", {"WarehouseID", "WarehouseName", "WHAddressLine1", "WHAddressLine4"});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("WarehouseID"), "1") << "the first key is 1";
  EXPECT_EQ(stored[0].at("WHAddressLine1"), "Unit 12");
  EXPECT_EQ(stored[0].at("WHAddressLine4"), "United Kingdom");
  EXPECT_EQ(list.Table().FieldByName("WarehouseID").AsInteger(), 1) << "the list shows the saved warehouse";
}

// One case: a row in this table that names warehouse 7, and the reason the delete must then give.
struct ReferenceCase {
  const char* table;
  const char* reason;  // empty: the row does not keep the warehouse
  bool posted = false;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; the suffix tells
// the two ARInv cases apart.
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.table << (c.posted ? " (posted)" : ""); }

class WarehouseReferenceTest : public WarehousesTest, public ::testing::WithParamInterface<ReferenceCase> {};

// Each row that names the warehouse refuses its delete with its own reason, after the question,
// and leaves the warehouse and its stock rows; a posted invoice does not keep it.
TEST_P(WarehouseReferenceTest, ARowThatNamesTheWarehouseKeepsItWithItsStock) {
  const ReferenceCase& c = GetParam();
  WriteWarehouse(7, "Dockside");
  // The second warehouse shows that a delete takes only the rows of the chosen key.
  WriteWarehouse(8, "Annex");
  kit_testing::CompanyValues row = {{"WarehouseID", 7}};
  // Only the invoice row is given a Posted value. It is false unless the case says otherwise,
  // which makes the invoice an unposted one that blocks the delete.
  if (std::string(c.table) == "ARInv") row.emplace_back("Posted", c.posted);
  AddRow(c.table, row);
  WarehousesList& list = ListOn(7);
  // With no reason expected, one answer is scripted and one message must appear: the question,
  // with no refusal after it.
  if (*c.reason == '\0') {
    EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Dockside'?"});
    EXPECT_EQ(Stock(), "W8 88");
    return;
  }
  // The first mrOk agrees to the delete and the second closes the refusal.
  EXPECT_EQ(
      ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
      (std::vector<std::string>{"Delete 'Dockside'?", std::string("Unable to delete 'Dockside'...\r") + c.reason}));
  EXPECT_EQ(Stock(), "W7 W8 7788");
}

// ARInv is listed twice, unposted with a reason and posted without one, because there the flag
// decides the outcome and not just the presence of the row.
INSTANTIATE_TEST_SUITE_P(EveryReference, WarehouseReferenceTest,
                         ::testing::Values(ReferenceCase{"IHist", "History exists for this warehouse"},
                                           ReferenceCase{"IReceipt", "Receipts exist for this warehouse"},
                                           ReferenceCase{"IAdjust", "Adjustments exist for this warehouse"},
                                           ReferenceCase{"ICount", "Physical counts exist for this warehouse"},
                                           ReferenceCase{"Shipment", "Shipments exist for this warehouse"},
                                           ReferenceCase{"POrder", "Purchase orders exist for this warehouse"},
                                           ReferenceCase{"ARInv", "Unposted invoices exist for this warehouse"},
                                           ReferenceCase{"ARInv", "", true}));

TEST_F(WarehousesTest, AWarehouseIsDeletedWithItsStockOnlyWhenTheQuestionIsAnsweredOk) {
  WriteWarehouse(1, "Main");
  WriteWarehouse(2, "Annex");
  WarehousesList& list = ListOn(2);
  // The same list object then runs the accepted delete, so cancelling must leave it usable.
  EXPECT_EQ(ShownBy({mrCancel}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Annex'?"});
  EXPECT_EQ(Stock(), "W1 W2 1122") << "cancelled silently";
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Annex'?"});
  EXPECT_EQ(Stock(), "W1 11");
  EXPECT_EQ(list.Table().RecordCount(), 1) << "the list reads the table afresh";
  EXPECT_EQ(list.Table().FieldByName("WarehouseName").AsString(), "Main");
  // The delete runs in a transaction, which must be closed again by the time the list returns.
  EXPECT_FALSE(context_->Database().InTransaction());
}

// Another copy editing the warehouse: the shared edit-error handler reports the locked record and
// nothing is deleted; once it lets go the delete goes through.
TEST_F(WarehousesTest, AWarehouseAnotherCopyEditsIsNotDeleted) {
  WriteWarehouse(1, "Main");
  const std::string release = folder() + "/release";
  const std::string locked = folder() + "/locked";
  testing_support::ChildProcess holder("edit_warehouse", {CompanyFolder(), "1", release, locked});
  // The delete must not start until the child holds the record, or it could go through before the
  // lock is taken.
  WaitForFile(locked);
  WarehousesList& list = ListOn(1);
  const std::vector<std::string> shown = ShownBy({mrOk, mrOk}, [&] { list.Delete(); });
  // An ASSERT, because the lines below index both messages.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Delete 'Main'?");
  // Checks that the shared handler was called once instead of comparing its wording; the text is
  // printed only on failure.
  EXPECT_EQ(context_->log.edit_errors, 1) << shown[1];
  EXPECT_EQ(Stock(), "W1 11");
  std::ofstream(release) << "go";
  // Waiting for the child to exit makes sure the lock is gone before the delete is tried again.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Main'?"});
  EXPECT_EQ(Stock(), "");
}

// This copy and another add warehouses through the window at the same moment: every save draws a
// key of its own (again after a clash) and none is lost.
TEST_F(WarehousesTest, TwoCopiesAddingWarehousesAtOnceBothSave) {
  constexpr int kEach = 40;
  const std::string go = folder() + "/go";
  const std::string ready = folder() + "/ready";
  testing_support::ChildProcess other("add_warehouses", {CompanyFolder(), std::to_string(kEach), "Other ", go, ready});
  // Both copies are set up before the go file is written, so their loops overlap and compete for
  // keys.
  WaitForFile(ready);
  std::ofstream(go) << "go";
  int posts = 0;
  for (int n = 1; n <= kEach; ++n) {
    auto& window = platform::Application::Instance().CreateForm<WarehouseWindow>(*context_);
    // Runs before each attempt to post, so a save that clashes and draws a new key counts more
    // than once. With 40 saves, 43 posts mean 3 keys drawn again. The number depends on timing, so
    // it is printed and not checked.
    window.HeaderEvents().BeforePost.Add([&](platform::TDataSet&) { ++posts; });
    window.Insert();
    window.Header().FieldByName("WarehouseName").SetAsString("This " + std::to_string(n));
    EXPECT_EQ(SaveRefusal(window), "") << n;
    platform::Application::ProcessMessages();
  }
  // The other copy must have finished before the table is read, or its last rows could be absent
  // from the counts.
  EXPECT_EQ(other.Wait(), 0);
  std::cout << "[ clashes  ] " << posts - kEach << " keys drawn again by this copy" << std::endl;
  std::set<std::string> keys, names;
  for (const auto& row : Rows("Warehse", {"WarehouseID", "WarehouseName"})) {
    keys.insert(row.at("WarehouseID"));
    names.insert(row.at("WarehouseName"));
  }
  // The sets drop duplicates, so 80 keys mean that no key was used twice, and 80 names that no
  // save from either copy was lost.
  EXPECT_EQ(keys.size(), 2u * kEach);
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_EQ(names.count("Other " + std::to_string(kEach)), 1u);
  // Keys are drawn as the largest + 1 from an empty table, so 80 saves end at key 80.
  EXPECT_EQ(keys.count(std::to_string(2 * kEach)), 1u) << "keys 1 to " << 2 * kEach;
}

TEST_F(WarehousesTest, TheListAndTheWindowAreDrawnOffscreen) {
  WriteWarehouse(1, "Our Warehouse");
  // This row fills all four address lines, so the window picture shows every edit with text.
  AddRow("Warehse", {{"WarehouseID", 2},
                     {"WarehouseName", "United Storage"},
                     {"WHAddressLine1", "Unit 12, Dockside Estate, Avonmouth"},
                     {"WHAddressLine2", "3 Wharf Lane"},
                     {"WHAddressLine3", "Bristol  BS1 6XN"},
                     {"WHAddressLine4", "United Kingdom"}});
  WarehousesList& list = ListOn(2);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "warehouse list");
  kit_testing::ExpectToolBarShownWhole(list, "warehouse list");
  // The pictures go to the working directory of the test run, under fixed names.
  ASSERT_TRUE(list.grab().toImage().save("warehouse_list.png"));
  list.Edit();
  WarehouseWindow& entry = *list.LastEntry();
  ShowActive(entry);
  ASSERT_TRUE(entry.grab().toImage().save("warehouse_window.png"));
  // A rough lower bound in bytes on the saved picture.
  EXPECT_GT(QFileInfo("warehouse_window.png").size(), 2000);
}

// Starts without the fixture's own company row and lets the sample writer fill the company. The
// company table was already open by then, so it is refreshed to show what the writer stored.
class SampleWarehousesTest : public WarehousesTest {
 protected:
  SampleWarehousesTest() : WarehousesTest(kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
  }
};

TEST_F(SampleWarehousesTest, TheReportListsTheSampleWarehousesByName) {
  const std::string pdf = folder() + "/warehouses.pdf";
  // Stands in for the preview and must be set before Print() is called. A failed ASSERT in here
  // leaves only the lambda; the test itself goes on to read the PDF.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { List().Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // Each search starts one character past the start of the previous match, so the texts must
  // appear in this order: found at 40, the next is looked for from 41. That also checks that "Our
  // Warehouse" is printed before "United Storage".
  size_t at = 0;
  for (const char* printed : {"Warehouses", "Name", "Our Warehouse", "United Storage", "Printed at", "Page 1"}) {
    const size_t found = text.find(printed, at);
    ASSERT_NE(found, std::string::npos) << printed << " after " << at << " in:\n" << text;
    at = found + 1;
  }
}

// The sample's warehouses are named by its documents and history: none can be deleted.
TEST_F(SampleWarehousesTest, TheSampleWarehousesAreKeptByTheirHistory) {
  WarehousesList& list = List();
  const int warehouses = RowCount("Warehse");
  // The loop moves on with Next() because a refused delete leaves the row in place. The ASSERT on
  // two messages ends the test at the first warehouse that is not refused.
  for (list.Table().First(); !list.Table().Eof(); list.Table().Next()) {
    const std::vector<std::string> shown = ShownBy({mrOk, mrOk}, [&] { list.Delete(); });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find("History exists for this warehouse"), std::string::npos) << shown[1];
  }
  EXPECT_EQ(RowCount("Warehse"), warehouses);
}

}  // namespace
}  // namespace kestal
