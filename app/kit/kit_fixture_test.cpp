// The offscreen application of the kit's tests, their scratch company and test context.
#include <filesystem>

#include "app/kit/kit_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/date_text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::kit_testing {

namespace {

[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new platform::OffscreenApplication("kestal_kit_tests"));

const char* const kCompanyFields[] = {"FiscalYear",  "EPeriodFromYYYY", "EPeriodFromPP",    "EPeriodToYYYY",
                                      "EPeriodToPP", "WPeriodFromYYYY", "WPeriodFromPP",    "WPeriodToYYYY",
                                      "WPeriodToPP", "DefaultPeriodPP", "DefaultPeriodYYYY"};

}  // namespace

KitTest::KitTest() : folder_(std::make_unique<testing_support::TempDir>()) {
  cairn::LocalCursor::RegisterWithDatabases();
  components_.Engine().SetTableReadLockWaitTime(1);
  components_.Engine().SetTableWriteLockWaitTime(1);
  session_ = std::make_unique<cairn::TCairnSession>();
  session_->SetSessionName("mySession");
  // Small lock waits: a test that meets a lock learns it fast.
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
  CreateTable("Company", [](cairn::TCairnTable& table) {
    table.TableFieldDefs().Add("CompanyID", platform::ftInteger, {.required = true});
    for (const char* field : kCompanyFields) table.TableFieldDefs().Add(field, platform::ftSmallint);
    table.IndexDefs().Add("", "CompanyID", {platform::ixPrimary, platform::ixUnique});
  });
  company_ = Table("Company");
  company_->Open();
  company_->Append();
  company_->FieldByName("CompanyID").SetAsInteger(1);
  company_->Post();
  context_ = std::make_unique<TestContext>(*session_, *database_, *company_);
}

KitTest::~KitTest() {
  company_.reset();
  database_.reset();
  session_.reset();
}

const std::string& KitTest::folder() const { return folder_->path(); }

std::unique_ptr<cairn::TCairnTable> KitTest::Table(const std::string& name) const {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->SetTableName(name);
  return table;
}

void KitTest::CreateTable(const std::string& name, const std::function<void(cairn::TCairnTable&)>& define) const {
  std::unique_ptr<cairn::TCairnTable> maker = Table(name);
  define(*maker);
  maker->CreateTable();
}

void KitTest::SetCompany(const std::vector<std::pair<std::string, int>>& values) {
  company_->Edit();
  for (const auto& [field, value] : values) company_->FieldByName(field).SetAsInteger(value);
  company_->Post();
}

}  // namespace kestal::kit_testing
