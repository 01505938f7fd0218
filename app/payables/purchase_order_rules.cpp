/*
 * Works out the amounts and backorders of purchase orders, decides which statuses an order may
 * take, and words the refusals. The functions keep no state and read no tables: callers pass in
 * the facts. An order's amount is added up from line amounts already rounded, and one test for
 * receipts serves both the backorder and the status rule.
 */
#include "app/payables/purchase_order_rules.h"

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"

namespace kestal {

std::optional<platform::Currency> PurchaseLineAmount(std::optional<double> quantity,
                                                     std::optional<platform::Currency> unit_cost) {
  if (!quantity || !unit_cost) return std::nullopt;
  // Rounded to whole cents line by line: 3 at 0.3333 is 99.99 cents, so 100, or 1.00.
  const long double cents =
      RoundToInteger(static_cast<long double>(*quantity) * platform::CurrencyToFloat(*unit_cost) * 100);
  return ToMoney(cents / 100);
}

std::optional<platform::Currency> PurchaseOrderAmount(const std::vector<std::optional<platform::Currency>>& lines) {
  // No lines means no amount, not zero; a line without an amount counts as 0 in the sum.
  if (lines.empty()) return std::nullopt;
  MoneySum total;
  for (const std::optional<platform::Currency>& line : lines) total += line.value_or(0);
  return total.Total();
}

std::optional<double> PurchaseBackorder(const PurchaseBackorderFacts& facts, BackorderPrecision precision) {
  const bool shown = PurchaseOrderHasReceipts(facts.number_of_receipts) &&
                     facts.order_status == static_cast<int>(OrderStatus::kOnOrder) && !facts.completed &&
                     facts.receipt_posted;
  if (!shown) return std::nullopt;
  const double left = facts.qty_ordered - facts.qty_received;
  if (precision == BackorderPrecision::kExact) {
    // A remainder within the tolerance counts as fully received.
    if (left <= kQuantityTolerance) return std::nullopt;
    return left;
  }
  const double proposed = ProposedQuantity(left);
  if (proposed <= 0) return std::nullopt;
  return proposed;
}

bool PurchaseOrderHasReceipts(int number_of_receipts) { return number_of_receipts > 0; }

bool PurchaseStatusAllowed(int status, int number_of_receipts) {
  // Without receipts every status passes; with one, only on order and completed do.
  return !PurchaseOrderHasReceipts(number_of_receipts) || status == static_cast<int>(OrderStatus::kOnOrder) ||
         status == static_cast<int>(OrderStatus::kCompleted);
}

std::string PurchaseStatusRefusal(std::string_view status_text) {
  return "Cannot change status to '" + std::string(status_text) + "'...\rReceipt(s) exist for this order";
}

std::string PurchaseOrderDeleteRefusal(std::string_view order_no) {
  return "Unable to delete order '" + std::string(order_no) + "'...\rReceipt(s) exist for this order";
}

std::string VendorItemOfAnotherVendor(std::string_view vendor_item_no) {
  return "Vendor Item '" + std::string(vendor_item_no) + "' belongs to another vendor";
}

}  // namespace kestal
