// A scratch company for window tests: every company table made, one `Company` row with the given
// integer fields, the company table open and an application context on it. The windows a test
// leaves open are freed before the company goes; a fixture whose own members the windows use
// frees them first in its destructor (FreeWindows).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/application_context_test_support.h"
#include "app/kit/scratch_database_test_support.h"
#include "app/schema/company_creator.h"
#include "platform/ui/application.h"

namespace kestal::ledger_testing {

class ScratchCompany : protected kit_testing::ScratchDatabase {
 protected:
  explicit ScratchCompany(const std::vector<std::pair<std::string, int>>& company_values) {
    CreateCompanyTables(*database_);
    company_ = Table("Company");
    company_->Open();
    company_->Append();
    for (const auto& [field, value] : company_values) company_->FieldByName(field).SetAsInteger(value);
    company_->Post();
    context_ = std::make_unique<kit_testing::TestContext>(*session_, *database_, *company_);
  }
  ~ScratchCompany() {
    FreeWindows();
    context_.reset();
    company_.reset();
  }

  static void FreeWindows() {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }

  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<kit_testing::TestContext> context_;
};

}  // namespace kestal::ledger_testing
