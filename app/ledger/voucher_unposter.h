// Unposting a journal voucher: the posting taken back, in one engine transaction.
//
// Unposting clears the voucher's posted flag, deletes the history rows posting wrote for it (or,
// when none are left, writes reversing rows, so the history nets to zero), and takes each line
// back out of its period total, and out of the following period's for an auto-reversing
// voucher. All of it commits together or not at all: the `GLActual` table lock is taken first
// (behind its Retry/Cancel prompt), then the transaction over `JV`, `GLHist` and `GLActual`,
// inside which the posted flag is read again, so a voucher another copy unposted meanwhile is
// refused rather than taken back twice.
#pragma once

#include <cstdint>

#include "app/kit/core/posting_run.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// Unposts the voucher `jv_id`. Refuses (LedgerRefusal, nothing written) a voucher that is not
// posted: "JV has already been unposted by another user."; one of source "AP" or "AR": "JVs created
// by AP or AR cannot be changed."; and one that does not exist. A cancelled lock prompt lets the
// lock failure travel on. Must not be called inside a running transaction.
void UnpostVoucher(cairn::TCairnDatabase& database, int32_t jv_id, const RetryPrompt& prompt);

}  // namespace kestal
