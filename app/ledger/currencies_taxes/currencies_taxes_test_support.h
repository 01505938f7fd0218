// Shared pieces of the currency and tax windows' tests: the offscreen application, a scratch
// company made by the company creator with its one company row, the context a shell would give
// the windows, and writers of the rows the windows read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

namespace kestal::currencies_taxes_testing {

// Every access allowed, a printer defined, errors shown as message boxes.
class ScratchContext : public ApplicationContext {
 public:
  ScratchContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, cairn::TCairnTable& company)
      : session_(session), database_(database), company_(company) {}
  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) override;
  bool HasAccess(std::string_view flag, std::string_view) override {
    access_asked.emplace_back(flag);
    return true;
  }
  platform::DateTime ParseDateText(std::string_view text) override;
  bool PrinterDefined() override { return true; }
  double ScreenScale() const override { return 1.0; }
  bool PaperIsA4() const override { return false; }
  void PreviewReport(platform::Report& report) override {
    if (on_preview) on_preview(report);
  }

  std::function<void(platform::Report&)> on_preview;
  std::vector<std::string> access_asked;

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  cairn::TCairnTable& company_;
};

// A scratch company with all its tables; accounts 1..3 ("1001".."1003") exist.
class CurrenciesTaxesTest : public ::testing::Test {
 protected:
  CurrenciesTaxesTest();
  ~CurrenciesTaxesTest() override;

  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const;
  void WriteAccount(int32_t id) const;
  void DeleteAccount(int32_t id) const;
  void WriteCurrency(int32_t id, const std::string& name) const;
  void WriteTax(int32_t id, const std::string& name) const;
  // A row of `table` whose `field` holds `value` (and whose key, when it needs one, is 1).
  void WriteReference(const std::string& table, const std::string& field, int32_t value) const;
  // How many rows the table has.
  int RowCount(const std::string& table) const;

  std::unique_ptr<testing_support::TempDir> folder_;  // outlives the components
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<ScratchContext> context_;
};

}  // namespace kestal::currencies_taxes_testing
