// Shared pieces of the chart of accounts' tests: a scratch company with all its tables and one
// company row, the context a shell would give the windows, and writers of rows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/application_context.h"
#include "app/kit/application_context_test_support.h"
#include "app/kit/scratch_database_test_support.h"
#include "engine/components/cairn_table.h"

namespace kestal::accounts_testing {

using AccountsContext = kit_testing::TestContext;

class AccountsTest : public ::testing::Test, protected kit_testing::ScratchDatabase {
 protected:
  AccountsTest();
  ~AccountsTest() override;

  // Appends a row: every required field gets a value of its own (integers 900001 and up), then
  // `values` are set.
  void AppendRow(const std::string& table_name, const std::vector<std::pair<std::string, int>>& values);
  void WriteAccount(int id, const std::string& number, const std::string& name, int type);

  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<AccountsContext> context_;
  int serial_ = 0;
};

}  // namespace kestal::accounts_testing
