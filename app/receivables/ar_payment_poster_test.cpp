// The payment poster against values worked out by hand: the voucher lines of payments in a
// converted currency and in the company's own, write-off-only payments and reversals; each
// refusal, leaving the payment unposted and everything as it was; many payments over many
// invoices keeping every invoice's Owing and every balance; and the sample company's posted
// invoices paid, with the vouchers taken by the ledger.
#include "app/receivables/ar_payment_poster.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/money.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/voucher_writer.h"
#include "app/receivables/ar_payment_test_support.h"
#include "app/sample/sample_company.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "platform/locale/date_calendar.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using ar_testing::Money;
using ar_testing::ReceivablesWorld;
using ar_testing::TestApplication;
using ar_testing::TestPayment;
using platform::Currency;

// Has to be among the accounts WriteWorld sets up, or the poster would refuse the write-offs in
// these tests.
constexpr int32_t kWriteOffAccount = 4920;

// One `JVDet` row as the tests compare it. The defaulted comparison covers all three members, so a
// right amount under a wrong `Seq` or account still fails.
struct Line {
  int32_t seq;
  int32_t account;
  double amount;
  friend bool operator==(const Line&, const Line&) = default;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Line. Without it a mismatch would be printed as raw bytes.
void PrintTo(const Line& line, std::ostream* out) {
  *out << "{" << line.seq << ", " << line.account << ", " << line.amount << "}";
}

class PaymentPosterTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }

  // The payment's voucher lines, in `Seq` order, and its `JVAmount`; the header checked on the way.
  std::vector<Line> VoucherOf(const TestPayment& payment, Currency& jv_amount) {
    auto vouchers = OpenTable("JV");
    // Stays −1 when no voucher names the payment, which the check after the loop reports.
    int32_t jv_id = -1;
    for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
      if (vouchers->FieldByName("PaymentID").AsInteger() != payment.payment_id) continue;
      jv_id = vouchers->FieldByName("JVID").AsInteger();
      EXPECT_EQ(vouchers->FieldByName("Source").AsString(), "AR");
      EXPECT_EQ(vouchers->FieldByName("TransType").AsString(), "Pmt");
      EXPECT_EQ(vouchers->FieldByName("TransDescription").AsString(), "AR Cheque " + payment.ChequeNo());
      // The date is fixed, so the payments of a world checked here must carry 10 March 2026
      // whatever their period is.
      EXPECT_EQ(vouchers->FieldByName("TransDate").AsDateTime(), platform::EncodeDate(2026, 3, 10));
      EXPECT_EQ(vouchers->FieldByName("CustomerID").AsInteger(), payment.customer_id);
      EXPECT_TRUE(vouchers->FieldByName("ARInvoiceID").IsNull());
      EXPECT_EQ(vouchers->FieldByName("GLYear").AsInteger(), 2026);
      EXPECT_EQ(vouchers->FieldByName("GLPeriod").AsInteger(), payment.period);
      // Posting a payment leaves its voucher for the ledger's own posting to take.
      EXPECT_FALSE(vouchers->FieldByName("Posted").AsBoolean());
      // Set only when a voucher is found, so callers start it at a value that no expected amount
      // has.
      jv_amount = vouchers->FieldByName("JVAmount").AsCurrency();
    }
    EXPECT_NE(jv_id, -1) << "no voucher for payment " << payment.payment_id;
    std::vector<Line> lines;
    auto details = OpenTable("JVDet");
    // The lines are kept in the order the table gives them and are not sorted here, so the
    // comparison also covers that order.
    for (details->First(); !details->Eof(); details->Next()) {
      if (details->FieldByName("JVID").AsInteger() != jv_id) continue;
      lines.push_back({details->FieldByName("Seq").AsInteger(), details->FieldByName("GLAccountID").AsInteger(),
                       details->FieldByName("GLAmount").AsFloat()});
    }
    return lines;
  }
  // Checks the count and that no payment was skipped, but only returns the failures: a test that
  // expects refusals compares them itself, the others require the list to be empty.
  std::vector<PostingFailure> PostAll(int expected_posted) {
    const PostingOutcome outcome = PostUnposted<ARPaymentPoster>(database(), ar_testing::NeverAsked);
    EXPECT_EQ(outcome.posted, expected_posted);
    EXPECT_EQ(outcome.skipped.size(), 0u);
    return outcome.failures;
  }
};

