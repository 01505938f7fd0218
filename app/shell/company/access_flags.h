// The access flags of a user: one Boolean field of the `Users` table per guarded function, the
// page of the user window it is edited on, and the name a refusal shows; and the rule that keeps
// at least one user able to reach Security.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"

namespace kestal {

struct AccessFlag {
  std::string_view field;    // the `Users` field, also the flag's name in an access check
  std::string_view caption;  // its check box
  std::string_view page;     // the user window's page
  std::string_view refusal;  // the function's name in "<user> is not allowed access to <name>."
};

// The 42 flags, page by page in the order the user window shows them.
const std::vector<AccessFlag>& AccessFlags();
// The user window's pages in order.
const std::vector<std::string_view>& AccessPages();
// The name a refusal of `field` shows (the field itself when it is no flag).
std::string_view AccessRefusalName(std::string_view field);

// Whether the logged-in user may use the function guarded by `flag` while security is active:
// only a user row of exactly that name whose flag is true allows it. An empty user name, a
// missing row, a null or false flag all refuse, so a nameless row can never open everything.
bool UserMayUse(platform::TDataSet& users, std::string_view user_name, std::string_view flag);

// Closing the Security window (or the program while it shows) is allowed when the users table is
// empty or some user holds `Security`. Reads the table from its first row and leaves it there.
bool SecurityExitAllowed(platform::TDataSet& users);
extern const char* const kSecurityExitRefused;

}  // namespace kestal
