// The offscreen application of the company administration tests and their scratch company.
#include "app/schema/company_creator.h"
#include "app/shell/company/company_test_support.h"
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

ScratchCompanyTest::ScratchCompanyTest() {
  CreateCompanyTables(*database_);
  company_ = Table("Company");
  company_->Open();
  context_ = std::make_unique<TestContext>(*session_, *database_, *company_);
}

ScratchCompanyTest::~ScratchCompanyTest() {
  context_.reset();
  company_.reset();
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
