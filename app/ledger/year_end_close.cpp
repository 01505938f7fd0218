/*
 * Carries a year's closing balances into the next year's openings in GLActual. CloseYear locks the
 * table, looks for reasons to refuse, reads the closing rows into memory and then writes within
 * one transaction. Balance sheet accounts keep their balance, while revenue and expense restart at
 * zero and their sum goes to the single retained-earnings account. Refusals are thrown before the
 * transaction starts. Openings are replaced, not added to, so the same year can be closed again
 * after late postings.
 */
#include "app/ledger/year_end_close.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

namespace {

using platform::Variant;

// The AccountType values the close treats specially; an account of another type simply carries its
// balance forward.
constexpr int kRevenue = 3;
constexpr int kExpense = 4;
constexpr int kEquity = 5;

// The close writes the next year's openings and nothing else.
const std::vector<std::string> kYearEndTables = {"GLActual"};

struct UnpostedCheck {
  const char* table;
  const char* message;
};

// Checked from top to bottom, and the first hit ends the close, so the user sees one message even
// when several tables hold unposted documents.
const UnpostedCheck kUnpostedChecks[] = {
    {"JV", "Unable to run year-end...\rUnposted JVs exist for year to be closed"},
    {"APInv", "Unable to run year-end...\rUnposted AP invoices exist for year to be closed"},
    {"APCheq", "Unable to run year-end...\rUnposted AP cheques exist for year to be closed"},
    {"ARInv", "Unable to run year-end...\rUnposted AR invoices exist for year to be closed"},
    {"ARPmt", "Unable to run year-end...\rUnposted AR payments exist for year to be closed"},
};

// Whether the table holds an unposted document of `year` (read through its `Posted` index).
bool HasUnposted(cairn::TCairnDatabase& database, const char* table_name, int32_t year) {
  std::unique_ptr<cairn::TCairnTable> table = OpenCompanyTable(database, table_name, "Posted");
  table->SetRange({Variant(false)}, {Variant(false)});
  platform::TField& gl_year = table->FieldByName("GLYear");
  for (table->First(); !table->Eof(); table->Next()) {
    // A document without a year belongs to no year and does not hold up the close.
    if (!gl_year.IsNull() && gl_year.AsInteger() == year) return true;
  }
  return false;
}

struct Account {
  int type = 0;
  bool retained_earnings = false;
};

std::map<int32_t, Account> ReadAccounts(cairn::TCairnDatabase& database) {
  std::map<int32_t, Account> accounts;
  std::unique_ptr<cairn::TCairnTable> table = OpenCompanyTable(database, "GLAccnt");
  platform::TField& id = table->FieldByName("GLAccountID");
  platform::TField& type = table->FieldByName("AccountType");
  platform::TField& retained = table->FieldByName("RetainedEarnings");
  for (table->First(); !table->Eof(); table->Next()) {
    // A flag that is null counts as not set.
    accounts[IntegerOf(id)] = {IntegerOf(type), !retained.IsNull() && retained.AsBoolean()};
  }
  return accounts;
}

// Both the type and the flag must match, so a flagged account of another type is passed over. The
// result goes to one account, which is why none and several are both refused.
int32_t RetainedEarningsAccount(const std::map<int32_t, Account>& accounts) {
  std::vector<int32_t> found;
  for (const auto& [id, account] : accounts) {
    if (account.type == kEquity && account.retained_earnings) found.push_back(id);
  }
  if (found.empty()) {
    throw LedgerRefusal(
        "Unable to run year-end...\rNo retained earnings account found.\r\rPlease set up a GL Account of type "
        "\"Equity\" with \"Retained Earnings\" selected");
  }
  if (found.size() > 1) {
    throw LedgerRefusal(
        "Unable to run year-end...\rMultiple retained earnings accounts found.\r\rThere must be only one GL Account "
        "of type \"Equity\" with \"Retained Earnings\" selected");
  }
  return found.front();
}

struct ClosingRow {
  int32_t account_id = 0;
  std::string actual_budget;
  platform::Currency closing = 0;
};

// The rows of `year` whose account exists, with their closing balances.
std::vector<ClosingRow> ReadClosingRows(cairn::TCairnTable& totals, int32_t year,
                                        const std::map<int32_t, Account>& accounts) {
  std::vector<ClosingRow> rows;
  platform::TField& id = totals.FieldByName("GLAccountID");
  platform::TField& gl_year = totals.FieldByName("GLYear");
  for (totals.First(); !totals.Eof(); totals.Next()) {
    // Rows of unknown accounts are dropped here; CloseYear relies on that when it looks each
    // account up with at().
    if (IntegerOf(gl_year) != year || accounts.count(IntegerOf(id)) == 0) continue;
    // The closing balance is the opening plus the twelve periods: 100 + 400 + 200 = 700.
    MoneySum closing;
    closing += AmountOf(totals.FieldByName("OpeningBal"));
    for (int period = 1; period <= 12; ++period) closing += AmountOf(totals.FieldByName(PeriodAmountField(period)));
    rows.push_back({IntegerOf(id), totals.FieldByName("ActualBudget").AsString(), closing.Total()});
  }
  return rows;
}

// Sets the account's opening of `year`; a missing row is inserted when `insert_missing`.
bool SetOpening(cairn::TCairnTable& totals, int32_t account_id, int32_t year, platform::Currency opening,
                const std::string& actual_budget, bool insert_missing) {
  // The range stays on the table afterwards, so the closing rows must all be read before the first
  // call.
  totals.SetRange({Variant(account_id), Variant(year)}, {Variant(account_id), Variant(year)});
  if (totals.IsEmpty()) {
    if (!insert_missing) return false;
    totals.Append();
    totals.FieldByName("GLAccountID").SetAsInteger(account_id);
    totals.FieldByName("GLYear").SetAsInteger(year);
    totals.FieldByName("ActualBudget").SetAsString(actual_budget);
  } else {
    // An existing row keeps its period amounts, as only the opening is set.
    totals.Edit();
  }
  totals.FieldByName("OpeningBal").SetAsCurrency(opening);
  totals.Post();
  return true;
}

}  // namespace

