// A warehouse's delete with its stock rows: whole, refused while a row names it, refused with
// nothing deleted while another copy holds a row it writes, and whole or absent under a kill at
// every change it makes to the company's files.
#include "app/inventory/inventory_references.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/control_record.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

// Another copy of the program on the company args[0]: locks the row of table args[1] whose field
// args[2] holds args[3] (an integer) by editing it, says so by writing the file args[5], and
// gives it back once the file args[4] appears.
KESTAL_CHILD(hold_row_lock) {
  cairn::DatasetComponents components;
  cairn::RegisterLocalKinds();
  cairn::TCairnDatabase database;
  database.SetDatabaseName("holder");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable table;
  table.SetDatabaseName("holder");
  table.SetTableName(args.at(1));
  table.Open();
  if (!table.Locate(args.at(2), platform::Variant(std::stoi(args.at(3))), {})) return 2;
  table.Edit();
  std::ofstream(args.at(5)) << "locked";
  while (!std::filesystem::exists(args.at(4))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  table.Cancel();
  return 0;
}

// Deletes warehouse args[1] of the company args[0] as another copy of the program would, its files
// going through the kill switch (args[2], args[3]).
KESTAL_CHILD(delete_warehouse_killed) {
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(2));
  cairn::RegisterLocalKinds();
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(0));
  database.Open();
  kill.Mark();
  if (!DeleteWarehouse(database, std::stoi(args.at(1)))) return 4;
  database.Close();
  session.Close();
  return kill.Finish(args.at(3));
}

// What a later copy of the program finds of warehouses 1 and 2: each warehouse's row and its stock
// rows' items ("W1: 1 2 3").
std::string WarehousesIn(const std::string& folder) {
  cairn::TCairnDatabase database;
  database.SetDatabaseName("looking");
  database.SetDirectory(folder);
  database.Open();
  std::string seen;
  for (int warehouse : {1, 2}) {
    cairn::TCairnTable warehouses;
    warehouses.SetDatabaseName("looking");
    warehouses.SetTableName("Warehse");
    warehouses.Open();
    seen += warehouses.Locate("WarehouseID", platform::Variant(warehouse), {}) ? "W" : "-";
    seen += std::to_string(warehouse) + ":";
    cairn::TCairnTable balances;
    balances.SetDatabaseName("looking");
    balances.SetTableName("IBalance");
    balances.SetIndexName("WarehouseID");
    balances.Open();
    balances.SetRange({platform::Variant(warehouse)}, {platform::Variant(warehouse)});
    for (balances.First(); !balances.Eof(); balances.Next()) seen += " " + balances.FieldByName("ItemID").AsString();
    seen += warehouse == 1 ? " / " : "";
  }
  database.Close();
  return seen;
}

constexpr char kBoth[] = "W1: 1 2 3 / W2: 1 3";
constexpr char kFirstDeleted[] = "-1: / W2: 1 3";

class WarehouseDeleteTest : public kit_testing::CompanyTest {
 protected:
  // Warehouses 1 and 2 with stock rows of items 1 to 3 and 1 and 3; nothing else names them.
  WarehouseDeleteTest() {
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
    AddRow("Warehse", {{"WarehouseID", 2}, {"WarehouseName", "Annex"}});
    for (int item : {1, 2, 3}) {
      AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 1}, {"QtyOnHand", 10.0 * item}});
    }
    for (int item : {1, 3}) {
      AddRow("IBalance", {{"ItemID", item}, {"WarehouseID", 2}, {"QtyShippedNotYetUpd", 1.0}});
    }
  }

  // Holds the row of `table` whose `field` is `value` from another process until Release.
  void HoldRow(const std::string& table, const std::string& field, int value) {
    const std::string locked = folder() + "/locked";
    std::filesystem::remove(locked);
    std::filesystem::remove(release_);
    holder_ = std::make_unique<testing_support::ChildProcess>(
        "hold_row_lock",
        std::vector<std::string>{CompanyFolder(), table, field, std::to_string(value), release_, locked});
    while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void Release() {
    std::ofstream(release_) << "go";
    EXPECT_EQ(holder_->Wait(), 0);
    holder_.reset();
  }

  const std::string release_ = folder() + "/release";
  std::unique_ptr<testing_support::ChildProcess> holder_;
};