constexpr int32_t kAR = ar_testing::kReceivablesAccount, kDisc = ar_testing::kDiscountAccount,
                  kGain = ar_testing::kExchangeAccount, kW = kWriteOffAccount;
// A placeholder. Each case has a bank account of its own, known only once its key k is, and the
// test puts it in before comparing.
constexpr int32_t kTheBank = -1;  // the case's bank account

// Each case is a customer of its own (key k) in a currency of its own at the case's rate, with
// invoice 10k + 1 of 110.00 and 10k + 2 of 4.00 (−40.00 in the last case), paid by payment k.
TEST_F(PaymentPosterTest, VoucherLinesAsWorkedOutByHand) {
  struct Case {
    const char* name;
    // Rates 0 and 1 both mean no conversion, so those cases have no exchange line.
    double rate;
    Currency cheque;
    std::vector<TestApplication> applications;  // invoices 1 and 2 of the case
    std::vector<Line> lines;
    // The sum of the voucher's positive lines: 100 + 15 + 6 = 121 in the first case, 109.99 + 0.02
    // = 110.01 in the rounding case, and 50 for the reversal, where receivables is the positive
    // side.
    double jv_amount;
  } cases[] = {
      {"100.00 and a 10.00 discount on invoice 1, invoice 2 written off, at 1.5",
       1.5,
       Money(100),
       {{1, 1, Money(100), Money(10), 0, 0}, {2, 2, 0, 0, Money(4), kW}},
       {{1, kAR, -114}, {2, kTheBank, 100}, {3, kDisc, 15}, {5, kW, 6}, {6, kGain, -7}},
       121},
      {"the same at 1: nothing converted, no difference",
       1,
       Money(100),
       {{1, 1, Money(100), Money(10), 0, 0}, {2, 2, 0, 0, Money(4), kW}},
       {{1, kAR, -114}, {2, kTheBank, 100}, {3, kDisc, 10}, {5, kW, 4}},
       114},
      {"the same with no rate",
       0,
       Money(100),
       {{1, 1, Money(100), Money(10), 0, 0}, {2, 2, 0, 0, Money(4), kW}},
       {{1, kAR, -114}, {2, kTheBank, 100}, {3, kDisc, 10}, {5, kW, 4}},
       114},
      {"a write-off only: no bank line",
       1.5,
       0,
       {{1, 2, 0, 0, Money(4), kW}},
       {{1, kAR, -4}, {4, kW, 6}, {5, kGain, -2}},
       6},
      {"the difference follows the last row, which writes nothing off",
       1.5,
       Money(100),
       {{1, 2, 0, 0, Money(4), kW}, {3, 1, Money(100), Money(10), 0, 0}},
       {{1, kAR, -114}, {2, kTheBank, 100}, {3, kDisc, 15}, {4, kW, 6}, {7, kGain, -7}},
       121},
      {"a cent of discount at 1.5 rounds half away from zero",
       1.5,
       Money(109.99),
       {{1, 1, Money(109.99), Money(0.01), 0, 0}},
       {{1, kAR, -110}, {2, kTheBank, 109.99}, {3, kDisc, 0.02}, {5, kGain, -0.01}},
       110.01},
      {"a reversal credits the bank and debits receivables",
       1,
       Money(-50),
       {{1, 1, Money(-50), 0, 0, 0}},
       {{1, kAR, 50}, {2, kTheBank, -50}},
       50},
      {"applications that sum to 0 write no receivables line",
       1,
       0,
       {{1, 1, Money(30), 0, 0, 0}, {2, 2, Money(-30), 0, 0, 0}},
       {},
       0},
  };
  ReceivablesWorld world;
  int32_t k = 0;
  for (const Case& c : cases) {
    ++k;
    world.currencies.push_back({k, c.rate});
    world.customers.push_back({k, k});
    world.invoices.push_back({10 * k + 1, k, Money(110)});
    // The last case pays −30.00 on its second invoice. That invoice has to be negative for this to
    // be allowed: −40.00 goes to −10.00 and stays on its side, whereas 4.00 would go to 34.00
    // without testing a credit. With 30.00 on the first invoice the sum applied is 0, and the
    // voucher is expected to exist with no lines and an amount of 0.
    world.invoices.push_back({10 * k + 2, k, k == static_cast<int32_t>(std::size(cases)) ? Money(-40) : Money(4)});
    TestPayment payment{k, k, 0, c.cheque, 3, c.applications};
    // The cases number their invoices 1 and 2; this moves them to the case's own, so invoice 2 of
    // case 3 becomes 32. The payment holds a copy of the rows, and the case itself stays
    // unchanged.
    for (TestApplication& application : payment.applications) application.invoice_id += 10 * k;
    world.payments.push_back(payment);
  }
  ar_testing::WriteWorld(database(), world);
  // After the loop k is the number of cases, and they are posted in one run. Separate customers,
  // currencies and invoices keep one case from affecting another.
  EXPECT_TRUE(PostAll(k).empty());
  k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++k;
    std::vector<Line> expected = c.lines;
    for (Line& line : expected) line.account = line.account == kTheBank ? ar_testing::kBankAccount + k : line.account;
    // No case expects −1, so an amount that was never set cannot pass for the 0 of the empty
    // voucher.
    Currency jv_amount = -1;
    EXPECT_EQ(VoucherOf(world.payments[k - 1], jv_amount), expected);
    EXPECT_EQ(jv_amount, Money(c.jv_amount));
  }
  ar_testing::ExpectPostedWhole(database(), world, "after posting");
}

