// Two copies of the program adding banks at the same moment, each through its own bank window
// in a real process of its own: every bank of both is saved, each under a key of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/kit/core/company_test_support.h"
#include "app/ledger/banks/bank_commands.h"
#include "app/ledger/banks/bank_windows.h"
#include "app/ledger/banks/banks_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal::banks_testing {
namespace {

constexpr int kBanksEach = 40;

// Adds kBanksEach banks named args[1] + a number to the company args[0] through the bank window,
// starting once the file args[2] exists; exits with 0 when every one was saved without a message.
KESTAL_CHILD(add_banks) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char program[] = "add_banks";
  char* argv[] = {program, nullptr};
  platform::WidgetApplication application(argc, argv);
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.SetLockRetryCount(200);
  session.SetLockWaitTime(10);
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
  WindowRegistry windows;
  RegisterBankWindows(windows);
  context.windows = &windows;

  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  platform::ModalScript script;
  for (int i = 0; i < kBanksEach; ++i) script.Answer(platform::mrOk);
  int saved = 0;
  for (int i = 1; i <= kBanksEach; ++i) {
    auto& entry = dynamic_cast<BankWindow&>(MakeEntryWindow(context, "frmBank"));
    entry.Insert();
    entry.Header().FieldByName("BankName").SetAsString(args.at(1) + std::to_string(i));
    entry.Header().FieldByName("CurrencyID").SetAsInteger(1);
    entry.Header().FieldByName("BankGLAccountID").SetAsInteger(1);
    if (entry.Save()) ++saved;
    platform::Application::ProcessMessages();
  }
  platform::Application::Instance().FreeAllForms();
  company.Close();
  return saved == kBanksEach && script.Shown().empty() ? 0 : 1;
}

TEST_F(BanksTest, TwoCopiesAddingBanksAtOnceBothSaveEveryBank) {
  const std::string start = folder() + "/start";
  testing_support::ChildProcess first("add_banks", {CompanyFolder(), "First ", start});
  testing_support::ChildProcess second("add_banks", {CompanyFolder(), "Second ", start});
  std::ofstream(start) << "go";
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  std::set<std::string> keys, names;
  for (const Row& bank : Rows("Bank", {"BankID", "BankName"})) {
    keys.insert(bank.at("BankID"));
    names.insert(bank.at("BankName"));
  }
  EXPECT_EQ(keys.size(), 2u * kBanksEach) << "a key of its own each";
  EXPECT_EQ(names.size(), 2u * kBanksEach) << "every bank saved";
}

}  // namespace
}  // namespace kestal::banks_testing
