// The codes a sales order stores and the rules every window, document and shipment of an order
// follows: its numbering, the price a line proposes, a line's extended amount, the quantity on back
// order, and what an order's shipments forbid.
//
// An order (`SOrder`) and its lines (`SOrdDet`) carry no ledger period and are never posted: only
// shipments and the invoices made from them write to the ledger or to stock. Amounts are money in
// 1/10,000 of the customer's currency; quantities are floating point, tested against the
// inventory's tolerance (app/inventory/inventory_codes.h).
//
// Numbering: an order's key (`OrderID`) and its number (`OrderNo`, the decimal text the user sees
// and may overtype) are drawn together from the receivables control row (`ARInvCtl`.`NextOrderID`,
// `NextOrderNo`) when the order is started, the table held exclusively for the draw; a key never
// drawn (0) starts at 1, a number outside 10001..10,000,000 starts again at 10001. Both are spent
// when the order starts, so a cancelled order leaves a gap. A draw the table stays held against is
// refused after a bounded number of tries (kOrderControlBusy), and no order starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/control_record.h"
#include "platform/dataset/dataset.h"
#include "platform/locale/number_text.h"

namespace kestal {

// `SOrder`.`OrderStatus`.
enum class SalesOrderStatus { kQuote = 1, kOnOrder = 2, kCompleted = 3, kCancelled = 4 };

// "Quote", "On Order", "Completed", "Cancelled" for 1 to 4; "" for any other value.
std::string SalesOrderStatusText(int status);
// The code of a status text (0 for any other text).
int SalesOrderStatusCode(std::string_view text);
// The four texts in code order, for the windows' lists.
const std::vector<std::string>& SalesOrderStatusTexts();

// The draw of a new order's key and number (see the file comment).
inline constexpr char kOrderControlTable[] = "ARInvCtl";
inline constexpr NumberFamily kOrderKeys{.first = 1};
inline constexpr NumberFamily kOrderNumbers{.first = 10001, .last = 10'000'000};
inline constexpr char kOrderControlBusy[] =
    "Unable to open AR Invoice Control table exclusively.\rAnother user is starting an order: no order was started. "
    "Please try again.";

// The unit price a line proposes for an item priced `item_price` in the company's currency, for a
// customer whose currency has the rate `exchange_rate`: the price as it stands where there is no
// rate (within ±0.000001 of 0) or the rate is the home currency's (within 0.000001 of 1), else
// price ÷ rate rounded half away from zero to cents.
platform::Currency ProposedUnitPrice(platform::Currency item_price, double exchange_rate);

// A line's extended amount: quantity × price rounded half away from zero to cents; none while
// either is empty. MoneyOverflow when it does not fit the currency type.
std::optional<platform::Currency> ExtAmount(std::optional<double> quantity, std::optional<platform::Currency> price);
// The same of an `SOrdDet` row (`QtyOrdered` × `UnitPrice`).
std::optional<platform::Currency> ExtAmountOf(const platform::TDataSet& line);

// What decides whether a line shows a quantity on back order.
struct BackorderFacts {
  int number_of_shipments = 0;
  int order_status = 0;
  bool completed = false;           // the line
  bool customer_allows = false;     // `Customer`.`AllowBackorders`
  bool item_backorderable = false;  // `Item`.`Backorderable`
  bool shipment_posted = false;     // at least one shipment of the order is posted
  double qty_ordered = 0;
  double qty_shipped = 0;
};

// The quantity on back order shown for a line: ordered − shipped to two decimals (ties to even)
// while the order is open, has a posted shipment, and neither the line, the customer nor the item
// rule it out; nothing when any of them does or when nothing is left.
std::optional<double> QtyOnBackorder(const BackorderFacts& facts);

// Whether a shipped line still keeps its order open after a shipment was posted: the customer
// takes back orders, the line is not completed, more than 0.000001 is left to ship, and the item
// can be back-ordered. An order none of whose shipped lines does is completed by the posting.
bool LineStillBackordered(bool customer_allows, bool completed, double qty_ordered, double qty_shipped,
                          bool item_backorderable);

// The name a customer's goods go to: its ship-to name, or "Same" when it has neither that nor a
// ship-to address (`ShipToAddress1` ...).
std::string ShipToName(const platform::TDataSet& customer);

// What an order's shipments forbid (while `NumberOfShipments` is above 0).
bool HasShipments(int number_of_shipments);
// Whether `status` may be chosen for an order with `number_of_shipments`: any while it has none,
// then only "On Order" and "Completed".
bool StatusAllowed(int status, int number_of_shipments);

inline constexpr char kLinesCannotBeAdded[] = "Order detail lines cannot be added... \rShipment(s) already exist";
inline constexpr char kLinesCannotBeDeleted[] = "Order detail lines cannot be deleted... \rShipment(s) already exist";
inline constexpr char kItemCannotBeChanged[] = "Item cannot be changed... \rShipment(s) already exist";
inline constexpr char kCustomerCannotBeChanged[] = "Customer cannot be changed... \rShipment(s) already exist";
inline constexpr char kOrderNoCannotBeChanged[] =
    "Order no. cannot be changed... \rShipment(s) already exist.\rPress Esc to undo";
// "Cannot change status to '<status>'...\rShipment(s) exist for this order".
std::string StatusRefusal(std::string_view status_text);
// "Unable to delete order '<number>'...\rShipment(s) exist for this order".
std::string OrderDeleteRefusal(std::string_view order_no);

}  // namespace kestal
