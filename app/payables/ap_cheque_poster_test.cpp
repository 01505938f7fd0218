// The cheque poster on a scratch company: the worked examples against values worked out by hand,
// void and unnumbered cheques, the refusals that leave a cheque unposted while the run goes on, and
// generated cheques against an independent computation.
#include "app/payables/ap_cheque_poster.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_rows.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/payables/ap_cheque_test_support.h"

namespace kestal {
namespace {

// Builds a small world in memory, writes it to the scratch company, runs the poster and reads the
// tables back. The helpers below make the inputs and fetch the results by invoice or by cheque.
class APChequePosterTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }

  // Vendor 1 in currency 1 at `numerator` / `denominator`, vendor 2 in currency 2 at 1.
  static cheque_testing::ChequeWorld TwoVendors(int64_t numerator = 1, int64_t denominator = 1) {
    cheque_testing::ChequeWorld world;
    // At the default rate of 1 a discount converts to itself, so no exchange line is expected.
    world.currencies = {{1, numerator, denominator, cheque_testing::kPayables, cheque_testing::kExchange},
                        {2, 1, 1, cheque_testing::kPayables, cheque_testing::kExchange}};
    world.vendors = {{1, 1, ""}, {2, 2, ""}};
    return world;
  }
  // Makes a cheque that passes the number and amount checks: its number is 100 + id and its amount
  // is the sum of its payments. Tests that want a bad cheque change it afterwards.
  static cheque_testing::TestCheque Cheque(int32_t id, int32_t vendor,
                                           std::vector<cheque_testing::TestApplication> applications) {
    cheque_testing::TestCheque cheque;
    cheque.cheque_id = id;
    cheque.cheque_no = 100 + id;
    cheque.vendor_id = vendor;
    cheque.applications = std::move(applications);
    // Signed sum: payments of 98.00 and −49.00 make a cheque of 49.00.
    for (const auto& application : cheque.applications) cheque.amount += application.payment;
    return cheque;
  }
  PostingOutcome PostAll() { return PostUnposted<APChequePoster>(database(), kit_testing::NeverAsked); }
  struct ExpectedInvoice {
    platform::Currency paid = 0, owing = 0;
    bool taken = false;
  };
  // Opens the table again on each call, so it reads what is stored at that moment.
  ExpectedInvoice InvoiceNow(int32_t invoice_id) {
    auto table = OpenTable("APInv");
    // A failed EXPECT records the failure but does not stop the function, so the fields are still
    // read after it.
    EXPECT_TRUE(table->Locate("APInvoiceID", platform::Variant(invoice_id), {}));
    return {AmountOf(table->FieldByName("PaidAmount")), AmountOf(table->FieldByName("Owing")),
            BooleanIn(table->FieldByName("DiscountTaken"))};
  }
  // Joins two readings of the vouchers: `JV` rows give the cheque of each `JVID`, and ReadVouchers
  // gives the lines by the same ID. A cheque without a voucher has no entry, so callers can test
  // for absence with count(). The map holds one voucher per cheque; a later one for the same
  // cheque would replace the earlier.
  std::map<int32_t, std::vector<VoucherLine>> VoucherLinesByCheque() {
    std::map<int32_t, std::vector<VoucherLine>> lines;
    std::map<int32_t, int32_t> cheque_of;
    for (const auto& row : Rows("JV", {"JVID", "ChequeID"}))
      cheque_of[std::stoi(row.at("JVID"))] = std::stoi(row.at("ChequeID"));
    for (const auto& [jv, voucher] : ap_testing::ReadVouchers(database())) lines[cheque_of[jv]] = voucher.lines;
    return lines;
  }
};

