// The purchase order rules as data: extensions, the order's amount, the back order, the status.
#include "app/payables/orders/purchase_order_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestal {
namespace {

// Adding a half before the cut to an integer rounds correctly from zero upwards: 0.005 gives 50
// units. Below zero it would be off, which is why the cases write -Units(0.01).
constexpr platform::Currency Units(double amount) { return static_cast<platform::Currency>(amount * 10000 + 0.5); }

TEST(PurchaseOrderRulesTest, AnExtensionIsRoundedToCentsAndTheAmountIsTheExactSumOfTheLines) {
  struct Case {
    std::optional<double> quantity;
    std::optional<platform::Currency> cost;
    std::optional<platform::Currency> amount;
  } const cases[] = {
      {3, Units(0.3333), Units(1.00)},         // 0.9999 to the cent
      {1, Units(0.005), Units(0.01)},          // a half away from zero
      {-1, Units(0.005), -Units(0.01)},        // and below zero
      {2.5, Units(1.2345), Units(3.09)},       // 3.08625
      {std::nullopt, Units(1), std::nullopt},  // no quantity, no extension
      {1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // In the message of a failed case -99 stands for a missing quantity or cost; the rule itself
    // is given the empty value.
    EXPECT_EQ(PurchaseLineAmount(c.quantity, c.cost), c.amount)
        << c.quantity.value_or(-99) << " x " << c.cost.value_or(-99);
  }
  EXPECT_EQ(PurchaseOrderAmount({}), std::nullopt) << "an order without lines has no amount";
  // A line without an extension is passed over and does not empty the whole amount: 1.00 + 0.01 =
  // 1.01.
  EXPECT_EQ(PurchaseOrderAmount({Units(1.00), std::nullopt, Units(0.01)}), Units(1.01));
  // Ten thousand lines of a cent add up exactly.
  EXPECT_EQ(PurchaseOrderAmount(std::vector<std::optional<platform::Currency>>(10000, Units(0.01))), Units(100));
}

TEST(PurchaseOrderRulesTest, TheBackOrderShowsOnlyOnAnOpenOrderWithAPostedReceipt) {
  // The one set of facts that shows a quantity, 10 - 4.125 = 5.875. Each case below changes a
  // single fact of it, so a failure points to the condition that broke.
  const PurchaseBackorderFacts open{.number_of_receipts = 1,
                                    .order_status = 2,
                                    .completed = false,
                                    .receipt_posted = true,
                                    .qty_ordered = 10,
                                    .qty_received = 4.125};
  struct Case {
    const char* what;
    PurchaseBackorderFacts facts;
    std::optional<double> shown;
  } const cases[] = {
      {"open", open, 5.88},  // 5.875 to the even neighbour
      {"no receipt",
       [&] {
         auto f = open;
         f.number_of_receipts = 0;
         return f;
       }(),
       std::nullopt},
      {"no posted receipt",
       [&] {
         auto f = open;
         f.receipt_posted = false;
         return f;
       }(),
       std::nullopt},
      {"completed order",
       [&] {
         auto f = open;
         f.order_status = 3;
         return f;
       }(),
       std::nullopt},
      {"completed line",
       [&] {
         auto f = open;
         f.completed = true;
         return f;
       }(),
       std::nullopt},
      {"all received",
       [&] {
         auto f = open;
         f.qty_received = 10;
         return f;
       }(),
       std::nullopt},
      {"over-received",
       [&] {
         auto f = open;
         f.qty_received = 12;
         return f;
       }(),
       std::nullopt},
  };
  // Called without a precision, so the default applies, which rounds to two decimals.
  for (const Case& c : cases) EXPECT_EQ(PurchaseBackorder(c.facts), c.shown) << c.what;
}

TEST(PurchaseOrderRulesTest, ReceiptsLeaveOnlyOnOrderAndCompleted) {
  // Without receipts each of the four statuses may be chosen; with one receipt 2 and 3 remain, and
  // 1 and 4 are refused.
  for (int status = 1; status <= 4; ++status) {
    EXPECT_TRUE(PurchaseStatusAllowed(status, 0)) << status;
    EXPECT_EQ(PurchaseStatusAllowed(status, 1), status == 2 || status == 3) << status;
  }
  EXPECT_EQ(PurchaseTextOf(PurchaseOrderStatusTexts(), 1), "Work Sheet");
  // A status past the last text gives an empty text and not an error.
  EXPECT_EQ(PurchaseTextOf(PurchaseOrderStatusTexts(), 5), "");
  EXPECT_EQ(PurchaseTextOf(PurchaseFreightTexts(), 4), "Pick-up");
  // The refusal names the status by the text the person chose, with a carriage return between its
  // two lines.
  EXPECT_EQ(PurchaseStatusRefusal("Cancelled"),
            "Cannot change status to 'Cancelled'...\rReceipt(s) exist for this order");
}

}  // namespace
}  // namespace kestal
