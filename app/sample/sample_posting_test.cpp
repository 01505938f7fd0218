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
#include "app/ledger/year_end_close.h"
#include "app/sample/sample_company.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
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

struct PostingDay {
  int year, month, day;
};

class SamplePosting : public ::testing::TestWithParam<PostingDay> {
 protected:
  SamplePosting() {
    cairn::RegisterLocalKinds();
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
  const PostingDay& day = GetParam();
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

  const PostingOutcome outcome = PostUnposted<VoucherPoster>(database_, NeverAsked);
  for (const PostingFailure& failure : outcome.failures) ADD_FAILURE() << "refused: " << failure.message;
  EXPECT_EQ(outcome.posted, static_cast<int>(vouchers.size()));
  EXPECT_EQ(CountUnposted<VoucherPoster>(database_), 0);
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
                         ::testing::Values(PostingDay{2026, 7, 15}, PostingDay{2026, 12, 20}, PostingDay{2027, 1, 10}));

// The year-end close over the sample company: each refusal the sample can show, in the order the
// close checks them, then the next year's openings as the close computes them from the closed
// year's totals, the same when run twice.
class SampleYearEnd : public SamplePosting {
 protected:
  // Marks every unposted document of `table` in `year` posted, as its module's posting would.
  void MarkPosted(const std::string& table, int32_t year) {
    auto documents = OpenCompanyTable(database_, table);
    for (documents->First(); !documents->Eof(); documents->Next()) {
      if (documents->FieldByName("Posted").AsBoolean() || IntegerOf(documents->FieldByName("GLYear")) != year) continue;
      documents->Edit();
      documents->FieldByName("Posted").SetAsBoolean(true);
      documents->Post();
    }
  }

  std::string Refusal(int32_t year) {
    try {
      CloseYear(database_, year, NeverAsked);
    } catch (const LedgerRefusal& refusal) {
      return refusal.what();
    }
    return "";
  }

  // Sets the type and `RetainedEarnings` of the account `id`.
  void SetKind(int32_t id, int32_t type, bool retained) {
    auto accounts = OpenCompanyTable(database_, "GLAccnt");
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
      if (IntegerOf(accounts->FieldByName("GLAccountID")) != id) continue;
      accounts->Edit();
      accounts->FieldByName("AccountType").SetAsInteger(type);
      accounts->FieldByName("RetainedEarnings").SetAsBoolean(retained);
      accounts->Post();
      return;
    }
    ADD_FAILURE() << "no account " << id;
  }
};

