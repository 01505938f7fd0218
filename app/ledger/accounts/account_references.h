// The rows that still name an account, which keep it from being deleted.
//
// Every reference is read afresh from its table (never from a shared look-up copy that may be
// stale), so an account some row names is never deleted. Besides the references the list's
// delete has always checked, an item's cost-of-goods and inventory accounts block it too: a
// deleted account there would leave the item posting to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/ledger/ledger_fields.h"

namespace kestal {

// One reference: the table and field naming the account, and the reason a refusal gives.
struct AccountReference {
  std::string_view table;
  std::string_view field;
  std::string_view reason;
};

// The references in the order they are checked.
const std::vector<AccountReference>& AccountReferences();

// The reason of the first reference to `account_id` found, or "" when nothing names it.
std::string AccountDeleteRefusal(ApplicationContext& context, int32_t account_id);

}  // namespace kestal
