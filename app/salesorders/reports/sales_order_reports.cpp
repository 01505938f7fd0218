/*
 * Defines three sales order reports: order status, order detail and backorders by item.
 * SalesOrderReportDefinition takes the query from SalesOrderReportSql, which splices the chosen
 * options into a fixed text, and then lets one of two functions add fields, calculation and
 * layout. The calculations run row by row and remember the last order or item seen, so they rely
 * on the ORDER BY of their query. Detail and backorders share one rule for what is on backorder,
 * ReportedBackorder, fed by FactsOf.
 */
#include "app/salesorders/reports/sales_order_reports.h"

#include <map>
#include <memory>
#include <utility>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_rows.h"
#include "app/salesorders/reports/sales_order_lookups.h"

namespace kestal {

namespace {

using platform::Variant;
using R = SalesOrderReport;

constexpr char kQuantityFormat[] = "#,###,##0.####;(#,###,##0.####)";
// The quoted part is printed as it stands, so a sum of 3 reads "3 orders".
constexpr char kCountOfOrders[] = "0' orders'";
constexpr char kCountOfItems[] = "0' items'";

// Four elements for each report: SELECT, FROM, WHERE and ORDER BY. SalesOrderReportSql adds its
// conditions to the third, so that place must stay even where the query has no condition of its
// own.
std::vector<std::string> SqlLines(R report) {
  switch (report) {
    // The outer join keeps an order that has no shipment, with null shipment fields. An order with
    // two shipments gives two rows, which is why orders are counted by their first row and not by
    // rows.
    case R::kOrderStatus:
      return {
          "SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
          "S.InvoiceNo, S.ShippedDate, S.WarehouseID",
          "FROM SOrder O LEFT OUTER JOIN Shipment S ON O.OrderID = S.OrderID", "", "ORDER BY O.OrderNo, S.ShippedDate"};
    case R::kOrderDetail:
      return {
          "SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
          "O.NumberOfShipments, D.Seq, D.QtyOrdered, D.QtyShipped, D.Completed, D.ItemID, D.ItemOvDesc",
          "FROM SOrder O LEFT OUTER JOIN SOrdDet D ON O.OrderID = D.OrderID", "", "ORDER BY O.OrderNo, D.Seq"};
    case R::kBackordersByItem:
      return {
          "SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
          "O.NumberOfShipments, D.Seq, D.QtyOrdered, D.QtyShipped, D.Completed, D.ItemID, I.ItemNo, "
          "I.ItemDescription, I.ItemTypeID, I.Backorderable",
          "FROM SOrder O LEFT OUTER JOIN SOrdDet D ON O.OrderID = D.OrderID LEFT OUTER JOIN Item I ON D.ItemID = "
          "I.ItemID",
          "WHERE (O.OrderStatus = 2)", "ORDER BY I.ItemNo, O.RequestedShipDate, O.OrderNo"};
  }
  return {};
}

std::string TitleOf(R report) {
  switch (report) {
    case R::kOrderStatus:
      return "Order Status";
    case R::kOrderDetail:
      return "Order Detail";
    case R::kBackordersByItem:
      return "Backorders by Item";
  }
  return {};
}

PageColumn DateColumn(std::string name, std::string caption, double left) {
  PageColumn column = TextColumn(std::move(name), std::move(caption), left, 54);
  column.format = kDateFormat;
  return column;
}

// A count under the report ("Report Total:   3 orders") of the records whose `first` is 1.
RowBand CountSummary(const std::string& first, const std::string& format) {
  return RowBand{
      .name = "ReportTotal",
      .height = 26,
      .cells = {
          ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, 1, 746, 2}},
          TextAt("Report Total:", {0, 6, 90}).Bold(),
          ReportCell{.kind = ReportCell::Kind::kSum, .name = first, .box = {94, 6, 120}, .format = format}.Bold()}};
}

