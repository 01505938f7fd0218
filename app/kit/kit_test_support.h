// Shared pieces of the kit's tests: the offscreen application, a scratch company with a small
// company record, and the application context a shell would give the windows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/application_context.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "testing/temp_dir.h"

namespace kestal::kit_testing {

// The message a call raises (an empty text when it raises nothing).
inline std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// What the test context was asked, for checks.
struct ContextLog {
  std::vector<std::string> access_asked;
  int edit_errors = 0;
};

// A context over the fixture's components: every access is allowed unless refused by flag, dates
// parse month first, and a printer is defined unless a test says otherwise.
class TestContext : public ApplicationContext {
 public:
  TestContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, cairn::TCairnTable& company)
      : session_(session), database_(database), company_(company) {}

  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) override;
  bool HasAccess(std::string_view flag, std::string_view caption) override;
  platform::DateTime ParseDateText(std::string_view text) override;
  bool PrinterDefined() override { return printer_defined; }
  void PreviewReport(platform::Report& report) override {
    if (on_preview) on_preview(report);
  }
  double ScreenScale() const override { return scale; }
  bool PaperIsA4() const override { return false; }

  std::vector<std::string> refused_flags;
  bool printer_defined = true;
  double scale = 1.0;
  std::function<void(platform::Report&)> on_preview;
  ContextLog log;

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  cairn::TCairnTable& company_;
};

// A scratch company: the session "mySession", the database "myDatabase" on a fresh folder, and
// the company table "Company" with one row holding the fiscal year and the posting ranges.
class KitTest : public ::testing::Test {
 protected:
  KitTest();
  ~KitTest() override;

  const std::string& folder() const;
  // A closed table component of the company database.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const;
  // Creates a table from field and index definitions written by `define`.
  void CreateTable(const std::string& name, const std::function<void(cairn::TCairnTable&)>& define) const;
  // Sets company fields by name (the company table stays open on its row).
  void SetCompany(const std::vector<std::pair<std::string, int>>& values);

  std::unique_ptr<testing_support::TempDir> folder_;  // outlives the components
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<TestContext> context_;
};

}  // namespace kestal::kit_testing
