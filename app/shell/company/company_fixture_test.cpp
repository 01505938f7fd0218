// The offscreen application of the company administration tests and their scratch company.
#include <filesystem>

#include "app/schema/company_creator.h"
#include "app/shell/company/company_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/date_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::company_testing {

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_shell_company_tests"));

}  // namespace

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

ScratchCompanyTest::ScratchCompanyTest() : folder_(std::make_unique<testing_support::TempDir>()) {
  cairn::LocalCursor::RegisterWithDatabases();
  components_.Engine().SetTableReadLockWaitTime(1);
  components_.Engine().SetTableWriteLockWaitTime(1);
  session_ = std::make_unique<cairn::TCairnSession>();
  session_->SetSessionName("mySession");
  database_ = std::make_unique<cairn::TCairnDatabase>();
  database_->SetSessionName("mySession");
  database_->SetDatabaseName("myDatabase");
  const std::string company_folder = folder_->File("company");
  std::filesystem::create_directories(company_folder);
  database_->SetDirectory(company_folder);
  session_->Open();
  database_->Open();
  CreateCompanyTables(*database_);
  company_ = Table("Company");
  company_->Open();
  context_ = std::make_unique<TestContext>(*session_, *database_, *company_);
}

ScratchCompanyTest::~ScratchCompanyTest() {
  context_.reset();
  company_.reset();
  database_.reset();
  session_.reset();
}

std::unique_ptr<cairn::TCairnTable> ScratchCompanyTest::Table(const std::string& name) const {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->SetTableName(name);
  return table;
}

std::vector<Row> ScratchCompanyTest::Rows(const std::string& table_name, const std::vector<std::string>& fields) const {
  std::unique_ptr<cairn::TCairnTable> table = Table(table_name);
  table->Open();
  std::vector<Row> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    Row row;
    for (const std::string& field : fields) {
      const platform::TField& value = table->FieldByName(field);
      row[field] = value.IsNull() ? "<null>" : value.AsString();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

int ScratchCompanyTest::RowCount(const std::string& table) const { return static_cast<int>(Rows(table, {}).size()); }

}  // namespace kestal::company_testing
