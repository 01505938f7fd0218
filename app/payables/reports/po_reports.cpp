/*
 * Turns the chosen options into a query, a selection label and a banded layout for the purchase
 * order status and detail reports. Each definition function sets its columns, attaches the query
 * with a callback that fills the looked-up and computed values row by row, and calls AddOrderBands
 * last, since the bands are made from the finished columns. The callbacks run after the definition
 * function has returned, so they share ownership of the lookup tables and the order counter. The
 * counter and the order group react only to a change of OrderID, so an order's rows must arrive
 * next to each other.
 */
#include "app/payables/reports/po_reports.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_rows.h"
#include "app/payables/purchase_order_rules.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

constexpr char kPOLabelGap[] = "     ";
constexpr char kPOQuantityFormat[] = "#,###,##0.####;-#,###,##0.####";

std::string Key(int32_t id) { return std::to_string(id); }

// Joins `part` to the condition line: "WHERE " first, " AND " after.
void Join(std::string& condition, const std::string& part) {
  condition += (condition.empty() ? "WHERE " : " AND ") + part;
}

// Joins a labelled part to the selection label, five blanks after an earlier one.
void Label(std::string& label, const std::string& part) { label += (label.empty() ? "" : kPOLabelGap) + part; }

std::string TextOf(const platform::TDataSet& row, std::string_view name) { return TextIn(row.FieldByName(name)); }

// A null quantity counts as 0, so the back-order rule gets a number for both of its quantities.
double FloatOf(const platform::TDataSet& row, std::string_view name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsFloat();
}

// The name `field` of the row of `table` whose `key` the row's `key` names ("" when none).
std::string LookedUp(cairn::TCairnTable& table, const char* key, const platform::TDataSet& row, const char* field) {
  // The key column must have the same name in the row and in the looked-up table, since one name
  // serves to read the id and to find it. Locate moves that table's cursor, and the field is read
  // from wherever it lands.
  return table.Locate(key, platform::Variant(IntegerIn(row.FieldByName(key))), {}) ? TextOf(table, field)
                                                                                   : std::string();
}

// Counts each order once, on its first row (the rows come by order number).
struct OrderCounter {
  // Starts at an id that no order is expected to have, so the very first row counts. Rows of
  // orders 1, 1, 1, 2, 3 give 1, 0, 0, 1, 1, which sum to 3 orders.
  int32_t last = -1;
  int Count(const platform::TDataSet& row) {
    const int32_t order = IntegerIn(row.FieldByName("OrderID"));
    const bool first = order != last;
    last = order;
    return first ? 1 : 0;
  }
};

// The bands both reports share: a line per row showing every column, `once` only on an order's
// first row, the names in `wrapped` going on in lines under their column rather than being cut; the group per order
// with its spacer after more than one row; and the summary counting orders.
void AddOrderBands(ReportDefinition& report, std::string line_name, std::vector<std::string> once,
                   const std::vector<std::string>& wrapped) {
  RowBand line{.name = std::move(line_name), .height = 15, .once = {.group = "Order", .values = std::move(once)}};
  // The cells are made from the columns as they stand at this call, so formats have to be set
  // before it. A name in `wrapped` that matches no column has no effect.
  for (const PageColumn& column : report.columns) {
    ReportCell cell = ValueIn(column, 1);
    cell.wrap = std::find(wrapped.begin(), wrapped.end(), column.name) != wrapped.end();
    line.cells.push_back(cell);
  }
  report.detail = {line};
  // The group breaks on OrderID, not on the printed number. With a minimum of two lines, an order
  // with three receipts is followed by the blank band and an order with a single row is not.
  report.groups = {GroupLevel{
      .name = "Order",
      .key = {"OrderID"},
      .footer = {RowBand{.name = "Spacer", .height = 10, .condition = {.min_lines = 2}}},
  }};
  // The sum runs over the calculated "Orders" value, which is 1 on an order's first row and 0 on
  // the rest, so it yields orders although the band adds up rows. A definition without that value
  // would have nothing to total.
  report.summary = {RowBand{.name = "Report Total",
                            .height = 22,
                            .cells = {ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, 0, report.width, 2}},
                                      TextAt("Report Total:", {0, 6, 100}).Bold(),
                                      ReportCell{.kind = ReportCell::Kind::kSum,
                                                 .name = "Orders",
                                                 .box = {100, 6, 60},
                                                 .alignment = CellAlignment::kRight},
                                      TextAt(" orders", {162, 6, 60})}}};
}

// At 72 wide, the detail report's columns at 526, 600 and 674 leave gaps of 2 and end at 746, the
// same right edge as the status report's last column (662 + 84).
PageColumn Quantity(std::string name, std::string caption, double left) {
  return NumberColumn(std::move(name), std::move(caption), left, 72, kPOQuantityFormat);
}

}  // namespace