TEST_P(SampleYearEnd, RefusesInOrderThenCarriesTheBalancesIntoTheNextYear) {
  const PostingDay& day = GetParam();
  CreateSampleCompany(
      database_, [&] { return Day{static_cast<int32_t>(platform::EncodeDate(day.year, day.month, day.day))}; }, shell_);
  database_.Open();
  auto company = OpenCompanyTable(database_, "Company");
  company->First();
  const int32_t year = IntegerOf(company->FieldByName("FiscalYear"));
  company->Close();

  // Unposted documents of the year refuse, the first table that has any deciding the message.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"JV", "Unposted JVs exist"},
      {"APInv", "Unposted AP invoices exist"},
      {"APCheq", "Unposted AP cheques exist"},
      {"ARInv", "Unposted AR invoices exist"},
      {"ARPmt", "Unposted AR payments exist"},
  };
  int refusals = 0;
  for (const auto& [table, words] : documents) {
    int unposted = 0;
    auto rows = OpenCompanyTable(database_, table);
    for (rows->First(); !rows->Eof(); rows->Next())
      if (!rows->FieldByName("Posted").AsBoolean() && IntegerOf(rows->FieldByName("GLYear")) == year) ++unposted;
    rows->Close();
    if (unposted == 0) continue;
    ++refusals;
    EXPECT_EQ(Refusal(year), "Unable to run year-end...\r" + words + " for year to be closed") << table;
    if (table == "JV") {
      EXPECT_TRUE(PostUnposted<VoucherPoster>(database_, NeverAsked).failures.empty());
    } else {
      MarkPosted(table, year);
    }
  }
  EXPECT_GT(refusals, 0);

  // The closed year's closing balances, and what the next year must open with.
  std::map<int32_t, std::pair<int32_t, bool>> kinds;  // account -> type, retained earnings
  auto accounts = OpenCompanyTable(database_, "GLAccnt");
  for (accounts->First(); !accounts->Eof(); accounts->Next())
    kinds[IntegerOf(accounts->FieldByName("GLAccountID"))] = {IntegerOf(accounts->FieldByName("AccountType")),
                                                              accounts->FieldByName("RetainedEarnings").AsBoolean()};
  accounts->Close();
  std::vector<int32_t> retained;
  for (const auto& [id, kind] : kinds)
    if (kind.first == 5 && kind.second) retained.push_back(id);
  ASSERT_EQ(retained.size(), 1u);

  const Totals before = ReadTotals();
  std::map<int32_t, Currency> expected;  // account -> opening of year + 1
  Currency income = 0;
  Currency retained_closing = 0;
  Currency opening_sum = 0;
  for (const auto& [key, amounts] : before) {
    if (key.second != year || !kinds.contains(key.first)) continue;
    Currency closing = 0;
    for (Currency amount : amounts) closing += amount;
    opening_sum += amounts[0];
    const auto [type, is_retained] = kinds.at(key.first);
    if (type == 3 || type == 4) {
      income += closing;
      expected[key.first] = 0;
    } else if (type == 5 && is_retained) {
      retained_closing = closing;
    } else {
      expected[key.first] = closing;
    }
  }
  expected[retained.front()] = retained_closing + income;

  // Retained earnings must name exactly one account.
  const auto [other, other_kind] =
      *std::find_if(kinds.begin(), kinds.end(), [](const auto& entry) { return entry.second.first != 5; });
  SetKind(other, 5, true);
  EXPECT_EQ(Refusal(year),
            "Unable to run year-end...\rMultiple retained earnings accounts found.\r\rThere must be "
            "only one GL Account of type \"Equity\" with \"Retained Earnings\" selected");
  SetKind(other, other_kind.first, other_kind.second);
  SetKind(retained.front(), 5, false);
  EXPECT_EQ(Refusal(year),
            "Unable to run year-end...\rNo retained earnings account found.\r\rPlease set up a GL "
            "Account of type \"Equity\" with \"Retained Earnings\" selected");
  SetKind(retained.front(), 5, true);
  EXPECT_EQ(ReadTotals(), before);  // the refusals wrote nothing

  // The close: openings set as computed, nothing else touched; again the same.
  EXPECT_TRUE(CloseYear(database_, year, NeverAsked).carried);
  const Totals closed = ReadTotals();
  Currency next_sum = 0;
  for (const auto& [key, amounts] : closed) {
    if (key.second == year + 1) {
      next_sum += amounts[0];
      const auto found = expected.find(key.first);
      EXPECT_EQ(amounts[0], found == expected.end() ? Currency{0} : found->second) << "account " << key.first;
    }
    const auto old = before.find(key);
    if (old == before.end()) continue;
    for (int n = key.second == year + 1 ? 1 : 0; n <= 12; ++n)
      EXPECT_EQ(amounts[n], old->second[n]) << "account " << key.first << " year " << key.second << " column " << n;
  }
  for (const auto& [account, opening] : expected)
    if (opening != 0) {
      EXPECT_TRUE(closed.contains({account, year + 1})) << "no opening for account " << account;
    }
  // A balanced year opens a balanced next year.
  EXPECT_EQ(opening_sum, 0);
  EXPECT_EQ(next_sum, 0);

  EXPECT_TRUE(CloseYear(database_, year, NeverAsked).carried);
  EXPECT_EQ(ReadTotals(), closed);
}

INSTANTIATE_TEST_SUITE_P(Day, SampleYearEnd, ::testing::Values(PostingDay{2026, 7, 15}));

}  // namespace
}  // namespace kestal
