// The inventory codes, the quantity tests, the roundings, the cost rule and the weighted average,
// as tables of cases.
#include "app/inventory/inventory_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "app/inventory/inventory_costs.h"
#include "app/kit/core/code_texts.h"
#include "app/kit/core/money.h"

namespace kestal {
namespace {

// 1/10,000 units of a four-decimal amount written as a decimal.
platform::Currency Units(double amount) { return platform::FloatToCurrency(amount); }

// Codes 1 to 5 are the known history types. 0, 6 and -1 lie just outside that range and must give
// an empty text, so a row with a stray code shows blank.
TEST(InventoryCodesTest, HistoryTypesReadAsTheirTextsAndAnyOtherValueAsNothing) {
  const std::pair<int, const char*> cases[] = {{1, "Adjust"}, {2, "Sale"}, {3, "PO Receipt"}, {4, "Mfg Receipt"},
                                               {5, "Usage"},  {0, ""},     {6, ""},           {-1, ""}};
  for (const auto& [code, text] : cases) EXPECT_EQ(HistoryTypeText(code), text) << code;
  // The enum value must agree with the table above: code 3 is the one that reads as PO Receipt, so
  // renumbering the enum would part the name from the text.
  EXPECT_EQ(static_cast<int>(HistoryType::kPOReceipt), 3);
}

TEST(InventoryCodesTest, OrderStatusesReadBothWaysAndAnyOtherValueAsNothing) {
  const std::pair<int, const char*> cases[] = {{static_cast<int>(OrderStatus::kWorkSheet), "Work Sheet"},
                                               {static_cast<int>(OrderStatus::kOnOrder), "On Order"},
                                               {static_cast<int>(OrderStatus::kCompleted), "Completed"},
                                               {static_cast<int>(OrderStatus::kCancelled), "Cancelled"},
                                               {0, ""},
                                               {5, ""},
                                               {-1, ""},
                                               {std::numeric_limits<int>::max(), ""},
                                               {std::numeric_limits<int>::min(), ""}};
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(OrderStatusText(code), text) << code;
    // An empty text has no code of its own. TextCode gives 0 for it, so the rows for 5, -1 and the
    // int limits would fail if they were read back.
    if (*text != '\0') {
      EXPECT_EQ(TextCode(OrderStatusTexts(), text), code) << text;
    }
  }
  // A text that matches nothing gives 0, the same number that reads as an empty text above, so 0
  // serves as the no-status value in both directions.
  EXPECT_EQ(TextCode(OrderStatusTexts(), "on order"), 0) << "texts compare exactly";
  EXPECT_EQ(TextCode(OrderStatusTexts(), ""), 0);
  EXPECT_EQ(CodeText({}, 1), "");
}

TEST(InventoryCodesTest, FreightMethodsReadBothWaysAndDocumentsPrintTheSecondShorter) {
  struct Case {
    int method;
    const char* shown;
    const char* printed;
  } const cases[] = {{1, "Prepaid", "Prepaid"},
                     {2, "Prepaid & Charge", "Prepaid/Charge"},
                     {3, "Collect", "Collect"},
                     {4, "Pick-up", "Pick-up"},
                     {0, "", ""},
                     {7, "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(FreightText(c.method), c.shown) << c.method;
    EXPECT_EQ(FreightDocumentText(c.method), c.printed) << c.method;
    if (*c.shown != '\0') {
      EXPECT_EQ(FreightCode(c.shown), c.method) << c.shown;
    }
  }
  // The document text is one-way: code that reads a method back must pass the on-screen text
  // "Prepaid & Charge", since the shorter form falls through to 0.
  EXPECT_EQ(FreightCode("Prepaid/Charge"), 0) << "the printed text is no method";
}

// The predicates are probed at their limits and just past them. For the first three, 0.000001 does
// not count yet; the non-zero test ignores the sign, while the positive and open tests reject
// values below zero.
TEST(InventoryCodesTest, QuantitiesCountOnlyBeyondTheirTolerances) {
  struct Case {
    const char* test;
    std::function<bool(double)> counts;
    double value;
    bool expected;
  };
  // A variance has the much finer limit of 0.000000001 and goes by size alone: 0.000000002 and
  // -0.001 apply, while exactly 0.000000001 of either sign does not.
  const Case cases[] = {
      {"non-zero", QuantityNonZero, 0.000001, false},
      {"non-zero", QuantityNonZero, 0.0000011, true},
      {"non-zero", QuantityNonZero, -0.0000011, true},
      {"non-zero", QuantityNonZero, -0.000001, false},
      {"non-zero", QuantityNonZero, 0, false},
      {"positive", StockPositive, 0.000001, false},
      {"positive", StockPositive, 0.0000011, true},
      {"positive", StockPositive, -5, false},
      {"open", QuantityOpen, 0.000001, false},
      {"open", QuantityOpen, 0.25, true},
      {"open", QuantityOpen, -0.25, false},
      {"variance", VarianceApplies, 0.000000001, false},
      {"variance", VarianceApplies, -0.000000001, false},
      {"variance", VarianceApplies, 0.000000002, true},
      {"variance", VarianceApplies, -0.001, true},
      {"variance", VarianceApplies, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.counts(c.value), c.expected) << c.test << " " << c.value;

  struct Count {
    double physical, system;
    bool differs;
  };
  // This comparison includes its limit, unlike the tests above: a difference of 0.00000001 already
  // counts, and 0.000000009 of either sign does not.
  for (const Count& c : {Count{0.00000001, 0, true}, Count{0.000000009, 0, false}, Count{3, 3, false},
                         Count{2, 3, true}, Count{-0.000000009, 0, false}}) {
    EXPECT_EQ(CountDiffers(c.physical, c.system), c.differs) << c.physical << " vs " << c.system;
  }
}

// Two roundings that must not be exchanged. A variance goes to three decimals, halves away from
// zero: 1.0005 gives 1.001 and its negative -1.001. A proposed quantity goes to two decimals,
// halves to the even digit: 0.125 gives 0.12, but 0.375 gives 0.38.
TEST(InventoryCodesTest, VariancesRoundHalfAwayAndProposedQuantitiesHalfToEven) {
  struct Case {
    double physical, system, variance;
  };
  // 1.0005 is 1.000499999... in binary: the first rounding at seven decimals lifts it to the half.
  for (const Case& c : {Case{1.0005, 0, 1.001}, Case{0, 1.0005, -1.001}, Case{2.0004, 0, 2.0}, Case{7, 7.25, -0.25}}) {
    EXPECT_DOUBLE_EQ(RoundedVariance(c.physical, c.system), c.variance) << c.physical << " - " << c.system;
  }
  const std::pair<double, double> proposed[] = {
      {0.125, 0.12}, {0.375, 0.38}, {2.5, 2.5}, {1.005, 1.0}, {-0.125, -0.12}};
  for (const auto& [quantity, shown] : proposed) EXPECT_DOUBLE_EQ(ProposedQuantity(quantity), shown) << quantity;
}

// The amount 0.03125 shows the difference between the two roundings: its 312.5 units become 313
// through RoundScaled at scale 10,000, but 312 through CurrencyOf.
TEST(InventoryCostsTest, ScaledRoundingGoesHalfAwayAndCurrencyHalfToEven) {
  struct Scaled {
    long double value, scale, expected;
  };
  // The rows 0.4999999 and 0.49999996 mark the edge of the first rounding at seven decimals. The
  // former is kept as it is and goes to 0; the latter becomes 0.5000000 and then goes to 1.
  const Scaled scaled[] = {
      {2.345L, 100, 2.35L}, {-2.345L, 100, -2.35L},     {2.5L, 1, 3},           {-2.5L, 1, -3}, {0.4999999L, 1, 0},
      {0.49999996L, 1, 1},  {0.03125L, 10000, 0.0313L}, {1.0005L, 1000, 1.001L}};
  for (const Scaled& c : scaled) {
    EXPECT_NEAR(static_cast<double>(RoundScaled(c.value, c.scale)), static_cast<double>(c.expected), 1e-12)
        << static_cast<double>(c.value) << " x " << static_cast<double>(c.scale);
  }
  // Stored into currency: exact halves go to the even neighbour.
  const std::pair<long double, platform::Currency> stored[] = {
      {0.03125L, 312}, {0.09375L, 938}, {-0.03125L, -312}, {1.23456789L, 12346}, {0, 0}};
  for (const auto& [value, units] : stored) EXPECT_EQ(CurrencyOf(value), units) << static_cast<double>(value);
  EXPECT_THROW(CurrencyOf(1e30L), MoneyOverflow) << "refused as every amount too large is";
}

TEST(InventoryCostsTest, StandardCostingTakesTheStandardCostAndAnyOtherMethodTheWeightedAverage) {
  const platform::Currency average = Units(4.51);
  const platform::Currency standard = Units(5.00);
  const std::pair<int, platform::Currency> cases[] = {
      {kWeightedAverageCosting, average}, {kStandardCosting, standard}, {0, average}, {3, average}, {-2, average}};
  for (const auto& [method, cost] : cases) EXPECT_EQ(ItemUnitCost(method, average, standard), cost) << method;
}

// 3 × 1.2345 is 3.7035 and goes down to 3.70; 3 × 1.2350 is 3.705, a half, and goes to 3.71, or to
// -3.71 for a negative quantity. 12.5 × 0.0004 is 0.005 and still becomes a cent, whereas 2.5 ×
// 0.0001 vanishes.
TEST(InventoryCostsTest, CostOfGoodsIsRoundedToCentsHalfAway) {
  struct Case {
    double quantity, unit_cost, cost;
  };
  for (const Case& c : {Case{3, 1.2345, 3.70}, Case{3, 1.2350, 3.71}, Case{-3, 1.2350, -3.71}, Case{2.5, 0.0001, 0},
                        Case{0.5, 0.0001, 0}, Case{12.5, 0.0004, 0.01}, Case{0, 99, 0}}) {
    EXPECT_EQ(CostOfGoods(c.quantity, Units(c.unit_cost)), Units(c.cost)) << c.quantity << " x " << c.unit_cost;
  }
  EXPECT_THROW(CostOfGoods(1e30, Units(1)), MoneyOverflow);
}

TEST(InventoryCostsTest, AReceivedLineComesInStockUnitsAtTheCompanysCost) {
  struct Case {
    double received, unit_cost, rate, factor;
    double quantity, cost;
  };
  // With a factor of 12, 10 purchase units become 120 stock units and the cost 5.00 / 12 is stored
  // as 0.4167. A negative factor still turns the quantity to -20 but leaves no cost, as does a
  // factor of 0.
  const Case cases[] = {
      {10, 5.00, 0, 1, 10, 5.00},
      {10, 5.00, 1.0000005, 1, 10, 5.00},  // a rate of 1 within the tolerance converts nothing
      {10, 5.00, 1.5, 1, 10, 7.50},
      {10, 5.00, 0, 12, 120, 0.4167},
      {3.333, 1.00, 0, 3, 10, 0.3333},  // 9.999 to cents, half away
      {1, 0.0625, 0.5, 1, 1, 0.0312},   // 0.03125 stored to currency: the even neighbour
      {10, 5.00, 0, 0, 0, 0},           // no factor: no cost
      {10, 5.00, 0, -2, -20, 0},
      {-4, 2.00, 0, 1, -4, 2.00},          // a returned quantity flows through the same formulas
      {0.3333333, 2, 0, 1, 0.3333333, 2},  // a factor of exactly 1 keeps the quantity as received
  };
  for (const Case& c : cases) {
    const ReceivedStock stock = StockReceived(c.received, Units(c.unit_cost), c.rate, c.factor);
    EXPECT_DOUBLE_EQ(stock.quantity, c.quantity) << c.received << " x " << c.factor;
    EXPECT_EQ(stock.unit_cost, Units(c.cost)) << c.unit_cost << " at " << c.rate << " / " << c.factor;
  }
}

// Blended: 10 × 10.00 plus 10 × 20.00 is 300.00, which over 20 units gives 15.00. With -5 units at
// 30.00 the stock stays positive at 5, but its value would be 100.00 - 150.00, so the average
// stays.
TEST(InventoryCostsTest, TheWeightedAverageMovesOnlyWhenTheStockStaysPositive) {
  struct Case {
    const char* what;
    double current, before, quantity, cost;
    // Empty where the item keeps its average. That differs from the row with nothing received,
    // which does return a value, equal to the old average.
    std::optional<double> after;
  };
  const Case cases[] = {
      {"blended", 10.00, 10, 10, 20.00, 15.00},
      {"no stock before: the received cost", 10.00, 0.000001, 5, 20.00, 20.00},
      {"no average before: the received cost", 0, 10, 5, 20.00, 20.00},
      {"negative stock received into", 10.00, -10, 5, 20.00, std::nullopt},
      {"stock left at the tolerance", 10.00, 0, 0.000001, 20.00, std::nullopt},
      {"everything returned", 10.00, 10, -10, 20.00, std::nullopt},
      {"value would turn negative", 10.00, 10, -5, 30.00, std::nullopt},
      {"nothing received", 1.00, 3, 0, 0, 1.00},
      {"to four decimals", 1.00, 1, 2, 1.0001, 1.0001},
      {"a half goes away from zero", 1.00, 1, 1, 1.0001, 1.0001},
  };
  for (const Case& c : cases) {
    const std::optional<platform::Currency> after =
        WeightedAverageAfterReceipt(Units(c.current), c.before, ReceivedStock{c.quantity, Units(c.cost)});
    if (c.after) {
      // ASSERT leaves the test here on an empty result, so the next line never dereferences an
      // empty optional.
      ASSERT_TRUE(after.has_value()) << c.what;
      EXPECT_EQ(*after, Units(*c.after)) << c.what;
    } else {
      EXPECT_FALSE(after.has_value()) << c.what;
    }
  }
  EXPECT_THROW(WeightedAverageAfterReceipt(Units(1), 1, ReceivedStock{1e10, INT64_MAX / 2}), std::exception)
      << "a value beyond the currency type is refused";
}

}  // namespace
}  // namespace kestal
