// Shared pieces of the currency and tax windows' tests: the offscreen application, a scratch
// company made by the company creator with its one company row, the context a shell would give
// the windows, and writers of the rows the windows read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/application_context.h"
#include "app/kit/application_context_test_support.h"
#include "app/kit/scratch_database_test_support.h"
#include "engine/components/cairn_table.h"

namespace kestal::currencies_taxes_testing {

using ScratchContext = kit_testing::TestContext;

// A scratch company with all its tables; accounts 1..3 ("1001".."1003") exist.
class CurrenciesTaxesTest : public ::testing::Test, protected kit_testing::ScratchDatabase {
 protected:
  CurrenciesTaxesTest();
  ~CurrenciesTaxesTest() override;

  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const;
  void WriteAccount(int32_t id) const;
  void DeleteAccount(int32_t id) const;
  void WriteCurrency(int32_t id, const std::string& name) const;
  void WriteTax(int32_t id, const std::string& name) const;
  // A row of `table` whose `field` holds `value` (and whose key, when it needs one, is 1).
  void WriteReference(const std::string& table, const std::string& field, int32_t value) const;
  // How many rows the table has.
  int RowCount(const std::string& table) const;

  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<ScratchContext> context_;
};

}  // namespace kestal::currencies_taxes_testing