// Which records begin their order (or item): 1 on the first of each key, 0 after, read in order.
class FirstOfKey {
 public:
  // Keys 7, 7, 9 give 1, 0, 1, and the sum of 2 is the number of orders. Call it once per row: a
  // second call for the same row would return 0. Keys that do not stand together would be counted
  // again, as 7, 9, 7 gives 3.
  int Next(const Variant& key) {
    // `seen_` makes the first row count even if its key equals the empty value `last_` starts
    // with.
    const bool first = !seen_ || !(key == last_);
    seen_ = true;
    last_ = key;
    return first ? 1 : 0;
  }

 private:
  bool seen_ = false;
  Variant last_;
};

BackorderFacts FactsOf(const platform::TDataSet& row, SalesOrderLookups& lookups) {
  const int32_t item_id = IntegerIn(row.FieldByName("ItemID"));
  // The backorder query selects the item's flag itself, so the row serves as the item. The detail
  // query does not, so the item is looked up, and one that is gone counts as not back-orderable.
  const platform::TDataSet* item = row.FindField("Backorderable") == nullptr ? lookups.Item(item_id) : &row;
  return {.number_of_shipments = IntegerIn(row.FieldByName("NumberOfShipments")),
          .order_status = IntegerIn(row.FieldByName("OrderStatus")),
          .completed = BooleanIn(row.FieldByName("Completed")),
          .customer_allows = lookups.AllowsBackorders(IntegerIn(row.FieldByName("CustomerID"))),
          .item_backorderable = item != nullptr && BooleanIn(item->FieldByName("Backorderable")),
          .shipment_posted = lookups.HasPostedShipment(IntegerIn(row.FieldByName("OrderID"))),
          .qty_ordered = FloatIn(row.FieldByName("QtyOrdered")),
          .qty_shipped = FloatIn(row.FieldByName("QtyShipped"))};
}