// A refused payment stays unposted with nothing of it written, is named by its cheque number
// with the reason, and the run goes on; the payment refused after its own writes (the ledger
// refuses its period) is rolled back whole.
TEST_F(PaymentPosterTest, RefusedPaymentsAreNamedAndLeaveEverythingAsItWas) {
  ReceivablesWorld world;
  world.currencies = {{1, 1.5}};
  world.customers = {{1, 1}};
  // Each invoice owes 110.00, the figure the payments below are measured against.
  for (int32_t id = 1; id <= 9; ++id) world.invoices.push_back({id, 1, Money(110)});
  world.payments = {
      {1, 1, 0, Money(110), 3, {{1, 1, Money(110), 0, 0, 0}}},
      {2, 1, 0, Money(100), 3, {{1, 2, Money(60), 0, 0, 0}, {2, 3, Money(30), 0, 0, 0}}},
      {3, 1, 0, Money(10), 3, {{1, 4, Money(5), 0, 0, 0}, {2, 99, Money(5), 0, 0, 0}}},
      {4, 1, 0, Money(10), 3, {{1, 5, Money(10), 0, 0, 0}, {3, 6, 0, 0, Money(100), 0}}},
      {5, 1, 0, Money(120), 3, {{1, 7, Money(120), 0, 0, 0}}},
      {6, 1, 0, Money(100), 3, {{1, 8, Money(100), Money(10), Money(0.01), kW}}},
      {7, 1, 0, Money(10), 3, {{1, 1, Money(10), 0, 0, 0}}},  // invoice 1, which payment 1 pays in full
      {8, 77, 0, Money(10), 3, {{1, 9, Money(10), 0, 0, 0}}},
      {9, 1, 55, Money(10), 3, {{1, 9, Money(10), 0, 0, 0}}},
      {10, 1, 0, Money(10), 13, {{1, 9, Money(10), 0, 0, 0}}},
      {11, 1, 0, Money(-10), 3, {{1, 2, Money(-10), 0, 0, 0}}},  // owed 110.00, will owe 120.00
  };
  ar_testing::WriteWorld(database(), world);
  // Only payments 1 and 11 can post. Payment 11 comes after all the refused ones, so its posting
  // shows that the run carried on past them.
  const std::vector<PostingFailure> failures = PostAll(2);
  // Keyed by cheque number, so the comparison does not depend on the order in which the failures
  // were reported.
  std::map<std::string, std::string> reasons;
  for (const PostingFailure& failure : failures) reasons[failure.document] = failure.message;
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                         {"C2", "Cheque amount is 100.00 but its payments total 90.00"},
                         {"C3", "Line 2: Invoice no longer exists"},
                         {"C4", "Line 3: Field 'Write-off GL Account' must have a value"},
                         {"C5", "Line 1: Payment exceeds amount owing"},
                         {"C6", "Line 1: Payment exceeds amount owing"},
                         {"C7", "Line 1: Payment exceeds amount owing"},
                         {"C8", "Customer no longer exists"},
                         {"C9", "Bank no longer exists"},
                         {"C10", "GL Period 13 is not a period from 1 to 12"},
                     }));
  EXPECT_EQ(ar_testing::PostedPayments(database()), (std::set<int32_t>{1, 11}));
  ar_testing::ExpectPostedWhole(database(), world, "after the refusals");
}

