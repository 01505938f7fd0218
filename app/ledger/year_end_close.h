// The year-end close: the balances of the closed year carried into the next year's openings.
//
// For the year y being closed, each account's closing balance is its opening plus its twelve
// period totals in `GLActual` (empty amounts count as 0; accounts `GLAccnt` does not hold are
// left out). Revenue (3) and expense (4) accounts carry 0 and their closing balances add up to
// the income; the retained-earnings account (type 5 with `RetainedEarnings`) opens y + 1 with its
// own closing balance plus the income; every other account carries its closing balance. The
// openings are set, never added, so running the close again before the fiscal year moves on
// writes the same openings. A next-year row is inserted only for a carry that is not 0, except
// the retained-earnings account's, which is always written.
//
// The close refuses, writing nothing, while a voucher, payables invoice or cheque, or receivables
// invoice or payment of year y is unposted, and unless exactly one retained-earnings account
// exists. It runs under the `GLActual` table lock (behind its Retry/Cancel prompt), and writes
// all openings in one transaction, so a failure leaves the next year's openings as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/kit/core/posting_run.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_database.h"

namespace kestal {

struct YearEndOutcome {
  bool carried = false;  // false: the year had no totals rows, nothing was written
  int openings_written = 0;
};

// What the close tells its window as it goes (each may be empty): the stage ("Checking data...",
// then "GL: Carry forward balances, etc."), the number of totals rows to carry once they are
// read, and a step per row carried.
struct YearEndProgress {
  std::function<void(const std::string& stage)> stage;
  std::function<void(int rows)> start;
  std::function<void()> step;
};

// Closes `year` (the company's fiscal year). Refusals are LedgerRefusal with the close's message
// ("Unable to run year-end...\r..."); a cancelled lock prompt lets the lock failure travel on.
// Must not be called inside a running transaction.
YearEndOutcome CloseYear(cairn::TCairnDatabase& database, int32_t year, const RetryPrompt& prompt,
                         const YearEndProgress& progress = {});

}  // namespace kestal