// Serves both the status and the detail report, which share the order's fields, the grouping by
// order and the count at the end. They differ in their remaining fields and their columns.
void DefineOrderReport(ApplicationContext& context, R report, ReportDefinition& definition) {
  auto lookups = std::make_shared<SalesOrderLookups>(context);
  // Kept behind a shared pointer because the calculation changes it from row to row after this
  // function has returned.
  auto orders = std::make_shared<FirstOfKey>();
  const bool detail = report == R::kOrderDetail;
  definition.source.fields = {"OrderID", "OrderNo", "OrderDate", "RequestedShipDate", "CustomerID", "OrderStatus"};
  if (detail) {
    for (const char* field :
         {"NumberOfShipments", "Seq", "QtyOrdered", "QtyShipped", "Completed", "ItemID", "ItemOvDesc"}) {
      definition.source.fields.push_back(field);
    }
    definition.source.calculated = {"CustomerName", "StatusText", "QtyOnBackorder", "ItemText", "OrderFirst"};
    // The quantities as wide as nine million; a customer's name or an item's description too
    // long for its column goes on in lines under it.
    definition.columns = {TextColumn("OrderNo", "Order no.", 0, 64),
                          TextColumn("CustomerName", "Customer", 68, 160),
                          DateColumn("RequestedShipDate", "Req. Ship", 232),
                          TextColumn("StatusText", "Status", 290, 58),
                          NumberColumn("QtyOrdered", "Ordered", 352, 74, kQuantityFormat),
                          NumberColumn("QtyShipped", "Shipped", 430, 74, kQuantityFormat),
                          NumberColumn("QtyOnBackorder", "On B/O", 508, 74, kQuantityFormat),
                          TextColumn("ItemText", "Item", 586, 160)};
  } else {
    for (const char* field : {"InvoiceNo", "ShippedDate", "WarehouseID"}) definition.source.fields.push_back(field);
    definition.source.calculated = {"CustomerName", "StatusText", "WarehouseName", "OrderFirst"};
    definition.columns = {TextColumn("OrderNo", "Order no.", 0, 64),
                          TextColumn("CustomerName", "Customer", 68, 224),
                          DateColumn("OrderDate", "Ordered", 296),
                          DateColumn("RequestedShipDate", "Req. Ship", 354),
                          TextColumn("StatusText", "Status", 412, 58),
                          DateColumn("ShippedDate", "Shipped", 474),
                          TextColumn("WarehouseName", "Warehouse", 532, 120),
                          TextColumn("InvoiceNo", "Invoice no.", 656, 90)};
  }
  definition.source.calculate = [lookups, orders, detail](const platform::TDataSet& row, CalculatedValues& values) {
    values.Set("CustomerName", lookups->CustomerName(IntegerIn(row.FieldByName("CustomerID"))));
    values.Set("StatusText", SalesOrderStatusText(IntegerIn(row.FieldByName("OrderStatus"))));
    // Stands before the early return, so both reports feed the count of orders.
    values.Set("OrderFirst", Variant(orders->Next(row.FieldByName("OrderID").Value())));
    if (!detail) {
      values.Set("WarehouseName", lookups->WarehouseName(IntegerIn(row.FieldByName("WarehouseID"))));
      return;
    }
    // Without a backorder the value stays unset instead of being set to 0.
    if (const std::optional<double> backorder = ReportedBackorder(FactsOf(row, *lookups))) {
      values.Set("QtyOnBackorder", Variant(*backorder));
    }
    const platform::TField& override_text = row.FieldByName("ItemOvDesc");
    // A line's own description wins over the item's. A null or empty one falls back to the item,
    // and if the item is gone too the text stays unset.
    if (!override_text.IsNull() && !override_text.AsString().empty()) {
      values.Set("ItemText", override_text.AsString());
    } else if (const platform::TDataSet* item = lookups->Item(IntegerIn(row.FieldByName("ItemID")))) {
      values.Set("ItemText", item->FieldByName("ItemDescription").AsString());
    }
  };
  RowBand line{.name = "Line", .height = 15};
  // Cells are made from the columns, so a column added above gets its cell here without further
  // work.
  for (const PageColumn& column : definition.columns) line.cells.push_back(ValueIn(column, 0));
  if (detail) {
    for (ReportCell& cell : line.cells) cell.wrap = cell.name == "CustomerName" || cell.name == "ItemText";
  }
  // The order's own values print once per order and not on its further lines. The list covers both
  // layouts: `OrderDate` has a column in the status report but none in the detail report.
  line.once = {.group = "Order", .values = {"OrderNo", "CustomerName", "OrderDate", "RequestedShipDate", "StatusText"}};
  definition.detail = {line};
  // The gap needs at least two lines, so orders of a single line follow one another closely.
  definition.groups = {GroupLevel{.name = "Order",
                                  .key = {"OrderID"},
                                  .footer = {RowBand{.name = "OrderGap", .height = 7, .condition = {.min_lines = 2}}}}};
  definition.summary = {CountSummary("OrderFirst", kCountOfOrders)};
}

