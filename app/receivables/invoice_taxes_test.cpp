// What a sale counts from its lines, as tables of lines and what they must count to.
#include "app/receivables/invoice_taxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestal::sale_counting_test {
namespace {

using platform::Currency;

// The cast cuts off towards zero, so half a unit is added away from zero first: a product that
// lands just under 3350 still becomes 3350.
constexpr Currency Money(double amount) { return static_cast<Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5)); }

TEST(SaleCountingTest, ExtendedAmountsRoundToTheCentHalfAwayFromZero) {
  struct Case {
    double quantity;
    double price;
    double extended;
  };
  // The pair 3 and -3 pins the rounding as symmetric around zero. 1.5 × 0.01 is 1.5 cents and goes
  // up to 0.02; 7 × 0.1429 is 1.0003, so the price's four decimals count before the result is
  // rounded.
  for (const Case& c : std::vector<Case>{
           {3, 0.335, 1.01}, {-3, 0.335, -1.01}, {2, 50, 100}, {0, 12.5, 0}, {1.5, 0.01, 0.02}, {7, 0.1429, 1.00}}) {
    EXPECT_EQ(ExtendedAmount(c.quantity, Money(c.price)), Money(c.extended)) << c.quantity << " x " << c.price;
  }
}

TEST(SaleCountingTest, BucketsTaxesAndAmountCountedFromTheLines) {
  const ChargedTax g5{"G", 5}, p8{"P", 8};
  struct Case {
    std::string what;
    std::vector<TaxedLine> lines;
    ChargedTax tax1, tax2;
    TaxableBuckets buckets;
    double tax1_amount, tax2_amount, amount;
  };
  // In the first case G gets 100 from each line and P 100 from the second, so the taxes are 5 % of
  // 200 and 8 % of 100. The amount is 200 + 10 + 8 = 218: a line with two codes still counts once
  // in the sum.
  const std::vector<Case> cases = {
      {"G and GP",
       {{1, Money(100), "G"}, {1, Money(100), "GP"}},
       g5,
       p8,
       {{{"G", Money(200)}, {"P", Money(100)}, {}}},
       10,
       8,
       218},
      // A line at quantity 0 adds nothing: P holds no bucket, and no tax falls on it.
      {"GP at quantity 0",
       {{1, Money(100), "G"}, {0, Money(100), "GP"}},
       g5,
       p8,
       {{{"G", Money(100)}, {}, {}}},
       5,
       0,
       105},
      {"GG counts twice", {{1, Money(100), "GG"}}, g5, p8, {{{"G", Money(200)}, {}, {}}}, 10, 0, 110},
      {"both taxes on one bucket", {{1, Money(100), "G"}}, g5, {"G", 8}, {{{"G", Money(100)}, {}, {}}}, 5, 8, 113},
      // A bucket that comes back to 0 frees its slot for the next code.
      {"freed slot reused",
       {{1, Money(10), "G"}, {-1, Money(10), "G"}, {1, Money(20), "X"}},
       g5,
       p8,
       {{{"X", Money(20)}, {}, {}}},
       0,
       0,
       20},
      {"codes nothing charges", {{2, Money(7.5), "XY"}}, g5, p8, {{{"X", Money(15)}, {"Y", Money(15)}, {}}}, 0, 0, 15},
      {"credit note", {{-2, Money(50), "G"}}, g5, p8, {{{"G", Money(-100)}, {}, {}}}, -5, 0, -105},
      {"7.5 % of 0.10", {{1, Money(0.10), "G"}}, {"G", 7.5}, {}, {{{"G", Money(0.10)}, {}, {}}}, 0.01, 0, 0.11},
      {"no lines", {}, g5, p8, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as all of them share the checks below.
    SCOPED_TRACE(c.what);
    const SaleTotals totals = CountSale(c.lines, c.tax1, c.tax2);
    EXPECT_EQ(totals.buckets, c.buckets);
    EXPECT_EQ(totals.tax1, Money(c.tax1_amount));
    EXPECT_EQ(totals.tax2, Money(c.tax2_amount));
    EXPECT_EQ(totals.amount, Money(c.amount));
  }
}

TEST(SaleCountingTest, AFourthCodeIsRefusedUnlessItCarriesNoAmount) {
  // One line with three codes fills all three buckets, so the Q added below has none left.
  const std::vector<TaxedLine> three = {{1, Money(1), "GPX"}};
  std::vector<TaxedLine> four = three;
  four.push_back({1, Money(1), "Q"});
  try {
    // No tax is charged here, so the refusal depends on the lines' codes alone.
    CountSale(four, {}, {});
    ADD_FAILURE() << "a fourth code counted";
  } catch (const TooManyTaxes& refusal) {
    // Also holds the constant and the built text for "invoice" together.
    EXPECT_EQ(std::string(refusal.what()), kTooManyTaxes);
  }
  // At quantity 0 the same Q extends to 0 and asks for no bucket, so only the first line's 1.00
  // counts.
  four.back().quantity = 0;
  EXPECT_EQ(CountSale(four, {}, {}).amount, Money(1));
}

TEST(SaleCountingTest, PricesConvertOutsideTheBandsAroundZeroAndOne) {
  struct Case {
    double rate;
    double price;
  };
  // The rates within a band give back 10, even 0.0000005, where a division would give 20 million.
  for (const Case& c : std::vector<Case>{{1.5, 6.67},
                                         {1.0000005, 10},
                                         {0.9999995, 10},
                                         {1.000001, 10},  // the band is open: 10 / 1.000001 still rounds to 10.00
                                         {0, 10},
                                         {0.0000005, 10},
                                         {0.8, 12.5},
                                         {3, 3.33}}) {
    EXPECT_EQ(PriceInCurrency(Money(10), c.rate), Money(c.price)) << c.rate;
  }
  // A conversion would have rounded 10.004 to 10.00, so this shows that the price itself was
  // returned.
  EXPECT_EQ(PriceInCurrency(Money(10.004), 1.0000005), Money(10.004)) << "unconverted prices keep their digits";
}

}  // namespace
}  // namespace kestal::sale_counting_test
