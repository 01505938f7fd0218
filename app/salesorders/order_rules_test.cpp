// The order's codes and line rules as tables: prices through an exchange rate, extended amounts,
// the quantity on back order, and what shipments forbid.
#include "app/salesorders/order_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/changed_copies.h"

namespace kestal {
namespace {

// Builds a currency value in units of 1/10,000. Rounding to the nearest unit matters because a
// decimal such as 0.335 has no exact double, and cutting it off could land one unit low.
platform::Currency Price(double amount) { return static_cast<platform::Currency>(std::llround(amount * 10000)); }

TEST(OrderRulesTest, CodesReadBothWaysAndOtherValuesAreBlank) {
  EXPECT_EQ(SalesOrderStatusText(1), "Quote");
  EXPECT_EQ(SalesOrderStatusText(4), "Cancelled");
  EXPECT_EQ(SalesOrderStatusText(0), "");
  EXPECT_EQ(SalesOrderStatusText(5), "");
  EXPECT_EQ(SalesOrderStatusCode("On Order"), 2);
  // The text must match in case as well; a text that is not found gives 0, which is no status.
  EXPECT_EQ(SalesOrderStatusCode("on order"), 0);
}

// The rates sit on both sides of the two tolerance bands. 0.999999 is the open end of the home
// band, so that case does divide: 10.00 becomes 1000.001 cents and rounds back to 10.00. The two
// 0.05 cases give 2.5 cents with either sign, and the last shows that the home rate keeps all four
// decimals.
TEST(OrderRulesTest, APriceIsTakenThroughTheCustomersRateToCents) {
  struct Case {
    double price, rate, proposed;
  } const cases[] = {
      {10.00, 3, 3.33},          {10.00, 1.0000004, 10.00},  {10.00, 0, 10.00},
      {10.00, 0.0000009, 10.00}, {10.00, -0.0000009, 10.00}, {10.00, 0.999999, 10.00},
      {10.00, 1.1, 9.09},        {10.00, 0.8, 12.50},        {0.05, 2, 0.03},
      {-0.05, 2, -0.03},         {10.1234, 1, 10.1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.price << " / " << c.rate);
    EXPECT_EQ(ProposedUnitPrice(Price(c.price), c.rate), Price(c.proposed));
  }
}

// Three of 0.335 make 100.5 cents, so the first two cases fix the direction of a half for both
// signs. The last two leave out one factor each and expect no amount at all rather than zero.
TEST(OrderRulesTest, ALinesAmountIsRoundedToCentsHalvesAwayFromZero) {
  struct Case {
    std::optional<double> quantity;
    std::optional<double> price;
    std::optional<double> amount;
  } const cases[] = {
      {3, 0.335, 1.01},
      {-3, 0.335, -1.01},
      {2, 10, 20},
      {7.25, 80, 580},
      {1, 0.12345, 0.12},
      {std::nullopt, 10, std::nullopt},
      {2, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The -99 only stands for an empty value in the failure message; it never reaches the
    // calculation.
    SCOPED_TRACE(::testing::Message() << c.quantity.value_or(-99) << " x " << c.price.value_or(-99));
    const std::optional<platform::Currency> price =
        c.price ? std::optional<platform::Currency>(Price(*c.price)) : std::nullopt;
    const std::optional<platform::Currency> amount = ExtAmount(c.quantity, price);
    EXPECT_EQ(amount.has_value(), c.amount.has_value());
    // EXPECT_EQ does not stop the test when it fails, so both optionals are checked again before
    // they are dereferenced.
    if (amount && c.amount) {
      EXPECT_EQ(*amount, Price(*c.amount));
    }
  }
}

TEST(OrderRulesTest, ABackOrderShowsOnlyWhenEveryConditionHolds) {
  // The starting point meets every condition, 10 ordered less 4 shipped giving 6. Each case below
  // spoils a single fact, so a blank result can be traced to that fact alone. A new condition in
  // QtyOnBackorder needs its passing value here and a case of its own.
  const BackorderFacts open{.number_of_shipments = 1,
                            .order_status = 2,
                            .completed = false,
                            .customer_allows = true,
                            .item_backorderable = true,
                            .shipment_posted = true,
                            .qty_ordered = 10,
                            .qty_shipped = 4};
  EXPECT_EQ(QtyOnBackorder(open), 6);
  struct Case {
    const char* what;
    BackorderFacts facts;
  };
  // Each call of `with` hands back a changed copy, so the cases don't build on one another.
  const auto with = testing_support::ChangedCopies(open);
  const Case blank[] = {
      {"no shipment", with([](BackorderFacts& f) { f.number_of_shipments = 0; })},
      {"a quote", with([](BackorderFacts& f) { f.order_status = 1; })},
      {"completed order", with([](BackorderFacts& f) { f.order_status = 3; })},
      {"completed line", with([](BackorderFacts& f) { f.completed = true; })},
      {"customer takes none", with([](BackorderFacts& f) { f.customer_allows = false; })},
      {"item not back-orderable", with([](BackorderFacts& f) { f.item_backorderable = false; })},
      {"nothing posted", with([](BackorderFacts& f) { f.shipment_posted = false; })},
      {"all shipped", with([](BackorderFacts& f) { f.qty_shipped = 10; })},
      {"over-shipped", with([](BackorderFacts& f) { f.qty_shipped = 11; })},
      {"a rest that rounds to 0", with([](BackorderFacts& f) { f.qty_shipped = 9.996; })},
  };
  for (const Case& c : blank) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QtyOnBackorder(c.facts), std::nullopt);
  }
  // Two decimals, an exact half to the even neighbour.
  EXPECT_EQ(QtyOnBackorder(with([](BackorderFacts& f) { f.qty_shipped = 9.875; })), 0.12);
}

// After the one line that holds the order open, each case turns a single condition against it. In
// the last, 0.0000005 is left, which is below the tolerance and counts as fully shipped.
TEST(OrderRulesTest, APostedShipmentLeavesTheOrderOpenOnlyForABackOrderableRest) {
  EXPECT_TRUE(LineStillBackordered(true, false, 10, 4, true));
  EXPECT_FALSE(LineStillBackordered(false, false, 10, 4, true));
  EXPECT_FALSE(LineStillBackordered(true, true, 10, 4, true));
  EXPECT_FALSE(LineStillBackordered(true, false, 10, 4, false));
  EXPECT_FALSE(LineStillBackordered(true, false, 10, 9.9999995, true));
}

TEST(OrderRulesTest, ShipmentsLeaveOnlyOnOrderAndCompleted) {
  for (int status = 1; status <= 4; ++status) {
    SCOPED_TRACE(status);
    EXPECT_TRUE(StatusAllowed(status, 0));
    // Codes 2 and 3 are "On Order" and "Completed"; the line above shows that without shipments
    // all four are allowed.
    EXPECT_EQ(StatusAllowed(status, 1), status == 2 || status == 3);
  }
  EXPECT_EQ(StatusRefusal("Quote"), "Cannot change status to 'Quote'...\rShipment(s) exist for this order");
  EXPECT_EQ(OrderDeleteRefusal("10001"), "Unable to delete order '10001'...\rShipment(s) exist for this order");
}

}  // namespace
}  // namespace kestal