// Prints what is still owed to customers under each item. Rows that do not qualify are still read,
// so the calculation keeps its own count of printed lines, from which the item's heading values,
// its total and the final count of items follow.
void DefineBackordersByItem(ApplicationContext& context, ReportDefinition& definition) {
  auto lookups = std::make_shared<SalesOrderLookups>(context);
  // The lines of the current item printed so far.
  struct ItemLines {
    Variant item;
    int printed = 0;
  };
  auto counted = std::make_shared<ItemLines>();
  definition.source.fields = {
      "OrderID",      "OrderNo",    "RequestedShipDate", "CustomerID", "OrderStatus", "NumberOfShipments",
      "QtyOrdered",   "QtyShipped", "Completed",         "ItemID",     "ItemNo",      "ItemDescription",
      "Backorderable"};
  definition.source.calculated = {"CustomerName", "QtyOnBackorder", "ItemQtyOnHand", "Printed",
                                  "ItemLines",    "ItemFirst",      "ItemNoShown",   "DescriptionShown"};
  definition.source.calculate = [lookups, counted](const platform::TDataSet& row, CalculatedValues& values) {
    const Variant item = row.FieldByName("ItemID").Value();
    // The query sorts by item number first, so a new item id means the previous item is finished
    // and the count can start again.
    if (!(item == counted->item)) *counted = ItemLines{.item = item};
    values.Set("CustomerName", lookups->CustomerName(IntegerIn(row.FieldByName("CustomerID"))));
    BackorderFacts facts = FactsOf(row, *lookups);
    // Saved before the fact is overwritten, since it still decides whether the line prints. With
    // 10 ordered, 4 shipped and no posted shipment, `QtyOnBackorder` is 6 and `Printed` is false.
    const bool posted = facts.shipment_posted;
    facts.shipment_posted = true;  // the quantity is shown whatever; the line prints only once one is posted
    const double backorder = ReportedBackorder(facts).value_or(0);
    values.Set("QtyOnBackorder", Variant(backorder));
    const bool printed = backorder > 0 && posted;
    values.Set("Printed", Variant(printed));
    // The row that ends an item may be one that does not print, so the count is set here too for
    // the footer to read.
    if (!printed) {
      values.Set("ItemLines", Variant(counted->printed));
      return;
    }
    // The first printed line, not the first row. If an item's first row is left out, the item
    // still gets its heading values and is counted once, and an item with no printed line is not
    // counted.
    const bool first = ++counted->printed == 1;
    values.Set("ItemLines", Variant(counted->printed));
    values.Set("ItemFirst", Variant(first ? 1 : 0));
    // These have calculated names of their own so that they can stay unset on later lines; the
    // plain `ItemNo` field has a value on every line of the item.
    if (first) {
      values.Set("ItemNoShown", row.FieldByName("ItemNo").Value());
      values.Set("DescriptionShown", row.FieldByName("ItemDescription").Value());
      values.Set("ItemQtyOnHand", Variant(lookups->OnHand(IntegerIn(row.FieldByName("ItemID")))));
    }
  };
  // An item number takes its twenty characters and the quantities nine million; a description or
  // a customer's name too long for its column goes on in lines under it.
  definition.columns = {TextColumn("ItemNoShown", "Item no.", 0, 128),
                        TextColumn("DescriptionShown", "Description", 132, 166),
                        NumberColumn("ItemQtyOnHand", "On Hand", 302, 74, kQuantityFormat),
                        NumberColumn("QtyOnBackorder", "On B/O", 380, 74, kQuantityFormat),
                        TextColumn("OrderNo", "Order no.", 458, 64),
                        TextColumn("CustomerName", "Customer", 526, 162),
                        DateColumn("RequestedShipDate", "Req. Ship", 692)};
  // Tests `Printed` and not the quantity, because the quantity can be above 0 on a line whose
  // order has no posted shipment.
  RowBand line{.name = "Line", .height = 15, .condition = {.when = [](const ValueReader& value) {
                                               return value("Printed").AsBoolean();
                                             }}};
  for (const PageColumn& column : definition.columns) {
    ReportCell cell = ValueIn(column, 0);
    cell.wrap = column.name == "DescriptionShown" || column.name == "CustomerName";
    line.cells.push_back(cell);
  }
  definition.detail = {line};
  const PageColumn& backorder = definition.Column("QtyOnBackorder");
  // The total needs more than one printed line, since under a single line it would repeat that
  // line's quantity.
  definition.groups = {GroupLevel{
      .name = "Item",
      .key = {"ItemID"},
      .footer = {RowBand{
          .name = "ItemTotal",
          .height = 24,
          .cells = {RuleOver(backorder, 1, 70),
                    TextAt("Item Total:", {backorder.left - 110, 5, 106}, CellAlignment::kRight).Bold(),
                    SumIn(backorder, 5)},
          .condition = {.when = [](const ValueReader& value) { return value("ItemLines").AsInteger() > 1; }}}}}};
  // Adds up `ItemFirst`, so it counts items with at least one printed line: two lines of one item
  // and one of another give "2 items".
  definition.summary = {CountSummary("ItemFirst", kCountOfItems)};
}

}  // namespace

// The line break after each element keeps the last word of one clause apart from the first of the
// next.
std::string SplicedReport::Sql() const {
  std::string sql;
  for (const std::string& line : lines) sql += line + "\n";
  return sql;
}

