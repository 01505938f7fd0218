// Shared pieces of the company administration tests: the kit's scratch company with an empty
// company table (the wizard writes its row), the shell's windows registered, and a host of the
// company dialogs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/shell/company/company_host.h"
#include "engine/components/cairn_table.h"

namespace kestal::company_testing {

using kit_testing::MessageOf;
// One row as text by field name (a null field reads as "<null>").
using Row = kit_testing::ScratchCompany::Row;
using kit_testing::TestContext;

// The company table is open, empty until a test writes a company.
class ScratchCompanyTest : public kit_testing::WindowTest {
 protected:
  ScratchCompanyTest();
  ~ScratchCompanyTest() override { FreeWindows(); }  // before the registry the windows use

  WindowRegistry windows_;
};

// A host over a test's database with its settings file in `settings_dir`: records what the
// dialogs ask of it and answers the login with `login_answer`.
class RecordingHost : public CompanyHost {
 public:
  RecordingHost(cairn::TCairnDatabase& database, std::string settings_dir)
      : database_(database), settings_dir_(std::move(settings_dir)), settings_(settings_dir_ + "kestalERP.ini") {}

  platform::SettingsFile& Settings() override { return settings_; }
  std::string SettingsDir() const override { return settings_dir_; }
  bool RemoteMode() const override { return false; }
  bool RemoteDatabaseExists(std::string_view) override { return false; }
  cairn::TCairnDatabase& Database() override { return database_; }
  bool SessionActive() override { return database_.Connected(); }
  void CloseCompany() override { calls.push_back("close"); }
  bool OpenCompany(std::string_view name, std::string_view) override {
    calls.push_back("open " + std::string(name));
    return true;
  }
  bool Login() override {
    calls.push_back("login");
    return login_answer;
  }
  void EnableModules(bool enabled) override { calls.push_back(enabled ? "enable" : "disable"); }
  void RefreshCompany() override { calls.push_back("refresh"); }

  std::vector<std::string> calls;
  bool login_answer = true;

 protected:
  cairn::TCairnDatabase& database_;

 private:
  std::string settings_dir_;
  platform::SettingsFile settings_;
};

// The scratch company with a host of type `Host` whose settings live in a scratch settings folder.
template <class Host>
class HostedCompanyTest : public ScratchCompanyTest {
 protected:
  HostedCompanyTest() {
    settings_dir_ = this->folder_->File("settings") + "/";
    std::filesystem::create_directories(settings_dir_);
    host_ = std::make_unique<Host>(*this->database_, settings_dir_);
  }

  std::string settings_dir_;
  std::unique_ptr<Host> host_;
};

}  // namespace kestal::company_testing