// Many payments of up to three applications, by customers in four currencies, posted in one run;
// then the same run again, which finds nothing to post.
TEST_F(PaymentPosterTest, EveryInvoiceAndBalanceAddsUpAfterManyPayments) {
  // The 30 is the number of payments, and each of them is expected to post.
  const ReceivablesWorld world = ar_testing::RandomWorld(9122, 30);
  ar_testing::WriteWorld(database(), world);
  EXPECT_TRUE(PostAll(30).empty());
  ar_testing::ExpectPostedWhole(database(), world, "after posting");
  // The payments are marked posted by now, so a run that looks for unposted ones finds none.
  EXPECT_TRUE(PostAll(0).empty());
  // A run that chose the payments before they were posted (a dialog left open) skips them all.
  ARPaymentPoster poster(database());
  // Declared outside the block because it is checked after `holds` has been destroyed.
  PostingOutcome again;
  {
    PostingHolds holds(database(), poster, ar_testing::NeverAsked);
    // Passing the ids directly goes around the search for unposted payments, so it is the flag,
    // read again for each payment, that has to stop a second posting.
    again = PostDocuments(database(), poster, {1, 2, 3});
  }
  EXPECT_EQ(again.posted, 0);
  // A payment already posted counts as skipped and not as posted, so its amounts are not applied
  // twice.
  EXPECT_EQ(again.skipped.size(), 3u);
  ar_testing::ExpectPostedWhole(database(), world, "after posting again");
}

TEST(PaymentConversionTest, RoundsToTheCentHalfAwayFromZero) {
  // 0.03 at 0.5 is 0.015 and rounds up to 0.02; −0.01 at 1.5 is −0.015 and rounds away from zero
  // to −0.02. At rate 1 the amount 2.5555 keeps its four decimals, because an amount that is not
  // converted is not rounded either, while 0.0049 at 1.0001 is converted and rounds to 0.00.
  struct Case {
    double amount, rate, converted;
  } cases[] = {
      {10.00, 1.5, 15.00}, {0.01, 1.5, 0.02},   {-0.01, 1.5, -0.02}, {0.03, 0.5, 0.02},
      {2.5, 0, 2.5},       {2.5555, 1, 2.5555}, {1.10, 1.1, 1.21},   {0.0049, 1.0001, 0.00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertedAtRate(Money(c.amount), c.rate), Money(c.converted)) << c.amount << " at " << c.rate;
  }
  // Three times half the 64-bit maximum is about one and a half times what the type holds, so the
  // conversion has to throw and not wrap around.
  EXPECT_THROW(ConvertedAtRate(INT64_MAX / 2, 3), MoneyOverflow);
}

