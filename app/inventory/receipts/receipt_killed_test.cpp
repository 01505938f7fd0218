// A receipt moved to another order and saved by a copy of the program killed at every file change:
// the receipt's lines are those of one order, whole, and that order's claim counts them.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "app/inventory/receipts/receipt_records.h"
#include "app/inventory/receipts/receipt_window.h"
#include "app/inventory/receipts/receipts_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

// Opens receipt args[1] of the company args[0] in the receipt window, types the order number
// args[2] and saves, as another copy of the program would, its files going through the kill
// switch (args[3], args[4]).
KESTAL_CHILD(receipt_order_change_killed) {
  platform::OffscreenApplication application("receipt_order_change_killed");
  application.SetUp();
  int result = 0;
  {
    cairn::DatasetComponents components;
    kill_testing::KillSwitch kill(components, args.at(3));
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
    auto& window = platform::Application::Instance().CreateForm<ReceiptWindow>(context);
    if (!window.LocateKey(platform::Variant(std::stoi(args.at(1))))) return 4;
    window.Show();
    // A refusal would wait for an answer: it is answered, and the run fails.
    platform::ModalScript script;
    script.Answer(platform::mrOk).Answer(platform::mrOk);
    kill.Mark();
    window.Header().Edit();
    window.Header().FieldByName("PurchaseOrderNo").SetAsString(args.at(2));
    if (!window.Save()) result = 5;
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
    company.Close();
    database.Close();
    session.Close();
    if (result == 0) result = kill.Finish(args.at(4));
  }
  application.TearDown();
  return result;
}

// What a later copy finds of receipt 7: its header's order, its lines' orders and the claims of
// orders 1 and 2 ("header 1 lines 1111 claims 1 0").
struct Found {
  std::string header;
  std::string lines;
  int claim_a = -1;
  int claim_b = -1;
};

Found ReceiptIn(const std::string& folder) {
  cairn::TCairnDatabase database;
  database.SetDatabaseName("looking");
  database.SetDirectory(folder);
  database.Open();
  auto table = [&](const char* name) {
    auto opened = std::make_unique<cairn::TCairnTable>();
    opened->SetDatabaseName("looking");
    opened->SetTableName(name);
    opened->Open();
    return opened;
  };
  Found found;
  auto receipts = table("IReceipt");
  if (receipts->Locate("ReceiptID", platform::Variant(7), {}))
    found.header = receipts->FieldByName("OrderID").AsString();
  auto lines = table("IRecDet");
  for (lines->First(); !lines->Eof(); lines->Next()) {
    if (lines->FieldByName("ReceiptID").AsInteger() == 7) found.lines += lines->FieldByName("OrderID").AsString();
  }
  auto orders = table("POrder");
  for (orders->First(); !orders->Eof(); orders->Next()) {
    const int id = orders->FieldByName("OrderID").AsInteger();
    if (id == receipts_testing::kOrderA) found.claim_a = orders->FieldByName("NumberOfReceipts").AsInteger();
    if (id == receipts_testing::kOrderB) found.claim_b = orders->FieldByName("NumberOfReceipts").AsInteger();
  }
  return found;
}

class ReceiptKilledTest : public receipts_testing::ReceiptsTest {};

TEST_F(ReceiptKilledTest, AnOrderChangeKilledAtEveryChangeLeavesTheLinesOfOneOrderWithTheirClaim) {
  AddReceiptOfA(7);
  FreeWindows();
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const std::vector<std::string> args = {company, "7", "10002"};
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("receipt_order_change_killed", args, folder() + "/count");
  const Found done = ReceiptIn(company);
  ASSERT_EQ(done.header + " " + done.lines, "2 2");
  ASSERT_EQ(done.claim_a, 0);
  ASSERT_EQ(done.claim_b, 1);
  kill_testing::Tally tally;
  int header_behind = 0;
  for (int64_t call = 1; call <= count.total; ++call) {
    SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
    std::filesystem::remove_all(company);
    std::filesystem::create_directories(company);
    testing_support::WriteFolder(company, before);
    if (!kill_testing::RunKilled("receipt_order_change_killed", args, call)) continue;
    const Found found = ReceiptIn(company);
    if (found.lines == "1111" && found.header == "1" && found.claim_a == 1 && found.claim_b == 0) {
      ++tally.as_before;
    } else if (found.lines == "2" && found.claim_b == 1) {
      // The lines and their claim moved together. The order left is counted next, and the header
      // is saved last: a kill between leaves them behind until the receipt is opened again.
      EXPECT_TRUE(found.claim_a == 0 || found.claim_a == 1);
      if (found.header == "2" && found.claim_a == 0) {
        ++tally.whole;
      } else {
        ++header_behind;
      }
    } else {
      ++tally.partial;
      ADD_FAILURE() << "header " << found.header << " lines " << found.lines << " claims " << found.claim_a << " "
                    << found.claim_b;
    }
  }
  std::cout << "[ kills    ] lines moved, order left or header not yet written: " << header_behind << std::endl;
  tally.Report("receipt order change");
  database_->Open();
  company_->Open();
}

}  // namespace
}  // namespace kestal
