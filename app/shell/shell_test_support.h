// Shared pieces of the shell's tests: a scratch home and settings folder, the dataset
// components of a program, the command table, and companies made with the real schema.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "app/shell/main_form.h"
#include "engine/components/cairn_engine.h"
#include "platform/ui/modal.h"
#include "testing/message_of.h"
#include "testing/temp_dir.h"

namespace kestal::shell_testing {

using testing_support::MessageOf;

struct CompanyRecord {
  std::string name = "Acme Supply";
  std::string version = kApplicationVersion;
  int backup_on_exit = 2;  // never; 0: left null
  bool with_row = true;
};

struct UserRow {
  std::string name;
  std::string password;
  std::vector<std::string> flags;  // flags set true; the others stay null
};

// A window that registers as a module window; `refuse_close` keeps it open when asked to close.
struct ModuleWindowLog {
  int made = 0;
  int reset = 0;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest();
  ~ShellTest() override;

  const std::string& folder() const { return folder_->path(); }
  // The settings folder the main window uses ("…/config/KESTAL/KESTAL ERP/").
  std::string SettingsDir() const;
  // Makes a company folder with the 59 tables and, unless told otherwise, its company row.
  std::string MakeCompany(const std::string& name, const CompanyRecord& record = {});
  void AddUsers(const std::string& company_folder, const std::vector<UserRow>& users);
  // Writes [Companies] name=folder.
  void ListCompany(const std::string& name, const std::string& company_folder);
  // The main window, made as at start (its constructor is the start-up).
  TfrmTavromel& MakeMain(const std::vector<std::string>& arguments = {}, ExitBackup* backup = nullptr);
  void CloseMain();

  std::unique_ptr<testing_support::TempDir> folder_;
  cairn::DatasetComponents components_;
  CommandTable commands_;
  WindowRegistry windows_;
  // Dates the sample company of the main windows MakeMain makes; empty: they write no sample.
  SampleClock sample_clock_;
  std::unique_ptr<TfrmTavromel> main_;
};

}  // namespace kestal::shell_testing
