// Cheques created in a batch: one cheque per vendor, paying every posted invoice of one currency
// that still owes something and is due by a given date.
//
// The batch pays each invoice what the cheque window would propose (ap_cheque_rules.h): its
// amount owing, less its discount while that is open on the cheque date and not taken. Vendors
// come in name order (then number), their invoices in number order, lines numbered 1, 2, 3 ...;
// the cheques are dated, and carry the year and period, the caller gives, on the first bank by
// name of the currency, unnumbered and unposted. A vendor whose payments add up below zero gets
// no cheque; one whose payments add up to 0.00 gets a cheque of 0.00.
//
// What must stay true:
//  - An invoice is on at most one unposted cheque: an invoice another unposted cheque pays is
//    left out, so running the batch twice pays nothing twice.
//  - A cheque is written whole or not at all: its key drawn from `APChqCtl` (held exclusively
//    for the whole batch), its lines, and then its header with the amount, in one transaction,
//    so no failure and no kill leaves a cheque whose amount disagrees with its lines.
//  - A control table that stays held, or any failure, travels to the caller as the failure it is,
//    with the count of the cheques written before it; it is never reported as success.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_database.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

// The tables one cheque of the batch writes.
inline const std::vector<std::string> kChequeBatchTables = {"APInvChq", "APCheq", "APChqCtl"};

inline constexpr char kNoBankForCurrency[] = "No bank found for selected currency";
// Asked (Retry/Cancel) while another copy holds the cheque keys.
inline constexpr char kChequeControlPrompt[] = "Unable to open AP Cheque Control table exclusively.";

// What the batch pays, and what its cheques carry.
struct ChequeBatch {
  int32_t currency_id = 0;
  int32_t vendor_id = 0;  // 0: every vendor of the currency
  platform::DateTime due_date = 0;
  platform::DateTime cheque_date = 0;
  LedgerPeriod period;
};

// A batch the caller must not start, with the message the user reads.
class ChequeBatchRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A batch stopped by a failure after `created` cheques were written whole; `what` is the failure's.
class ChequeBatchFailed : public std::runtime_error {
 public:
  ChequeBatchFailed(int created, const std::string& message) : std::runtime_error(message), created(created) {}
  int created;
};

// The first bank by name whose currency is `currency_id`; ChequeBatchRefusal(kNoBankForCurrency)
// when there is none.
int32_t ChequeBatchBank(cairn::TCairnDatabase& database, int32_t currency_id);

// The invoices the unposted cheques other than `except_cheque_id` pay.
std::set<int32_t> InvoicesOnUnpostedCheques(cairn::TCairnDatabase& database, int32_t except_cheque_id = -1);

// How many invoices the batch would pay now (0: the batch has nothing to do).
int CountChequeBatchInvoices(cairn::TCairnDatabase& database, const ChequeBatch& batch);

// Writes the batch's cheques and answers how many; refuses (ChequeBatchRefusal) before writing
// anything when the currency has no bank. `prompt` answers the retry of the control table's open;
// a Cancel, or any later failure, raises ChequeBatchFailed with the cheques written before it.
// `step` runs after each invoice.
int CreateChequeBatch(cairn::TCairnDatabase& database, const ChequeBatch& batch, const RetryPrompt& prompt,
                      const std::function<void()>& step = {});

}  // namespace kestal
