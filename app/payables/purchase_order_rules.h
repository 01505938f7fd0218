// The rules a purchase order keeps, whatever window shows it: its numbering, a line's extension,
// the order's amount, the quantity still on back order, and what the order's receipts forbid.
//
// An order (`POrder`) and its lines (`POrdDet`) carry no ledger period and are never posted:
// inventory receipts take the goods in against its lines and count themselves on the order
// (`NumberOfReceipts`, kept by the receipts). Amounts are money in 1/10,000 units; quantities are
// floating point, in the vendor's units.
//
// Numbering: an order's key (`OrderID`) and its number (`PurchaseOrderNo`, the decimal text the
// user sees and may overtype until a receipt names the order) are drawn together from the item
// control row (`ItemCtl`.`NextPurchaseOrderID`, `NextPurchaseOrderNo`) when the order starts: a key
// never drawn (0) starts at 1, a number outside 10001..10,000,000 starts again at 10001. Both are
// spent when the order starts, so a cancelled order leaves a gap.
//
// What must stay true:
//   - The order's amount is the sum of its stored lines' extensions, counted afresh in 1/10,000
//     units (never accumulated step by step, nor in floating point); an order without lines has
//     none.
//   - Once a receipt names the order, its lines are neither added nor deleted, no line's vendor
//     item, nor the vendor, the warehouse or the number change, and the status becomes only
//     "On Order" or "Completed": the receipts' lines stay those of the order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/control_record.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The draw of a new order's key and number (see the file comment).
inline constexpr char kPurchaseOrderControlTable[] = "ItemCtl";
inline constexpr NumberFamily kPurchaseOrderKeys{.first = 1};
inline constexpr NumberFamily kPurchaseOrderNumbers{.first = 10001, .last = 10'000'000};

// A line's extension: quantity × unit cost rounded half away from zero to cents; none while either
// is empty. MoneyOverflow when it does not fit the currency type.
std::optional<platform::Currency> PurchaseLineAmount(std::optional<double> quantity,
                                                     std::optional<platform::Currency> unit_cost);
// The order's amount: the sum of the lines' extensions (a line without one counts 0); none
// without lines. MoneyOverflow when the sum does not fit.
std::optional<platform::Currency> PurchaseOrderAmount(const std::vector<std::optional<platform::Currency>>& lines);

// What decides whether a line shows a quantity on back order.
struct PurchaseBackorderFacts {
  int number_of_receipts = 0;
  int order_status = 0;
  bool completed = false;       // the line
  bool receipt_posted = false;  // at least one receipt of the order is posted
  double qty_ordered = 0;
  double qty_received = 0;
};
// How the quantity on back order is given: the order window proposes it on screen, to two
// decimals (ties to even); the reports print it as ordered − received stands.
enum class BackorderPrecision { kProposed, kExact };
// The quantity still expected, ordered − received, while the order has receipts, one of them
// posted, is "On Order" and the line is not completed; nothing otherwise, and nothing when nothing
// is left (after the rounding of kProposed; kExact leaves out what floating point leaves over).
std::optional<double> PurchaseBackorder(const PurchaseBackorderFacts& facts, BackorderPrecision precision);

// What the order's receipts forbid (see the file comment).
bool PurchaseOrderHasReceipts(int number_of_receipts);
// Any status while the order has no receipt, then only "On Order" (2) and "Completed" (3).
bool PurchaseStatusAllowed(int status, int number_of_receipts);

inline constexpr char kPurchaseLinesCannotBeAdded[] =
    "Order detail lines cannot be added... \rReceipt(s) already exist";
inline constexpr char kPurchaseLinesCannotBeDeleted[] =
    "Order detail lines cannot be deleted... \rReceipt(s) already exist";
inline constexpr char kPurchaseItemCannotBeChanged[] = "Vendor Item cannot be changed... \rReceipt(s) already exist";
inline constexpr char kPurchaseVendorCannotBeChanged[] = "Vendor cannot be changed... \rReceipt(s) already exist";
inline constexpr char kPurchaseWarehouseCannotBeChanged[] = "Warehouse cannot be changed... \rReceipt(s) already exist";
inline constexpr char kPurchaseOrderNoCannotBeChanged[] =
    "Order no. cannot be changed... \rReceipt(s) already exist.\rPress Esc to undo";
// The vendor of an order with lines: its lines name that vendor's items.
inline constexpr char kPurchaseVendorFixedByLines[] = "Vendor cannot be changed unless order lines are removed first";
// "Cannot change status to '<status>'...\rReceipt(s) exist for this order".
std::string PurchaseStatusRefusal(std::string_view status_text);
// "Unable to delete order '<number>'...\rReceipt(s) exist for this order".
std::string PurchaseOrderDeleteRefusal(std::string_view order_no);
// "Vendor Item '<number>' belongs to another vendor".
std::string VendorItemOfAnotherVendor(std::string_view vendor_item_no);

}  // namespace kestal
