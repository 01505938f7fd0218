// The register of a bank: the history rows of the bank's ledger account in date order, each with
// the balance after it, as a bank statement is reconciled line by line.
//
// What must stay true:
//   - every row of the account is read, in one pass over one query ordered by date and then by
//     history row, so two rows of one day stay in the order they were posted;
//   - the balance adds every amount in 1/10,000 units as a 64-bit integer (checked: a sum that
//     does not fit raises MoneyOverflow), so a balance shown is exact and includes every earlier
//     row, also the rows that are not shown;
//   - only the last `shown` rows get their texts, so a long history costs one read of its amounts.
// A payables row names the cheque (the description after "AP Cheque ", which cheque posting
// writes) and the vendor; a receivables row is a deposit and names the customer; any other row
// shows its own description. A vendor or customer that no longer exists leaves the row's own
// description in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The query of a register, its parameter the ledger account.
inline constexpr char kRegisterSql[] =
    "SELECT GLHistID, GLAccountID, TransDate, Source, Amount, TransDescription, VendorID, CustomerID FROM GLHist\n"
    "WHERE GLAccountID=:SelectedGLAccountID\n"
    "ORDER BY TransDate, GLHistID";

// How many of the last rows a register shows.
inline constexpr int kRegisterRowsShown = 300;

// One row as the bank book shows it: date, cheque no., description, amount, balance.
struct RegisterLine {
  std::string date;
  std::string cheque;
  std::string description;
  std::string amount;
  std::string balance;
  friend bool operator==(const RegisterLine&, const RegisterLine&) = default;
};

struct BankRegister {
  int64_t rows = 0;                 // every row of the account
  platform::Currency balance = 0;   // after the last row
  std::vector<RegisterLine> lines;  // the last rows, oldest first
};

// The ledger account of the bank `bank_id` (0 when it names none, or there is no such bank),
// read fresh.
int32_t BankAccountOf(cairn::TCairnDatabase& database, int32_t bank_id);

// Reads registers and holds the tables they read (the history, the vendors and the customers)
// open from one reading to the next, as the bank book does while it is shown. A database that
// does not keep its tables open (the company's) closes a table with its last cursor, and every
// reading would read the whole history from the files again; an open table keeps its pages in the
// engine's cache. Nothing read is kept here: each reading runs the query again, after asking
// each held table whether it changed meanwhile, by this program or another process (the change
// count in the table's header; a change drops the table's cached pages).
class BankRegisterReader {
 public:
  explicit BankRegisterReader(cairn::TCairnDatabase& database);
  ~BankRegisterReader();
  BankRegisterReader(const BankRegisterReader&) = delete;
  BankRegisterReader& operator=(const BankRegisterReader&) = delete;

  // The register of the ledger account `gl_account_id` (see the file comment), its last `shown`
  // rows with their texts.
  BankRegister Read(int32_t gl_account_id, int shown = kRegisterRowsShown);

 private:
  cairn::TCairnDatabase& database_;
  std::unique_ptr<cairn::TCairnTable> history_;
  std::unique_ptr<cairn::TCairnTable> vendors_;
  std::unique_ptr<cairn::TCairnTable> customers_;
};

// One register read with the tables opened for it alone.
BankRegister ReadBankRegister(cairn::TCairnDatabase& database, int32_t gl_account_id, int shown = kRegisterRowsShown);

}  // namespace kestal
