// A receipt moved to another order (and a new one given an order) and saved by a copy of the
// program killed at every file change: the receipt is whole or absent, with its claims.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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

// Opens receipt args[1] of the company args[0] in the receipt window ("new": a new receipt), types
// the order number args[2] and saves, as another copy of the program would, its files going
// through the kill switch (args[3], args[4]).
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
    if (args.at(1) == "new") {
      window.Insert();
    } else if (!window.LocateKey(platform::Variant(std::stoi(args.at(1))))) {
      return 4;
    }
    window.Show();
    // A refusal would wait for an answer: it is answered, and the run fails.
    platform::ModalScript script;
    script.Answer(platform::mrOk).Answer(platform::mrOk);
    kill.Mark();
    if (window.Header().State() == platform::dsBrowse) window.Header().Edit();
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

// What a later copy finds: each receipt's header order and its lines' orders
// ("7:1:1111 9:2:2", "-" for a missing header), and where the stored claims differ from the
// receipts whose lines name each order ("" when they agree).
struct Found {
  std::string receipts;
  std::string claims_wrong;
};

Found ReceiptsIn(const std::string& folder) {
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
  std::map<int, std::pair<std::string, std::string>> receipts;  // header order, lines' orders
  std::map<int, std::set<int>> naming;                          // order: receipts its lines name it in
  auto lines = table("IRecDet");
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const int receipt = lines->FieldByName("ReceiptID").AsInteger();
    receipts[receipt].first = "-";
    receipts[receipt].second += lines->FieldByName("OrderID").AsString();
    naming[lines->FieldByName("OrderID").AsInteger()].insert(receipt);
  }
  auto headers = table("IReceipt");
  for (headers->First(); !headers->Eof(); headers->Next()) {
    receipts[headers->FieldByName("ReceiptID").AsInteger()].first = headers->FieldByName("OrderID").AsString();
  }
  Found found;
  for (const auto& [receipt, orders] : receipts) {
    found.receipts +=
        (found.receipts.empty() ? "" : " ") + std::to_string(receipt) + ":" + orders.first + ":" + orders.second;
  }
  auto claims = table("POrder");
  for (claims->First(); !claims->Eof(); claims->Next()) {
    const int order = claims->FieldByName("OrderID").AsInteger();
    const int claim = claims->FieldByName("NumberOfReceipts").AsInteger();
    const int recount = static_cast<int>(naming[order].size());
    if (claim != recount) {
      found.claims_wrong +=
          " order " + std::to_string(order) + " claims " + std::to_string(claim) + " of " + std::to_string(recount);
    }
  }
  return found;
}

class ReceiptKilledTest : public receipts_testing::ReceiptsTest {};

// At every kill the stored header names the order its lines came from, no line is without its
// header, and every order's claim is the number of receipts whose lines name it: the receipt is
// as before or as saved.
TEST_F(ReceiptKilledTest, AnOrderChangeKilledAtEveryChangeLeavesHeaderLinesAndClaimsAgreeing) {
  AddReceiptOfA(7);
  FreeWindows();
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const std::string as_before = "7:1:1111";
  struct Case {
    const char* receipt;
    const char* saved;
  } cases[] = {{"7", "7:2:2"}, {"new", "0:2:2 7:1:1111"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receipt);
    const std::vector<std::string> args = {company, c.receipt, "10002"};
    const kill_testing::ChangeCount count =
        kill_testing::CountChanges("receipt_order_change_killed", args, folder() + "/count");
    const Found done = ReceiptsIn(company);
    ASSERT_EQ(done.receipts, c.saved);
    ASSERT_EQ(done.claims_wrong, "");
    kill_testing::Tally tally;
    // A kill before the mark (opening the window) changes nothing of a receipt. The kills run a
    // few at a time, each child in a copy of the company of its own.
    constexpr int64_t kAtOnce = 4;
    for (int64_t first = count.marked + 1; first <= count.total; first += kAtOnce) {
      std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
      for (int64_t call = first; call < first + kAtOnce && call <= count.total; ++call) {
        const std::string copy = folder() + "/killed" + std::to_string(call - first);
        testing_support::RestoreFolder(copy, before);
        children.push_back(std::make_unique<testing_support::ChildProcess>(
            "receipt_order_change_killed",
            std::vector<std::string>{copy, c.receipt, "10002", std::to_string(call), "-"}));
      }
      for (size_t n = 0; n < children.size(); ++n) {
        const int64_t call = first + static_cast<int64_t>(n);
        SCOPED_TRACE("killed at change " + std::to_string(call) + " of " + std::to_string(count.total));
        const int status = children[n]->Wait();
        EXPECT_EQ(status, 128 + SIGKILL) << "not killed";
        if (status != 128 + SIGKILL) continue;
        const Found found = ReceiptsIn(folder() + "/killed" + std::to_string(n));
        EXPECT_EQ(found.claims_wrong, "");
        if (found.receipts == as_before) {
          ++tally.as_before;
        } else if (found.receipts == c.saved) {
          ++tally.whole;
        } else {
          ++tally.partial;
          ADD_FAILURE() << found.receipts;
        }
      }
    }
    tally.Report(std::string("receipt order change of ") + c.receipt);
    testing_support::RestoreFolder(company, before);
  }
  database_->Open();
  company_->Open();
}

}  // namespace
}  // namespace kestal
