#include "app/kit/command_table.h"

#include <gtest/gtest.h>

#include "app/kit/kit_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kestal {
namespace {

using kit_testing::KitTest;
using kit_testing::MessageOf;

Command MakeCommand(std::string menu_path, std::string caption, std::string flag, std::string form,
                    CommandKind kind = CommandKind::kList, std::string toolbar_hint = {}) {
  Command command;
  command.menu_path = std::move(menu_path);
  command.caption = std::move(caption);
  command.access_flag = std::move(flag);
  command.form = std::move(form);
  command.kind = kind;
  command.toolbar_hint = std::move(toolbar_hint);
  if (!command.toolbar_hint.empty()) command.toolbar_group = "GL";
  return command;
}

CommandTable Commands() {
  CommandTable table;
  table.Add(MakeCommand("&File|&GL", "&Accounts", "GLAccounts", "frmGLAccounts", CommandKind::kList, "Accounts"));
  table.Add(MakeCommand("&File|&GL", "&JV's", "JVs", "frmJVs", CommandKind::kList, "JV's"));
  table.Add(MakeCommand("&File|&GL", "&Reports", "GLReports", "frmGLReports", CommandKind::kReportSelection));
  table.Add(MakeCommand("&File|A&P", "&Vendors", "Vendors", "frmVendors"));
  table.Add(MakeCommand("&File|P&urchase Orders|&Other", "&Vendors", "Vendors", "frmVendors"));
  return table;
}

TEST(CommandTable, FindsCommandsByFormFlagMenuAndToolbarGroup) {
  CommandTable table = Commands();
  ASSERT_NE(table.FindByForm("FRMJVS"), nullptr);
  EXPECT_EQ(table.FindByForm("FRMJVS")->caption, "&JV's");
  EXPECT_EQ(table.FindByForm("frmNothing"), nullptr);
  ASSERT_NE(table.FindByAccessFlag("glaccounts"), nullptr);
  EXPECT_EQ(table.FindByAccessFlag("glaccounts")->form, "frmGLAccounts");
  EXPECT_EQ(table.FindByAccessFlag(""), nullptr);

  std::vector<const Command*> gl = table.InMenu("&File|&GL");
  ASSERT_EQ(gl.size(), 3u);
  EXPECT_EQ(gl[0]->caption, "&Accounts");
  EXPECT_EQ(gl[2]->caption, "&Reports");
  // One window reached from two menus is found from both.
  EXPECT_EQ(table.InMenu("&File|P&urchase Orders|&Other").at(0)->form, "frmVendors");

  std::vector<const Command*> toolbar = table.InToolbarGroup("GL");
  ASSERT_EQ(toolbar.size(), 2u);
  EXPECT_EQ(toolbar[1]->toolbar_hint, "JV's");
  EXPECT_TRUE(table.InToolbarGroup("AP").empty());
}

TEST_F(KitTest, CommandTableMakesRegisteredWindowsAndDisablesTheOthers) {
  CommandTable table = Commands();
  const Command& accounts = *table.FindByForm("frmGLAccounts");
  EXPECT_FALSE(table.Enabled(accounts));
  EXPECT_EQ(MessageOf([&] { table.MakeWindow("frmGLAccounts", *context_); }),
            "No window is registered as 'frmGLAccounts'");

  ApplicationContext* seen = nullptr;
  table.RegisterWindow("frmGLAccounts", [&seen](ApplicationContext& context) -> platform::Form& {
    seen = &context;
    return platform::Application::Instance().CreateForm<platform::Form>("frmGLAccounts", platform::FormKind::kList);
  });
  EXPECT_TRUE(table.Enabled(accounts));
  EXPECT_FALSE(table.Enabled(*table.FindByForm("frmJVs")));
  platform::Form& made = table.MakeWindow("FRMGLACCOUNTS", *context_);
  EXPECT_EQ(made.Name(), "frmGLAccounts");
  EXPECT_EQ(seen, context_.get());
  platform::Application::Instance().FreeAllForms();
}

TEST(CommandTable, PackKeepsReportSelectionsAndWindowsRegisteredAsKept) {
  CommandTable table = Commands();
  auto never = [](ApplicationContext&) -> platform::Form& { throw std::logic_error("not made here"); };
  table.RegisterWindow("frmGLAccounts", never);
  table.RegisterWindow("frmGLAccountsFilter", never, PackLife::kKept);
  table.RegisterWindow("frmGLAccountsFind", never, PackLife::kKept);
  table.RegisterWindow("frmGLReports", never, PackLife::kKept);
  // A second registration replaces the first, life included.
  table.RegisterWindow("frmGLAccountsFind", never, PackLife::kReleased);
  EXPECT_EQ(table.KeptByPack(), (std::vector<std::string>{"frmGLAccountsFilter", "frmGLReports"}));
}

}  // namespace
}  // namespace kestal
