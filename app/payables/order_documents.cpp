/*
 * Turns stored purchase orders into their printed form, in two ways that share one line
 * calculation. PrintedOrderOf walks the lines of one order and returns them with their total,
 * without a report. PurchaseOrderReport returns a definition whose callbacks run later, when the
 * report is produced: one fills the values of an order, the other those of a line. Both paths go
 * through LineOf and PrintedExtension, so a change to the rounding or to the choice of description
 * reaches the data and the printed page alike.
 */
#include "app/payables/order_documents.h"

#include <memory>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/rounding.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

// The right edge the layout below keeps to: the extension column ends at 610 + 120 = 730 and the
// number and date boxes at 590 + 140 = 730.
constexpr double kOrderWidth = 730;
// Up to four decimals, with none forced, so 3 prints as 3 and 2.5 as 2.5.
constexpr char kOrderQuantityFormat[] = "#,###,##0.####;-#,###,##0.####";
// At least two decimals and up to four, which is all that a cost in 1/10,000 units can hold: 3
// prints as 3.00 and 1.2345 in full. Negative costs stand in parentheses.
constexpr char kOrderCostFormat[] = "#,###,##0.00##;(#,###,##0.00##)";

std::string TextOf(const platform::TDataSet& row, std::string_view name) { return TextIn(row.FieldByName(name)); }

// A line as it prints, its vendor item read from `vitems`.
PrintedOrderLine LineOf(const platform::TDataSet& line, cairn::TCairnTable& vitems) {
  // A line without a quantity counts as 0, which makes its extension 0 as well.
  const platform::TField& quantity = line.FieldByName("QtyOrdered");
  PrintedOrderLine row{.quantity = quantity.IsNull() ? 0 : quantity.AsFloat(),
                       .description = TextOf(line, "ItemOvDesc"),
                       .unit_cost = MoneyOf(line.FieldByName("UnitCost"))};
  // Locate moves the cursor of `vitems`, and the texts below are read from the row it found. When
  // the item is gone the line still prints, with an empty item number and whatever override
  // description it has.
  if (vitems.Locate("VItemID", platform::Variant(IntegerIn(line.FieldByName("VItemID"))), {})) {
    row.vitem_no = TextOf(vitems, "VItemNo");
    // The item's own description is a fallback, so it must be applied after the override has been
    // read.
    if (row.description.empty()) row.description = TextOf(vitems, "VItemDescription");
  }
  // Counted last from the cost and quantity already in the row, so the printed extension agrees
  // with the figures beside it.
  row.amount = PrintedExtension(row.unit_cost, row.quantity);
  return row;
}

}  // namespace

// `where` is put in as it stands, so it has to be a whole WHERE line that uses the aliases O and
// V. The vendor's columns are selected beside the order's own because the report reads address,
// currency and terms from this same row.
std::string PurchaseOrdersSql(std::string_view where) {
  return "SELECT O.*,\n"
         "V.VendorNo, V.VendorName, V.AddressLine1, V.AddressLine2, V.City, V.StateProv, V.ZipCode, V.Country, "
         "V.CurrencyID, V.DiscPC, V.DiscDays, V.NetDays\n"
         "FROM POrder O \n"
         "INNER JOIN Vendor V ON O.VendorID = V.VendorID\n" +
         std::string(where) + "\nORDER BY O.PurchaseOrderNo";
}

// For 3 at 0.3333 the cost is 3333 units: 3333 × 3 / 100 = 99.99 cents, rounded to 100, which
// gives 1.00. Rounding happens on whole cents, before the division by 100 back to money.
platform::Currency PrintedExtension(platform::Currency unit_cost, double quantity) {
  // Cents of the cost (1/10,000 units) times the quantity, rounded to the cent.
  const long double cents = RoundToInteger(static_cast<long double>(unit_cost) * quantity / 100);
  return ToMoney(cents / 100);
}

