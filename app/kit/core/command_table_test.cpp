/*
 * Builds a small table of five commands and looks them up by form, flag, menu and tool bar group,
 * checking order and misses as well as hits.
 */
#include "app/kit/core/command_table.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

// Leaving out `toolbar_hint` makes a command without a button; giving one also puts the button in
// group "GL", so no other group ever appears in these tests.
Command MakeCommand(std::string menu_path, std::string caption, std::string flag, std::string form,
                    std::string toolbar_hint = {}) {
  Command command;
  command.menu_path = std::move(menu_path);
  command.caption = std::move(caption);
  command.access_flag = std::move(flag);
  command.form = std::move(form);
  command.toolbar_hint = std::move(toolbar_hint);
  if (!command.toolbar_hint.empty()) command.toolbar_group = "GL";
  return command;
}

CommandTable Commands() {
  CommandTable table;
  table.Add(MakeCommand("&File|&GL", "&Accounts", "GLAccounts", "frmGLAccounts", "Accounts"));
  table.Add(MakeCommand("&File|&GL", "&JV's", "JVs", "frmJVs", "JV's"));
  table.Add(MakeCommand("&File|&GL", "&Reports", "GLReports", "frmGLReports"));
  table.Add(MakeCommand("&File|A&P", "&Vendors", "Vendors", "frmVendors"));
  // Shares form and flag with the command before it, under another menu, so the menu lookup has to
  // tell the two apart.
  table.Add(MakeCommand("&File|P&urchase Orders|&Other", "&Vendors", "Vendors", "frmVendors"));
  return table;
}

TEST(CommandTable, FindsCommandsByFormFlagMenuAndToolbarGroup) {
  CommandTable table = Commands();
  // The pointer is asserted before the next line follows it, and the capitals show that letter
  // case is ignored.
  ASSERT_NE(table.FindByForm("FRMJVS"), nullptr);
  EXPECT_EQ(table.FindByForm("FRMJVS")->caption, "&JV's");
  EXPECT_EQ(table.FindByForm("frmNothing"), nullptr);
  ASSERT_NE(table.FindByAccessFlag("glaccounts"), nullptr);
  EXPECT_EQ(table.FindByAccessFlag("glaccounts")->form, "frmGLAccounts");
  EXPECT_EQ(table.FindByAccessFlag(""), nullptr);

  std::vector<const Command*> gl = table.InMenu("&File|&GL");
  // The size is asserted first because the next checks index into the result; positions 0 and 2
  // then prove the order of adding.
  ASSERT_EQ(gl.size(), 3u);
  EXPECT_EQ(gl[0]->caption, "&Accounts");
  EXPECT_EQ(gl[2]->caption, "&Reports");
  // One window reached from two menus is found from both.
  EXPECT_EQ(table.InMenu("&File|P&urchase Orders|&Other").at(0)->form, "frmVendors");

  std::vector<const Command*> toolbar = table.InToolbarGroup("GL");
  // Reports is in the GL menu but has no hint, so two of the three GL commands have buttons.
  ASSERT_EQ(toolbar.size(), 2u);
  EXPECT_EQ(toolbar[1]->toolbar_hint, "JV's");
  EXPECT_TRUE(table.InToolbarGroup("AP").empty());
}

}  // namespace
}  // namespace kestal