std::string POReportSql(POReportKind kind, const POReportOptions& options) {
  std::string select, from, order;
  if (kind == POReportKind::kStatus) {
    select =
        "SELECT O.OrderID, O.PurchaseOrderNo, O.OrderDate, O.RequestedReceiptDate, O.VendorID, O.WarehouseID, "
        "O.OrderStatus, R.ReceiptNo, R.ReceiptDate";
    // The outer join keeps an order that has no receipt, as one row with null receipt fields.
    from = "FROM POrder O LEFT OUTER JOIN IReceipt R ON O.OrderID = R.OrderID";
    order = "ORDER BY O.PurchaseOrderNo, R.ReceiptDate";
  } else {
    select =
        "SELECT O.OrderID, O.PurchaseOrderNo, O.OrderDate, O.RequestedReceiptDate, O.VendorID, O.OrderStatus, "
        "O.NumberOfReceipts, D.Seq, D.QtyOrdered, D.QtyReceived, D.Completed, D.VItemID, D.ItemOvDesc";
    // The inner join drops an order without lines, so such an order is neither printed nor counted
    // in the detail report, though the status report shows it.
    from = "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID";
    order = "ORDER BY O.PurchaseOrderNo, D.Seq";
  }
  std::string condition;
  // An id of 0 or less adds no condition, which is how an option left unchosen selects everything.
  if (options.status > 0) Join(condition, "(O.OrderStatus = " + Key(options.status) + ")");
  if (options.vendor_id > 0) Join(condition, "(O.VendorID = " + Key(options.vendor_id) + ")");
  if (options.item_id > 0) {
    // The status query tests for the item in a subquery because joining the lines would multiply
    // the receipt rows: an order with three receipts and two matching lines would print six rows
    // instead of three.
    if (kind == POReportKind::kStatus) {
      Join(condition,
           "(O.OrderID IN (SELECT D.OrderID FROM POrdDet D INNER JOIN VendItem VI ON D.VItemID = VI.VItemID WHERE "
           "(VI.ItemID = " +
               Key(options.item_id) + ")))");
    } else {
      // Here a row already is an order line, so joining its vendor item narrows the result to the
      // matching lines and leaves out the order's other lines.
      from += " INNER JOIN VendItem VI ON D.VItemID = VI.VItemID";
      Join(condition, "(VI.ItemID = " + Key(options.item_id) + ")");
    }
  }
  // With no option chosen the condition is empty but its line break stays, so the ORDER BY is the
  // fourth line in every case.
  return select + "\n" + from + "\n" + condition + "\n" + order;
}

std::string POSelectionLabel(const POReportOptions& options) {
  std::string label;
  // The id decides whether a part appears and the name only supplies its text. A name given with
  // id 0 is ignored, and an id without a name prints the bare prefix.
  if (options.status > 0) Label(label, "Status: " + OrderStatusText(options.status));
  if (options.vendor_id > 0) Label(label, "Vendor: " + options.vendor_name);
  if (options.item_id > 0) Label(label, "Item: " + options.item_name);
  return label;
}

ReportDefinition PurchaseOrderStatusDefinition(cairn::TCairnDatabase& database, const POReportOptions& options) {
  ReportDefinition report{.title = "Purchase Order Status"};
  // An empty label is not added, which avoids a blank subtitle when nothing was chosen.
  if (const std::string label = POSelectionLabel(options); !label.empty()) report.subtitles.push_back({label});
  report.columns = {TextColumn("PurchaseOrderNo", "Order no.", 0, 66),
                    TextColumn("VendorName", "Vendor", 68, 228),
                    TextColumn("OrderDate", "Ordered", 298, 54),
                    TextColumn("WarehouseName", "Warehouse", 354, 116),
                    TextColumn("RequestedReceiptDate", "Req. Receipt", 472, 70),
                    TextColumn("StatusText", "Status", 544, 60),
                    TextColumn("ReceiptDate", "Received", 606, 54),
                    TextColumn("ReceiptNo", "Receipt no.", 662, 84)};
  for (PageColumn& column : report.columns) {
    // Columns are picked by the text "Date" in their names, which matches OrderDate,
    // RequestedReceiptDate and ReceiptDate. A new date column gets the format only if its name
    // follows the same pattern.
    if (column.name.find("Date") != std::string::npos) column.format = kDateFormat;
  }
  std::shared_ptr<cairn::TCairnTable> vendors(OpenCompanyTable(database, "Vendor"));
  std::shared_ptr<cairn::TCairnTable> warehouses(OpenCompanyTable(database, "Warehse"));
  auto counter = std::make_shared<OrderCounter>();
  report.source = {
      .sql = POReportSql(POReportKind::kStatus, options),
      .fields = {"OrderID", "PurchaseOrderNo", "OrderDate", "RequestedReceiptDate", "ReceiptNo", "ReceiptDate"},
      .calculated = {"VendorName", "WarehouseName", "StatusText", "Orders"},
      .calculate = [vendors, warehouses, counter](const platform::TDataSet& row, CalculatedValues& values) {
        values.Set("VendorName", platform::Variant(LookedUp(*vendors, "VendorID", row, "VendorName")));
        values.Set("WarehouseName", platform::Variant(LookedUp(*warehouses, "WarehouseID", row, "WarehouseName")));
        values.Set("StatusText", platform::Variant(OrderStatusText(IntegerIn(row.FieldByName("OrderStatus")))));
        // Count has to be called exactly once per row: a second call on an order's first row would
        // return 0.
        values.Set("Orders", platform::Variant(counter->Count(row)));
      }};
  // ReceiptDate and ReceiptNo are left out of the once-per-order list because they differ from row
  // to row within an order.
  AddOrderBands(report, "Row",
                {"PurchaseOrderNo", "VendorName", "OrderDate", "WarehouseName", "RequestedReceiptDate", "StatusText"},
                {});
  return report;
}