// One cheque of 98.00 paying an invoice of 100.00 whose discount of 2.00 is open, at rates 1.5, 1
// and 0: vendor n in currency n pays invoice n with cheque n.
TEST_F(APChequePosterTest, WorkedExampleConvertsOnlyTheDiscount) {
  // The rate is given as a fraction, and `jv_amount` is the total expected on the voucher's
  // header.
  struct Case {
    int64_t numerator, denominator;
    std::vector<VoucherLine> lines;
    platform::Currency jv_amount;
  };
  // At 3/2 the 2.00 discount becomes 3.00 and the extra 1.00 goes to exchange, so the positive
  // lines total 101.00. At 1 nothing is left over. At 0 the discount is expected unconverted, with
  // the same lines as at 1.
  const std::vector<Case> cases = {
      {3,
       2,
       {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(100)},
        {2, cheque_testing::kBankAccount + 1, -cheque_testing::MoneyOf(98)},
        {3, cheque_testing::kDiscount, -cheque_testing::MoneyOf(3)},
        {4, cheque_testing::kExchange, cheque_testing::MoneyOf(1)}},
       cheque_testing::MoneyOf(101)},
      {1,
       1,
       {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(100)},
        {2, cheque_testing::kBankAccount + 2, -cheque_testing::MoneyOf(98)},
        {3, cheque_testing::kDiscount, -cheque_testing::MoneyOf(2)}},
       cheque_testing::MoneyOf(100)},
      {0,
       1,
       {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(100)},
        {2, cheque_testing::kBankAccount + 3, -cheque_testing::MoneyOf(98)},
        {3, cheque_testing::kDiscount, -cheque_testing::MoneyOf(2)}},
       cheque_testing::MoneyOf(100)},
  };
  cheque_testing::ChequeWorld world;
  // The number n serves as currency, vendor, invoice and cheque ID, counted from 1, so its case is
  // cases[n - 1]. Separate vendors keep the three balances apart within one run.
  for (int32_t n = 1; n <= static_cast<int32_t>(cases.size()); ++n) {
    world.currencies.push_back(
        {n, cases[n - 1].numerator, cases[n - 1].denominator, cheque_testing::kPayables, cheque_testing::kExchange});
    world.vendors.push_back({n, n, ""});
    // The discount date is the cheque day itself, the last day on which the discount is still
    // open.
    world.invoices.push_back({.invoice_id = n,
                              .vendor_id = n,
                              .amount = cheque_testing::MoneyOf(100),
                              .discount = cheque_testing::MoneyOf(2),
                              .discount_date = cheque_testing::kChequeDay});
    // Paying 98.00 completes the invoice because the open 2.00 discount covers the rest.
    world.cheques.push_back(Cheque(n, n, {{1, n, cheque_testing::MoneyOf(98)}}));
  }
  cheque_testing::WriteWorld(database(), world);
  EXPECT_EQ(PostAll().posted, 3);

  const auto lines = VoucherLinesByCheque();
  const auto vouchers = ap_testing::ReadVouchers(database());
  // Stops the test here when a voucher is missing, since the at() lookups below would throw.
  ASSERT_EQ(vouchers.size(), cases.size());
  const auto balances = ap_testing::ReadBalances(database());
  for (int32_t n = 1; n <= static_cast<int32_t>(cases.size()); ++n) {
    SCOPED_TRACE("cheque " + std::to_string(n));
    const Case& c = cases[n - 1];
    const ExpectedInvoice invoice = InvoiceNow(n);
    // `PaidAmount` holds the money alone. The discount shows in the flag and in `Owing`: 100.00 −
    // 98.00 − 2.00 = 0.
    EXPECT_EQ(invoice.paid, cheque_testing::MoneyOf(98));
    EXPECT_TRUE(invoice.taken);
    EXPECT_EQ(invoice.owing, 0);
    EXPECT_EQ(balances.at(n), -cheque_testing::MoneyOf(100)) << "made with the negative amount";
    EXPECT_TRUE(ap_testing::SameLines(lines.at(n), c.lines));
    for (const auto& [jv, voucher] : vouchers) {
      // The voucher is recognised by its description, which carries the cheque number, 101 to 103
      // here.
      if (voucher.description != "AP Cheque " + std::to_string(100 + n)) continue;
      EXPECT_EQ(voucher.amount, c.jv_amount);
      EXPECT_EQ(voucher.source + "/" + voucher.trans_type, "AP/Chq");
      EXPECT_EQ(voucher.trans_date, cheque_testing::kChequeDay);
      EXPECT_EQ(voucher.period, 3);
      EXPECT_EQ(voucher.vendor_id, n);
      // Posting a cheque leaves its voucher unposted.
      EXPECT_FALSE(voucher.posted);
    }
  }
}

