/*
 * Builds the report definitions of the picking slip, the bill of lading and the quote. A
 * definition holds a header query, functions that calculate further values for a header row or a
 * line, and the bands and cells that show them by name. A value therefore has to carry the same
 * name in the `calculated` list, in the function that sets it and in its cell. The functions run
 * after the builder has returned, so they share ownership of the lookup tables they need. The two
 * shipping documents have their columns and lines from common helpers; the quote lays out its own.
 */
#include "app/salesorders/order_document_reports.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/salesorders/order_documents.h"
#include "app/salesorders/order_rules.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

// The right-hand edge that the layouts below are reckoned to: the last shipping column ends at 636
// + 94 = 730, the quote's at 630 + 100 = 730.
constexpr double kWidth = 730;
// Up to four decimals and none forced, so 2.5 prints as "2.5" and 10 as "10"; a negative weight
// stands in parentheses, while a negative quantity below takes a minus sign.
constexpr char kWeightFormat[] = "#,###,##0.####;(#,###,##0.####)";
constexpr char kQuantityFormat[] = "#,###,##0.####;-#,###,##0.####";
// At least two decimals and at most five, so 1.5 prints as "1.50" and 1.23456 in full; the money
// format stops at three.
constexpr char kPriceFormat[] = "#,###,##0.00###;(#,###,##0.00###)";
constexpr char kMoneyFormat[] = "#,###,##0.00#;(#,###,##0.00#)";
constexpr char kDateFormat[] = "dd mmm yy";

std::string TextOf(const platform::TDataSet& row, std::string_view name) { return TextIn(row.FieldByName(name)); }

// The customer's columns of the header queries.
constexpr char kSoldToColumns[] =
    "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country,";
// Ends without a comma, unlike the sold-to columns, because it closes the SELECT list; a column
// added to a query goes in front of it.
constexpr char kShipToColumns[] =
    "C.ShipToName, C.ShipToAddressLine1, C.ShipToAddressLine2, C.ShipToCity, C.ShipToStateProv, C.ShipToZipCode, "
    "C.ShipToCountry";

// The sold-to and ship-to box lines of a header row.
void SetAddressBoxes(const platform::TDataSet& row, CalculatedValues& values) {
  // The sold-to address is read from the plain column names, the ship-to address from those
  // starting with "ShipTo". The prefixes given to SetBoxLines must match those in AddBoxNames.
  SetBoxLines(values, "SoldTo", AddressBoxLines(TextOf(row, "CustomerName"), PartyAddress::Of(row)));
  SetBoxLines(values, "ShipTo", ShipToBoxLines(TextOf(row, "ShipToName"), PartyAddress::Of(row, "ShipTo")));
}

// The carrier's name and the freight text of a header row.
void SetCarrierAndFreight(const platform::TDataSet& row, cairn::TCairnTable& carriers, CalculatedValues& values) {
  const int32_t carrier = IntegerIn(row.FieldByName("CarrierID"));
  // An ID of 0 or less, or one without a row, leaves CarrierName unset, so the box has no name to
  // show. Locate moves the carriers table to the row that the next line reads, so the two belong
  // together.
  if (carrier > 0 && carriers.Locate("CarrierID", platform::Variant(carrier), {})) {
    values.Set("CarrierName", TextOf(carriers, "CarrierName"));
  }
  values.Set("Freight", FreightDocumentText(IntegerIn(row.FieldByName("FrtPaymentMethod"))));
}

// Declares the names that SetAddressBoxes fills. Call it after report.source has been assigned,
// since that assignment replaces the whole `calculated` list.
void AddBoxNames(RecordSource& source) {
  for (const char* prefix : {"SoldTo", "ShipTo"}) {
    for (std::string& name : BoxLineNames(prefix)) source.calculated.push_back(std::move(name));
  }
}

