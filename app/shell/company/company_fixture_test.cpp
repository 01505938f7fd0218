// The offscreen application of the company administration tests and their scratch company.
#include "app/shell/company/company_test_support.h"
#include "app/shell/company/user_form.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::company_testing {

ScratchCompanyTest::ScratchCompanyTest() : WindowTest({}, kit_testing::CompanyRow::kNone) {
  windows_.AddEntry<TfrmUser>("frmUser");
  context_->windows = &windows_;
}

}  // namespace kestal::company_testing