// The other examples, each against the books worked out again from the rules, in one run.
TEST_F(APChequePosterTest, PartialCreditZeroAndVoidChequesPostAsTheRulesSay) {
  cheque_testing::ChequeWorld world = TwoVendors();
  // Five days after the cheque day, so the discounts below are open for cheques dated on that day.
  const platform::DateTime later = cheque_testing::kChequeDay + 5;
  world.invoices = {
      // 60.00 then 38.00 of 100.00: the second completes it with the 2.00 discount.
      {.invoice_id = 1,
       .vendor_id = 1,
       .amount = cheque_testing::MoneyOf(100),
       .discount = cheque_testing::MoneyOf(2),
       .discount_date = later},
      // 100.00 and a credit of -50.00, both in their discount period, on one cheque of 49.00.
      {.invoice_id = 2,
       .vendor_id = 2,
       .amount = cheque_testing::MoneyOf(100),
       .discount = cheque_testing::MoneyOf(2),
       .discount_date = later},
      {.invoice_id = 3,
       .vendor_id = 2,
       .amount = -cheque_testing::MoneyOf(50),
       .discount = -cheque_testing::MoneyOf(1),
       .discount_date = later},
      // 98.00 paid when the discount had passed; a cheque of 0.00 dated before it takes the 2.00.
      {.invoice_id = 4,
       .vendor_id = 1,
       .amount = cheque_testing::MoneyOf(100),
       .discount = cheque_testing::MoneyOf(2),
       .discount_date = later,
       .paid = cheque_testing::MoneyOf(98)},
  };
  // The invoice still owes 2.00, exactly its open discount, so a payment of 0 completes it.
  cheque_testing::TestCheque fourth = Cheque(4, 1, {{1, 4, 0}});
  cheque_testing::TestCheque void_cheque;
  // Given no vendor and no applications: a void cheque must post without them, because Check
  // returns before it looks anything up.
  void_cheque.cheque_id = 5;
  void_cheque.cheque_no = 777;
  void_cheque.bank_id = 1;
  void_cheque.is_void = true;
  // Cheques 1 and 2 pay the same invoice. The second must see the 40.00 left by the first, so that
  // its 38.00 and the 2.00 discount bring it to 0.
  world.cheques = {
      Cheque(1, 1, {{1, 1, cheque_testing::MoneyOf(60)}}), Cheque(2, 1, {{1, 1, cheque_testing::MoneyOf(38)}}),
      Cheque(3, 2, {{1, 2, cheque_testing::MoneyOf(98)}, {2, 3, -cheque_testing::MoneyOf(49)}}), fourth, void_cheque};
  cheque_testing::WriteWorld(database(), world);

  const PostingOutcome outcome = PostAll();
  // The void cheque counts as posted, along with the four that change the books.
  EXPECT_EQ(outcome.posted, 5);
  EXPECT_TRUE(outcome.failures.empty()) << DescribeOutcome(outcome, "Cheque(s)");
  cheque_testing::ExpectPostedWhole(database(), world, "after the run");

  // The examples' figures, by hand.
  EXPECT_EQ(InvoiceNow(1).paid, cheque_testing::MoneyOf(98));
  EXPECT_EQ(InvoiceNow(1).owing, 0);
  EXPECT_TRUE(InvoiceNow(1).taken);
  // Both invoices are settled by cheque 3: 98.00 + 2.00 against 100.00, and −49.00 − 1.00 against
  // −50.00.
  EXPECT_EQ(InvoiceNow(2).owing, 0);
  EXPECT_EQ(InvoiceNow(3).owing, 0);
  EXPECT_TRUE(InvoiceNow(3).taken);
  EXPECT_TRUE(InvoiceNow(4).taken);
  EXPECT_EQ(InvoiceNow(4).owing, 0);
  // The cheque's 49.00 plus net discounts of 2.00 − 1.00 gives 50.00 off the vendor's balance.
  EXPECT_EQ(ap_testing::ReadBalances(database()).at(2), -cheque_testing::MoneyOf(50));
  const auto lines = VoucherLinesByCheque();
  EXPECT_EQ(lines.count(1), 1u);
  // The first, partial payment takes no discount, so its voucher has the payables and bank lines
  // alone.
  EXPECT_TRUE(
      ap_testing::SameLines(lines.at(1), {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(60)},
                                          {2, cheque_testing::kBankAccount + 1, -cheque_testing::MoneyOf(60)}}));
  // The discounts of 2.00 and −1.00 are netted into one line of 1.00 before the voucher is made.
  EXPECT_TRUE(ap_testing::SameLines(lines.at(3), {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(50)},
                                                  {2, cheque_testing::kBankAccount + 2, -cheque_testing::MoneyOf(49)},
                                                  {3, cheque_testing::kDiscount, -cheque_testing::MoneyOf(1)}}));
  // With an amount of 0 there is no bank line, and the discount keeps `Seq` 3.
  EXPECT_TRUE(ap_testing::SameLines(lines.at(4), {{1, cheque_testing::kPayables, cheque_testing::MoneyOf(2)},
                                                  {3, cheque_testing::kDiscount, -cheque_testing::MoneyOf(2)}}));
  EXPECT_EQ(lines.count(5), 0u) << "a void cheque gets no voucher";
  EXPECT_EQ(cheque_testing::PostedCheques(database()).count(5), 1u);
}