// The order matters: the lock comes before the checks and the reading, so the balances cannot
// change under the close. Progress callbacks may be empty and are tested before each call.
YearEndOutcome CloseYear(cairn::TCairnDatabase& database, int32_t year, const RetryPrompt& prompt,
                         const YearEndProgress& progress) {
  // A mistake in the calling code rather than a refusal for the user, hence the other exception
  // type.
  if (database.InTransaction()) throw std::logic_error("the year is closed outside any other transaction");
  std::unique_ptr<cairn::TCairnTable> totals = OpenCompanyTable(database, "GLActual");
  // Declared after the table and before the transaction, so on the way out the transaction ends
  // first, then the locks go, then the table.
  TableLocks locks({{totals.get(), "GL Actual"}}, prompt);

  if (progress.stage) progress.stage("Checking data...");
  for (const UnpostedCheck& check : kUnpostedChecks) {
    if (HasUnposted(database, check.table, year)) throw LedgerRefusal(check.message);
  }
  const std::map<int32_t, Account> accounts = ReadAccounts(database);
  const int32_t retained_earnings = RetainedEarningsAccount(accounts);

  if (progress.stage) progress.stage("GL: Carry forward balances, etc.");
  // The table was opened before the lock was had, so rows changed in between are read again.
  totals->Refresh();
  const std::vector<ClosingRow> rows = ReadClosingRows(*totals, year, accounts);
  YearEndOutcome outcome;
  // Without totals for the year nothing is written, not even for retained earnings, and carried is
  // not set to true.
  if (rows.empty()) return outcome;
  if (progress.start) progress.start(static_cast<int>(rows.size()));

  MoneySum income;
  platform::Currency retained_closing = 0;
  ScopedTransaction transaction(database, kYearEndTables);
  try {
    for (const ClosingRow& row : rows) {
      const Account& account = accounts.at(row.account_id);
      platform::Currency carry = row.closing;
      // Amounts are signed, so plain addition nets them: sales of -1,000 and rent of 600 give an
      // income of -400.
      if (account.type == kRevenue || account.type == kExpense) {
        income += row.closing;
        carry = 0;
      } else if (row.account_id == retained_earnings) {
        retained_closing = row.closing;  // its opening is written below, with the income
        if (progress.step) progress.step();
        continue;
      }
      // A zero carry creates no row but still resets one that exists, which clears an opening left
      // by an earlier close.
      if (SetOpening(*totals, row.account_id, year + 1, carry, row.actual_budget, carry != 0)) {
        ++outcome.openings_written;
      }
      if (progress.step) progress.step();
    }
    // Written after the loop because income is complete only then: -5,000 and -400 give -5,400. If
    // the account has no row in the closed year, its own part is 0. A missing row is inserted even
    // for a zero opening.
    SetOpening(*totals, retained_earnings, year + 1, AddMoney(retained_closing, income.Total()),
               rows.back().actual_budget, true);
    ++outcome.openings_written;
    transaction.Commit();
  } catch (...) {
    // Drops a row left half edited or appended while the transaction object still exists, before
    // the exception leaves.
    CancelEditing(*totals);
    throw;
  }
  outcome.carried = true;
  return outcome;
}

}  // namespace kestal
