// The AP invoice poster on a scratch company: the vouchers it writes against values worked out by
// hand, the balances, the refusals and failures that leave an invoice unposted while the run goes
// on, generated invoices against an independent computation, and voucher numbers drawn from the
// run's control record while another copy waits to draw its own.
#include "app/payables/ap_invoice_poster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/money.h"
#include "app/kit/core/scoped_transaction.h"
#include "app/payables/ap_posting_test_support.h"
#include "platform/locale/date_calendar.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using ap_testing::APWorld;
using ap_testing::MoneyOf;
using ap_testing::TestInvoice;
using platform::Currency;

// kA and kB carry the invoice lines; the other two serve as the currencies' control and exchange
// accounts.
constexpr int32_t kA = 1100, kB = 1200, kControl = 2100, kExchange = 4900;

class APInvoicePosterTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }
};

// Each invoice its own currency, so one run posts them all.
TEST_F(APInvoicePosterTest, VouchersConvertLinesAndAddControlAndExchangeLines) {
  struct Case {
    const char* what;
    // The rate as a fraction: 5 over 4 is 1.25, and 0 over 1 is the rate 0 that leaves lines
    // unconverted.
    int64_t rate_numerator, rate_denominator;
    Currency amount;
    std::vector<VoucherLine> lines;
    std::vector<VoucherLine> voucher;
    // The voucher's positive lines added up, not the invoice's amount: 750.00 + 500.00 = 1,250.00
    // in the first case, and 100.00 + 25.00 = 125.00 in the last, where the control and exchange
    // lines are the positive ones.
    Currency jv_amount;
  };
  // Each expected voucher sums to 0. In the first case 600.00 and 400.00 at 1.25 become 750.00 and
  // 500.00, 250.00 more than the invoice, so the exchange line takes -250.00 beside the control
  // line's -1,000.00. The cases at rates 0 and 1 expect no exchange line at all.
  const std::vector<Case> cases = {
      {"1,000.00 at 1.25",
       5,
       4,
       MoneyOf(1000),
       {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}},
       {{1, kA, MoneyOf(750)}, {2, kB, MoneyOf(500)}, {3, kControl, -MoneyOf(1000)}, {4, kExchange, -MoneyOf(250)}},
       MoneyOf(1250)},
      {"Seq after a deleted line",
       1,
       1,
       MoneyOf(100),
       {{1, kA, MoneyOf(70)}, {3, kB, MoneyOf(30)}},
       {{1, kA, MoneyOf(70)}, {3, kB, MoneyOf(30)}, {4, kControl, -MoneyOf(100)}},
       MoneyOf(100)},
      {"credit -200.00",
       1,
       1,
       -MoneyOf(200),
       {{1, kA, -MoneyOf(200)}},
       {{1, kA, -MoneyOf(200)}, {2, kControl, MoneyOf(200)}},
       MoneyOf(200)},
      {"0.01 at 1.5",
       3,
       2,
       MoneyOf(0.01),
       {{1, kA, MoneyOf(0.01)}},
       {{1, kA, MoneyOf(0.02)}, {2, kControl, -MoneyOf(0.01)}, {3, kExchange, -MoneyOf(0.01)}},
       MoneyOf(0.02)},
      {"rate 0",
       0,
       1,
       MoneyOf(1000),
       {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}},
       {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}, {3, kControl, -MoneyOf(1000)}},
       MoneyOf(1000)},
      {"rate 1",
       1,
       1,
       MoneyOf(1000),
       {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}},
       {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}, {3, kControl, -MoneyOf(1000)}},
       MoneyOf(1000)},
      // -41.6625 and -83.3375: halves away from zero.
      {"credit at 1.25 with gaps",
       5,
       4,
       -MoneyOf(100),
       {{2, kA, -MoneyOf(33.33)}, {5, kB, -MoneyOf(66.67)}},
       {{2, kA, -MoneyOf(41.66)}, {5, kB, -MoneyOf(83.34)}, {6, kControl, MoneyOf(100)}, {7, kExchange, MoneyOf(25)}},
       MoneyOf(125)},
  };
  APWorld world;
  world.accounts = {kA, kB, kControl, kExchange};
  // Vendor 1 starts with a balance, so its two invoices must add to the 10.00 rather than replace
  // it.
  world.balances[1] = MoneyOf(10);
  for (size_t n = 0; n < cases.size(); ++n) {
    // Starts at 1 because the poster takes a currency or vendor ID of 0 as none.
    const auto id = static_cast<int32_t>(n + 1);
    world.currencies.push_back({id, cases[n].rate_numerator, cases[n].rate_denominator, kControl, kExchange});
    TestInvoice invoice;
    invoice.invoice_id = id;
    invoice.vendor_id = n < 2 ? 1 : 2;  // two invoices onto a row that exists, the rest onto a new one
    invoice.currency_id = id;
    invoice.amount = cases[n].amount;
    invoice.gl_period = 4;
    invoice.lines = cases[n].lines;
    world.invoices.push_back(invoice);
  }
  // 1001 is free in period 4, 1002 is taken there: the second invoice gets 1003.
  world.next_jv_id = 500;
  ap_testing::WriteWorld(database(), world);
  // Shares year and period with the invoices, so its number 1002 is in the way of theirs. Added
  // after WriteWorld, as a voucher that belongs to none of the invoices.
  AddRow("JV", {{"JVID", platform::Variant(7)},
                {"GLYear", platform::Variant(2026)},
                {"GLPeriod", platform::Variant(4)},
                {"JVNumber", platform::Variant(1002)},
                {"Posted", platform::Variant(true)}});

  const platform::DateTime day = platform::Date();
  const PostingOutcome outcome = PostUnposted<APInvoicePoster>(database(), ap_testing::NeverAsked);
  EXPECT_EQ(outcome.posted, static_cast<int>(cases.size()));
  EXPECT_TRUE(outcome.failures.empty());

  std::map<int32_t, ap_testing::StoredVoucher> by_invoice;
  for (const auto& [id, voucher] : ap_testing::ReadVouchers(database())) {
    // Leaves out the voucher added by hand, which no case describes.
    if (id != 7) by_invoice[voucher.invoice_id] = voucher;
  }
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].what);
    // An invoice without a voucher yields an empty StoredVoucher here, so the comparisons below
    // fail under the case's name.
    const ap_testing::StoredVoucher& voucher = by_invoice[static_cast<int32_t>(n + 1)];
    EXPECT_TRUE(ap_testing::SameLines(voucher.lines, cases[n].voucher));
    EXPECT_EQ(voucher.amount, cases[n].jv_amount);
    EXPECT_EQ(voucher.jv_id, 500 + static_cast<int32_t>(n));
    // 1001 for the first, then 1003 to 1008: the taken 1002 shifts the later numbers by one.
    EXPECT_EQ(voucher.number, n == 0 ? 1001 : 1002 + static_cast<int32_t>(n));
    EXPECT_EQ(voucher.source, "AP");
    EXPECT_EQ(voucher.trans_type, "Inv");
    EXPECT_EQ(voucher.description, "AP Invoice I" + std::to_string(n + 1));
    EXPECT_EQ(voucher.trans_date, day) << "the day of posting, not the invoice's";
    EXPECT_EQ(voucher.vendor_id, n < 2 ? 1 : 2);
    EXPECT_FALSE(voucher.posted);
    EXPECT_FALSE(voucher.auto_reverse);
    EXPECT_EQ(std::make_pair(voucher.year, voucher.period), std::make_pair(2026, 4));
  }
  const std::map<int32_t, Currency> balances = ap_testing::ReadBalances(database());
  // Balances grow by the unconverted amounts: the first invoice adds 1,000.00 although its
  // voucher's lines come to 1,250.00, which makes 1,110.00 in all.
  EXPECT_EQ(balances.at(1), MoneyOf(10) + MoneyOf(1000) + MoneyOf(100));
  EXPECT_EQ(balances.at(2), -MoneyOf(200) + MoneyOf(0.01) + MoneyOf(1000) + MoneyOf(1000) - MoneyOf(100));
  EXPECT_EQ(ap_testing::PostedInvoices(database()).size(), cases.size());
  const auto control = Rows("JVCtl", {"NextJVID", "NextJVNumber"});
  // Seven vouchers took the IDs 500 to 506. The number moved on by eight, since 1002 was passed
  // over.
  EXPECT_EQ(control.at(0).at("NextJVID"), "507");
  EXPECT_EQ(control.at(0).at("NextJVNumber"), "1009");
}