// The heading of a customer's document: the " Sold To" box with the customer's number.
OrderHeading CustomerHeading(std::string title, std::vector<std::vector<ReportCell>> boxes) {
  return OrderHeading{.title = std::move(title),
                      .party_caption = " Sold To",
                      .party_prefix = "SoldTo",
                      .party_number = "CustomerNo",
                      .boxes = std::move(boxes)};
}

// A description too long for its column or box goes on in lines under it.
ReportCell Wrapped(ReportCell cell) {
  cell.wrap = true;
  return cell;
}

// The columns of a shipping document's lines (picking slip, bill of lading): its quantities, then
// the item's number from `item_left`, its description up to the weights at the right-hand edge.
std::vector<PageColumn> ShippingColumns(std::vector<PageColumn> quantities, double item_left) {
  constexpr double kItemWidth = 128, kWeightsLeft = 546;
  // The description takes what is left between the item's number and the weights, with gaps of 6.
  // For item_left 166 it starts at 166 + 128 + 6 = 300 and is 546 - 6 - 300 = 240 wide; for 176 it
  // starts at 310 and is 230 wide.
  const double description_left = item_left + kItemWidth + 6;
  quantities.push_back(TextColumn("ItemNo", " Item no.", item_left, kItemWidth));
  quantities.push_back(
      TextColumn("Description", " Description", description_left, kWeightsLeft - 6 - description_left));
  quantities.push_back(NumberColumn("UnitWeight", " Unit Weight", kWeightsLeft, 84, kWeightFormat));
  // Must stay the last column: ShippingLines takes the last one as the extension to be totalled.
  // It starts 6 after the unit weight's end at 546 + 84 = 630.
  quantities.push_back(NumberColumn("ExtWeight", " Extension", 636, 94, kWeightFormat));
  return quantities;
}

// A shipping document's lines: a row per record of `table` linked to the master's `link`, showing
// the values `row_of` gives for the `printed` columns, in their order (the description goes on in
// lines under its column); under them the total weight, the sum of the extension (the last).
SubDetailLevel ShippingLines(std::string table, std::string link, const std::vector<PageColumn>& printed,
                             std::function<std::vector<platform::Variant>(const platform::TDataSet& line)> row_of) {
  SubDetailLevel level{.source = {.table = std::move(table), .fields = {"Seq"}}, .link = {Linked(std::move(link))}};
  RowBand band{.name = "Detail", .height = 16};
  for (const PageColumn& column : printed) {
    // The calculated names are collected in the order of `printed`, the same order in which
    // `row_of` must give its values; the function below pairs them by position alone.
    level.source.calculated.push_back(column.name);
    band.cells.push_back(column.name == "Description" ? Wrapped(ValueIn(column, 1)) : ValueIn(column, 1));
  }
  // The names are copied into the function, so it does not depend on `level`, which is gone once
  // this helper returns.
  level.source.calculate = [row_of = std::move(row_of), names = level.source.calculated](const platform::TDataSet& line,
                                                                                         CalculatedValues& values) {
    const std::vector<platform::Variant> row = row_of(line);
    // A row with fewer values than names makes at() throw; values beyond the names would be
    // ignored.
    for (size_t n = 0; n < names.size(); ++n) values.Set(names[n], row.at(n));
  };
  level.lines = {band};
  // `printed` must not be empty. The rule and the sum are placed from this column, so the total
  // stands under the extensions: lines of 10 and 0 give "Total Weight 10".
  const PageColumn& extension = printed.back();
  level.footer = {RowBand{.name = "Footer",
                          .height = 24,
                          .cells = {RuleOver(extension, 1, 94), TextAt("Total Weight", {480, 6, 150, 14}).Bold(),
                                    SumIn(extension, 6).Bold()}}};
  return level;
}

}  // namespace