// Cheques without a number above 0 are neither posted nor counted.
TEST_F(APChequePosterTest, OnlyChequesNumberedAboveZeroArePosted) {
  cheque_testing::ChequeWorld world = TwoVendors();
  world.invoices = {{.invoice_id = 1, .vendor_id = 1, .amount = cheque_testing::MoneyOf(100)}};
  // Sound in every way but its number: 10.00 against an invoice of 100.00. Being left out can
  // therefore be due to nothing but the 0.
  cheque_testing::TestCheque unprinted = Cheque(1, 1, {{1, 1, cheque_testing::MoneyOf(10)}});
  unprinted.cheque_no = 0;
  cheque_testing::TestCheque zero = Cheque(2, 1, {});
  zero.cheque_no = 0;
  // Has a number above 0 but is already posted, so the run must pass over it.
  cheque_testing::TestCheque posted = Cheque(3, 1, {});
  posted.posted = true;
  world.cheques = {unprinted, zero, posted, Cheque(4, 1, {{1, 1, cheque_testing::MoneyOf(20)}})};
  cheque_testing::WriteWorld(database(), world);
  // A bare row holding an ID, a number of 0 and the posted flag, without a vendor or an amount.
  AddRow(
      "APCheq",
      {{"ChequeID", platform::Variant(6)}, {"ChequeNo", platform::Variant(0)}, {"Posted", platform::Variant(false)}});
  // Cheque 4 alone is both unposted and numbered above 0.
  EXPECT_EQ(CountUnposted<APChequePoster>(database()), 1);
  EXPECT_EQ(PostAll().posted, 1);
  // Cheque 3 is in the set because it was marked posted before the run.
  EXPECT_EQ(cheque_testing::PostedCheques(database()), (std::set<int32_t>{3, 4}));
}

