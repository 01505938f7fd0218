// The sample company through the ledger: all its vouchers posted, then unposted again, for a day in
// the middle of the year, one in December and one in January (where last month's auto-reversing
// voucher reverses into the next year).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/voucher_unposter.h"
#include "app/sample/sample_company.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/date_calendar.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using platform::Currency;

// A history row: GLHistID, JVID, account, year, period, type, amount.
using HistoryRow = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, std::string, Currency>;
// (account, year) -> opening and the 12 period totals; rows whose amounts are all 0 are left out.
using Totals = std::map<std::pair<int32_t, int32_t>, std::array<Currency, 13>>;

class NoShell : public SampleShell {
 public:
  void BeginWait() override {}
  void EndWait() override {}
  void RefreshCompany() override {}
};

bool NeverAsked(const std::string& message) {
  ADD_FAILURE() << "lock prompt asked: " << message;
  return false;
}

struct DayCase {
  int year, month, day;
};

class SamplePosting : public ::testing::TestWithParam<DayCase> {
 protected:
  SamplePosting() {
    cairn::LocalCursor::RegisterWithDatabases();
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    session_.SetSessionName("mySession");
    database_.SetSessionName("mySession");
    database_.SetDatabaseName("myDatabase");
    database_.SetDirectory(folder_);
  }

  std::vector<Voucher> ReadVouchers() {
    std::vector<int32_t> ids;
    auto jv = OpenCompanyTable(database_, "JV");
    for (jv->First(); !jv->Eof(); jv->Next()) ids.push_back(IntegerOf(jv->FieldByName("JVID")));
    VoucherTables tables(database_);
    std::vector<Voucher> vouchers;
    for (int32_t id : ids) {
      std::optional<Voucher> voucher = tables.ReadVoucher(id);
      EXPECT_TRUE(voucher.has_value()) << id;
      if (voucher) vouchers.push_back(*voucher);
    }
    return vouchers;
  }