// An order without lines, or one that no longer exists, gives an empty range: the loop does not
// run and the list stays empty.
PrintedOrder PrintedOrderOf(cairn::TCairnDatabase& database, int32_t order_id) {
  PrintedOrder order;
  auto vitems = OpenCompanyTable(database, "VendItem");
  auto lines = OpenCompanyTable(database, "POrdDet");
  // The same key as lower and upper bound leaves the lines of this order. No index is chosen here,
  // so the range relies on the table's current index beginning with the order's key.
  lines->SetRange({platform::Variant(order_id)}, {platform::Variant(order_id)});
  MoneySum total;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    order.lines.push_back(LineOf(*lines, *vitems));
    // Adds the extensions already rounded to the cent, so the total equals the sum of the printed
    // lines, not a rounding of the unrounded products.
    total += order.lines.back().amount;
  }
  order.total = total.Total();
  return order;
}

// The tables are opened once here and used again for each order printed. Shared pointers let the
// callbacks keep them open after this function has returned and let the definition be copied with
// its callbacks.
ReportDefinition PurchaseOrderReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                     std::string_view where) {
  ReportDefinition report{.title = "Purchase Order(s)", .width = kOrderWidth};
  std::shared_ptr<cairn::TCairnTable> warehouses(OpenCompanyTable(database, "Warehse"));
  std::shared_ptr<cairn::TCairnTable> carriers(OpenCompanyTable(database, "Carrier"));
  std::shared_ptr<cairn::TCairnTable> currencies(OpenCompanyTable(database, "Currency"));
  report.source = {
      .sql = PurchaseOrdersSql(where),
      .fields = {"OrderID", "PurchaseOrderNo", "OrderDate", "RequestedReceiptDate", "VendorNo", "Comments"},
      .calculated = {"Status", "CarrierName", "Freight", "CurrencyName", "Terms"},
      .calculate = [warehouses, carriers, currencies](const platform::TDataSet& order, CalculatedValues& values) {
        SetBoxLines(values, "Vendor", AddressBoxLines(TextOf(order, "VendorName"), PartyAddress::Of(order)));
        std::vector<std::string> ship_to;
        // When the warehouse is gone `ship_to` stays empty, and the box is still set, with no
        // lines.
        if (warehouses->Locate("WarehouseID", platform::Variant(IntegerIn(order.FieldByName("WarehouseID"))), {})) {
          for (const char* name :
               {"WarehouseName", "WHAddressLine1", "WHAddressLine2", "WHAddressLine3", "WHAddressLine4"}) {
            ship_to.push_back(TextOf(*warehouses, name));
          }
        }
        SetBoxLines(values, "ShipTo", ship_to);
        values.Set("Status", platform::Variant(OrderStatusText(IntegerIn(order.FieldByName("OrderStatus")))));
        // A carrier that is not found leaves CarrierName unset, and the order prints without one;
        // the currency below works the same way.
        if (carriers->Locate("CarrierID", platform::Variant(IntegerIn(order.FieldByName("CarrierID"))), {})) {
          values.Set("CarrierName", platform::Variant(TextOf(*carriers, "CarrierName")));
        }
        values.Set("Freight", platform::Variant(FreightDocumentText(IntegerIn(order.FieldByName("FrtPaymentMethod")))));
        if (currencies->Locate("CurrencyID", platform::Variant(IntegerIn(order.FieldByName("CurrencyID"))), {})) {
          values.Set("CurrencyName", platform::Variant(TextOf(*currencies, "CurrencyName")));
        }
        values.Set("Terms", platform::Variant(PrintedTermsText(order)));
      }};
  // SetBoxLines fills one calculated value per box line, so their names must be declared with the
  // source too. The prefixes have to match those passed to SetBoxLines above and, for the vendor,
  // `party_prefix` in the heading.
  for (const char* prefix : {"Vendor", "ShipTo"}) {
    for (std::string& name : BoxLineNames(prefix)) report.source.calculated.push_back(std::move(name));
  }

  // A vendor's item number takes its twenty characters.
  const std::vector<PageColumn> columns = {NumberColumn("QtyOrdered", " Quantity", 0, 80, kOrderQuantityFormat),
                                           TextColumn("VItemNo", " Item no.", 92, 124),
                                           TextColumn("Description", " Description", 222, 276),
                                           NumberColumn("UnitCost", " Unit Cost", 504, 94, kOrderCostFormat),
                                           MoneyColumn("ExtAmount", " Extension", 610, 120)};
  report.columns = columns;

  // Heading and lines take the same `columns`, which keeps the column heads above their values.
  SetOrderDocumentBands(
      report, letterhead,
      OrderHeading{.title = "Purchase Order",
                   .party_caption = " Vendor",
                   .party_prefix = "Vendor",
                   .party_number = "VendorNo",
                   .boxes = {ValueBoxCells(" Order no.", {590, 30, 140, 40}, "PurchaseOrderNo"),
                             ValueBoxCells(" Order Date", {590, 80, 140, 40}, "OrderDate", kDateFormat),
                             ValueBoxCells(" Req. Receipt Date", {0, kUnderAddressBoxes, 130, 40},
                                           "RequestedReceiptDate", kDateFormat),
                             ValueBoxCells(" Status", {136, kUnderAddressBoxes, 110, 40}, "Status"),
                             ValueBoxCells(" Carrier", {252, kUnderAddressBoxes, 220, 40}, "CarrierName"),
                             ValueBoxCells(" Freight", {478, kUnderAddressBoxes, 120, 40}, "Freight")}},
      columns, "Order");

  RowBand line{.name = "Line", .height = 16};
  for (const PageColumn& column : columns) line.cells.push_back(ValueIn(column, 1));
  // A rule in the middle of the gap before each column but the first.
  for (size_t n = 1; n < columns.size(); ++n) {
    // Quantity ends at 80 and the item number starts at 92, so the middle is 86 and the rule, 2
    // wide, starts at 85.
    const double gap_start = columns[n - 1].left + columns[n - 1].width;
    line.cells.push_back(VerticalRuleAt({(gap_start + columns[n].left) / 2 - 1, 0, 2, 16}));
  }
  // The label and the sum are placed from the last column, so they follow it when it moves; a
  // column added after the extension would take the total with it.
  const PageColumn& extension = columns.back();
  const RowBand footer{.name = "Footer",
                       .height = 60,
                       .cells = {ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, 0, kOrderWidth, 2}},
                                 TextAt("Total", {extension.left - 110, 6, 100, 14}, CellAlignment::kRight).Bold(),
                                 SumIn(extension, 6).Bold(),
                                 ReportCell{.name = "CurrencyName",
                                            .box = {extension.left, 22, extension.width, 14},
                                            .alignment = CellAlignment::kRight},
                                 BoxAt("", {0, 6, 400, 22}), ReportCell{.name = "Terms", .box = {4, 10, 392, 14}},
                                 ReportCell{.name = "Comments", .box = {0, 40, 560, 14}, .wrap = true}}};
  // A table of its own for the line callback, which moves its cursor with each line.
  auto vitems = std::shared_ptr<cairn::TCairnTable>(OpenCompanyTable(database, "VendItem"));
  report.sub_detail =
      SubDetailLevel{.source = {.table = "POrdDet",
                                .fields = {"Seq"},
                                .calculated = {"QtyOrdered", "VItemNo", "Description", "UnitCost", "ExtAmount"},
                                .calculate =
                                    [vitems](const platform::TDataSet& line, CalculatedValues& values) {
                                      // The columns are calculated from LineOf instead of being
                                      // read as stored fields, which gives the page the same
                                      // fallback description and rounding as PrintedOrderOf.
                                      const PrintedOrderLine row = LineOf(line, *vitems);
                                      values.Set("QtyOrdered", platform::Variant(row.quantity));
                                      values.Set("VItemNo", platform::Variant(row.vitem_no));
                                      values.Set("Description", platform::Variant(row.description));
                                      values.Set("UnitCost", platform::Variant::FromCurrency(row.unit_cost));
                                      values.Set("ExtAmount", platform::Variant::FromCurrency(row.amount));
                                    }},
                     .link = {Linked("OrderID")},
                     .lines = {line},
                     .footer = {footer}};
  return report;
}

}  // namespace kestal
