/*
 * Builds the query, the per-row calculation and the page layout of the running stock balance
 * report. The query joins three row sets: one row per stock item, the sales order lines on order
 * and the purchase order lines on order. As rows are read, the calculation gathers facts from
 * shared lookups, passes them to AvailabilityEffect and stores the result, which decides whether a
 * line prints and moves the running balance. It also counts the printed lines of the current item,
 * so the rows of an item must arrive together, which the ORDER BY sees to.
 */
#include "app/salesorders/reports/quantity_available.h"

#include <memory>
#include <string>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_rows.h"
#include "app/salesorders/reports/sales_order_lookups.h"

namespace kestal {

namespace {

using platform::Variant;

// The part after the semicolon formats negatives, so a shortage shows a minus sign: -1234.5 prints
// "-1,234.5". Up to four decimals appear, and none for a whole number.
constexpr char kBalanceFormat[] = "#,###,##0.####;-#,###,##0.####";

// The lines of the query, its WHERE lines at 6, 16 and 27.
const std::vector<std::string>& QueryLines() {
  // The list is built once and shared, and QuantityAvailableSql copies it before adding
  // conditions. The SELECTs of a union must agree in the number, order and types of their columns,
  // so a column added to one needs a partner in the others; the casts in the first stand in for
  // order fields. Purchase quantities are turned into stock units: 5 of a vendor item holding 12
  // count as 60.
  static const std::vector<std::string> lines = {
      "SELECT 'SO' AS OrderType, I.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.Backorderable,",
      "CAST(0 As Integer) OrderID, CAST(0 As Float) QtyOrdered, CAST(0 As Float) QtyShipped, CAST(false As Boolean) "
      "Completed,",
      "CAST('' As Char(10)) OrderNo, CAST(0 As SmallInt) OrderStatus, CAST('00/00/00' AS Date) RequestedDate, CAST(0 "
      "As Integer) CustVendID,",
      "T.TypeName, T.Inventory",
      "FROM Item I",
      "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
      "WHERE (T.Inventory = true)",
      "UNION ALL",
      "SELECT 'SO' AS OrderType, I.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.Backorderable,",
      "SOD.OrderID, SOD.QtyOrdered, SOD.QtyShipped, SOD.Completed,",
      "SO.OrderNo, SO.OrderStatus, SO.RequestedShipDate RequestedDate, SO.CustomerID AS CustVendID,",
      "T.TypeName, T.Inventory",
      "FROM SOrdDet SOD",
      "LEFT OUTER JOIN Item I ON SOD.ItemID = I.ItemID",
      "LEFT OUTER JOIN SOrder SO ON SOD.OrderID = SO.OrderID",
      "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
      "WHERE (SO.OrderStatus =2) AND (T.Inventory = true)",
      "UNION ALL",
      "SELECT 'PO' AS OrderType, I.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.Backorderable,",
      "POD.OrderID, POD.QtyOrdered*VI.QtyPerVItem QtyOrdered, POD.QtyReceived*VI.QtyPerVItem QtyShipped, "
      "POD.Completed,",
      "PO.PurchaseOrderNo OrderNo, PO.OrderStatus, PO.RequestedReceiptDate RequestedDate, PO.VendorID AS CustVendID,",
      "T.TypeName, T.Inventory",
      "FROM POrdDet POD",
      "LEFT OUTER JOIN POrder PO ON POD.OrderID = PO.OrderID",
      "LEFT OUTER JOIN VendItem VI ON POD.VItemID = VI.VItemID",
      "LEFT OUTER JOIN Item I ON VI.ItemID = I.ItemID",
      "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
      "WHERE (PO.OrderStatus =2) AND (T.Inventory = true)",
      "ORDER BY T.TypeName, I.ItemNo, RequestedDate"};
  return lines;
}

// Indexes into QueryLines, counted from 0, where adjacent string literals make one element. Adding
// or removing an element before a WHERE moves its index, and the conditions would then land on
// another line of the SQL.
constexpr size_t kWhereLines[] = {6, 16, 27};

}  // namespace

double AvailabilityEffect(const AvailabilityFacts& facts) {
  if (facts.completed) return 0;
  double quantity = facts.qty_ordered;
  if (facts.posted) {
    if (facts.sales && !facts.backorderable) return 0;
    quantity = facts.qty_ordered - facts.qty_shipped;
    // More can be shipped than was ordered: 10 less 12 would be -2, and the change of sign for a
    // sales order would then add 2 to the balance.
    if (quantity < 0) quantity = 0;
    if (facts.sales && !facts.customer_allows) quantity = 0;
  }
  // A sales quantity of 0 comes out as negative zero, which still compares equal to 0, so the
  // caller's test for a line without effect holds.
  return facts.sales ? -quantity : quantity;
}

SplicedReport QuantityAvailableSql(const std::vector<ChosenOption>& options) {
  SplicedReport spliced{.lines = QueryLines()};
  for (const ChosenOption& option : options) {
    // A key of 0 or less means nothing was chosen, so the option adds neither a condition nor a
    // label.
    if (option.key <= 0) continue;
    for (size_t line : kWhereLines) {
      // Each of the three SELECTs names the item table I, so one text fits them all. The condition
      // must go into all three, or the union would still bring in rows of items that were not
      // chosen. `column` is inserted as it stands and must be a column of Item.
      spliced.lines[line] += " AND (I." + option.column + " = " + std::to_string(option.key) + ")";
    }
    AddLabel(spliced.label, option.prefix, option.shown);
  }
  return spliced;
}

ReportDefinition QuantityAvailableDefinition(ApplicationContext& context, const std::vector<ChosenOption>& options) {
  ReportDefinition definition{.title = "Quantity Available"};
  const SplicedReport spliced = QuantityAvailableSql(options);
  if (!spliced.label.empty()) definition.subtitles.push_back({spliced.label, true});
  definition.source.sql = spliced.Sql();
  definition.source.fields = {"OrderType",     "ItemID",    "ItemNo",     "ItemDescription", "ItemTypeID",
                              "Backorderable", "OrderID",   "OrderNo",    "RequestedDate",   "CustVendID",
                              "TypeName",      "Completed", "QtyOrdered", "QtyShipped"};
  // The names the calculation below sets, and which the columns, the running balance and the band
  // conditions read. A renamed value has to change in all these places.
  definition.source.calculated = {"CurrentBalance", "Effect", "Name", "ItemLines"};
  // The calculation holds shared pointers to the lookups and the line count, because it runs after
  // this function has returned and its local variables are gone.
  auto lookups = std::make_shared<SalesOrderLookups>(context);
  // The lines of the current item printed so far.
  struct ItemLines {
    Variant item;
    int printed = 0;
  };
  auto counted = std::make_shared<ItemLines>();
  definition.source.calculate = [lookups, counted](const platform::TDataSet& row, CalculatedValues& values) {
    const Variant item = row.FieldByName("ItemID").Value();
    // A change of item starts the count again from 0.
    if (!(item == counted->item)) *counted = ItemLines{.item = item};
    // Set before the early return, so the item header and the opening balance find it whichever
    // row of the item comes first.
    values.Set("CurrentBalance", Variant(lookups->Available(IntegerIn(row.FieldByName("ItemID")))));
    const platform::TField& number = row.FieldByName("OrderNo");
    if (number.IsNull() || number.AsString().empty()) {  // the item's own row
      // No effect or name is set for this row: it gives the item its header, even with no open
      // orders, but no line of its own.
      values.Set("ItemLines", Variant(counted->printed));
      return;
    }
    const bool sales = row.FieldByName("OrderType").AsString() == "SO";
    const int32_t order_id = IntegerIn(row.FieldByName("OrderID"));
    // Holds a customer's id on a sales row and a vendor's on a purchase row, so `sales` has to
    // decide which table it is looked up in.
    const int32_t party = IntegerIn(row.FieldByName("CustVendID"));
    // The customer is consulted for sales rows alone; on a purchase row `party` is a vendor id and
    // could match an unrelated customer.
    const double effect = AvailabilityEffect(
        {.sales = sales,
         .posted = sales ? lookups->HasPostedShipment(order_id) : lookups->HasPostedReceipt(order_id),
         .completed = BooleanIn(row.FieldByName("Completed")),
         .backorderable = BooleanIn(row.FieldByName("Backorderable")),
         .customer_allows = sales && lookups->AllowsBackorders(party),
         .qty_ordered = FloatIn(row.FieldByName("QtyOrdered")),
         .qty_shipped = FloatIn(row.FieldByName("QtyShipped"))});
    // The same test as the condition of the line band, so the count agrees with what is printed.
    if (effect != 0) {
      ++counted->printed;
      values.Set("Effect", Variant(effect));
      values.Set("Name", sales ? lookups->CustomerName(party) : lookups->VendorName(party));
    }
    values.Set("ItemLines", Variant(counted->printed));
  };
  PageColumn date = TextColumn("RequestedDate", "Date", 524, 56);
  date.format = kDateFormat;
  // An item number takes its twenty characters; the description prints on the item's own row,
  // across to its current balance.
  const PageColumn item_no = TextColumn("ItemNo", "Item no.", 0, 128);
  const PageColumn description = TextColumn("ItemDescription", "Description", 132, 90);
  const PageColumn order_no = TextColumn("OrderNo", "Order no.", 224, 66);
  const PageColumn party = TextColumn("Name", "Customer or Vendor", 292, 228);
  const PageColumn effect = NumberColumn("Effect", "Quantity", 584, 76, kBalanceFormat);
  const PageColumn balance = NumberColumn("Balance", "Balance", 664, 82, kBalanceFormat);
  definition.columns = {item_no, description, order_no, party, date, effect, balance};
  // The caption ends at 660, just short of the balance column at 664. The description above it may
  // run from 132 for 520 - 4 - 132 = 384, up to 516, far wider than its own column.
  const CellBox current_balance{520, 0, 140};
  RowBand line{
      .name = "Line",
      .height = 15,
      .cells = {ValueIn(order_no, 0), ValueIn(party, 0), ValueIn(date, 0), ValueIn(effect, 0), ValueIn(balance, 0)},
      .condition = {.any_non_zero = {"Effect"}}};
  definition.detail = {line};
  // Starts again for each item: a current balance of 20 followed by effects of -6 and 10 prints 14
  // and then 24.
  definition.balances = {
      RunningBalance{.name = "Balance", .opening = "CurrentBalance", .adds = "Effect", .group = "Item"}};
  // Item sits inside ItemType. Its closing gap depends on `ItemLines`, which the calculation sets
  // on rows with and without an effect, so the count is present whichever row ends the item.
  definition.groups = {
      GroupLevel{
          .name = "ItemType",
          .key = {"ItemTypeID"},
          .header = {RowBand{
              .name = "Type", .height = 18, .cells = {ReportCell{.name = "TypeName", .box = {0, 2, 300}}.Bold()}}},
          .footer = {RowBand{.name = "TypeGap", .height = 30}}},
      GroupLevel{
          .name = "Item",
          .key = {"ItemID"},
          .header = {RowBand{
              .name = "Item",
              .height = 15,
              .cells = {ValueIn(item_no, 0),
                        ReportCell{.name = "ItemDescription",
                                   .box = {description.left, 0, current_balance.left - 4 - description.left}},
                        TextAt("Current Balance:", current_balance).Bold(),
                        ValueIn(balance, 0).Showing("CurrentBalance")}}},
          .footer = {RowBand{.name = "ItemGap", .height = 16, .condition = {.when = [](const ValueReader& value) {
                                                                return value("ItemLines").AsInteger() > 0;
                                                              }}}}}};
  return definition;
}

}  // namespace kestal
