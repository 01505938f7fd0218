// The rows of an order's printed documents, computed without a window: the picking slip the
// warehouse picks from and the quote the customer signs. The letterhead, the sold-to and ship-to
// boxes and the page layout are the order documents' shared layout; these are what its bands
// print for one order.
//
// Picking slip: one row per order line, in line order, with the quantity still to pick (what is
// on order: nothing for a closed order or a completed line; once the order has shipments, only
// what the customer takes as a back order of a back-orderable item; never below 0, not rounded),
// the item's number, the override description where the line has one, else the item's, the item's
// gross unit weight and the extended weight; and the order's total weight.
//
// Bill of lading: one row per shipment line, in line order, with the quantity shipped, what the
// order line still leaves on back order once this shipment is counted (an unposted shipment is
// not in the order line's shipped quantity yet, a posted one is; nothing for an order not on
// order, a completed line, a customer that takes no back orders or an item that cannot be
// back-ordered; never below 0, not rounded), the order line's item, the shipment line's override
// description where it has one, else the item's, the unit and extended weights (of what is
// shipped); and the shipment's total weight.
//
// Quote: one row per order line with its quantity, item, description, unit price, the tax codes
// the order charges (a line coded "GX" on an order taxed by G and P shows "G") and its extended
// amount; then each tax as its description with its rate ("GST @ 7%"; the description alone at a
// rate of 0) and its amount, the subtotal (the order's amount less its taxes), the order's total,
// the customer's terms and currency.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"
#include "platform/locale/number_text.h"

namespace kestal {

// What decides a picking slip line's quantity on order.
struct PickFacts {
  int order_status = 0;
  int number_of_shipments = 0;
  bool completed = false;
  bool customer_allows = false;     // `Customer`.`AllowBackorders`
  bool item_backorderable = false;  // `Item`.`Backorderable`
  double qty_ordered = 0;
  double qty_shipped = 0;
};
double QtyOnOrder(const PickFacts& facts);

// What a shipping document's line (picking slip, bill of lading) shows of its item.
struct ShippedItem {
  std::string item_no;
  std::string description;
  double unit_weight = 0;
  double ext_weight = 0;
};
// A shipping document's lines and their total weight.
template <typename Line>
struct ShippingDocument {
  std::vector<Line> lines;
  double total_weight = 0;
};

struct PickingSlipLine : ShippedItem {
  double qty_on_order = 0;
};
using PickingSlip = ShippingDocument<PickingSlipLine>;
// The picking slip of the order `order_id` (no lines when it has none or is gone).
PickingSlip PickingSlipOf(cairn::TCairnDatabase& database, int32_t order_id);

// What decides a bill of lading line's quantity on back order.
struct LadingFacts {
  int order_status = 0;
  bool completed = false;           // the order line's
  bool customer_allows = false;     // `Customer`.`AllowBackorders`
  bool item_backorderable = false;  // `Item`.`Backorderable`
  double qty_ordered = 0;           // the order line's
  double order_qty_shipped = 0;     // the order line's `QtyShipped`
  double line_qty_shipped = 0;      // the shipment line's
  bool shipment_posted = false;
};
double LadingBackorder(const LadingFacts& facts);

struct BillOfLadingLine : ShippedItem {
  double qty_shipped = 0;
  double qty_on_backorder = 0;
};
using BillOfLading = ShippingDocument<BillOfLadingLine>;
// The bill of lading of the shipment `shipment_id` (no lines when it has none or is gone).
BillOfLading BillOfLadingOf(cairn::TCairnDatabase& database, int32_t shipment_id);

// "Terms: C.O.D.", or "Terms: " [discount "% " days "   "] ("Net " days | "Payable on Receipt"),
// cut to 60 characters; numbers in their shortest plain form, empty discount days as 0.
std::string QuoteTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days);

struct QuoteLine {
  double quantity = 0;
  std::string item_no;
  std::string description;
  platform::Currency unit_price = 0;
  std::string tax_codes;
  platform::Currency amount = 0;
};
struct Quote {
  std::vector<QuoteLine> lines;
  platform::Currency subtotal = 0;
  std::string tax1_text, tax2_text;
  platform::Currency tax1 = 0, tax2 = 0;  // a tax of 0 prints no amount
  platform::Currency total = 0;
  std::string terms;
  std::string currency;
};
// The quote of the order `order_id` (empty when it is gone).
Quote QuoteOf(cairn::TCairnDatabase& database, int32_t order_id);

// What an order document's line prints, read line by line as a report reads them: the tables
// the lines look up are opened once.
class OrderLineLookups {
 public:
  explicit OrderLineLookups(cairn::TCairnDatabase& database);
  ~OrderLineLookups();
  // The picking slip's row of the `SOrdDet` row `line`.
  PickingSlipLine PickingLine(const platform::TDataSet& line);
  // The quote's row of `line`.
  QuoteLine QuotingLine(const platform::TDataSet& line);
  // The bill of lading's row of the `ShipDet` row `line`.
  BillOfLadingLine LadingLine(const platform::TDataSet& line);

 private:
  // Stands on the line's order and its customer; false when the order is gone.
  bool OnOrder(const platform::TDataSet& line);

  cairn::TCairnDatabase& database_;
  std::unique_ptr<cairn::TCairnTable> orders_, customers_, items_;
  std::unique_ptr<cairn::TCairnTable> shipments_, order_lines_;  // opened by the first bill of lading line
  int32_t order_id_ = -1;                                        // the order they stand on
  bool order_found_ = false, customer_found_ = false;
};

}  // namespace kestal