// A refused cheque is rolled back whole and named by its number with its reason; the run goes on.
TEST_F(APChequePosterTest, RefusedChequesStayUnpostedWhileTheOthersPost) {
  // `spoil` breaks one thing in a sound cheque, or in the world around it, before either is
  // written. `reason` is the text expected after the cheque's number.
  struct Case {
    const char* what;
    std::function<void(cheque_testing::TestCheque&, cheque_testing::ChequeWorld&)> spoil;
    std::string reason;
  };
  // Each sound cheque makes two payments of 20.00. Where a spoiler changes a payment it also
  // corrects the amount, since the sum is checked first and a mismatch would hide the refusal
  // under test.
  const std::vector<Case> cases = {
      {"amount differs from its payments",
       [](cheque_testing::TestCheque& c, cheque_testing::ChequeWorld&) { c.amount += cheque_testing::MoneyOf(1); },
       ChequePaymentsMismatch(cheque_testing::MoneyOf(41), cheque_testing::MoneyOf(40))},
      {"an invoice gone",
       [](cheque_testing::TestCheque& c, cheque_testing::ChequeWorld&) { c.applications[1].invoice_id = 999; },
       "Line 2: " + std::string(kChequeInvoiceGone)},
      {"a payment above what the invoice owes now",
       [](cheque_testing::TestCheque& c, cheque_testing::ChequeWorld& w) {
         // The last invoice added is the one the second application pays, because both invoices
         // are pushed just before `spoil` runs.
         w.invoices.back().paid = cheque_testing::MoneyOf(95);  // owes 5.00
         c.applications[1].payment = cheque_testing::MoneyOf(30);
         // 20.00 + 30.00, so the sum agrees and the refusal comes from the 5.00 owing.
         c.amount = cheque_testing::MoneyOf(50);
       },
       "Line 2: " + std::string(kChequePaysMoreThanOwing)},
      {"a payment of the opposite sign",
       [](cheque_testing::TestCheque& c, cheque_testing::ChequeWorld&) {
         c.applications[0].payment = -cheque_testing::MoneyOf(10);
         // −10.00 + 20.00, again so that the amount matches its payments.
         c.amount = cheque_testing::MoneyOf(10);
       },
       "Line 1: " + std::string(kChequePaysOppositeSign)},
      {"vendor gone", [](cheque_testing::TestCheque& c, cheque_testing::ChequeWorld&) { c.vendor_id = 99; },
       kChequeVendorGone},
  };
  cheque_testing::ChequeWorld world = TwoVendors();
  int32_t id = 0;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // Each spoiled cheque is followed by a sound one, which shows that a refusal does not stop the
    // run. Spoiled cheques get odd IDs and sound ones even IDs.
    for (bool spoiled : {true, false}) {
      // Gives each cheque two invoices of its own: cheque 1 pays 2 and 3, cheque 2 pays 4 and 5.
      // No refusal can then affect another cheque's invoices.
      const int32_t first = ++id * 2;
      world.invoices.push_back({.invoice_id = first, .vendor_id = 1, .amount = cheque_testing::MoneyOf(100)});
      world.invoices.push_back({.invoice_id = first + 1, .vendor_id = 1, .amount = cheque_testing::MoneyOf(100)});
      cheque_testing::TestCheque cheque =
          Cheque(id, 1, {{1, first, cheque_testing::MoneyOf(20)}, {2, first + 1, cheque_testing::MoneyOf(20)}});
      if (spoiled) {
        c.spoil(cheque, world);
        // Built after spoiling, in rising cheque ID, the order in which the run meets the cheques.
        // The first entry starts with "101: ".
        expected.push_back(std::to_string(cheque.cheque_no) + ": " + c.reason);
      }
      world.cheques.push_back(cheque);
    }
  }
  cheque_testing::WriteWorld(database(), world);

  const PostingOutcome outcome = PostAll();
  // One sound cheque per case.
  EXPECT_EQ(outcome.posted, static_cast<int>(cases.size()));
  std::vector<std::string> failures;
  for (const PostingFailure& failure : outcome.failures) failures.push_back(failure.document + ": " + failure.message);
  // Compares whole lists, so an extra failure, a missing one or a different order also fails.
  EXPECT_EQ(failures, expected);
  std::set<int32_t> posted;
  // The even IDs are the sound cheques.
  for (int32_t n = 2; n <= id; n += 2) posted.insert(n);
  EXPECT_EQ(cheque_testing::PostedCheques(database()), posted);
  cheque_testing::ExpectPostedWhole(database(), world, "refused ones untouched");
}