// A refused or failed invoice is rolled back whole, named with its reason, and the run goes on.
TEST_F(APInvoicePosterTest, RefusedAndFailedInvoicesStayUnpostedWhileTheOthersPost) {
  struct Case {
    const char* what;
    // Runs on an invoice that would post as it stands, so the one thing it changes is the cause of
    // the refusal. It may change the world as well, for vendors or balances the case needs.
    std::function<void(TestInvoice&, APWorld&)> spoil;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no line", [](TestInvoice& i, APWorld&) { i.lines.clear(); }, kInvoiceWithoutLines},
      {"vendor gone",
       [](TestInvoice& i, APWorld& w) {
         i.vendor_id = 8;
         w.vendors_gone.insert(8);
       },
       kInvoiceVendorGone},
      {"no vendor", [](TestInvoice& i, APWorld&) { i.vendor_id = 0; }, kInvoiceVendorGone},
      {"lines short of the amount", [](TestInvoice& i, APWorld&) { i.lines[1].amount -= MoneyOf(0.01); },
       InvoiceLinesMismatch(MoneyOf(999.99), MoneyOf(1000))},
      {"a line's account gone", [](TestInvoice& i, APWorld&) { i.lines[1].account_id = 1999; },
       "Line 2: " + std::string(kInvoiceAccountGone)},
      {"currency gone", [](TestInvoice& i, APWorld&) { i.currency_id = 77; }, kInvoiceCurrencyGone},
      {"no currency", [](TestInvoice& i, APWorld&) { i.currency_id = 0; }, kInvoiceCurrencyGone},
      {"control account gone", [](TestInvoice& i, APWorld&) { i.currency_id = 3; }, kControlAccountGone},
      {"exchange account gone", [](TestInvoice& i, APWorld&) { i.currency_id = 4; }, kExchangeAccountGone},
      {"period outside 1 to 12", [](TestInvoice& i, APWorld&) { i.gl_period = 13; },
       "GL Period 13 is not a period from 1 to 12"},
      // Fails after the posted flag is written: the rollback takes it back.
      {"vendor balance overflows",
       [](TestInvoice& i, APWorld& w) {
         i.vendor_id = 9;
         // Leaves room for 1.00 below the largest amount, while the invoice adds 1,000.00.
         w.balances[9] = INT64_MAX - MoneyOf(1);
       },
       MoneyOverflow().what()},
  };
  APWorld world;
  world.accounts = {kA, kB, kControl, kExchange};
  // Currency 3 names a control account missing from `world.accounts`. Currency 4 converts at 1.25
  // and so needs an exchange account, but has 0 for it.
  world.currencies = {{1, 5, 4, kControl, kExchange},
                      {2, 1, 1, kControl, kExchange},
                      {3, 1, 1, 2999, kExchange},
                      {4, 5, 4, kControl, 0}};
  int32_t id = 0;
  for (const Case& c : cases) {
    // The spoiled invoice comes first, so odd IDs must fail and even ones post. A sound invoice
    // right after each failure shows that the run went on and that nothing of the failed one
    // leaked into it.
    for (bool spoiled : {true, false}) {
      TestInvoice invoice;
      invoice.invoice_id = ++id;
      invoice.vendor_id = 1;
      // Rate 1 keeps the exchange account out of the spoiled invoices unless the case picks
      // another currency; the sound ones convert and write an exchange line.
      invoice.currency_id = spoiled ? 2 : 1;
      invoice.amount = MoneyOf(1000);
      invoice.lines = {{1, kA, MoneyOf(600)}, {2, kB, MoneyOf(400)}};
      // Must come before the invoice is copied into the world and before WriteWorld stores that
      // world.
      if (spoiled) c.spoil(invoice, world);
      world.invoices.push_back(invoice);
    }
  }
  ap_testing::WriteWorld(database(), world);
  // The balance as stored (a currency field holds it in a double).
  world.balances[9] = ap_testing::ReadBalances(database()).at(9);
  // The stored balance may have been rounded; if it had dropped 1,000.00 or more below the limit,
  // the invoice would fit and the overflow case would test nothing.
  ASSERT_GT(world.balances[9], INT64_MAX - MoneyOf(1000));
  const PostingOutcome outcome = PostUnposted<APInvoicePoster>(database(), ap_testing::NeverAsked);
  EXPECT_EQ(outcome.posted, static_cast<int>(cases.size()));
  // Stops the test here on a mismatch, since the loop below indexes `failures` by case.
  ASSERT_EQ(outcome.failures.size(), cases.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].what);
    // Case n has the invoices 2n + 1 and 2n + 2, the first of them spoiled: the third case, n = 2,
    // must fail as I5.
    EXPECT_EQ(outcome.failures[n].document, "I" + std::to_string(2 * n + 1));
    EXPECT_EQ(outcome.failures[n].message, cases[n].reason);
  }
  const std::set<int32_t> posted = ap_testing::ExpectPostedWhole(database(), world, "after the run");
  for (int32_t invoice = 1; invoice <= id; ++invoice) EXPECT_EQ(posted.count(invoice), invoice % 2 == 0 ? 1u : 0u);
}

