// The account column of document lines typed in a grid (a voucher's lines, an invoice's
// distribution): the column with the account picker behind its ellipsis, and the checks of the
// account a line names. Every window with such lines uses these, so they refuse the same accounts
// with the same words.
//
// The checks, made on the account table as it is now:
//   - a line's account set to a key other than 0: no such account, "GL Account not found...\rPress
//     Esc or enter a different account no"; a suspended one typed in the number column, "GL Account
//     has been suspended"; a suspended one chosen by name (the picker), "GL Account '<number>:
//     <name>' has been suspended", the number column selected;
//   - a line about to be stored: no account, "Field 'GL Account' must have a value...\rMake
//     changes or press Esc to undo" (the number column selected); an account that no longer
//     exists, "GL Account not found...\rMake changes or press Esc to undo".
#pragma once

#include <functional>

#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/entry_window.h"

namespace kestal {

// The grid column of a line's account number, `width` pixels wide at scale 1, whose ellipsis,
// Enter or double-click opens the account picker ("frmGLAccountSearch") and stores the account
// chosen in the line's GLAccountID.
LineColumn AccountColumn(int width);

// The checks of the file comment on `window`'s lines (made already, with their grid), whose
// grid shows the account number in `account_column` and its name in `name_column`. While `skip`
// answers true (lines a copy writes as they were stored) no check runs.
void CheckLineAccounts(EntryWindow& window, int account_column, int name_column, std::function<bool()> skip = {});

}  // namespace kestal
