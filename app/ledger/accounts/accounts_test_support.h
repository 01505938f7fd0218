// Shared pieces of the chart of accounts' tests: a scratch company with all its tables and one
// company row, the context a shell would give the windows, and writers of rows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/application_context.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "testing/temp_dir.h"

namespace kestal::accounts_testing {

// Every access allowed, a printer defined, an unscaled screen; errors shown as message boxes.
class AccountsContext : public ApplicationContext {
 public:
  AccountsContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, cairn::TCairnTable& company)
      : session_(session), database_(database), company_(company) {}

  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) override;
  bool HasAccess(std::string_view flag, std::string_view caption) override;
  platform::DateTime ParseDateText(std::string_view text) override;
  bool PrinterDefined() override { return true; }
  double ScreenScale() const override { return scale; }
  bool PaperIsA4() const override { return false; }
  // Reports are handed here instead of a preview window.
  void PreviewReport(platform::Report& report) override {
    if (on_preview) on_preview(report);
  }

  std::function<void(platform::Report&)> on_preview;
  std::vector<std::string> refused_flags;  // refused with a message naming the caption
  std::vector<std::string> access_asked;
  double scale = 1.0;

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  cairn::TCairnTable& company_;
};

class AccountsTest : public ::testing::Test {
 protected:
  AccountsTest();
  ~AccountsTest() override;

  // A closed table component of the company database.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const;
  // Appends a row: every required field gets a value of its own (integers 900001 and up), then
  // `values` are set.
  void AppendRow(const std::string& table_name, const std::vector<std::pair<std::string, int>>& values);
  void WriteAccount(int id, const std::string& number, const std::string& name, int type);

  std::unique_ptr<testing_support::TempDir> folder_;  // outlives the components
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<AccountsContext> context_;
  int serial_ = 0;
};

}  // namespace kestal::accounts_testing
