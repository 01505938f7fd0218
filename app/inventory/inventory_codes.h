// The codes the inventory tables store, and the quantity tests every part of inventory, shipping
// and receivables shares.
//
// Quantities are floating-point values, so none of them is compared with 0 directly: a quantity
// counts as non-zero, a stock total as positive and an ordered quantity as still open only beyond
// 0.000001; the physical count's own tests are finer (see below). Quantities a window proposes
// (what is still to ship or to receive) are shown rounded to two decimals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

// `IHist`.`TransType`: what moved the stock. Types 4 and 5 come only from companies imported
// from an older version.
enum class HistoryType { kAdjust = 1, kSale = 2, kPOReceipt = 3, kMfgReceipt = 4, kUsage = 5 };

// "Adjust", "Sale", "PO Receipt", "Mfg Receipt", "Usage" for 1 to 5; "" for any other value.
std::string HistoryTypeText(int trans_type);

// `POrder`.`OrderStatus`: what a purchase order is at, which receipts read too.
enum class OrderStatus { kWorkSheet = 1, kOnOrder = 2, kCompleted = 3, kCancelled = 4 };
// "Work Sheet", "On Order", "Completed", "Cancelled" in code order (1 to 4): the one wording of
// the order window's status box, its list, the receipts and the printed orders and reports.
const std::vector<std::string>& OrderStatusTexts();
// The text of a status; "" for any other value.
std::string OrderStatusText(int status);

// `FrtPaymentMethod` of purchase orders, sales orders and shipments: who pays the freight. The
// texts in code order (1 to 4), as the windows list them: "Prepaid", "Prepaid & Charge",
// "Collect", "Pick-up".
const std::vector<std::string>& FreightTexts();
// The text of a method; "" for any other value.
std::string FreightText(int method);
// As printed orders, picking slips and bills of lading print it: "Prepaid/Charge" for 2, the rest
// as above.
std::string FreightDocumentText(int method);
// The method of a text (0 for any other text).
int FreightCode(std::string_view text);

// `ItemType`.`CostingMethod`: the cost an item of the type is taken at (inventory_costs.h).
inline constexpr int kWeightedAverageCosting = 1;
inline constexpr int kStandardCosting = 2;

// The tolerance of every quantity test below that names none of its own.
inline constexpr double kQuantityTolerance = 0.000001;

// A line quantity (received, shipped, adjusted) that is not zero: beyond ±0.000001.
bool QuantityNonZero(double quantity);
// A stock total above 0.000001.
bool StockPositive(double total);
// What is left of an ordered quantity (ordered − received, ordered − shipped) that is still open:
// above 0.000001.
bool QuantityOpen(double remaining);
// A counted quantity that differs from the system's (physical − system beyond ±0.00000001; an
// empty quantity counts as 0 before the call).
bool CountDiffers(double physical, double system);
// A count variance as it is applied: physical − system rounded to three decimals, half away from
// zero.
double RoundedVariance(double physical, double system);
// An applied variance that moves stock: beyond ±0.000000001.
bool VarianceApplies(double rounded_variance);
// A quantity proposed on screen: two decimals, an exact half to the even neighbour.
double ProposedQuantity(double quantity);

}  // namespace kestal
