// The ledger tests' writers of accounts, totals and vouchers, and the
// readers the invariants are checked with.
#include <algorithm>
#include <random>

#include "app/kit/core/money.h"
#include "app/ledger/ledger_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal::ledger_testing {

using platform::Currency;

// The account number is derived from the key: id 7 gets number "1007" and the name "Account 7".
// The number is text and differs from the id, so a mix-up of the two shows.
void WriteAccount(cairn::TCairnDatabase& database, int32_t id, int type, bool retained_earnings) {
  auto table = OpenCompanyTable(database, "GLAccnt");
  table->Append();
  table->FieldByName("GLAccountID").SetAsInteger(id);
  table->FieldByName("GLAccount").SetAsString(std::to_string(1000 + id));
  table->FieldByName("AccountName").SetAsString("Account " + std::to_string(id));
  table->FieldByName("AccountType").SetAsInteger(type);
  table->FieldByName("RetainedEarnings").SetAsBoolean(retained_earnings);
  table->FieldByName("Suspended").SetAsBoolean(false);
  table->Post();
}

// Writes each voucher's JV row first and its JVDet rows after it, joined by JVID. Nothing here
// checks that the lines balance, so a test can write a voucher that posting should refuse. The
// vouchers are left unposted, without history or totals.
void WriteVouchers(cairn::TCairnDatabase& database, const std::vector<TestVoucher>& vouchers) {
  auto jv = OpenCompanyTable(database, "JV");
  auto lines = OpenCompanyTable(database, "JVDet");
  for (const TestVoucher& voucher : vouchers) {
    // A voucher too large to add up (as tests of the refusal write one) states what fits.
    Currency debits = 0;
    // Only positive amounts count, so lines of 100, -60 and -40 state a voucher amount of 100. An
    // addition that does not fit keeps the sum reached so far.
    for (const auto& [account, amount] : voucher.lines)
      debits = CheckedMoneySum(debits, std::max<Currency>(amount, 0)).value_or(debits);
    jv->Append();
    jv->FieldByName("JVID").SetAsInteger(voucher.jv_id);
    jv->FieldByName("GLYear").SetAsInteger(voucher.period.year);
    jv->FieldByName("GLPeriod").SetAsInteger(voucher.period.period);
    // A number of 0 means the test did not choose one: voucher 5 is then numbered 1005.
    jv->FieldByName("JVNumber").SetAsInteger(voucher.number != 0 ? voucher.number : 1000 + voucher.jv_id);
    jv->FieldByName("Source").SetAsString(voucher.source);
    jv->FieldByName("TransType").SetAsString(voucher.trans_type);
    // The clamp only keeps the date valid. A test voucher in period 13 is dated 15 December, while
    // its GLPeriod still holds 13.
    jv->FieldByName("TransDate")
        .SetAsDateTime(platform::EncodeDate(voucher.period.year, std::clamp(voucher.period.period, 1, 12), 15));
    jv->FieldByName("TransDescription").SetAsString("Voucher " + std::to_string(voucher.jv_id));
    // A link of 0 leaves the field empty instead of storing 0; IntegerOf reads both as 0.
    if (voucher.vendor_id != 0) jv->FieldByName("VendorID").SetAsInteger(voucher.vendor_id);
    if (voucher.ap_invoice_id != 0) jv->FieldByName("APInvoiceID").SetAsInteger(voucher.ap_invoice_id);
    jv->FieldByName("JVAmount").SetAsCurrency(debits);
    jv->FieldByName("Posted").SetAsBoolean(false);
    jv->FieldByName("AutoReverse").SetAsBoolean(voucher.auto_reverse);
    jv->Post();
    // Seq restarts for each voucher, so its first line is 1.
    int seq = 0;
    for (const auto& [account, amount] : voucher.lines) {
      lines->Append();
      lines->FieldByName("JVID").SetAsInteger(voucher.jv_id);
      lines->FieldByName("Seq").SetAsInteger(++seq);
      lines->FieldByName("GLAccountID").SetAsInteger(account);
      lines->FieldByName("GLAmount").SetAsCurrency(amount);
      lines->Post();
    }
  }
}

// Writes one actual ("A") row for an account and year. Index 0 of the amounts is the opening
// balance and 1 to 12 are the periods.
void WriteTotals(cairn::TCairnDatabase& database, int32_t account, int32_t year,
                 const std::array<Currency, 13>& amounts) {
  auto table = OpenCompanyTable(database, "GLActual");
  table->Append();
  table->FieldByName("GLAccountID").SetAsInteger(account);
  table->FieldByName("GLYear").SetAsInteger(year);
  table->FieldByName("ActualBudget").SetAsString("A");
  for (int n = 0; n <= 12; ++n) {
    // A kEmpty entry leaves its field unset, so a test can tell an empty total from a stored 0.
    if (amounts[n] == kEmpty) continue;
    table->FieldByName(n == 0 ? std::string("OpeningBal") : PeriodAmountField(n)).SetAsCurrency(amounts[n]);
  }
  table->Post();
}

