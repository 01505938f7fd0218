/*
 * Takes one posted voucher back out of history and totals. UnpostVoucher takes the table lock and
 * opens the transaction before Unpost reads the voucher afresh, so the posted check works on
 * current data. Each refusal comes before the first write.
 */
#include "app/ledger/voucher_unposter.h"

#include <stdexcept>

#include "app/kit/core/money.h"
#include "app/kit/core/scoped_transaction.h"

namespace kestal {

namespace {

// The history rows of the voucher `GLHist` (on its `JVID` index) is ranged on.
int DeleteHistoryOf(cairn::TCairnTable& history, int32_t jv_id) {
  history.SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
  int deleted = 0;
  // Deleting a row shrinks the range, so First lands on the next remaining row until none is left.
  while (!history.IsEmpty()) {
    history.First();
    history.Delete();
    ++deleted;
  }
  return deleted;
}

void Unpost(VoucherTables& tables, int32_t jv_id) {
  tables.ReadAfresh();
  const std::optional<Voucher> read = tables.ReadVoucher(jv_id);
  if (!read) throw LedgerRefusal("The JV no longer exists");
  const Voucher& voucher = *read;
  if (!voucher.posted) throw LedgerRefusal("JV has already been unposted by another user.");
  if (voucher.source == "AP" || voucher.source == "AR")
    throw LedgerRefusal("JVs created by AP or AR cannot be changed.");
  const LedgerPeriod reversal = FollowingPeriod(voucher.period);

  tables.SetPosted(false);
  // No rows deleted means none to take away, so opposites are written: a line of 80 gives -80 and,
  // when auto-reversing, +80 in the following period.
  if (DeleteHistoryOf(tables.History(), jv_id) == 0) {
    for (const VoucherLine& line : voucher.lines) {
      tables.WriteHistory(voucher, line, voucher.period, voucher.trans_type, NegateMoney(line.amount));
      if (voucher.auto_reverse) tables.WriteHistory(voucher, line, reversal, "JVR", line.amount);
    }
  }
  for (const VoucherLine& line : voucher.lines) {
    tables.AddToTotal(line.account_id, voucher.period, NegateMoney(line.amount));
    if (voucher.auto_reverse) tables.AddToTotal(line.account_id, reversal, line.amount);
  }
}

}  // namespace

void UnpostVoucher(cairn::TCairnDatabase& database, int32_t jv_id, const RetryPrompt& prompt) {
  if (database.InTransaction()) throw std::logic_error("a voucher is unposted outside any other transaction");
  VoucherTables tables(database);
  TableLocks locks({{&tables.Totals(), "GL Actual"}}, prompt);
  ScopedTransaction transaction(database, kVoucherPostingTables);
  try {
    Unpost(tables, jv_id);
    transaction.Commit();
  } catch (...) {
    // Runs while the transaction object is still alive, so pending edits are dropped before it is
    // destroyed.
    tables.CancelEditing();
    throw;
  }
}

}  // namespace kestal