// Generated invoices against the rules worked out again in the test; posting again posts nothing,
// and a run that chose its invoices before another posted them skips them.
TEST_F(APInvoicePosterTest, GeneratedInvoicesBalanceTheirVouchersAndTheVendorBalances) {
  const APWorld world = ap_testing::RandomWorld(5601, 60);
  ap_testing::WriteWorld(database(), world);
  // Chooses before the run below and posts after it, so its list is out of date by then.
  APInvoicePoster early(database());
  const std::vector<int32_t> chosen_early = early.Unposted();
  EXPECT_EQ(chosen_early.size(), 54u);

  const PostingOutcome outcome = PostUnposted<APInvoicePoster>(database(), ap_testing::NeverAsked);
  EXPECT_EQ(outcome.posted, 54);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(ap_testing::ExpectPostedWhole(database(), world, "after the run").size(), 54u);

  // A fresh choice finds nothing left to post, unlike the old list used below.
  EXPECT_EQ(PostUnposted<APInvoicePoster>(database(), ap_testing::NeverAsked).posted, 0);
  // Opened after both runs, because a run holds `JVCtl` exclusively while it posts. It stays open
  // until the test ends, as `early` draws from it through the pointer.
  std::optional<ControlRecord> numbers(std::in_place, database(), "JVCtl");
  early.DrawNumbersFrom(&*numbers);
  const PostingOutcome again = PostDocuments(database(), early, chosen_early);
  EXPECT_EQ(again.posted, 0);
  // Skipped, not failed: the posted flag is read again inside each transaction.
  EXPECT_EQ(again.skipped.size(), 54u);
  // The same world must still match, so a balance added twice or a second voucher would show here.
  ap_testing::ExpectPostedWhole(database(), world, "after posting again");
}

