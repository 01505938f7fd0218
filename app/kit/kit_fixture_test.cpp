// The offscreen application of the kit's tests, their scratch company and test context.
#include "app/kit/kit_test_support.h"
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

KitTest::KitTest() {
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

KitTest::~KitTest() { company_.reset(); }

const std::string& KitTest::folder() const { return folder_->path(); }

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