// Makes vouchers that balance by construction, with consecutive ids from first_id. The same seed
// gives the same vouchers under one standard library, so a failing run can be repeated.
std::vector<TestVoucher> RandomVouchers(uint32_t seed, int count, int accounts, int32_t first_id) {
  std::mt19937 random(seed);
  // Both bounds are included. Every draw advances the one generator, so adding, removing or
  // reordering a call changes all the values after it.
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::vector<TestVoucher> vouchers;
  for (int n = 0; n < count; ++n) {
    TestVoucher voucher;
    voucher.jv_id = first_id + n;
    // Braces evaluate from left to right, so the year is always drawn before the period.
    voucher.period = {pick(2025, 2026), pick(1, 12)};
    voucher.auto_reverse = pick(0, 3) == 0;
    // This is the total number of lines. With 3, the loop draws two amounts and the line after it
    // closes the voucher.
    const int lines = pick(2, 5);
    Currency balance = 0;
    for (int line = 1; line < lines; ++line) {
      // Amounts with all four decimals, so that any rounding on the way would show.
      const Currency amount = static_cast<Currency>(pick(-50'000'000, 50'000'000)) + 1;
      // The amounts run from -4,999.9999 to 5,000.0001. The account is drawn anew for each line,
      // so one voucher may book the same account twice.
      voucher.lines.emplace_back(pick(1, accounts), amount);
      balance += amount;
    }
    // The closing line takes the opposite of the sum: after 30,000 and -10,000 it is -20,000.
    voucher.lines.emplace_back(pick(1, accounts), -balance);
    vouchers.push_back(std::move(voucher));
  }
  return vouchers;
}

// Rows whose thirteen amounts are all 0 or empty are left out. A total that was posted and taken
// back to 0 therefore compares equal to one that never had a row.
TotalsByAccount ReadTotals(cairn::TCairnDatabase& database) {
  TotalsByAccount totals;
  auto table = OpenCompanyTable(database, "GLActual");
  for (table->First(); !table->Eof(); table->Next()) {
    std::array<Currency, 13> amounts{};
    bool any = false;
    for (int n = 0; n <= 12; ++n) {
      amounts[n] = AmountOf(table->FieldByName(n == 0 ? std::string("OpeningBal") : PeriodAmountField(n)));
      any = any || amounts[n] != 0;
    }
    if (any) {
      totals[{IntegerOf(table->FieldByName("GLAccountID")), IntegerOf(table->FieldByName("GLYear"))}] = amounts;
    }
  }
  return totals;
}

// Takes every field as text in the table's own field and row order, so two readings are equal only
// when the rows also come in the same order.
std::vector<std::vector<std::string>> ReadHistory(cairn::TCairnDatabase& database) {
  std::vector<std::vector<std::string>> rows;
  auto table = OpenCompanyTable(database, "GLHist");
  for (table->First(); !table->Eof(); table->Next()) {
    std::vector<std::string> row;
    for (const auto& field : table->Fields()) row.push_back(field->AsString());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::map<int32_t, bool> ReadPosted(cairn::TCairnDatabase& database) {
  std::map<int32_t, bool> posted;
  auto table = OpenCompanyTable(database, "JV");
  for (table->First(); !table->Eof(); table->Next()) {
    posted[IntegerOf(table->FieldByName("JVID"))] = table->FieldByName("Posted").AsBoolean();
  }
  return posted;
}

// Compares three views of the ledger: history summed by account and period, the stored totals, and
// the posted flags. The period totals must come from posting alone, since amounts written by hand
// have no history behind them.
void ExpectLedgerConsistent(cairn::TCairnDatabase& database, const std::vector<TestVoucher>& vouchers,
                            const std::string& when) {
  // (account, year, period) -> sum of history; JVID -> history rows.
  std::map<std::array<int32_t, 3>, Currency> history_sums;
  std::map<int32_t, int> history_rows;
  auto history = OpenCompanyTable(database, "GLHist");
  for (history->First(); !history->Eof(); history->Next()) {
    history_sums[{IntegerOf(history->FieldByName("GLAccountID")), IntegerOf(history->FieldByName("GLYear")),
                  IntegerOf(history->FieldByName("GLPeriod"))}] += AmountOf(history->FieldByName("Amount"));
    ++history_rows[IntegerOf(history->FieldByName("JVID"))];
  }
  std::map<std::array<int32_t, 3>, Currency> total_sums;
  std::map<std::pair<int32_t, int32_t>, Currency> period_sums;
  for (const auto& [key, amounts] : ReadTotals(database)) {
    // Index 0 is skipped because an opening balance belongs to no period and has no history rows
    // to match.
    for (int period = 1; period <= 12; ++period) {
      total_sums[{key.first, key.second, period}] = amounts[period];
      period_sums[{key.second, period}] += amounts[period];
    }
  }
  // Looking up a missing key inserts 0. This loop thus finds history without a total, and the next
  // one finds totals without history.
  for (const auto& [key, sum] : history_sums) {
    EXPECT_EQ(total_sums[key], sum) << "account " << key[0] << " " << key[1] << "/" << key[2] << " " << when;
  }
  for (const auto& [key, total] : total_sums) {
    EXPECT_EQ(total, history_sums[key]) << "account " << key[0] << " " << key[1] << "/" << key[2] << " " << when;
  }
  // Each posted voucher sums to 0 within a period, so all accounts together must do so too.
  for (const auto& [key, sum] : period_sums) EXPECT_EQ(sum, 0) << key.first << "/" << key.second << " " << when;

  const std::map<int32_t, bool> posted = ReadPosted(database);
  for (const TestVoucher& voucher : vouchers) {
    // An auto-reversing voucher books every line twice: three lines leave six history rows. An
    // unposted voucher must leave none, so a half-finished posting shows.
    const int whole = static_cast<int>(voucher.lines.size()) * (voucher.auto_reverse ? 2 : 1);
    // A voucher with no JV row makes at() throw, so the vouchers passed in must have been written
    // first.
    EXPECT_EQ(history_rows[voucher.jv_id], posted.at(voucher.jv_id) ? whole : 0)
        << "JVID " << voucher.jv_id << " " << when;
  }
}

}  // namespace kestal::ledger_testing
