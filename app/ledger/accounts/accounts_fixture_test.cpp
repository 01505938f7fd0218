// The chart of accounts' tests: the offscreen application, a scratch company made by the company
// creator, and the context a shell would give the windows.
#include "app/ledger/accounts/accounts_test_support.h"
#include "app/schema/company_creator.h"
#include "platform/locale/date_text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::accounts_testing {

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_ledger_accounts_tests"));

}  // namespace

AccountsTest::AccountsTest() {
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