TEST_F(APChequePosterTest, GeneratedChequesMatchAnIndependentComputation) {
  const cheque_testing::ChequeWorld world = cheque_testing::RandomWorld(7701, 150);
  cheque_testing::WriteWorld(database(), world);
  const PostingOutcome outcome = PostAll();
  // All 150 cheques must post, so the generated world may hold none that Check would refuse. If
  // one is refused, the next expectation prints the outcome.
  EXPECT_EQ(outcome.posted, 150);
  EXPECT_TRUE(outcome.failures.empty()) << DescribeOutcome(outcome, "Cheque(s)");
  cheque_testing::ExpectPostedWhole(database(), world, "all posted");
}

// The typed payment's bounds and the proposal, by the discount date.
TEST(APChequeRules, ProposalAndBoundsFollowTheDiscountDateAndTheSign) {
  const platform::DateTime day = cheque_testing::kChequeDay;
  // Owes 100.00 with a 2.00 discount open up to and including `day`.
  const ChequeInvoice open{.amount = cheque_testing::MoneyOf(100),
                           .owing = cheque_testing::MoneyOf(100),
                           .discount = cheque_testing::MoneyOf(2),
                           .discount_date = day};
  EXPECT_EQ(ProposedPayment(open, day), cheque_testing::MoneyOf(98)) << "discount date equal to the cheque date";
  EXPECT_EQ(ProposedPayment(open, day + 1), cheque_testing::MoneyOf(100)) << "a day later";
  EXPECT_EQ(ProposedPayment(open, 0), cheque_testing::MoneyOf(98)) << "no cheque date yet";
  ChequeInvoice taken = open;
  // With the discount already taken the proposal is the full amount owing, while AmountDue still
  // subtracts the 2.00. Posting uses neither figure as its bound; it passes the invoice's `Owing`
  // to PaymentRefusal.
  taken.discount_taken = true;
  EXPECT_EQ(ProposedPayment(taken, day), cheque_testing::MoneyOf(100));
  EXPECT_EQ(AmountDue(taken, day), cheque_testing::MoneyOf(98)) << "the bound does not look at the discount taken";
  ChequeInvoice undated = open;
  // Both dates are 0 here, so comparing them alone would count the discount as open. A missing
  // discount date has to be recognised for itself.
  undated.discount_date = 0;
  EXPECT_EQ(ProposedPayment(undated, 0), cheque_testing::MoneyOf(100)) << "no discount date never gives the discount";

  // A credit without a discount: the amounts are negative, and the proposal and the bound keep
  // that sign.
  const ChequeInvoice credit{.amount = -cheque_testing::MoneyOf(50), .owing = -cheque_testing::MoneyOf(50)};
  EXPECT_EQ(ProposedPayment(credit, day), -cheque_testing::MoneyOf(50));
  const platform::Currency due = AmountDue(credit, day);
  // Against −50.00 due, size is measured away from zero: −60.00 is too much, −40.00 and exactly
  // −50.00 are accepted, 10.00 has the wrong sign, and 0 is accepted.
  const struct {
    platform::Currency payment;
    std::optional<std::string> refusal;
  } cases[] = {{-cheque_testing::MoneyOf(60), kPaymentExceedsDue},
               {cheque_testing::MoneyOf(10), kPaymentOppositeSign},
               {-cheque_testing::MoneyOf(40), std::nullopt},
               {-cheque_testing::MoneyOf(50), std::nullopt},
               {0, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(PaymentRefusal(due, c.payment), c.refusal) << c.payment;
  // One cent over the bound is already refused.
  EXPECT_EQ(PaymentRefusal(cheque_testing::MoneyOf(98), cheque_testing::MoneyOf(98.01)), kPaymentExceedsDue);
  // This payment is both larger in size and opposite in sign; the sign is the reason reported.
  EXPECT_EQ(PaymentRefusal(cheque_testing::MoneyOf(98), -cheque_testing::MoneyOf(500)), kPaymentOppositeSign);
  // An amount due of 0 has no sign to oppose, so a payment of 0.01 is refused as exceeding it.
  EXPECT_EQ(PaymentRefusal(0, cheque_testing::MoneyOf(0.01)), kPaymentExceedsDue);
}

}  // namespace
}  // namespace kestal
