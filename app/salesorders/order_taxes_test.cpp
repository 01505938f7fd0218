// An order's buckets, taxes and amount counted from its lines with the buckets it stored before.
#include "app/salesorders/order_taxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestal {
namespace {

platform::Currency Amount(double amount) { return static_cast<platform::Currency>(std::llround(amount * 10000)); }

std::string Codes(const TaxableBuckets& buckets) {
  std::string codes;
  for (const TaxableBucket& bucket : buckets) codes += bucket.code.empty() ? "-" : bucket.code;
  return codes;
}

// Buckets holding the codes of `codes` ("G-H"), each with an amount of 1.
TaxableBuckets Held(const std::string& codes) {
  TaxableBuckets buckets;
  for (size_t n = 0; n < buckets.size(); ++n) {
    if (codes[n] != '-') buckets[n] = {std::string(1, codes[n]), Amount(1)};
  }
  return buckets;
}

// One line of quantity 1 at `price`.
TaxedLine Line(double price, std::string codes) { return {1, Amount(price), std::move(codes)}; }

const ChargedTax kGst{"G", 5};
const ChargedTax kPst{"P", 8};

TEST(OrderTaxesTest, BucketsTaxesAndAmountFollowTheLinesAndKeepTheirPlaces) {
  struct Case {
    const char* what;
    std::vector<TaxedLine> lines;
    const char* held;  // the buckets the order stored before the count
    ChargedTax tax1, tax2;
    const char* codes;
    double tax1_amount, tax2_amount, amount;
  } const cases[] = {
      {"quantity 2 at 10.00", {{2, Amount(10), "G"}}, "---", kGst, {}, "G--", 1.00, 0, 21.00},
      {"quantity 3 at 10.00", {{3, Amount(10), "G"}}, "G--", kGst, {}, "G--", 1.50, 0, 31.50},
      {"a line in two buckets", {Line(100, "GP")}, "---", kGst, kPst, "GP-", 5, 8, 113},
      {"an exempt customer", {Line(60, "GP"), Line(40, "P")}, "---", {}, {}, "GP-", 0, 0, 100},
      {"a tax in no bucket", {Line(50, "H")}, "---", kGst, kPst, "H--", 0, 0, 50},
      {"only three letters count", {Line(10, "GPHX")}, "---", kGst, {}, "GPH", 0.50, 0, 10.50},
      {"lines that cancel free the code",
       {Line(10, "X"), Line(-10, "X"), Line(5, "G")},
       "X--",
       kGst,
       {},
       "G--",
       0.25,
       0,
       5.25},
      {"a credit", {Line(-20, "G")}, "G--", kGst, {}, "G--", -1, 0, -21},
      // The P line went: its bucket is free and H stays third.
      {"a code gone leaves its bucket free", {Line(1, "G"), Line(3, "H")}, "GPH", {}, {}, "G-H", 0, 0, 4},
      // A code new to the order takes the lowest free bucket, whatever the lines' order.
      {"a new code takes the lowest free bucket",
       {Line(4, "X"), Line(1, "G"), Line(3, "H")},
       "G-H",
       {},
       {},
       "GXH",
       0,
       0,
       8},
      {"codes change places only when new", {Line(3, "H"), Line(1, "G")}, "-GH", kGst, {}, "-GH", 0.05, 0, 4.05},
      {"the tax follows its code's bucket", {Line(200, "P"), Line(100, "G")}, "GP-", kGst, kPst, "GP-", 5, 16, 321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SaleTotals count = CountSale(c.lines, c.tax1, c.tax2, {.previous = Held(c.held), .document = "order"});
    EXPECT_EQ(Codes(count.buckets), c.codes);
    EXPECT_EQ(count.tax1, Amount(c.tax1_amount));
    EXPECT_EQ(count.tax2, Amount(c.tax2_amount));
    EXPECT_EQ(count.amount, Amount(c.amount));
  }
}

TEST(OrderTaxesTest, AFourthCodeIsRefusedNamingTheOrder) {
  try {
    CountSale({Line(1, "G"), Line(2, "P"), Line(3, "H"), Line(4, "X")}, {}, {},
              {.previous = Held("GPH"), .document = "order"});
    ADD_FAILURE() << "a fourth code counted";
  } catch (const TooManyTaxes& refusal) {
    EXPECT_EQ(std::string(refusal.what()),
              "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this order. "
              "\rPlease check the items to ensure the tax codes are correct");
  }
}

}  // namespace
}  // namespace kestal
