// The general ledger's windows, registered once by the composition root: the chart of accounts
// with its picker, currencies and taxes, journal vouchers with their posting, the year end, banks
// with the bank book, the totals, history and budget lists, the budget editor, the statement
// designer and "GL Reports".
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterLedger(WindowRegistry& windows);

}  // namespace kestal