ReportDefinition PurchaseOrderDetailDefinition(cairn::TCairnDatabase& database, const POReportOptions& options) {
  ReportDefinition report{.title = "Purchase Order Detail"};
  if (const std::string label = POSelectionLabel(options); !label.empty()) report.subtitles.push_back({label});
  // The quantities at the right-hand edge take their widest figures; the vendor's name and the
  // item's description go on in lines under their columns.
  report.columns = {TextColumn("PurchaseOrderNo", "Order no.", 0, 66),
                    TextColumn("VendorName", "Vendor", 68, 146),
                    TextColumn("Description", "Item", 216, 174),
                    TextColumn("RequestedReceiptDate", "Req. Receipt", 392, 68),
                    TextColumn("StatusText", "Status", 462, 62),
                    Quantity("QtyOnBackorder", "On B/O", 526),
                    Quantity("QtyOrdered", "Ordered", 600),
                    Quantity("QtyReceived", "Received", 674)};
  // Index 3 is RequestedReceiptDate, so inserting or moving columns above means changing this
  // index too.
  report.columns[3].format = kDateFormat;
  std::shared_ptr<cairn::TCairnTable> vendors(OpenCompanyTable(database, "Vendor"));
  std::shared_ptr<cairn::TCairnTable> vitems(OpenCompanyTable(database, "VendItem"));
  // Opened by OrderID because the callback limits this table to one order's receipts with a range
  // on that field.
  std::shared_ptr<cairn::TCairnTable> receipts(OpenCompanyTable(database, "IReceipt", "OrderID"));
  auto counter = std::make_shared<OrderCounter>();
  report.source = {
      .sql = POReportSql(POReportKind::kDetail, options),
      .fields = {"OrderID", "PurchaseOrderNo", "RequestedReceiptDate", "QtyOrdered", "QtyReceived"},
      .calculated = {"VendorName", "Description", "StatusText", "QtyOnBackorder", "Orders"},
      .calculate = [vendors, vitems, receipts, counter](const platform::TDataSet& row, CalculatedValues& values) {
        values.Set("VendorName", platform::Variant(LookedUp(*vendors, "VendorID", row, "VendorName")));
        std::string description = TextOf(row, "ItemOvDesc");
        // The vendor item is looked up only when the line has no description of its own.
        if (description.empty()) description = LookedUp(*vitems, "VItemID", row, "VItemDescription");
        values.Set("Description", platform::Variant(description));
        const int32_t status = IntegerIn(row.FieldByName("OrderStatus"));
        values.Set("StatusText", platform::Variant(OrderStatusText(status)));
        values.Set("Orders", platform::Variant(counter->Count(row)));
        const int32_t order = IntegerIn(row.FieldByName("OrderID"));
        PurchaseBackorderFacts facts{.number_of_receipts = IntegerIn(row.FieldByName("NumberOfReceipts")),
                                     .order_status = status,
                                     .completed = BooleanIn(row.FieldByName("Completed")),
                                     .qty_ordered = FloatOf(row, "QtyOrdered"),
                                     .qty_received = FloatOf(row, "QtyReceived")};
        // An order whose own count says it has no receipts skips the receipt table, and
        // receipt_posted keeps its initial value.
        if (facts.number_of_receipts > 0) {
          receipts->SetRange({platform::Variant(order)}, {platform::Variant(order)});
          // One posted receipt settles the question, so the walk ends there. With R1 unposted and
          // R2 posted, R3 is never examined.
          for (receipts->First(); !receipts->Eof() && !facts.receipt_posted; receipts->Next()) {
            facts.receipt_posted = BooleanIn(receipts->FieldByName("Posted"));
          }
        }
        // When the rule returns nothing the value is left unset, and the column prints blank
        // instead of 0. On an order on order with a posted receipt, 10 ordered and 4 received
        // gives 6.
        if (const std::optional<double> left = PurchaseBackorder(facts, BackorderPrecision::kExact)) {
          values.Set("QtyOnBackorder", platform::Variant(*left));
        }
      }};
  // The quantities and the description belong to the line, so they print on every row. Only the
  // two text columns that may run long are allowed to wrap.
  AddOrderBands(report, "Line", {"PurchaseOrderNo", "VendorName", "RequestedReceiptDate", "StatusText"},
                {"VendorName", "Description"});
  return report;
}

}  // namespace kestal
