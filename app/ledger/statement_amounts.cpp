/*
 * Turns the totals gathered for one statement line into the figures its columns print. The format
 * names, the amount names and the column lists are fixed tables indexed by an enumerator's numeric
 * value, so their order must follow the enums in the header. AmountsOf fills an array indexed the
 * same way: first the ten amounts that are the same under every format, then the variances worked
 * out from them. ColumnsOf tells which slots of that array a format shows, so the two must agree
 * on which variance a format uses.
 */
#include "app/ledger/statement_amounts.h"

#include "app/kit/core/code_texts.h"
#include "app/kit/core/money.h"

namespace kestal {

namespace {

using A = StatementAmount;

size_t Slot(StatementAmount amount) { return static_cast<size_t>(amount); }

// Subtracts by adding the negated comparison, which keeps the sum inside the checked money
// helpers. An actual of 10 against a comparison of -12 gives 22.
platform::Currency Difference(platform::Currency actual, platform::Currency comparison) {
  return AddMoney(actual, NegateMoney(comparison));
}

}  // namespace

const std::vector<std::string>& ColumnFormatNames() {
  static const std::vector<std::string> names = {
      "Net Change: Simple", "Net Change: Compare month", "Net Change: Compare year", "Net Change: Compare budget",
      "Balance: Simple",    "Balance: Compare year",     "Balance: Compare budget"};
  return names;
}

std::optional<ColumnFormat> ColumnFormatOf(std::string_view text) {
  // The formats count from 0, the names' codes from 1.
  const int code = TextCode(ColumnFormatNames(), text);
  // Code 0 means the text is not in the list and has to be caught before the subtraction. The
  // third name, for example, has code 3 and becomes value 2, kNetChangeCompareYear.
  if (code == 0) return std::nullopt;
  return static_cast<ColumnFormat>(code - 1);
}

bool UsesBudget(ColumnFormat format) {
  return format == ColumnFormat::kNetChangeCompareBudget || format == ColumnFormat::kBalanceCompareBudget;
}

const char* StatementAmountName(StatementAmount amount) {
  static const char* const names[kStatementAmountCount] = {
      "ActChgThisMon",   "ActChgLastMon", "ActChgThisMonLastYr", "ActChgYTD",
      "ActChgYTDLastYr", "ActBalThisMon", "ActBalThisMonLastYr", "BudChgThisMon",
      "BudChgYTD",       "BudBalThisMon", "Variance1",           "Variance2"};
  return names[Slot(amount)];
}

const std::vector<StatementColumn>& ColumnsOf(ColumnFormat format) {
  // One entry for each format, in enum order, because the lookup below is an unchecked index. The
  // first variance compares the period's change or the balance, the second the years to date.
  static const std::vector<StatementColumn> columns[] = {
      {{"This Period", A::kActChgThisMon}, {"Year to Date", A::kActChgYTD}},
      {{"This Period", A::kActChgThisMon},
       {"Last Period", A::kActChgLastMon},
       {"Variance", A::kVariance1},
       {"Year to Date", A::kActChgYTD}},
      {{"This Year", A::kActChgThisMon},
       {"Last Year", A::kActChgThisMonLastYr},
       {"Variance", A::kVariance1},
       {"This YTD", A::kActChgYTD},
       {"Last YTD", A::kActChgYTDLastYr},
       {"Variance", A::kVariance2}},
      {{"Actual", A::kActChgThisMon},
       {"Budget", A::kBudChgThisMon},
       {"Variance", A::kVariance1},
       {"Actual YTD", A::kActChgYTD},
       {"Budget YTD", A::kBudChgYTD},
       {"Variance", A::kVariance2}},
      {{"Balance", A::kActBalThisMon}},
      {{"This Year", A::kActBalThisMon}, {"Last Year", A::kActBalThisMonLastYr}, {"Variance", A::kVariance1}},
      {{"Actual", A::kActBalThisMon}, {"Budget", A::kBudBalThisMon}, {"Variance", A::kVariance1}},
  };
  return columns[static_cast<size_t>(format)];
}

// Works slot by slot, so an overflow in slot 5 leaves slots 0 to 4 already added and the rest as
// they were. After a throw the accumulation is only partly updated.
void LineAccum::Add(YearAmounts& into, const YearAmounts& row) {
  for (size_t slot = 0; slot < into.amounts.size(); ++slot)
    into.amounts[slot] = AddMoney(into.amounts[slot], row.amounts[slot]);
}

LineAmounts AmountsOf(const LineAccum& accum, int32_t period, ColumnFormat format) {
  CheckLedgerPeriod(period);
  // The braces zero every slot. kBalanceCompareYear, for instance, sets only the first variance,
  // and the second stays 0.
  LineAmounts amounts{};
  auto set = [&amounts](StatementAmount amount, platform::Currency value) { amounts[Slot(amount)] = value; };
  auto get = [&amounts](StatementAmount amount) { return amounts[Slot(amount)]; };
  set(A::kActChgThisMon, accum.this_year.Change(period));
  set(A::kActChgLastMon, period == 1 ? accum.last_year.Change(12) : accum.this_year.Change(period - 1));
  set(A::kActChgThisMonLastYr, accum.last_year.Change(period));
  set(A::kActChgYTD, accum.this_year.YearToDate(period));
  set(A::kActChgYTDLastYr, accum.last_year.YearToDate(period));
  set(A::kActBalThisMon, accum.this_year.Balance(period));
  set(A::kActBalThisMonLastYr, accum.last_year.Balance(period));
  set(A::kBudChgThisMon, accum.budget.Change(period));
  set(A::kBudChgYTD, accum.budget.YearToDate(period));
  set(A::kBudBalThisMon, accum.budget.Balance(period));
  // The variances read the array back, so this has to follow the assignments above. With changes
  // of 30 and -3 and years to date of 60 and -6, comparing years gives 33 and 66.
  switch (format) {
    case ColumnFormat::kNetChangeCompareMonth:
      set(A::kVariance1, Difference(get(A::kActChgThisMon), get(A::kActChgLastMon)));
      break;
    case ColumnFormat::kNetChangeCompareYear:
      set(A::kVariance1, Difference(get(A::kActChgThisMon), get(A::kActChgThisMonLastYr)));
      set(A::kVariance2, Difference(get(A::kActChgYTD), get(A::kActChgYTDLastYr)));
      break;
    case ColumnFormat::kNetChangeCompareBudget:
      set(A::kVariance1, Difference(get(A::kActChgThisMon), get(A::kBudChgThisMon)));
      set(A::kVariance2, Difference(get(A::kActChgYTD), get(A::kBudChgYTD)));
      break;
    case ColumnFormat::kBalanceCompareYear:
      set(A::kVariance1, Difference(get(A::kActBalThisMon), get(A::kActBalThisMonLastYr)));
      break;
    case ColumnFormat::kBalanceCompareBudget:
      set(A::kVariance1, Difference(get(A::kActBalThisMon), get(A::kBudBalThisMon)));
      break;
    // The simple formats are listed instead of using a default, so a compiler can warn when a new
    // format has no case.
    case ColumnFormat::kNetChangeSimple:
    case ColumnFormat::kBalanceSimple:
      break;
  }
  return amounts;
}

}  // namespace kestal
