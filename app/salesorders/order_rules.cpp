/*
 * Converts status codes to texts and back, prices and extends order lines, works out what is left
 * to ship, and tells what an order with shipments may still do. Both status conversions read one
 * constant list, so its order fixes the codes. The forms that take a row only unwrap its fields
 * and hand the values on, so ExtAmountOf and ExtAmount share one calculation. An empty optional
 * means there is nothing to show, which is not the same as zero.
 */
#include "app/salesorders/order_rules.h"

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/code_texts.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/rounding.h"

namespace kestal {

const std::vector<std::string>& SalesOrderStatusTexts() {
  static const std::vector<std::string> texts = {"Quote", "On Order", "Completed", "Cancelled"};
  return texts;
}

std::string SalesOrderStatusText(int status) { return CodeText(SalesOrderStatusTexts(), status); }

int SalesOrderStatusCode(std::string_view text) { return TextCode(SalesOrderStatusTexts(), text); }

platform::Currency ProposedUnitPrice(platform::Currency item_price, double exchange_rate) {
  const bool no_rate = exchange_rate > -0.000001 && exchange_rate < 0.000001;
  const bool home = exchange_rate > 0.999999 && exchange_rate < 1.000001;
  // The price comes back unrounded here, so 10.1234 at rate 1 stays 10.1234. The near-zero test
  // also keeps a zero rate away from the division below.
  if (no_rate || home) return item_price;
  // Rounding works on whole cents, hence the factor of 100: 10.00 at rate 3 gives 333.33, then
  // 333, then 3.33.
  const long double cents = RoundToInteger(platform::CurrencyToFloat(item_price) / exchange_rate * 100);
  return ToMoney(cents / 100);
}

std::optional<platform::Currency> ExtAmount(std::optional<double> quantity, std::optional<platform::Currency> price) {
  if (!quantity || !price) return std::nullopt;
  // Rounded once, after the multiplication, so the price keeps its four decimals until then: 3 at
  // 0.335 is 100.5 cents, which becomes 101 and so 1.01.
  const long double cents =
      RoundToInteger(static_cast<long double>(*quantity) * platform::CurrencyToFloat(*price) * 100);
  return ToMoney(cents / 100);
}

std::optional<platform::Currency> ExtAmountOf(const platform::TDataSet& line) {
  const platform::TField& quantity = line.FieldByName("QtyOrdered");
  const platform::TField& price = line.FieldByName("UnitPrice");
  return ExtAmount(quantity.IsNull() ? std::nullopt : std::optional(quantity.AsFloat()),
                   price.IsNull() ? std::nullopt : std::optional(MoneyOf(price)));
}

std::optional<double> QtyOnBackorder(const BackorderFacts& facts) {
  const bool shown = facts.number_of_shipments > 0 &&
                     facts.order_status == static_cast<int>(SalesOrderStatus::kOnOrder) && !facts.completed &&
                     facts.customer_allows && facts.item_backorderable && facts.shipment_posted;
  if (!shown) return std::nullopt;
  const double left = ProposedQuantity(facts.qty_ordered - facts.qty_shipped);
  // Tested after rounding: 10 ordered with 9.996 shipped leaves 0.004, which rounds to 0 and shows
  // nothing. An over-shipped line is negative and ends here too.
  if (left <= 0) return std::nullopt;
  return left;
}

bool LineStillBackordered(bool customer_allows, bool completed, double qty_ordered, double qty_shipped,
                          bool item_backorderable) {
  // The difference is tested unrounded, so a rest of 0.004 keeps the order open although
  // QtyOnBackorder shows nothing for it.
  return customer_allows && !completed && QuantityOpen(qty_ordered - qty_shipped) && item_backorderable;
}

std::string ShipToName(const platform::TDataSet& customer) {
  const platform::TField& name = customer.FieldByName("ShipToName");
  if (!name.IsNull() && !name.AsString().empty()) return name.AsString();
  return OneLineAddress(PartyAddress::Of(customer, "ShipTo")).empty() ? "Same" : std::string();
}

bool HasShipments(int number_of_shipments) { return number_of_shipments > 0; }

bool StatusAllowed(int status, int number_of_shipments) {
  if (!HasShipments(number_of_shipments)) return true;
  return status == static_cast<int>(SalesOrderStatus::kOnOrder) ||
         status == static_cast<int>(SalesOrderStatus::kCompleted);
}

std::string StatusRefusal(std::string_view status_text) {
  return "Cannot change status to '" + std::string(status_text) + "'...\rShipment(s) exist for this order";
}

std::string OrderDeleteRefusal(std::string_view order_no) {
  return "Unable to delete order '" + std::string(order_no) + "'...\rShipment(s) exist for this order";
}

}  // namespace kestal
