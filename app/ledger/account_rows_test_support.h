// Accounts as the posting tests of other modules write them straight into a company's chart: each
// numbered by its key, named "Account <key>", of type 1.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/company_table.h"
#include "engine/components/cairn_database.h"

namespace kestal::ledger_testing {

template <class Keys>
void WriteAccountRows(cairn::TCairnDatabase& database, const Keys& keys) {
  auto accounts = OpenCompanyTable(database, "GLAccnt");
  for (int32_t id : keys) {
    accounts->Append();
    accounts->FieldByName("GLAccountID").SetAsInteger(id);
    accounts->FieldByName("GLAccount").SetAsString(std::to_string(id));
    accounts->FieldByName("AccountName").SetAsString("Account " + std::to_string(id));
    accounts->FieldByName("AccountType").SetAsInteger(1);
    accounts->Post();
  }
}

}  // namespace kestal::ledger_testing