// Draws `args[1]` voucher numbers for vouchers of its own in the company args[0], one transaction
// each, opening `JVCtl` per voucher and trying again while it is held; writes the file args[2]
// after the first.
KESTAL_CHILD(draw_voucher_numbers) {
  kit_testing::ProgramCopy copy(args.at(0));
  TableVoucherWriter writer(copy.database);
  const int count = std::stoi(args.at(1));
  for (int n = 0; n < count; ++n) {
    for (;;) {
      try {
        // Made anew for each attempt, so a failed one has left its transaction before the next
        // begins.
        ScopedTransaction transaction(copy.database, kVoucherWriterTables);
        // Year 2026 and period 3, the same as the test gives its invoices, so both processes draw
        // from one series of numbers.
        writer.Write(kPayablesChequeVoucher.Of({2026, 3}, 0, "C" + std::to_string(n), 1, n + 1,
                                               {{1, kA, MoneyOf(1)}, {2, kB, -MoneyOf(1)}}));
        transaction.Commit();
        break;
      } catch (const std::exception&) {
        // Any failure is tried again with the same `n`; the loop ends after a commit, so the child
        // writes exactly `count` vouchers if it finishes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // Written after the first commit, so the waiting test starts its run when this copy has
    // already drawn a number.
    if (n == 0) std::ofstream(args.at(2)) << "drawn";
  }
  return 0;
}

TEST_F(APInvoicePosterTest, AnotherCopyDrawingVoucherNumbersMeanwhileGetsNoneOfTheRunsNumbers) {
  APWorld world = ap_testing::RandomWorld(5602, 40);
  // Puts the invoices in the child's period. Numbers are kept apart within a period, so the check
  // for duplicates below needs all the vouchers in one.
  for (TestInvoice& invoice : world.invoices) invoice.gl_period = 3;
  ap_testing::WriteWorld(database(), world);
  const std::string drawn = folder() + "/drawn";
  testing_support::ChildProcess other("draw_voucher_numbers", {CompanyFolder(), "20", drawn});
  while (!std::filesystem::exists(drawn)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The child may hold `JVCtl` when the run asks for it, so the run has to try again instead of
  // giving up.
  const PostingOutcome outcome = PostUnposted<APInvoicePoster>(database(), ap_testing::RetryAfterPause);
  // Waited for before the vouchers are read, so that all 20 of the child's are there.
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(outcome.posted, 36);
  EXPECT_TRUE(outcome.failures.empty());
  const auto vouchers = ap_testing::ReadVouchers(database());
  // 36 from the run and 20 from the child; a lost voucher would show here, a number given twice in
  // the loop below.
  EXPECT_EQ(vouchers.size(), 56u);
  std::set<int32_t> numbers;
  for (const auto& [id, voucher] : vouchers) {
    EXPECT_TRUE(numbers.insert(voucher.number).second) << voucher.number << " given twice";
  }
}

}  // namespace
}  // namespace kestal