// `where` is a whole clause with its WHERE word, written with the aliases O and C; an empty one
// takes every order that has a customer. O.* also brings the carrier and freight columns that
// SetCarrierAndFreight reads.
std::string PickingSlipsSql(std::string_view where) {
  return std::string("SELECT O.*,\n") + kSoldToColumns + " C.AllowBackorders,\n" + kShipToColumns +
         "\nFROM SOrder O \nINNER JOIN Customer C ON O.CustomerID = C.CustomerID\n" + std::string(where) +
         "\nORDER BY O.OrderNo";
}

ReportDefinition PickingSlipReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                   std::string_view where) {
  ReportDefinition report{.title = "Picking Slip(s)", .width = kWidth};
  // Shared ownership keeps the table open for as long as the calculating function that captures
  // it, which outlives this call.
  auto carriers = std::shared_ptr<cairn::TCairnTable>(OpenCompanyTable(database, "Carrier"));
  report.source = {
      .sql = PickingSlipsSql(where),
      .fields = {"OrderID", "OrderNo", "RequestedShipDate", "PurchaseOrderNo", "Description", "CustomerNo"},
      .calculated = {"CarrierName", "Freight"},
      .calculate = [carriers](const platform::TDataSet& order, CalculatedValues& values) {
        SetAddressBoxes(order, values);
        SetCarrierAndFreight(order, *carriers, values);
      }};
  AddBoxNames(report.source);
  // "Qty Shipped" is left empty for the warehouse to write in.
  const std::vector<PageColumn> columns =
      ShippingColumns({NumberColumn("QtyOnOrder", " Qty on Order", 0, 80, kQuantityFormat),
                       TextColumn("QtyShipped", " Qty Shipped", 86, 74)},
                      166);
  report.columns = columns;
  // The date stands under the order's number, leaving the order's description its sixty characters.
  SetOrderDocumentBands(
      report, letterhead,
      CustomerHeading("Picking Slip",
                      {ValueBoxCells(" Order no.", {590, 30, 140, 40}, "OrderNo"),
                       ValueBoxCells(" Req. Ship Date", {590, 80, 140, 40}, "RequestedShipDate", kDateFormat),
                       ValueBoxCells(" Purchase Order no.", {0, kUnderAddressBoxes, 120, 40}, "PurchaseOrderNo"),
                       ValueBoxCells(" Carrier", {126, kUnderAddressBoxes, 130, 40}, "CarrierName"),
                       ValueBoxCells(" Freight", {262, kUnderAddressBoxes, 100, 40}, "Freight"),
                       ValueBoxCells(" Order Description", {368, kUnderAddressBoxes, 362, 40}, "Description")}),
      columns, "Master");
  auto lookups = std::make_shared<OrderLineLookups>(database);
  // Column 1, "Qty Shipped", is left out here but stays in report.columns, so its heading prints
  // above an empty space. The five values below must follow the order of the five columns listed.
  report.sub_detail =
      ShippingLines("SOrdDet", "OrderID", {columns[0], columns[2], columns[3], columns[4], columns[5]},
                    [lookups](const platform::TDataSet& line) {
                      const PickingSlipLine row = lookups->PickingLine(line);
                      return std::vector<platform::Variant>{row.qty_on_order, row.item_no, row.description,
                                                            row.unit_weight, row.ext_weight};
                    });
  return report;
}

// The carrier, freight method, warehouse and description are the shipment's own; the order gives
// its number and purchase order. The inner joins drop a shipment whose order or customer is not
// found. Sorting is by order number alone, so several shipments of one order have no set order
// among themselves.
std::string BillsOfLadingSql(std::string_view where) {
  return std::string(
             "SELECT S.ShipmentID, S.ShippedDate, S.WarehouseID, S.CarrierID, S.FrtPaymentMethod, S.Description, "
             "S.Posted,\nO.OrderNo, O.CustomerID, O.PurchaseOrderNo, O.OrderStatus,\n") +
         kSoldToColumns + " C.AllowBackorders,\n" + kShipToColumns +
         "\nFROM Shipment S\nINNER JOIN SOrder O ON S.OrderID = O.OrderID \nINNER JOIN Customer C ON O.CustomerID = "
         "C.CustomerID\n" +
         std::string(where) + "\nORDER BY O.OrderNo";
}

