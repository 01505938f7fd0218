/*
 * Posts one journal voucher per call of Post, inside a transaction held by the caller. ReadAgain
 * refreshes the tables and keeps the voucher in `current_`; Post reuses it when the ID matches,
 * runs Check before the first write, then marks the voucher posted, writes its history and adds
 * its lines to the totals. DocumentNumber names the voucher from the same `current_` where it can.
 */
#include "app/ledger/voucher_poster.h"

#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"

namespace kestal {

std::string OutOfBalanceMessage(platform::Currency difference) {
  return "Debits and Credits are out of balance by " + MoneyText(difference);
}

VoucherPoster::VoucherPoster(cairn::TCairnDatabase& database) : tables_(database) {}

std::vector<TableLocks::Entry> VoucherPoster::RunLocks() {
  return {{&tables_.Vouchers(), "JVs"}, {&tables_.Totals(), "GL Actual"}};
}

std::vector<int32_t> VoucherPoster::Unposted() { return UnpostedDocuments(tables_.Vouchers(), "JVID"); }

// The refresh comes before the read, so that what another copy changed meanwhile is seen.
DocumentState VoucherPoster::ReadAgain(int32_t jv_id) {
  tables_.ReadAfresh();
  current_ = tables_.ReadVoucher(jv_id);
  return StateOf(current_);
}

void VoucherPoster::Check(const Voucher& voucher) {
  if (voucher.period.period < 1 || voucher.period.period > 12) {
    throw LedgerRefusal("GL Period " + std::to_string(voucher.period.period) + " is not a period from 1 to 12");
  }
  // The difference is signed: 100.00 and -60.00 report 40.00, while 5.00 and -5.001 report -0.001.
  if (voucher.Balance() != 0) throw LedgerRefusal(OutOfBalanceMessage(voucher.Balance()));
  // Each voucher looks its accounts up anew: one found for an earlier voucher may be gone since.
  for (const VoucherLine& line : voucher.lines) {
    if (!tables_.AccountExists(line.account_id)) {
      throw LedgerRefusal("GL Account not found (line " + std::to_string(line.seq) + ", account ID " +
                          std::to_string(line.account_id) + ")");
    }
  }
}

void VoucherPoster::Post(int32_t jv_id) {
  if (!current_ || current_->jv_id != jv_id) current_ = tables_.ReadVoucher(jv_id);
  if (!current_) throw LedgerRefusal("The JV no longer exists");
  const Voucher& voucher = *current_;
  Check(voucher);
  // Follows Check, so the period is from 1 to 12 here; period 12 of 2026 gives period 1 of 2027.
  const LedgerPeriod reversal = FollowingPeriod(voucher.period);
  try {
    tables_.SetPosted(true);
    for (const VoucherLine& line : voucher.lines) {
      tables_.WriteHistory(voucher, line, voucher.period, voucher.trans_type, line.amount);
      if (voucher.auto_reverse) tables_.WriteHistory(voucher, line, reversal, "JVR", NegateMoney(line.amount));
    }
    for (const VoucherLine& line : voucher.lines) {
      tables_.AddToTotal(line.account_id, voucher.period, line.amount);
      if (voucher.auto_reverse) tables_.AddToTotal(line.account_id, reversal, NegateMoney(line.amount));
    }
  } catch (...) {
    // Ends any open edit before the exception reaches the caller, whose rollback takes back the
    // flag and rows already written.
    tables_.CancelEditing();
    throw;
  }
}

std::string VoucherPoster::DocumentNumber(int32_t jv_id) {
  if (current_ && current_->jv_id == jv_id) return std::to_string(current_->number);
  // Read from the voucher's row alone: a voucher refused because its lines cannot be read is
  // still named by its number.
  tables_.ReadAfresh();
  const std::optional<int32_t> number = tables_.ReadVoucherNumber(jv_id);
  return number ? std::to_string(*number) : "JVID " + std::to_string(jv_id);
}

}  // namespace kestal
