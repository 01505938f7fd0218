// What the ledger's services share: ledger periods, the refusals they report, the company tables
// they open, and the journal voucher as posting reads it.
//
// A voucher (`JV`, lines in `JVDet`) is read whole before anything is written for it, so that
// every check runs before the first write. Amounts are exact: currency fields are read and
// written as 1/10,000 units (64-bit integers); an empty amount counts as 0.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/company_table.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/field.h"
#include "platform/locale/number_text.h"

namespace kestal {

// A ledger check that refuses an operation; its message is the one the user reads.
class LedgerRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A ledger year and period (1 to 12).
struct LedgerPeriod {
  int32_t year = 0;
  int32_t period = 0;
  friend bool operator==(const LedgerPeriod&, const LedgerPeriod&) = default;
};

// The period after `p`: period 12 is followed by period 1 of the next year.
LedgerPeriod FollowingPeriod(LedgerPeriod p);
// "Amount1" ... "Amount12": the field of a period's total in `GLActual`.
std::string PeriodAmountField(int32_t period);

// A currency field's value in 1/10,000 units; empty reads 0.
platform::Currency AmountOf(const platform::TField& field);
// An integer field's value; empty reads 0.
int32_t IntegerOf(const platform::TField& field);
// The period a row names in its `GLYear` and `GLPeriod`; empty fields read 0.
LedgerPeriod LedgerPeriodOf(cairn::TCairnTable& row);
// Cancels an edit or insert the table is in (after a failure, before the transaction rolls back).
void CancelEditing(cairn::TCairnTable& table);

// The tables posting a voucher writes, and unposting it takes back: its flag, the history and
// the period totals.
inline const std::vector<std::string> kVoucherPostingTables = {"JV", "GLHist", "GLActual"};

// The document links a voucher carries, in the order of `kVoucherLinkFields`.
inline constexpr std::array<const char*, 6> kVoucherLinkFields = {"VendorID",   "APInvoiceID", "ChequeID",
                                                                  "CustomerID", "ARInvoiceID", "PaymentID"};

struct VoucherLine {
  int32_t seq = 0;
  int32_t account_id = 0;
  platform::Currency amount = 0;  // debit positive, credit negative
};

// A voucher as the poster and the unposter read it. A link that is empty reads 0.
struct Voucher {
  int32_t jv_id = 0;
  LedgerPeriod period;
  int32_t number = 0;
  std::string source;
  std::string trans_type;
  platform::Variant trans_date;
  std::string description;
  std::array<int32_t, 6> links{};
  bool posted = false;
  bool auto_reverse = false;
  std::vector<VoucherLine> lines;  // in `Seq` order

  // The sum of the line amounts: 0 when it balances. MoneyOverflow when it does not fit.
  platform::Currency Balance() const;
};

// The tables that posting and unposting read and write, open on the company, each on the index
// its look-ups take.
//
// Every look-up ranges its table on one key. A component keeps the records it read while the range
// in force stays the same, and on a database server every range cancelled and set again costs
// requests; so this object remembers the range it set on each table and, after ReadAfresh, reads a
// range that stands again instead of cancelling it. A table handed out by its accessor may be
// ranged by its user: its range counts as unknown until a look-up sets and reads it again.
class VoucherTables {
 public:
  explicit VoucherTables(cairn::TCairnDatabase& database);

  cairn::TCairnTable& Vouchers() { return HandOut(*vouchers_); }
  cairn::TCairnTable& Lines() { return HandOut(*lines_); }
  cairn::TCairnTable& History() { return HandOut(*history_); }
  cairn::TCairnTable& Totals() { return HandOut(*totals_); }
  cairn::TCairnTable& Accounts() { return HandOut(*accounts_); }

  // Makes the next look-up of each table read what the engine has now (after a rollback, or once
  // another copy's commit is visible), not what the component read before.
  void ReadAfresh();
  // Reads the voucher with its lines and leaves `JV` on its row; nothing when there is none.
  std::optional<Voucher> ReadVoucher(int32_t jv_id);
  // The voucher's `JVNumber` alone; nothing when there is no such voucher.
  std::optional<int32_t> ReadVoucherNumber(int32_t jv_id);
  // Sets the posted flag of the voucher `JV` is on.
  void SetPosted(bool posted);
  // Whether `GLAccnt` holds the account.
  bool AccountExists(int32_t account_id);
  // One history row for a line of `voucher`, in `period`, with `trans_type` and `amount`.
  void WriteHistory(const Voucher& voucher, const VoucherLine& line, LedgerPeriod period, std::string_view trans_type,
                    platform::Currency amount);
  // Adds `amount` to the account's total of the period, inserting the year's row ("A") when
  // there is none. MoneyOverflow, with nothing written, when the total would not fit.
  void AddToTotal(int32_t account_id, LedgerPeriod period, platform::Currency amount);
  // Leaves every table in browse mode (after a failure).
  void CancelEditing();

 private:
  // The range this object set on a table: its key (none: unknown) and whether the records read
  // under it predate the last ReadAfresh.
  struct Range {
    std::optional<std::vector<int32_t>> key;
    bool stale = true;
  };

  cairn::TCairnTable& HandOut(cairn::TCairnTable& table);
  // Ranges `table` on the records whose leading key fields are `key`, read as the engine has them
  // now unless that range stands and was read since the last ReadAfresh. True when it read them and
  // stands on the first; false when the records read before stand as they were.
  bool RangeOn(cairn::TCairnTable& table, const std::vector<int32_t>& key);

  std::unique_ptr<cairn::TCairnTable> vouchers_, lines_, history_, totals_, accounts_;
  std::map<const cairn::TCairnTable*, Range> ranges_;
};

}  // namespace kestal