ReportDefinition BillOfLadingReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                    std::string_view where) {
  ReportDefinition report{.title = "Bill(s) of Lading", .width = kWidth};
  auto carriers = std::shared_ptr<cairn::TCairnTable>(OpenCompanyTable(database, "Carrier"));
  auto warehouses = std::shared_ptr<cairn::TCairnTable>(OpenCompanyTable(database, "Warehse"));
  report.source = {.sql = BillsOfLadingSql(where),
                   .fields = {"ShipmentID", "OrderNo", "ShippedDate", "PurchaseOrderNo", "Description", "CustomerNo"},
                   .calculated = {"CarrierName", "Freight", "WarehouseName"},
                   .calculate = [carriers, warehouses](const platform::TDataSet& shipment, CalculatedValues& values) {
                     SetAddressBoxes(shipment, values);
                     SetCarrierAndFreight(shipment, *carriers, values);
                     const int32_t warehouse = IntegerIn(shipment.FieldByName("WarehouseID"));
                     // As with the carrier, an ID of 0 or less or an unknown one leaves the name
                     // unset, and Locate must come before the read.
                     if (warehouse > 0 && warehouses->Locate("WarehouseID", platform::Variant(warehouse), {})) {
                       values.Set("WarehouseName", TextOf(*warehouses, "WarehouseName"));
                     }
                   }};
  AddBoxNames(report.source);
  // The item's number starts at 176, not at the picking slip's 166, because the second quantity is
  // 84 wide instead of 74: 86 + 84 + 6 = 176.
  const std::vector<PageColumn> columns =
      ShippingColumns({NumberColumn("QtyShipped", " Qty Shipped", 0, 80, kQuantityFormat),
                       NumberColumn("QtyOnBackorder", " On Backorder", 86, 84, kQuantityFormat)},
                      176);
  report.columns = columns;
  // The date stands under the order's number; the order's description goes on in a second line
  // of its box.
  std::vector<ReportCell> description =
      ValueBoxCells(" Order Description", {480, kUnderAddressBoxes, 250, 54}, "Description");
  // Relies on ValueBoxCells putting the value's cell last; the cells before it stay as they are.
  description.back() = Wrapped(description.back());
  SetOrderDocumentBands(
      report, letterhead,
      CustomerHeading("Bill of Lading",
                      {ValueBoxCells(" Order no.", {590, 30, 140, 40}, "OrderNo"),
                       ValueBoxCells(" Shipped Date", {590, 80, 140, 40}, "ShippedDate", kDateFormat),
                       ValueBoxCells(" Purchase Order no.", {0, kUnderAddressBoxes, 110, 40}, "PurchaseOrderNo"),
                       ValueBoxCells(" Carrier", {116, kUnderAddressBoxes, 128, 40}, "CarrierName"),
                       ValueBoxCells(" Freight", {250, kUnderAddressBoxes, 90, 40}, "Freight"),
                       ValueBoxCells(" Warehouse", {346, kUnderAddressBoxes, 128, 40}, "WarehouseName"), description}),
      columns, "Master");
  auto lookups = std::make_shared<OrderLineLookups>(database);
  // All six columns are printed here, the back order being calculated for the line. With 4 shipped
  // of 10 ordered, at a unit weight of 2.5, the values are 4, 6, the item, its description, 2.5
  // and 10. A new column needs its value at the same place in this list.
  report.sub_detail = ShippingLines("ShipDet", "ShipmentID", columns, [lookups](const platform::TDataSet& line) {
    const BillOfLadingLine row = lookups->LadingLine(line);
    return std::vector<platform::Variant>{row.qty_shipped, row.qty_on_backorder, row.item_no,
                                          row.description, row.unit_weight,      row.ext_weight};
  });
  return report;
}