TEST_F(WarehouseDeleteTest, AWarehouseGoesWithItsStockRowsAndOnlyThose) {
  EXPECT_EQ(WarehousesIn(CompanyFolder()), kBoth);
  EXPECT_TRUE(DeleteWarehouse(*database_, 1));
  EXPECT_EQ(WarehousesIn(CompanyFolder()), kFirstDeleted);
  EXPECT_FALSE(DeleteWarehouse(*database_, 1)) << "gone already";
  EXPECT_FALSE(database_->InTransaction());
}

TEST_F(WarehouseDeleteTest, ARowThatNamesTheWarehouseRefusesItsDeleteWithNothingDeleted) {
  AddRow("ARInv", {{"WarehouseID", 1}, {"Posted", true}});
  AddRow("POrder", {{"WarehouseID", 1}});
  try {
    DeleteWarehouse(*database_, 1);
    ADD_FAILURE() << "deleted while a purchase order names it";
  } catch (const std::runtime_error& refusal) {
    EXPECT_STREQ(refusal.what(), "Unable to delete 'Main'...\rPurchase orders exist for this warehouse");
  }
  EXPECT_EQ(WarehousesIn(CompanyFolder()), kBoth);
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(FirstReferenceReason(*database_, WarehouseReferences(), 2), "");
  EXPECT_EQ(FirstReferenceReason(*database_, ItemTypeReferences(), 1), "");
}

// Another copy editing the warehouse, or holding one of its stock rows (the second of three, so
// the first is deleted before the refusal): the engine's record-locked error, and everything stays.
TEST_F(WarehouseDeleteTest, ARowHeldByAnotherCopyLeavesTheWarehouseAndAllItsStock) {
  struct Case {
    const char* table;
    const char* field;
    int value;
  };
  for (const Case& c : {Case{"Warehse", "WarehouseID", 1}, Case{"IBalance", "ItemID", 2}}) {
    SCOPED_TRACE(c.table);
    HoldRow(c.table, c.field, c.value);
    try {
      DeleteWarehouse(*database_, 1);
      ADD_FAILURE() << "deleted under another copy's lock";
    } catch (const std::exception& error) {
      EXPECT_TRUE(IsEngineError(error, cairn::CAIRN_RECLOCKFAILED)) << error.what();
    }
    EXPECT_FALSE(database_->InTransaction());
    Release();
    EXPECT_EQ(WarehousesIn(CompanyFolder()), kBoth);
  }
  EXPECT_TRUE(DeleteWarehouse(*database_, 1)) << "once the other copy let go";
  EXPECT_EQ(WarehousesIn(CompanyFolder()), kFirstDeleted);
}

TEST_F(WarehouseDeleteTest, ADeleteKilledAtEveryChangeLeavesTheWarehouseWithAllItsStockOrNeither) {
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("delete_warehouse_killed", {company, "1"}, folder() + "/count");
  ASSERT_EQ(WarehousesIn(company), kFirstDeleted);
  kill_testing::Tally tally;
  for (int64_t call = 1; call <= count.total; ++call) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    testing_support::RestoreFolder(company, before);
    if (!kill_testing::RunKilled("delete_warehouse_killed", {company, "1"}, call)) continue;
    const std::string found = WarehousesIn(company);
    if (found == kBoth) {
      ++tally.as_before;
    } else if (found == kFirstDeleted) {
      ++tally.whole;
    } else {
      ++tally.partial;
      ADD_FAILURE() << found;
    }
  }
  tally.Report("warehouse delete");
}

}  // namespace
}  // namespace kestal
