// Shared pieces of the chart of accounts' tests: the kit's scratch company with the account
// windows registered, and a writer of accounts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"

namespace kestal::accounts_testing {

class AccountsTest : public kit_testing::WindowTest {
 protected:
  AccountsTest();
  ~AccountsTest() override { FreeWindows(); }  // before the registry the windows use

  void WriteAccount(int id, const std::string& number, const std::string& name, int type);

  WindowRegistry windows_;
};

}  // namespace kestal::accounts_testing
