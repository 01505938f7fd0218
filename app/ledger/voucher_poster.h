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
//    engine transaction over the tables posting writes (PostVouchers), its posted flag and its
//    lines re-read inside the transaction, and the run holds the table locks of `JV` and then
//    `GLActual` from before the vouchers are chosen until it ends. A process killed in the middle
//    leaves the voucher's transaction uncommitted, and the next writer plays it back.
//  - For every account, year and period, the `GLActual` total equals the sum of the history rows
//    posted there, and over all accounts every period sums to zero. So the poster refuses, by the
//    voucher's number and leaving it unposted, a voucher whose lines do not balance, that names an
//    account `GLAccnt` does not hold, or whose period is not 1 to 12; the run goes on.
//  - Amounts are added in exact 1/10,000 units.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/ledger/ledger_tables.h"

namespace kestal {

// One voucher's posting, in the steps the per-voucher transaction runs.
class VoucherPoster {
 public:
  // Opens the voucher, history, totals and account tables of `database`.
  explicit VoucherPoster(cairn::TCairnDatabase& database);

  // The tables one voucher's posting writes: its transaction covers exactly these.
  std::vector<std::string> TablesWritten() const { return {"JV", "GLHist", "GLActual"}; }
  // Inside the voucher's transaction: reads the voucher again and answers whether it is still to
  // be posted (false: posted meanwhile, or gone).
  bool StillUnposted(int32_t jv_id);
  // Writes the voucher's posting; refuses (LedgerRefusal) before writing anything when the checks
  // above fail. Raising leaves every table in browse mode, for the rollback.
  void Post(int32_t jv_id);
  // The voucher's `JVNumber`.
  std::string DocumentNumber(int32_t jv_id);

  // The `JVID`s of the unposted vouchers, in `JVID` order.
  std::vector<int32_t> UnpostedVouchers();

  VoucherTables& Tables() { return tables_; }

 private:
  void Check(const Voucher& voucher);

  VoucherTables tables_;
  std::optional<Voucher> current_;              // read by StillUnposted
  std::unordered_set<int32_t> known_accounts_;  // found in `GLAccnt` during this run
};

struct VoucherFailure {
  int32_t jv_id = 0;
  std::string number;  // the voucher's `JVNumber`
  std::string message;
};

struct VoucherPostingOutcome {
  int posted = 0;
  int skipped = 0;  // posted meanwhile by another copy
  std::vector<VoucherFailure> failures;
};

// Posts the vouchers in order, each in its own transaction on `database` over the tables the
// poster writes: a voucher still unposted under the transaction's locks is posted and committed;
// one posted meanwhile is skipped; a refusal or failure rolls the voucher back whole, is reported
// by its number, and the run goes on. `step` runs after each voucher. Refuses to start inside a
// running transaction.
VoucherPostingOutcome PostVouchers(cairn::TCairnDatabase& database, VoucherPoster& poster,
                                   const std::vector<int32_t>& jv_ids, const std::function<void()>& step = {});

// "Debits and Credits are out of balance by <amount>" with the amount as the voucher window
// shows it.
std::string OutOfBalanceMessage(platform::Currency difference);

// Posts every unposted voucher of `database`: locks `JV`, then `GLActual`, each behind its
// Retry/Cancel prompt ("JVs", "GL Actual"), chooses the unposted vouchers under those locks and
// posts each in its own transaction; `step` runs after each voucher. A cancelled lock prompt
// lets the lock failure travel on, with nothing written.
VoucherPostingOutcome PostUnpostedVouchers(cairn::TCairnDatabase& database, const LockPrompt& prompt,
                                           const std::function<void()>& step = {});

// How many vouchers are unposted (the posting dialog's count).
int CountUnpostedVouchers(cairn::TCairnDatabase& database);

}  // namespace kestal
