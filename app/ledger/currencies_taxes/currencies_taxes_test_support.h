// Shared pieces of the currency and tax windows' tests: the kit's scratch company with accounts
// 1..3 ("1001".."1003"), the currency and tax windows registered, and writers of the rows the
// windows read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"

namespace kestal::currencies_taxes_testing {

using ScratchContext = kit_testing::TestContext;

class CurrenciesTaxesTest : public kit_testing::WindowTest {
 protected:
  CurrenciesTaxesTest();
  ~CurrenciesTaxesTest() override { FreeWindows(); }  // before the registry the windows use

  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) const { return OpenTable(name); }
  void WriteAccount(int32_t id);
  void DeleteAccount(int32_t id) const;
  void WriteCurrency(int32_t id, const std::string& name);
  void WriteTax(int32_t id, const std::string& name);
  // A row of `table` whose `field` holds `value` (the company's row is changed instead).
  void WriteReference(const std::string& table, const std::string& field, int32_t value);

  WindowRegistry windows_;
};

}  // namespace kestal::currencies_taxes_testing
