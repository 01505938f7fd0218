// The amounts a payment row takes from its invoice: the discount's rounding and the refusal of a
// row that takes an invoice past what it owes, either way.
#include "app/receivables/payments/ar_payment_rules.h"

#include <gtest/gtest.h>

#include "app/receivables/payments/payments_test_support.h"

namespace kestal::payments_testing {
namespace {

TEST(PaymentRulesTest, TheDiscountIsRoundedToTheCentHalvesAwayFromZero) {
  struct Case {
    double amount;
    double percent;
    std::optional<platform::Currency> discount;
  } const cases[] = {
      {1234.56, 2.5, Money(30.86)}, {1.00, 2.5, Money(0.03)},  {-1.00, 2.5, Money(-0.03)},
      {100.00, 2, Money(2)},        {100.00, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    const InvoiceTerms invoice{.owing = Money(c.amount), .amount = Money(c.amount), .discount_percent = c.percent};
    EXPECT_EQ(DiscountAmount(invoice), c.discount);
  }
}

TEST(PaymentRulesTest, ARowNeverTakesAnInvoicePastWhatItOwes) {
  struct Case {
    double owing, payment, discount, write_off;
    bool refused;
  } const cases[] = {
      {100, 100, 0, 0, false},   {100, 60, 0, 0, false}, {100, 98, 2, 0, false},  {100, 90, 0, 10, false},
      {100, 100.01, 0, 0, true}, {100, 99, 2, 0, true},  {100, -10, 0, 0, false},  // raises what is owed
      {-50, -50, 0, 0, false},   {-50, -60, 0, 0, true}, {-50, 10, 0, 0, false},  {0, 5, 0, 0, true},
      {0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.owing << " " << c.payment << " " << c.discount << " " << c.write_off);
    const ApplicationAmounts row{
        .payment = Money(c.payment), .discount = Money(c.discount), .write_off = Money(c.write_off)};
    EXPECT_EQ(PaysMoreThanOwing(Money(c.owing), row), c.refused);
  }
}

}  // namespace
}  // namespace kestal::payments_testing
