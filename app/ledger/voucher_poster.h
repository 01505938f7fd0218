// Posting journal vouchers into the ledger history (`GLHist`) and the period totals (`GLActual`).
//
// Posting a voucher marks it posted, writes one history row per line in the voucher's period,
// and adds each line to its account's total of that period in the voucher's year, inserting the
// year's totals row ("A") when there is none. An auto-reversing voucher also writes, per line, a
// reversing history row ("JVR", the amount negated) in the following period (December into
// January of the next year) and takes the amount off that period's total.
//
// What must stay true:
//  - A voucher is posted wholly or not at all, and exactly once: each voucher is posted in its own
//    engine transaction over the tables posting writes (the kit's posting frame), its posted flag
//    and its lines read again inside the transaction (which holds the lines and the accounts too,
//    so no other copy changes them meanwhile), and the run holds the table locks of `JV`
//    and then `GLActual` from before the vouchers are chosen until it ends. A process killed in the
//    middle leaves the voucher's transaction uncommitted, and the next writer plays it back.
//  - For every account, year and period, the `GLActual` total equals the sum of the history rows
//    posted there, and over all accounts every period sums to zero. So the poster refuses, by the
//    voucher's number and leaving it unposted, a voucher whose lines do not balance, that names an
//    account `GLAccnt` does not hold, or whose period is not 1 to 12; the run goes on.
//  - Amounts are added in exact 1/10,000 units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

// One voucher's posting, in the steps the posting frame's per-voucher transaction runs.
class VoucherPoster : public DocumentPoster {
 public:
  // Opens the voucher, history, totals and account tables of `database`.
  explicit VoucherPoster(cairn::TCairnDatabase& database);

  std::vector<std::string> TablesWritten() const override { return kVoucherPostingTables; }
  // The voucher's lines and the accounts they name.
  std::vector<std::string> TablesRead() const override { return {"JVDet", "GLAccnt"}; }
  // `JV` ("JVs"), then `GLActual` ("GL Actual").
  std::vector<TableLocks::Entry> RunLocks() override;
  // The `JVID`s of the unposted vouchers, in `JVID` order.
  std::vector<int32_t> Unposted() override;
  // Reads the voucher and its lines again.
  DocumentState ReadAgain(int32_t jv_id) override;
  // Refuses (LedgerRefusal) before writing anything when the checks above fail. Raising leaves
  // every table in browse mode, for the rollback.
  void Post(int32_t jv_id) override;
  // The voucher's `JVNumber`.
  std::string DocumentNumber(int32_t jv_id) override;

  VoucherTables& Tables() { return tables_; }

 private:
  void Check(const Voucher& voucher);

  VoucherTables tables_;
  std::optional<Voucher> current_;  // read by ReadAgain
};

// "Debits and Credits are out of balance by <amount>" with the amount as the voucher window
// shows it.
std::string OutOfBalanceMessage(platform::Currency difference);

}  // namespace kestal