// The sample company's posted invoices paid: each customer's first invoice in part, the others
// in full (one of them with a discount, one with the rest written off to its currency's default
// write-off account); the vouchers then go through the ledger's own posting.
TEST(PaymentPosterSampleTest, TheSampleInvoicesPaidKeepTheirOwingAndBalancesAndTheLedgerTakesTheVouchers) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  components.Engine().SetTableReadLockWaitTime(1);
  components.Engine().SetTableWriteLockWaitTime(1);
  // Declared before the session and the database, so it is destroyed after them and the folder
  // outlasts whatever they have open in it.
  testing_support::TempDir folder;
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(folder.File("company"));
  QuietSampleShell shell;
  // The day is passed in and not taken from the clock, so the sample does not vary with the day
  // the test is run. The payments below use the same date, with period 6 of 2026.
  CreateSampleCompany(
      database, [] { return Day{static_cast<int32_t>(platform::EncodeDate(2026, 6, 15))}; }, shell);
  database.Open();

  struct Invoice {
    int32_t id, customer;
    Currency amount, owing;
  };
  std::vector<Invoice> invoices;
  auto invoice_rows = OpenCompanyTable(database, "ARInv");
  for (invoice_rows->First(); !invoice_rows->Eof(); invoice_rows->Next()) {
    // An unposted invoice is not yet part of its customer's balance, so paying it here would upset
    // the comparison of the two.
    if (!invoice_rows->FieldByName("Posted").AsBoolean()) continue;
    invoices.push_back({invoice_rows->FieldByName("ARInvoiceID").AsInteger(),
                        invoice_rows->FieldByName("CustomerID").AsInteger(),
                        ar_testing::AmountIn(invoice_rows->FieldByName("InvoiceAmount")),
                        ar_testing::AmountIn(invoice_rows->FieldByName("Owing"))});
  }
  invoice_rows->Close();
  // Stops the test at once if the sample has changed, since the payments below are built from
  // these invoices.
  ASSERT_EQ(invoices.size(), 12u);
  // Reads the balances as they are at the time of the call. It is used again after posting,
  // despite its name.
  auto balances_before = [&] {
    std::map<int32_t, Currency> balances;
    auto rows = OpenCompanyTable(database, "CBalance");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      balances[rows->FieldByName("CustomerID").AsInteger()] = ar_testing::AmountIn(rows->FieldByName("Balance"));
    }
    return balances;
  };
  const std::map<int32_t, Currency> before = balances_before();
  std::map<int32_t, Currency> owing_by_customer;
  for (const Invoice& invoice : invoices) owing_by_customer[invoice.customer] += invoice.owing;
  // Comparing whole maps also requires the same set of customers on both sides. If this did not
  // hold beforehand, the comparison after posting would say nothing about the poster.
  EXPECT_EQ(before, owing_by_customer) << "the sample's balances are what its invoices owe";

  // One payment per customer, in the bank of the customer's currency.
  std::map<int32_t, int32_t> currency_of, bank_of, write_off_of;
  {
    auto customers = OpenCompanyTable(database, "Customer");
    for (customers->First(); !customers->Eof(); customers->Next()) {
      currency_of[customers->FieldByName("CustomerID").AsInteger()] = customers->FieldByName("CurrencyID").AsInteger();
    }
    auto banks = OpenCompanyTable(database, "Bank");
    for (banks->First(); !banks->Eof(); banks->Next()) {
      // `emplace` keeps the first bank found for a currency and ignores later ones.
      bank_of.emplace(banks->FieldByName("CurrencyID").AsInteger(), banks->FieldByName("BankID").AsInteger());
    }
    auto currencies = OpenCompanyTable(database, "Currency");
    for (currencies->First(); !currencies->Eof(); currencies->Next()) {
      write_off_of[currencies->FieldByName("CurrencyID").AsInteger()] =
          currencies->FieldByName("DfltWriteOffGLAccountID").AsInteger();
    }
  }
  std::map<int32_t, std::vector<TestApplication>> applications;
  std::map<int32_t, Currency> applied;
  // Advanced only for invoices after a customer's first, and it goes round in threes: at 0 the
  // invoice is paid in full, at 1 it takes the discount, and at 2 the first test fails but has
  // already raised it to 3, so the second test picks the write-off.
  int kind = 0;
  for (const Invoice& invoice : invoices) {
    std::vector<TestApplication>& rows = applications[invoice.customer];
    // The size before the row is added gives `Seq` 1, 2, 3 and so on within each customer's
    // payment. The payment starts as the whole amount owing, and the branches below reduce it.
    TestApplication application{static_cast<int32_t>(rows.size()) + 1, invoice.id, invoice.owing, 0, 0, 0};
    if (rows.empty()) {
      // A cent is 100 units of 1/10,000, so dividing by 200 first drops any fraction of a cent:
      // 12.35 is 123,500 units, giving 617 and then 61,700, which is 6.17.
      application.payment = invoice.owing / 200 * 100;  // half, in whole cents
    } else if (kind++ % 3 == 1) {
      application.discount = Money(1.25);
      // Payment and discount together make up what was owed, so the invoice ends at exactly 0, the
      // furthest the poster allows. The write-off branch does the same.
      application.payment = invoice.owing - application.discount;
    } else if (kind % 3 == 0) {
      application.write_off = Money(0.5);
      // The account comes from the customer's currency; with none, the poster would refuse the
      // write-off.
      application.write_off_account = write_off_of[currency_of[invoice.customer]];
      application.payment = invoice.owing - application.write_off;
    }
    // The drop expected in the customer's balance, which counts discounts and write-offs as well
    // as money.
    applied[invoice.customer] += application.payment + application.discount + application.write_off;
    rows.push_back(application);
  }
  // Numbers the payments from 1, so after the loop it is also how many there are, the count the
  // posting has to reach.
  int32_t payment_id = 0;
  {
    auto payments = OpenCompanyTable(database, "ARPmt");
    auto rows = OpenCompanyTable(database, "ARInvPmt");
    for (const auto& [customer, customer_rows] : applications) {
      ++payment_id;
      Currency cheque = 0;
      for (const TestApplication& row : customer_rows) {
        // Adds the payments only; with discounts or write-offs in it the cheque would no longer
        // match and the payment would be refused.
        cheque += row.payment;
        rows->Append();
        rows->FieldByName("ARInvoiceID").SetAsInteger(row.invoice_id);
        rows->FieldByName("PaymentID").SetAsInteger(payment_id);
        rows->FieldByName("Seq").SetAsInteger(row.seq);
        rows->FieldByName("PaymentAmount").SetAsCurrency(row.payment);
        ar_testing::SetOrEmpty(rows->FieldByName("DiscTakenAmount"), row.discount);
        ar_testing::SetOrEmpty(rows->FieldByName("WriteOffAmount"), row.write_off);
        if (row.write_off_account != 0) rows->FieldByName("WriteOffGLAccountID").SetAsInteger(row.write_off_account);
        rows->Post();
      }
      payments->Append();
      payments->FieldByName("PaymentID").SetAsInteger(payment_id);
      payments->FieldByName("ChequeNo").SetAsString("S" + std::to_string(payment_id));
      payments->FieldByName("CustomerID").SetAsInteger(customer);
      // `at` throws for a customer or currency that was not found, where `[]` would quietly add a
      // bank id of 0.
      payments->FieldByName("BankID").SetAsInteger(bank_of.at(currency_of.at(customer)));
      payments->FieldByName("GLYear").SetAsInteger(2026);
      payments->FieldByName("GLPeriod").SetAsInteger(6);
      payments->FieldByName("PaymentDate").SetAsDateTime(platform::EncodeDate(2026, 6, 15));
      payments->FieldByName("ChequeAmount").SetAsCurrency(cheque);
      payments->FieldByName("Posted").SetAsBoolean(false);
      payments->Post();
    }
  }
  const PostingOutcome outcome = PostUnposted<ARPaymentPoster>(database, ar_testing::NeverAsked);
  EXPECT_EQ(outcome.posted, payment_id);
  EXPECT_TRUE(outcome.failures.empty()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);

  std::map<int32_t, Currency> owing_after;
  invoice_rows = OpenCompanyTable(database, "ARInv");
  for (invoice_rows->First(); !invoice_rows->Eof(); invoice_rows->Next()) {
    const platform::TField& amount = invoice_rows->FieldByName("InvoiceAmount");
    const Currency owing = ar_testing::AmountIn(invoice_rows->FieldByName("Owing"));
    // Checked for the unposted invoices too, which the payments do not touch.
    EXPECT_EQ(owing, ar_testing::AmountIn(amount) - ar_testing::AmountIn(invoice_rows->FieldByName("PaidAmount")) -
                         ar_testing::AmountIn(invoice_rows->FieldByName("DiscTakenAmount")) -
                         ar_testing::AmountIn(invoice_rows->FieldByName("WriteOffAmount")));
    // Only posted invoices count towards a balance, as when the invoices were collected above.
    if (invoice_rows->FieldByName("Posted").AsBoolean()) {
      owing_after[invoice_rows->FieldByName("CustomerID").AsInteger()] += owing;
    }
  }
  const std::map<int32_t, Currency> after = balances_before();
  for (const auto& [customer, balance] : before) {
    // Two separate checks: the balance fell by what was applied, and it equals what the invoices
    // still owe. An error in only the invoices or only the balance fails at least one of them.
    EXPECT_EQ(after.at(customer), balance - applied[customer]) << "customer " << customer;
    EXPECT_EQ(owing_after[customer], after.at(customer)) << "customer " << customer;
  }
  // The ledger posts every voucher: the accounts exist and each balances.
  const PostingOutcome ledger = PostUnposted<VoucherPoster>(database, ar_testing::NeverAsked);
  EXPECT_TRUE(ledger.failures.empty()) << (ledger.failures.empty() ? "" : ledger.failures[0].message);
  // At least one voucher per payment; the run takes any other unposted voucher of the company as
  // well, so the count may be higher.
  EXPECT_GE(ledger.posted, payment_id);
  database.Close();
}

}  // namespace
}  // namespace kestal
