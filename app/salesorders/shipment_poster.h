// Posting shipments: each shipment of an order turns into an unposted receivables invoice, and the
// order and the stock learn what left.
//
// Posting a shipment:
//  - draws the invoice's key and number (app/receivables/invoice_numbers.h: keys and numbers an
//    invoice holds already are stepped past) from `ARInvCtl`, which the run holds;
//  - writes the invoice: the shipment's customer, warehouse, description, period and date, the
//    order's purchase-order number, the customer's terms and currency, the customer's two taxes
//    (none for a tax the customer holds an exemption number for) with their codes and rates,
//    unprinted, unposted and flagged as made from a sales order;
//  - for each line whose quantity is not zero (beyond 0.000001): an invoice line with the
//    shipment line's quantity, price and override description, the order line's item and the
//    item's tax codes as they stand now, and adds the quantity to the order line's `QtyShipped`;
//  - counts the invoice's buckets, taxes, amount and what is owing with receivables' one sale count
//    (app/receivables/invoice_taxes.h);
//  - adds every line's quantity of a stock item (its type keeps inventory), zero included, to the
//    item's `QtyShippedNotYetUpd` in the shipment's warehouse, making the balance row when there is
//    none;
//  - completes an order On Order unless a line of the shipment still leaves something to back-order
//    (order_rules.h: LineStillBackordered);
//  - marks the shipment posted with the invoice's number.
// Posting never changes the order's `NumberOfShipments`.
//
// What must stay true:
//  - A shipment is posted wholly or not at all, and exactly once: each is posted in its own engine
//    transaction over the tables it writes (the kit's posting frame), numbers included, its posted
//    flag and lines read again inside the transaction, and the run holds `ARInvCtl` exclusively and
//    the table locks of `Shipment` and `IBalance`, in that order, for the whole run. A failure rolls
//    the shipment back and is reported by its order number; the run goes on.
//  - The order lines' shipped quantities and the order's status are the shipment's: a failure to
//    write them fails the shipment.
//  - Nothing is written for a shipment that cannot be posted whole: a customer or one of its taxes
//    that is gone, a line whose order line, item or item type is gone, or lines that would bring a
//    fourth tax code ("Too many taxes...") refuse the shipment, by its order number and the line,
//    before anything is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/control_record.h"
#include "app/kit/core/table_poster.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The tables posting a shipment writes.
inline const std::vector<std::string> kShipmentPostingTables = {"ARInvCtl", "ARInv",    "ARInvDet", "SOrdDet",
                                                                "SOrder",   "IBalance", "Shipment"};

// The refusals, each the reason after the shipment's order number (lines add "Line <seq>: ").
inline constexpr char kShipmentCustomerGone[] = "Customer no longer exists";
inline constexpr char kSalesOrderLineGone[] = "Sales order line no longer exists";
inline constexpr char kShipmentItemTypeGone[] = "Item type no longer exists";
inline constexpr char kShipmentTaxGone[] = "Tax no longer exists";

// A shipment as posting reads it (defined beside its reading).
struct ShipmentToPost;

// `Shipment` ("Shipments"), then `IBalance` ("Item Balance"), are the run's locks and `ARInvCtl`
// ("AR Invoice") its numbers; a shipment is named "Order <OrderNo>".
class ShipmentPoster : public PosterOf<ShipmentToPost> {
 public:
  explicit ShipmentPoster(cairn::TCairnDatabase& database);
  ~ShipmentPoster() override;

  void DrawNumbersFrom(ControlRecord* held) override { control_ = held; }

 private:
  struct Line;
  void ReadInto(int32_t shipment_id, cairn::TCairnTable& row, ShipmentToPost& shipment) override;
  // Refuses (PostingRefusal, TooManyTaxes) before writing anything.
  void WritePosting(const ShipmentToPost& shipment) override;
  std::string NumberOf(int32_t shipment_id, cairn::TCairnTable* row) override;
  std::vector<Line> CheckedLines(const ShipmentToPost& shipment);
  void WriteInvoice(const ShipmentToPost& shipment, const std::vector<Line>& lines);
  void WriteOrder(const ShipmentToPost& shipment, const std::vector<Line>& lines);
  void AddShippedStock(const ShipmentToPost& shipment, const std::vector<Line>& lines);

  ControlRecord* control_ = nullptr;
};

}  // namespace kestal
