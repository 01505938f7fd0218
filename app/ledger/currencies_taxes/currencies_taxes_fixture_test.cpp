// The scratch company of the currency and tax windows' tests and their test context.
#include "app/ledger/currencies_taxes/currencies_taxes_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "app/schema/company_creator.h"
#include "platform/locale/date_text.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::currencies_taxes_testing {
namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_ledger_currencies_taxes_tests"));

}  // namespace

CurrenciesTaxesTest::CurrenciesTaxesTest() {
  CreateCompanyTables(*database_);
  company_ = OpenCompanyTable(*database_, "Company");
  company_->Append();
  company_->FieldByName("CompanyNo").SetAsInteger(1);
  company_->Post();
  context_ = std::make_unique<ScratchContext>(*session_, *database_, *company_);
  for (int32_t id : {1, 2, 3}) WriteAccount(id);
}

CurrenciesTaxesTest::~CurrenciesTaxesTest() {
  platform::Application::Instance().FreeAllForms();
  platform::Application::ProcessMessages();
  context_.reset();
  company_.reset();
}

std::unique_ptr<cairn::TCairnTable> CurrenciesTaxesTest::Table(const std::string& name) const {
  return OpenCompanyTable(*database_, name);
}

void CurrenciesTaxesTest::WriteAccount(int32_t id) const {
  auto table = Table("GLAccnt");
  table->Append();
  table->FieldByName("GLAccountID").SetAsInteger(id);
  table->FieldByName("GLAccount").SetAsString(std::to_string(1000 + id));
  table->FieldByName("AccountName").SetAsString("Account " + std::to_string(id));
  table->FieldByName("AccountType").SetAsInteger(1);
  table->Post();
}

void CurrenciesTaxesTest::DeleteAccount(int32_t id) const {
  auto table = Table("GLAccnt");
  ASSERT_TRUE(table->Locate("GLAccountID", platform::Variant(id), {}));
  table->Delete();
}

void CurrenciesTaxesTest::WriteCurrency(int32_t id, const std::string& name) const {
  auto table = Table("Currency");
  table->Append();
  table->FieldByName("CurrencyID").SetAsInteger(id);
  table->FieldByName("CurrencyName").SetAsString(name);
  table->FieldByName("ExchangeRate").SetAsFloat(0);
  for (const char* field : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
    table->FieldByName(field).SetAsInteger(1);
  }
  table->Post();
}

void CurrenciesTaxesTest::WriteTax(int32_t id, const std::string& name) const {
  auto table = Table("Tax");
  table->Append();
  table->FieldByName("TaxID").SetAsInteger(id);
  table->FieldByName("TaxName").SetAsString(name);
  table->FieldByName("Rate").SetAsFloat(7);
  table->FieldByName("TaxCode").SetAsString("G");
  table->FieldByName("TaxDescription").SetAsString(name);
  table->FieldByName("TaxGLAccountID").SetAsInteger(1);
  table->Post();
}

void CurrenciesTaxesTest::WriteReference(const std::string& table_name, const std::string& field, int32_t value) const {
  auto table = Table(table_name);
  if (table_name == "Company") {
    company_->Edit();
    company_->FieldByName(field).SetAsInteger(value);
    company_->Post();
    return;
  }
  table->Append();
  // The first field of each referencing table is its key.
  table->FieldByNumber(1)->SetAsInteger(1);
  table->FieldByName(field).SetAsInteger(value);
  table->Post();
}

int CurrenciesTaxesTest::RowCount(const std::string& table) const { return Table(table)->RecordCount(); }

}  // namespace kestal::currencies_taxes_testing