// The definition keeps a reference to `database` in its calculating function, so the database has
// to outlive it. The order goes in as a query parameter, and no ORDER BY is needed for a single
// header row.
ReportDefinition QuoteReport(cairn::TCairnDatabase& database, const Letterhead& letterhead, int32_t order_id,
                             const std::string& company_message) {
  ReportDefinition report{.title = "Quote(s)", .width = kWidth};
  report.source = {
      .sql = std::string("SELECT O.*,\n") + kSoldToColumns +
             " C.CurrencyID, C.CustomerMessage, C.DiscPC, C.DiscDays, C.NetDays, C.COD,\n" + kShipToColumns +
             "\nFROM SOrder O \nINNER JOIN Customer C ON O.CustomerID = C.CustomerID\nWHERE O.OrderID=:SelectedOrderID",
      .parameters = {{"SelectedOrderID", platform::Variant(order_id)}},
      .fields = {"OrderID", "OrderNo", "OrderDate", "RequestedShipDate", "Description", "OrderAmount", "CustomerNo",
                 "CustomerMessage"},
      .calculated = {"Status", "Subtotal", "Tax1Text", "Tax1Amount", "Tax2Text", "Tax2Amount", "CurrencyName", "Terms"},
      .calculate = [&database](const platform::TDataSet& order, CalculatedValues& values) {
        SetAddressBoxes(order, values);
        values.Set("Status", SalesOrderStatusText(IntegerIn(order.FieldByName("OrderStatus"))));
        // Subtotal, taxes, currency and terms are worked out here from the order's ID. The total
        // is not: the footer prints the order's stored OrderAmount.
        const Quote quote = QuoteOf(database, IntegerIn(order.FieldByName("OrderID")));
        values.Set("Subtotal", platform::Variant::FromCurrency(quote.subtotal));
        values.Set("Tax1Text", quote.tax1_text);
        values.Set("Tax2Text", quote.tax2_text);
        // A tax of 0 prints no amount.
        if (quote.tax1 != 0) values.Set("Tax1Amount", platform::Variant::FromCurrency(quote.tax1));
        if (quote.tax2 != 0) values.Set("Tax2Amount", platform::Variant::FromCurrency(quote.tax2));
        values.Set("CurrencyName", quote.currency);
        values.Set("Terms", quote.terms);
      }};
  AddBoxNames(report.source);
  // Each column starts 6 after the one before it ends, for example 76 + 128 + 6 = 210. The detail
  // band below picks the columns by index, so a change of order here has to be made there too.
  const std::vector<PageColumn> columns = {NumberColumn("QtyOrdered", " Quantity", 0, 70, kQuantityFormat),
                                           TextColumn("ItemNo", " Item no.", 76, 128),
                                           TextColumn("Description", " Description", 210, 262),
                                           NumberColumn("UnitPrice", " Unit Price", 478, 100, kPriceFormat),
                                           TextColumn("TaxCodes", " Tax", 584, 40),
                                           NumberColumn("ExtAmount", " Extension", 630, 100, kMoneyFormat)};
  report.columns = columns;
  SetOrderDocumentBands(
      report, letterhead,
      CustomerHeading(
          "Quote",
          {ValueBoxCells(" Quote no.", {590, 30, 140, 40}, "OrderNo"),
           ValueBoxCells(" Quote Date", {0, kUnderAddressBoxes, 100, 40}, "OrderDate", kDateFormat),
           ValueBoxCells(" Req. Ship Date", {106, kUnderAddressBoxes, 100, 40}, "RequestedShipDate", kDateFormat),
           ValueBoxCells(" Status", {212, kUnderAddressBoxes, 100, 40}, "Status"),
           ValueBoxCells(" Order Description", {318, kUnderAddressBoxes, 412, 40}, "Description")}),
      columns, "Master");
  auto lookups = std::make_shared<OrderLineLookups>(database);
  // The totals' labels (a tax's description and rate) run up to the amounts under the extensions.
  const PageColumn label{.left = 440, .width = 186};
  // A nameless pattern with the place and format of the Extension column; amount_at copies its
  // cell and puts in the name of the value to show. The labels end at 440 + 186 = 626, just short
  // of it.
  const PageColumn amount = NumberColumn("", "", 630, 100, kMoneyFormat);
  auto amount_at = [&amount](std::string name, double top) {
    ReportCell cell = ValueIn(amount, top);
    cell.name = std::move(name);
    return cell;
  };
  auto label_at = [&label](std::string name, double top) {
    return ReportCell{.name = std::move(name), .box = {label.left, top, label.width, 14}};
  };
  // Subtotal and the two taxes stand 16 apart at 6, 22 and 38, then a rule, the total at 60, the
  // currency, a second rule and the terms, which end at 98 + 14 = 112 within the height of 116.
  // The customer's message wraps in the left 400, clear of the labels at 440.
  std::vector<RowBand> footer = {RowBand{
      .name = "Footer",
      .height = 116,
      .cells = {ReportCell{.name = "CustomerMessage", .box = {0, 6, 400, 14}, .wrap = true},
                TextAt("Subtotal", {label.left, 6, label.width, 14}), amount_at("Subtotal", 6),
                label_at("Tax1Text", 22), amount_at("Tax1Amount", 22), label_at("Tax2Text", 38),
                amount_at("Tax2Amount", 38),
                ReportCell{.kind = ReportCell::Kind::kRule, .box = {label.left, 55, kWidth - label.left, 2}},
                TextAt("Order Total", {label.left, 60, label.width, 14}).Bold(), amount_at("OrderAmount", 60).Bold(),
                ReportCell{.name = "CurrencyName", .box = {label.left, 76, kWidth - label.left, 14}},
                ReportCell{.kind = ReportCell::Kind::kRule, .box = {label.left, 93, kWidth - label.left, 2}},
                ReportCell{.name = "Terms", .box = {label.left, 98, kWidth - label.left, 14}}}}};
  // An empty message adds no band, so no space is kept for it at the page's foot. The band must be
  // added before `footer` is moved into the sub-detail below.
  if (!company_message.empty()) {
    footer.push_back(RowBand{.name = "CompanyMessage",
                             .height = 18,
                             .cells = {TextAt(company_message, {0, 2, kWidth, 14})},
                             .at_page_foot = true});
  }
  report.sub_detail = SubDetailLevel{
      .source = {.table = "SOrdDet",
                 .fields = {"Seq"},
                 .calculated = {"QtyOrdered", "ItemNo", "Description", "UnitPrice", "TaxCodes", "ExtAmount"},
                 .calculate =
                     [lookups](const platform::TDataSet& line, CalculatedValues& values) {
                       // The lookups are made once and shared by the quote's lines. The six names
                       // set here must match the `calculated` list above and the column names, as
                       // the cells find their values by name.
                       const QuoteLine row = lookups->QuotingLine(line);
                       values.Set("QtyOrdered", row.quantity);
                       values.Set("ItemNo", row.item_no);
                       values.Set("Description", row.description);
                       values.Set("UnitPrice", platform::Variant::FromCurrency(row.unit_price));
                       values.Set("TaxCodes", row.tax_codes);
                       values.Set("ExtAmount", platform::Variant::FromCurrency(row.amount));
                     }},
      .link = {Linked("OrderID")},
      .lines = {RowBand{.name = "Detail",
                        .height = 16,
                        .cells = {ValueIn(columns[0], 1), ValueIn(columns[1], 1), Wrapped(ValueIn(columns[2], 1)),
                                  ValueIn(columns[3], 1), ValueIn(columns[4], 1), ValueIn(columns[5], 1)}}},
      .footer = std::move(footer)};
  return report;
}

}  // namespace kestal
