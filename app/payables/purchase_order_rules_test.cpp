// The purchase order rules as data: extensions, the order's amount, the back order, the status.
#include "app/payables/purchase_order_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testing/changed_copies.h"

namespace kestal {
namespace {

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
    EXPECT_EQ(PurchaseLineAmount(c.quantity, c.cost), c.amount)
        << c.quantity.value_or(-99) << " x " << c.cost.value_or(-99);
  }
  EXPECT_EQ(PurchaseOrderAmount({}), std::nullopt) << "an order without lines has no amount";
  EXPECT_EQ(PurchaseOrderAmount({Units(1.00), std::nullopt, Units(0.01)}), Units(1.01));
  // Ten thousand lines of a cent add up exactly.
  EXPECT_EQ(PurchaseOrderAmount(std::vector<std::optional<platform::Currency>>(10000, Units(0.01))), Units(100));
}

// The window proposes the back order to two decimals (ties to even); the reports print it as it
// stands, so what is left under half a hundredth shows on the reports only.
TEST(PurchaseOrderRulesTest, TheBackOrderShowsOnlyOnAnOpenOrderWithAPostedReceipt) {
  const PurchaseBackorderFacts open{.number_of_receipts = 1,
                                    .order_status = 2,
                                    .completed = false,
                                    .receipt_posted = true,
                                    .qty_ordered = 10,
                                    .qty_received = 4.125};
  const auto with = testing_support::ChangedCopies(open);
  struct Case {
    const char* what;
    PurchaseBackorderFacts facts;
    std::optional<double> proposed;
    std::optional<double> exact;
  } const cases[] = {
      {"open", open, 5.88, 5.875},  // 5.875 to the even neighbour
      {"a whole quantity", with([](auto& f) { f.qty_received = 4; }), 6, 6},
      {"a thousandth left", with([](auto& f) { f.qty_received = 9.999; }), std::nullopt, 10 - 9.999},
      {"what floating point leaves over", with([](auto& f) { f.qty_received = 10 - 1e-9; }), std::nullopt,
       std::nullopt},
      {"no receipt", with([](auto& f) { f.number_of_receipts = 0; }), std::nullopt, std::nullopt},
      {"no posted receipt", with([](auto& f) { f.receipt_posted = false; }), std::nullopt, std::nullopt},
      {"work sheet", with([](auto& f) { f.order_status = 1; }), std::nullopt, std::nullopt},
      {"completed order", with([](auto& f) { f.order_status = 3; }), std::nullopt, std::nullopt},
      {"completed line", with([](auto& f) { f.completed = true; }), std::nullopt, std::nullopt},
      {"all received", with([](auto& f) { f.qty_received = 10; }), std::nullopt, std::nullopt},
      {"over-received", with([](auto& f) { f.qty_received = 12; }), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PurchaseBackorder(c.facts, BackorderPrecision::kProposed), c.proposed) << c.what;
    EXPECT_EQ(PurchaseBackorder(c.facts, BackorderPrecision::kExact), c.exact) << c.what;
  }
}

TEST(PurchaseOrderRulesTest, ReceiptsLeaveOnlyOnOrderAndCompleted) {
  for (int status = 1; status <= 4; ++status) {
    EXPECT_TRUE(PurchaseStatusAllowed(status, 0)) << status;
    EXPECT_EQ(PurchaseStatusAllowed(status, 1), status == 2 || status == 3) << status;
  }
  EXPECT_EQ(PurchaseStatusRefusal("Cancelled"),
            "Cannot change status to 'Cancelled'...\rReceipt(s) exist for this order");
}

}  // namespace
}  // namespace kestal
