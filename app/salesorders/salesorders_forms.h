// The form names sales orders' windows are registered and found by.
#pragma once

namespace kestal {

inline constexpr char kSalesOrderForm[] = "frmSalesOrder";
inline constexpr char kSalesOrdersForm[] = "frmSalesOrders";
inline constexpr char kSalesOrderSearchForm[] = "frmSalesOrderSearch";
// The bills of lading's print dialog, opened with a "ShipmentID" for one shipment's bill, without
// for every unprinted bill.
inline constexpr char kBillsOfLadingPrintForm[] = "frmBillsOfLadingPrint";
// The shipments list the orders drill down to.
inline constexpr char kShipmentsForm[] = "frmShipments";

}  // namespace kestal
