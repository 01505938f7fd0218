// The chart of accounts' tests: the offscreen application, a scratch company made by the company
// creator, and the context a shell would give the windows.
#include <filesystem>

#include "app/ledger/accounts/accounts_test_support.h"
#include "app/schema/company_creator.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/date_text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::accounts_testing {

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_ledger_accounts_tests"));

}  // namespace

AccountsTest::AccountsTest() : folder_(std::make_unique<testing_support::TempDir>()) {
  cairn::LocalCursor::RegisterWithDatabases();
  components_.Engine().SetTableReadLockWaitTime(1);
  components_.Engine().SetTableWriteLockWaitTime(1);
  session_ = std::make_unique<cairn::TCairnSession>();
  session_->SetSessionName("mySession");
  session_->SetLockRetryCount(3);
  session_->SetLockWaitTime(20);
  database_ = std::make_unique<cairn::TCairnDatabase>();
  database_->SetSessionName("mySession");
  database_->SetDatabaseName("myDatabase");
  const std::string company_folder = folder_->File("company");
  std::filesystem::create_directories(company_folder);
  database_->SetDirectory(company_folder);
  session_->Open();
  database_->Open();
  CreateCompanyTables(*database_);
  AppendRow("Company", {});
  company_ = Table("Company");
  company_->Open();
  context_ = std::make_unique<AccountsContext>(*session_, *database_, *company_);
}

AccountsTest::~AccountsTest() {
  platform::Application::Instance().FreeAllForms();
  platform::Application::ProcessMessages();
  company_.reset();
  database_.reset();
  session_.reset();
}

std::unique_ptr<cairn::TCairnTable> AccountsTest::Table(const std::string& name) const {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->SetTableName(name);
  return table;
}

void AccountsTest::AppendRow(const std::string& table_name, const std::vector<std::pair<std::string, int>>& values) {
  auto table = Table(table_name);
  table->Open();
  table->Append();
  const TableSchema& schema = CompanyTable(table_name);
  const IndexSchema* primary = schema.PrimaryIndex();
  const std::string key_fields = primary == nullptr ? "" : ";" + primary->fields + ";";
  for (const FieldSchema& field : schema.fields) {
    if (!field.required && key_fields.find(";" + field.name + ";") == std::string::npos) continue;
    platform::TField& target = table->FieldByName(field.name);
    switch (field.type) {
      case platform::ftString:
        target.SetAsString("x");
        break;
      case platform::ftSmallint:
      case platform::ftWord:
        target.SetAsInteger(1);
        break;
      case platform::ftInteger:
        // Keys of their own, far from the accounts the tests name.
        target.SetAsInteger(900000 + ++serial_);
        break;
      case platform::ftDate:
      case platform::ftDateTime:
        target.SetAsDateTime(platform::EncodeDate(2026, 1, 1));
        break;
      case platform::ftFloat:
      case platform::ftCurrency:
        target.SetAsFloat(0);
        break;
      case platform::ftBoolean:
        target.SetAsBoolean(false);
        break;
      default:
        break;
    }
  }
  for (const auto& [field, value] : values) table->FieldByName(field).SetAsInteger(value);
  table->Post();
}

void AccountsTest::WriteAccount(int id, const std::string& number, const std::string& name, int type) {
  auto table = Table("GLAccnt");
  table->Open();
  table->Append();
  table->FieldByName("GLAccountID").SetAsInteger(id);
  table->FieldByName("GLAccount").SetAsString(number);
  table->FieldByName("AccountName").SetAsString(name);
  table->FieldByName("AccountType").SetAsInteger(type);
  table->FieldByName("Suspended").SetAsBoolean(false);
  table->Post();
}

}  // namespace kestal::accounts_testing