  std::vector<HistoryRow> ReadHistory() {
    std::vector<HistoryRow> rows;
    auto history = OpenCompanyTable(database_, "GLHist");
    for (history->First(); !history->Eof(); history->Next()) {
      rows.emplace_back(IntegerOf(history->FieldByName("GLHistID")), IntegerOf(history->FieldByName("JVID")),
                        IntegerOf(history->FieldByName("GLAccountID")), IntegerOf(history->FieldByName("GLYear")),
                        IntegerOf(history->FieldByName("GLPeriod")), history->FieldByName("TransType").AsString(),
                        AmountOf(history->FieldByName("Amount")));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  Totals ReadTotals() {
    Totals totals;
    auto table = OpenCompanyTable(database_, "GLActual");
    for (table->First(); !table->Eof(); table->Next()) {
      std::array<Currency, 13> amounts{};
      bool any = false;
      for (int n = 0; n <= 12; ++n) {
        amounts[n] = AmountOf(table->FieldByName(n == 0 ? std::string("OpeningBal") : PeriodAmountField(n)));
        any = any || amounts[n] != 0;
      }
      EXPECT_EQ(table->FieldByName("ActualBudget").AsString(), "A");
      const std::pair<int32_t, int32_t> key{IntegerOf(table->FieldByName("GLAccountID")),
                                            IntegerOf(table->FieldByName("GLYear"))};
      EXPECT_FALSE(totals.contains(key)) << "two totals rows of account " << key.first << " year " << key.second;
      if (any) totals[key] = amounts;
    }
    return totals;
  }

  // `base` with every history row added to its period.
  static Totals Plus(Totals base, const std::vector<HistoryRow>& rows) {
    for (const auto& [id, jv, account, year, period, type, amount] : rows) {
      EXPECT_TRUE(period >= 1 && period <= 12) << "history row " << id;
      if (period >= 1 && period <= 12) base[{account, year}][period] += amount;
    }
    std::erase_if(base, [](const auto& entry) {
      for (Currency amount : entry.second)
        if (amount != 0) return false;
      return true;
    });
    return base;
  }

  testing_support::TempDir scratch_;
  const std::string folder_ = scratch_.File("sample");
  cairn::DatasetComponents components_;
  cairn::TCairnSession session_;
  cairn::TCairnDatabase database_;
  NoShell shell_;
};

TEST_P(SamplePosting, PostingKeepsTheLedgerConsistentAndUnpostingTakesItBack) {
  const DayCase& day = GetParam();
  // The day as the sample dates number it (the ledger and the sample dates each name their own
  // year-and-period type, so this file holds to the ledger's).
  const Day today{static_cast<int32_t>(platform::EncodeDate(day.year, day.month, day.day))};
  CreateSampleCompany(
      database_, [today] { return today; }, shell_);
  database_.Open();

  const std::vector<HistoryRow> history_before = ReadHistory();
  const Totals totals_before = ReadTotals();
  const std::vector<Voucher> vouchers = ReadVouchers();
  ASSERT_FALSE(vouchers.empty());
  for (const Voucher& voucher : vouchers) EXPECT_FALSE(voucher.posted) << voucher.jv_id;

  const PostingOutcome outcome = PostUnpostedVouchers(database_, NeverAsked);
  for (const PostingFailure& failure : outcome.failures) ADD_FAILURE() << "refused: " << failure.message;
  EXPECT_EQ(outcome.posted, static_cast<int>(vouchers.size()));
  EXPECT_EQ(CountUnpostedVouchers(database_), 0);
  for (const Voucher& voucher : ReadVouchers()) EXPECT_TRUE(voucher.posted) << voucher.jv_id;

  // The totals are the opening state plus the history, to the 1/10,000.
  const std::vector<HistoryRow> posted_history = ReadHistory();
  const Totals posted_totals = ReadTotals();
  EXPECT_EQ(posted_totals, Plus(totals_before, posted_history));

  // Every period sums to zero over all accounts.
  std::map<std::pair<int32_t, int>, Currency> period_sums;
  for (const auto& [key, amounts] : posted_totals)
    for (int period = 1; period <= 12; ++period) period_sums[{key.second, period}] += amounts[period];
  for (const auto& [key, sum] : period_sums) EXPECT_EQ(sum, 0) << "year " << key.first << " period " << key.second;

  // Each voucher's history: its lines in its period, and their reversals in the following period
  // when it auto-reverses.
  int reversing = 0;
  int into_next_year = 0;
  for (const Voucher& voucher : vouchers) {
    SCOPED_TRACE(voucher.jv_id);
    using Entry = std::tuple<int32_t, int32_t, int32_t, bool, Currency>;  // account, year, period, reversal
    std::multiset<Entry> expected, found;
    const LedgerPeriod following = FollowingPeriod(voucher.period);
    for (const VoucherLine& line : voucher.lines) {
      expected.emplace(line.account_id, voucher.period.year, voucher.period.period, false, line.amount);
      if (voucher.auto_reverse) expected.emplace(line.account_id, following.year, following.period, true, -line.amount);
    }
    for (const auto& [id, jv, account, year, period, type, amount] : posted_history)
      if (jv == voucher.jv_id) found.emplace(account, year, period, type == "JVR", amount);
    EXPECT_EQ(found, expected);
    if (voucher.auto_reverse) ++reversing;
    if (voucher.auto_reverse && following.year != voucher.period.year) ++into_next_year;
  }
  EXPECT_GT(reversing, 0);
  // The sample's auto-reversing voucher falls in last month: with a January clock it is a December
  // one and reverses into January of the next year.
  EXPECT_EQ(into_next_year > 0, day.month == 1) << into_next_year;

  // Unposting takes back every voucher the ledger lets a person unpost; those made by payables
  // or receivables are refused and keep their history.
  std::set<int32_t> kept;
  for (const Voucher& voucher : vouchers) {
    if (voucher.source == "AP" || voucher.source == "AR") {
      EXPECT_THROW(UnpostVoucher(database_, voucher.jv_id, NeverAsked), LedgerRefusal) << voucher.jv_id;
      kept.insert(voucher.jv_id);
    } else {
      UnpostVoucher(database_, voucher.jv_id, NeverAsked);
    }
  }
  for (const Voucher& voucher : ReadVouchers())
    EXPECT_EQ(voucher.posted, kept.contains(voucher.jv_id)) << voucher.jv_id;
  std::vector<HistoryRow> expected_history = history_before;
  std::vector<HistoryRow> kept_rows;
  for (const HistoryRow& row : posted_history)
    if (kept.contains(std::get<1>(row))) kept_rows.push_back(row);
  expected_history.insert(expected_history.end(), kept_rows.begin(), kept_rows.end());
  std::sort(expected_history.begin(), expected_history.end());
  EXPECT_EQ(ReadHistory(), expected_history);
  EXPECT_EQ(ReadTotals(), Plus(totals_before, kept_rows));
  if (kept.empty()) {
    EXPECT_EQ(ReadHistory(), history_before);
    EXPECT_EQ(ReadTotals(), totals_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Days, SamplePosting,
                         ::testing::Values(DayCase{2026, 7, 15}, DayCase{2026, 12, 20}, DayCase{2027, 1, 10}));

}  // namespace
}  // namespace kestal