// The first condition opens the clause and later ones extend it: "O.OrderStatus = 2" and then
// "O.CustomerID = 5" give "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 5)". The parentheses keep
// a condition whole if it contains an OR.
void AddCondition(std::string& where, const std::string& condition) {
  where += (where.empty() ? "WHERE (" : " AND (") + condition + ")";
}

void AddLabel(std::string& label, const std::string& prefix, const std::string& shown) {
  label += (label.empty() ? "" : "     ") + prefix + shown;
}

SplicedReport SalesOrderReportSql(R report, const SalesOrderReportOptions& options) {
  SplicedReport spliced{.lines = SqlLines(report)};
  // A reference, so conditions added to it change the query itself. For a report that SqlLines
  // does not know the list is empty, and at() throws instead of writing outside it.
  std::string& where = spliced.lines.at(2);
  // Adds the condition and its label together, so the subtitle names exactly the choices that
  // narrow the query. A key of 0 or less skips both, which is why the condition texts can be built
  // before it is known whether they are wanted.
  const auto splice = [&](int32_t key, const std::string& condition, const char* prefix, const std::string& shown) {
    if (key <= 0) return;
    AddCondition(where, condition);
    AddLabel(spliced.label, prefix, shown);
  };
  const std::string customer = "O.CustomerID = " + std::to_string(options.customer_id);
  // A chosen status is ignored here, since this query already fixes the status at 2. The item type
  // applies to this report alone, as the other two queries do not join the item table.
  if (report == R::kBackordersByItem) {
    splice(options.customer_id, customer, "Customer: ", options.customer_name);
    splice(options.item_type_id, "I.ItemTypeID = " + std::to_string(options.item_type_id), "Type: ", options.type_name);
    splice(options.item_id, "D.ItemID = " + std::to_string(options.item_id), "Item: ", options.item_description);
    return spliced;
  }
  splice(options.status, "O.OrderStatus = " + std::to_string(options.status),
         "Status: ", SalesOrderStatusText(options.status));
  splice(options.customer_id, customer, "Customer: ", options.customer_name);
  const std::string item = "D.ItemID = " + std::to_string(options.item_id);
  // The status query has no order lines to test, so the item is sought in a subquery. Joining the
  // lines instead would repeat shipments: an order with two lines of the item would list each
  // shipment twice.
  splice(options.item_id,
         report == R::kOrderStatus ? "O.OrderID IN (SELECT D.OrderID FROM SOrdDet D WHERE (" + item + "))" : item,
         "Item: ", options.item_description);
  return spliced;
}

// Returns what is left to ship when every condition holds, and otherwise no value, so callers can
// leave the quantity unset. With 10 ordered and 4 shipped the result is 6.
std::optional<double> ReportedBackorder(const BackorderFacts& facts) {
  if (!HasShipments(facts.number_of_shipments) || facts.order_status != static_cast<int>(SalesOrderStatus::kOnOrder) ||
      facts.completed || !facts.customer_allows || !facts.item_backorderable || !facts.shipment_posted) {
    return std::nullopt;
  }
  const double left = facts.qty_ordered - facts.qty_shipped;
  // A line shipped in full or beyond, such as 12 of 10, has no backorder, so a returned value is
  // above 0.
  if (left <= 0) return std::nullopt;
  return left;
}

// The fields listed by the two defining functions must match what SqlLines selects for the report,
// so a change to a SELECT has to be followed there.
ReportDefinition SalesOrderReportDefinition(ApplicationContext& context, R report,
                                            const SalesOrderReportOptions& options) {
  ReportDefinition definition{.title = TitleOf(report)};
  const SplicedReport spliced = SalesOrderReportSql(report, options);
  // With no option chosen the report has no subtitle line.
  if (!spliced.label.empty()) definition.subtitles.push_back({spliced.label, true});
  definition.source.sql = spliced.Sql();
  if (report == R::kBackordersByItem) {
    DefineBackordersByItem(context, definition);
  } else {
    DefineOrderReport(context, report, definition);
  }
  return definition;
}

}  // namespace kestal
