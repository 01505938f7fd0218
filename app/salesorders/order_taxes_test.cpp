// The order's buckets, taxes and amount counted from its lines.
#include "app/salesorders/order_taxes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestal {
namespace {

platform::Currency Amount(double amount) { return static_cast<platform::Currency>(std::llround(amount * 10000)); }

std::string Codes(const OrderBuckets& buckets) {
  std::string codes;
  for (const OrderBucket& bucket : buckets) codes += bucket.code.empty() ? "-" : bucket.code;
  return codes;
}

const OrderChargedTax kGst{"G", 5};
const OrderChargedTax kPst{"P", 8};

TEST(OrderTaxesTest, BucketsTaxesAndAmountFollowTheLines) {
  struct Case {
    const char* what;
    std::vector<OrderTaxLine> lines;
    OrderChargedTax tax1, tax2;
    const char* codes;
    double tax1_amount, tax2_amount, amount;
  } const cases[] = {
      {"quantity 2 at 10.00", {{Amount(20), "G"}}, kGst, {}, "G--", 1.00, 0, 21.00},
      {"quantity 3 at 10.00", {{Amount(30), "G"}}, kGst, {}, "G--", 1.50, 0, 31.50},
      {"a line in two buckets", {{Amount(100), "GP"}}, kGst, kPst, "GP-", 5, 8, 113},
      {"7.5% of 0.10", {{Amount(0.10), "G"}}, {"G", 7.5}, {}, "G--", 0.01, 0, 0.11},
      {"an exempt customer", {{Amount(60), "GP"}, {Amount(40), "P"}}, {}, {}, "GP-", 0, 0, 100},
      {"a tax in no bucket", {{Amount(50), "H"}}, kGst, kPst, "H--", 0, 0, 50},
      {"only three letters count", {{Amount(10), "GPHX"}}, kGst, {}, "GPH", 0.50, 0, 10.50},
      {"lines that cancel free the code",
       {{Amount(10), "X"}, {Amount(-10), "X"}, {Amount(5), "G"}},
       kGst,
       {},
       "G--",
       0.25,
       0,
       5.25},
      {"a credit", {{Amount(-20), "G"}}, kGst, {}, "G--", -1, 0, -21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OrderTaxCount count = CountOrderTaxes(c.lines, {}, c.tax1, c.tax2);
    EXPECT_EQ(Codes(count.buckets), c.codes);
    EXPECT_EQ(count.tax1, Amount(c.tax1_amount));
    EXPECT_EQ(count.tax2, Amount(c.tax2_amount));
    EXPECT_EQ(count.Amount(), Amount(c.amount));
  }
}

TEST(OrderTaxesTest, AFreedBucketGoesToTheNextNewCodeWhileTheOthersKeepTheirPlaces) {
  const OrderBuckets before =
      CountOrderTaxes({{Amount(1), "G"}, {Amount(2), "P"}, {Amount(3), "H"}}, {}, {}, {}).buckets;
  ASSERT_EQ(Codes(before), "GPH");
  // The P line goes: its bucket is free, the H bucket stays third.
  const OrderBuckets without_p = CountOrderTaxes({{Amount(1), "G"}, {Amount(3), "H"}}, before, {}, {}).buckets;
  EXPECT_EQ(Codes(without_p), "G-H");
  EXPECT_EQ(without_p[2].amount, Amount(3));
  // A fourth code then fits, in the lowest free bucket.
  const OrderBuckets with_x =
      CountOrderTaxes({{Amount(1), "G"}, {Amount(3), "H"}, {Amount(4), "X"}}, without_p, {}, {}).buckets;
  EXPECT_EQ(Codes(with_x), "GXH");
  // With three codes in use a fourth is refused.
  EXPECT_THROW(
      CountOrderTaxes({{Amount(1), "G"}, {Amount(2), "P"}, {Amount(3), "H"}, {Amount(4), "X"}}, before, {}, {}),
      TooManyOrderTaxes);
}

TEST(OrderTaxesTest, AnOrderWithoutLinesHasNoAmount) {
  const OrderTaxCount count = CountOrderTaxes({}, {}, kGst, kPst);
  EXPECT_FALSE(count.has_lines);
  EXPECT_EQ(count.Amount(), std::nullopt);
  EXPECT_EQ(Codes(count.buckets), "---");
}

}  // namespace
}  // namespace kestal
