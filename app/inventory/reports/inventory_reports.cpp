/*
 * Builds the query, columns, bands and calculated values of the inventory reports.
 * InventoryReportDefinition finds the report's entry, sets titles and query, and passes on to the
 * perpetual or the value layout by the entry's period flag. The queries read present balances;
 * unit costs, values, opening balances and period sums are worked out row by row by functions
 * stored in the definition. Those functions can outlive the call that made them, so they share
 * ownership of the tables or movements they read. The SQL, the field lists and the columns must
 * agree by name for each report.
 */
#include "app/inventory/reports/inventory_reports.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_costs.h"
#include "app/inventory/inventory_fields.h"
#include "app/inventory/perpetual_stock.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_options.h"

namespace kestal {

using platform::Variant;
using R = InventoryReport;

namespace {

const std::string kFromItem = "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID";
const std::string kJoinWarehouse = " LEFT OUTER JOIN Warehse W ON B.WarehouseID = W.WarehouseID";
const std::string kJoinType = " LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID";
// Adds up an item's stock over its warehouses, so a query that starts with it must name its other
// selected columns in GROUP BY. kPerItemWhse takes each balance as a row of its own and needs no
// grouping.
const std::string kPerItem = "SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription";
const std::string kPerItemWhse = "SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, I.ItemNo, I.ItemDescription";
constexpr char kDateFormat[] = "dd mmm yy";
// A history line's type as its text ("PO Receipt"), a value of the report's own.
constexpr char kTypeText[] = "TypeText";

// The SQL text of each report, line by line; the reserved line is empty.
std::vector<std::string> SqlLines(R report) {
  // The empty line is where InventoryReportSql puts the conditions: index 2, except in
  // kValueByGLAccountItem, whose longer text has it at index 8. Adding or removing a line above it
  // shifts that index and needs the same change there. ORDER BY runs from the outer group to the
  // inner one, in the same nesting as the groups of the definition.
  switch (report) {
    case R::kValueByItem:
      return {kPerItem + ", I.ItemTypeID, I.StandardCost, I.WgtAvgCost", kFromItem + " ", "",
              "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.StandardCost, I.WgtAvgCost",
              "ORDER BY I.ItemNo"};
    case R::kValueByItemWhse:
      return {kPerItemWhse + ", I.ItemTypeID, I.StandardCost, I.WgtAvgCost, W.WarehouseName",
              kFromItem + kJoinWarehouse, "", "ORDER BY I.ItemNo, W.WarehouseName"};
    // Gives a row per item although only types are printed: each item has its own unit cost, so
    // the value must be worked out by item before the type's footer adds it up.
    case R::kValueByType:
      return {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, T.TypeName",
              kFromItem + kJoinType, "", "GROUP BY B.ItemID, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, T.TypeName",
              "ORDER BY T.TypeName"};
    case R::kValueByTypeItem:
      return {kPerItem + ", I.ItemTypeID, I.StandardCost, I.WgtAvgCost, T.TypeName", kFromItem + kJoinType, "",
              "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, T.TypeName",
              "ORDER BY T.TypeName, I.ItemNo"};
    case R::kValueByTypeItemWhse:
      return {kPerItemWhse + ", I.ItemTypeID, I.StandardCost, I.WgtAvgCost, W.WarehouseName, T.TypeName",
              kFromItem + kJoinWarehouse + kJoinType, "", "ORDER BY T.TypeName, I.ItemNo, W.WarehouseName"};
    case R::kValueByGLAccountItem:
      // Selects the costing method directly and no ItemTypeID, which is why DefineValueReport
      // treats this report apart when it looks for the method.
      return {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand,",
              "I.ItemNo, I.ItemDescription, I.InventoryGLAccountID, I.StandardCost, I.WgtAvgCost,",
              "T.CostingMethod,",
              "G.GLAccount, G.AccountName",
              "FROM IBalance B",
              "LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID",
              "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
              "LEFT OUTER JOIN GLAccnt G ON I.InventoryGLAccountID = G.GLAccountID",
              "",
              "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.InventoryGLAccountID, I.StandardCost, I.WgtAvgCost, "
              "T.CostingMethod, G.GLAccount, G.AccountName",
              "ORDER BY G.GLAccount, G.AccountName, I.ItemNo"};
    case R::kPerpetualByItem:
    case R::kPerpetualSummaryByItem:
      return {kPerItem, kFromItem + " ", "", "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription", "ORDER BY I.ItemNo"};
    case R::kPerpetualByTypeItem:
    case R::kPerpetualSummaryByTypeItem:
      return {kPerItem + ", I.ItemTypeID, T.TypeName", kFromItem + kJoinType, "",
              "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, T.TypeName",
              "ORDER BY T.TypeName, I.ItemNo"};
    case R::kPerpetualByItemWhse:
      return {kPerItemWhse + ", W.WarehouseName", kFromItem + kJoinWarehouse, "", "ORDER BY I.ItemNo, W.WarehouseName"};
    case R::kPerpetualByTypeItemWhse:
      return {kPerItemWhse + ", W.WarehouseName, I.ItemTypeID, T.TypeName", kFromItem + kJoinWarehouse + kJoinType, "",
              "ORDER BY T.TypeName, I.ItemNo, W.WarehouseName"};
  }
  // Reached only by a value that matches no case. The switch has no default, so a compiler can
  // still warn when a new enumerator is left out.
  throw std::logic_error("no such inventory report");
}

const InventoryReportEntry& EntryOf(R report) {
  for (const InventoryReportEntry& entry : InventoryReportEntries()) {
    if (entry.report == report) return entry;
  }
  throw std::logic_error("no such inventory report");
}

bool PerWarehouse(R report) {
  return report == R::kValueByItemWhse || report == R::kValueByTypeItemWhse || report == R::kPerpetualByItemWhse ||
         report == R::kPerpetualByTypeItemWhse;
}

bool ByType(R report) {
  return report == R::kValueByType || report == R::kValueByTypeItem || report == R::kValueByTypeItemWhse ||
         report == R::kPerpetualByTypeItem || report == R::kPerpetualByTypeItemWhse ||
         report == R::kPerpetualSummaryByTypeItem;
}

// The stored column where a row is one warehouse's balance, otherwise the alias the query gives to
// the sum. Columns, field lists and calculations take the name from here so that they match the
// SQL.
const char* QuantityOf(R report) { return PerWarehouse(report) ? "QtyOnHand" : "ItemQtyOnHand"; }

// The stored fields of a query's row, in the order selected.
std::vector<std::string> FieldsOf(R report) {
  std::vector<std::string> fields = {"ItemID", QuantityOf(report)};
  // The warehouse goes between the item and the quantity, so kPerpetualByItemWhse yields ItemID,
  // WarehouseID, QtyOnHand, ItemNo, ItemDescription, WarehouseName.
  if (PerWarehouse(report)) fields.insert(fields.begin() + 1, "WarehouseID");
  if (report != R::kValueByType) {
    fields.push_back("ItemNo");
    fields.push_back("ItemDescription");
  }
  if (PerWarehouse(report)) fields.push_back("WarehouseName");
  if (ByType(report)) {
    fields.push_back("ItemTypeID");
    fields.push_back("TypeName");
  }
  if (report == R::kValueByGLAccountItem) {
    for (const char* field : {"InventoryGLAccountID", "GLAccount", "AccountName"}) fields.push_back(field);
  }
  return fields;
}

// A band that prints a group's name in bold as its header.
RowBand NameHeader(const std::string& name, const std::string& value, double height = 18) {
  return RowBand{.name = name, .height = height, .cells = {ReportCell{.name = value, .box = {0, 2, 300}}.Bold()}};
}

ReportCell TotalCaption(const std::string& caption, const PageColumn& before_value) {
  // Right-aligned to end 4 short of the column it belongs to: for a value column at 640 the
  // caption runs from 530 to 636.
  return TextAt(caption, {before_value.left - 110, 5, 106}, CellAlignment::kRight).Bold();
}

// The columns come first because the bands take their positions from them; then follow the
// calculation, the detail line, the groups from outer to inner, and the report total. kValueByType
// gets no detail line: its rows only feed the footer of their type.
void DefineValueReport(ApplicationContext& context, R report, ReportDefinition& definition) {
  const bool whse = PerWarehouse(report);
  // Leaves 90 at the left for a type or account column, which only kValueByTypeItem and
  // kValueByGLAccountItem have. In kValueByTypeItemWhse the type appears in the group's header
  // band alone.
  const double shift = report == R::kValueByType ? 0 : (report == R::kValueByItem || whse ? 0 : 90);
  if (report == R::kValueByType) {
    definition.columns = {TextColumn("TypeName", "Type", 0, 300), MoneyColumn("ItemValue", "Value", 640, 100)};
  } else {
    if (shift > 0) {
      definition.columns.push_back(report == R::kValueByGLAccountItem ? TextColumn("GLAccount", "GL Account", 0, 86)
                                                                      : TextColumn("TypeName", "Type", 0, 86));
    }
    // An item number takes its twenty characters; a description too long for its column goes on in
    // lines under it rather than being cut.
    const double quantity_left = 436;
    const double warehouse_left = quantity_left - 122;
    definition.columns.push_back(TextColumn("ItemNo", "Item no.", shift, 128));
    // The width is what remains up to 4 before the next column: 436 - 4 - 132 = 300 for a plain
    // item report, 210 with the shift of 90, and 314 - 4 - 132 = 178 where a warehouse column
    // follows.
    definition.columns.push_back(TextColumn("ItemDescription", "Description", shift + 132,
                                            (whse ? warehouse_left : quantity_left) - 4 - shift - 132));
    if (whse) definition.columns.push_back(TextColumn("WarehouseName", "Warehouse", warehouse_left, 118));
    definition.columns.push_back(NumberColumn(QuantityOf(report), "Quantity On Hand", quantity_left, 96));
    definition.columns.push_back(NumberColumn("UnitCost", "Unit Cost", 536, 100, kUnitCostFormat));
    definition.columns.push_back(MoneyColumn(whse ? "ItemWhseValue" : "ItemValue", "Value", 640, 100));
  }
  const std::string value_name = whse ? "ItemWhseValue" : "ItemValue";
  // Taken after the last column is added, since a list that grows can move its elements and leave
  // a reference to one of them dangling.
  const PageColumn& value = definition.Column(value_name);

  // The costing method comes from the item's type, unless the query selects it.
  auto types = std::make_shared<ReadTables>(context);
  const bool method_selected = report == R::kValueByGLAccountItem;
  const std::string quantity = QuantityOf(report);
  definition.source.fields = FieldsOf(report);
  for (const char* field : {"StandardCost", "WgtAvgCost"}) definition.source.fields.push_back(field);
  // Needed by kValueByItem and kValueByItemWhse, which print no type but look up the costing
  // method through it. The reports by type already have the field from FieldsOf.
  if (!method_selected && !ByType(report)) definition.source.fields.push_back("ItemTypeID");
  if (method_selected) definition.source.fields.push_back("CostingMethod");
  definition.source.calculated = {"UnitCost", value_name};
  // Captures the table reader as a shared pointer and the rest by value, so nothing here refers to
  // locals of this call. The reader is kept for all rows rather than made anew for each.
  definition.source.calculate = [types, method_selected, quantity, value_name](const platform::TDataSet& row,
                                                                               CalculatedValues& values) {
    // Stays 0 when the item has no type or its type is not found, and the unit cost is then still
    // asked for with 0. The selected method is tested first because that query has no ItemTypeID
    // field to read.
    int method = 0;
    if (method_selected) {
      method = IntegerIn(row.FieldByName("CostingMethod"));
    } else if (!row.FieldByName("ItemTypeID").IsNull()) {
      cairn::TCairnTable& item_types = types->Get("ItemType");
      if (item_types.Locate("ItemTypeID", row.FieldByName("ItemTypeID").Value(), {})) {
        method = IntegerIn(item_types.FieldByName("CostingMethod"));
      }
    }
    const platform::Currency unit_cost =
        ItemUnitCost(method, CurrencyIn(row.FieldByName("WgtAvgCost")), CurrencyIn(row.FieldByName("StandardCost")));
    values.Set("UnitCost", Variant::FromCurrency(unit_cost));
    // Worked out from the same Currency amount that is printed as the unit cost, so the two
    // figures on a line belong together.
    values.Set(value_name, Variant::FromCurrency(CostOfGoods(FloatIn(row.FieldByName(quantity)), unit_cost)));
  };

  if (report != R::kValueByType) {
    RowBand line{.name = "Item", .height = 15};
    for (const PageColumn& column : definition.columns) {
      // These names are printed by the header band of their group, so the line leaves their column
      // blank instead of repeating the name for each item.
      if (column.name == "TypeName" || column.name == "GLAccount") continue;
      ReportCell cell = ValueIn(column, 0);
      cell.wrap = column.name == "ItemDescription";
      line.cells.push_back(cell);
    }
    // Refers by name to the Item group added further down; the two must keep the same name. The
    // item's number and description then print once for its several warehouse lines.
    if (whse) line.once = {.group = "Item", .values = {"ItemNo", "ItemDescription"}};
    definition.detail = {line};
  }
  if (ByType(report)) {
    GroupLevel type{.name = "ItemType", .key = {"ItemTypeID"}};
    if (report == R::kValueByType) {
      type.footer = {
          RowBand{.name = "Type", .height = 15, .cells = {ValueIn(definition.Column("TypeName"), 0), SumIn(value, 0)}}};
    } else {
      type.header = {NameHeader("Type", "TypeName")};
      type.footer = {RowBand{.name = "TypeTotal",
                             .height = 24,
                             .cells = {RuleOver(value, 1, 80), TotalCaption("Type Total:", value), SumIn(value, 5)}}};
    }
    definition.groups.push_back(type);
  }
  if (report == R::kValueByGLAccountItem) {
    GroupLevel account{.name = "GLAccount", .key = {"InventoryGLAccountID"}};
    account.header = {RowBand{.name = "Account",
                              .height = 18,
                              .cells = {ReportCell{.name = "GLAccount", .box = {0, 2, 86}}.Bold(),
                                        ReportCell{.name = "AccountName", .box = {90, 2, 300}}.Bold()}}};
    account.footer = {
        RowBand{.name = "AccountTotal", .height = 24, .cells = {RuleOver(value, 1, 80), SumIn(value, 5)}}};
    definition.groups.push_back(account);
  }
  if (whse) {
    const PageColumn& quantity_column = definition.Column(quantity);
    GroupLevel item{.name = "Item", .key = {"ItemID"}};
    // An item with balances in two warehouses gets the total and then the gap. With a single line
    // the total would only repeat that line, so min_lines suppresses it and the gap alone remains.
    item.footer = {
        RowBand{.name = "ItemTotal",
                .height = 30,
                .cells = {RuleOver(quantity_column, 1, 60), RuleOver(value, 1, 80),
                          TotalCaption("Item Total:", quantity_column), SumIn(quantity_column, 5), SumIn(value, 5)},
                .condition = {.min_lines = 2}},
        // One line alone leaves a thin gap.
        RowBand{.name = "ItemGap", .height = 5}};
    // Added after the type group, so in kValueByTypeItemWhse the items nest inside their type.
    definition.groups.push_back(item);
  }
  definition.summary = {
      RowBand{.name = "ReportTotal",
              .height = 26,
              .cells = {RuleOver(value, 1, 80), TotalCaption("Report Total:", value), SumIn(value, 6)}}};
}

// The history of every item, as movements by item (read once per report).
std::shared_ptr<std::map<int32_t, std::vector<Movement>>> HistoryByItem(ApplicationContext& context) {
  // Shared so that the calculation stored in the definition can keep the map after this call
  // returns. An item without history has no key in it, which the callers must check before using
  // the result.
  auto movements = std::make_shared<std::map<int32_t, std::vector<Movement>>>();
  ReadTables tables(context);
  cairn::TCairnTable& history = tables.Get("IHist");
  // The fields found once: the walk reads every row of the history.
  const platform::TField& item = history.FieldByName("ItemID");
  const platform::TField& warehouse = history.FieldByName("WarehouseID");
  const platform::TField& year = history.FieldByName("GLYear");
  const platform::TField& period = history.FieldByName("GLPeriod");
  const platform::TField& type = history.FieldByName("TransType");
  const platform::TField& quantity = history.FieldByName("Quantity");
  // The field references above read whichever row the table stands on, so they need no renewal as
  // the walk moves on. Movements of all warehouses and periods are kept; choosing among them is
  // left to the stock functions.
  for (history.First(); !history.Eof(); history.Next()) {
    (*movements)[IntegerIn(item)].push_back(
        {IntegerIn(warehouse), IntegerIn(year), IntegerIn(period), IntegerIn(type), FloatIn(quantity)});
  }
  return movements;
}

// Two layouts share this function. A summary prints one line per item with five calculated
// figures; the others print a master line with the opening balance and under it the period's
// movements with a running balance. Both start from the quantity on hand that the query reads and
// use the item's movements to get to the period asked for.
void DefinePerpetualReport(ApplicationContext& context, R report, const InventoryReportOptions& options,
                           ReportDefinition& definition) {
  const bool whse = PerWarehouse(report);
  const bool summary = report == R::kPerpetualSummaryByItem || report == R::kPerpetualSummaryByTypeItem;
  const StockPeriod period{options.year, options.period};
  // A report per warehouse takes the warehouse from each row, so a choice left in the options is
  // dropped here. Otherwise the chosen key is used, and 0 means that movements are not limited to
  // one warehouse.
  const int32_t chosen_warehouse = whse ? 0 : options.warehouse_id;
  const std::string quantity = QuantityOf(report);
  auto movements = HistoryByItem(context);
  definition.source.fields = FieldsOf(report);
  // An item number takes its twenty characters; descriptions and warehouse names too long for
  // their columns go on in lines under them rather than being cut.
  definition.columns = {TextColumn("ItemNo", "Item no.", 0, 124),
                        TextColumn("ItemDescription", "Description", 126, summary ? 156 : 126)};
  auto wrapped = [](ReportCell cell) {
    cell.wrap = true;
    return cell;
  };
  if (summary) {
    const std::vector<std::pair<const char*, const char*>> numbers = {{"OpeningBalance", "Opening Balance"},
                                                                      {"Receipts", "Receipts"},
                                                                      {"Adjustments", "Adjustments"},
                                                                      {"Sales", "Sales"},
                                                                      {"ClosingBalance", "Closing Balance"}};
    // Five columns as wide as their longest heading, "Opening Balance", to the right-hand edge.
    double left = 286;
    // The lefts come out as 286, 378, 470, 562 and 654, and the last column ends at 746. Each name
    // serves both as column and as calculated value, so it must be spelled as in the Set calls
    // below.
    for (const auto& [name, caption] : numbers) {
      definition.columns.push_back(NumberColumn(name, caption, left, 92));
      definition.source.calculated.push_back(name);
      left += 92;
    }
    // An item without movements is summarized from an empty list, so it still gets its line. The
    // chosen warehouse is passed along because the item's movements cover all warehouses, while
    // the query's quantity is already limited by its conditions.
    definition.source.calculate = [movements, period, chosen_warehouse, quantity](const platform::TDataSet& row,
                                                                                  CalculatedValues& values) {
      const auto found = movements->find(IntegerIn(row.FieldByName("ItemID")));
      const PeriodSummary sums = SummarizePeriod(FloatIn(row.FieldByName(quantity)),
                                                 found == movements->end() ? std::vector<Movement>{} : found->second,
                                                 period, chosen_warehouse);
      values.Set("OpeningBalance", Variant(sums.opening));
      values.Set("Receipts", Variant(sums.receipts));
      values.Set("Adjustments", Variant(sums.adjustments));
      values.Set("Sales", Variant(sums.sales));
      values.Set("ClosingBalance", Variant(sums.closing));
    };
    RowBand line{.name = "Item", .height = 15};
    for (const PageColumn& column : definition.columns) {
      ReportCell cell = ValueIn(column, 0);
      line.cells.push_back(column.name == "ItemDescription" ? wrapped(cell) : cell);
    }
    definition.detail = {line};
  } else {
    double left = 256;
    if (whse) {
      definition.columns.push_back(TextColumn("WarehouseName", "Warehouse", left, 90));
      left += 92;
    }
    PageColumn date = TextColumn("TransDate", "Date", left, 56);
    date.format = kDateFormat;
    definition.columns.push_back(date);
    definition.columns.push_back(TextColumn(kTypeText, "Type", left + 58, 62));
    // Takes the space left before the quantity column at 570, less a gap of 4. Without a warehouse
    // column left is 256 and the width 746 - 180 - 256 - 122 = 188; with one, left is 348 and the
    // width 96.
    definition.columns.push_back(TextColumn("TransDescription", "Description", left + 122, 746 - 180 - left - 122));
    definition.columns.push_back(NumberColumn("Quantity", "Quantity", 746 - 176, 84));
    definition.columns.push_back(NumberColumn("Balance", "Balance", 746 - 88, 86));
    definition.source.calculated = {"OpeningBalance"};
    definition.source.calculate = [movements, period, chosen_warehouse, whse, quantity](const platform::TDataSet& row,
                                                                                        CalculatedValues& values) {
      const auto found = movements->find(IntegerIn(row.FieldByName("ItemID")));
      // The quantity of a per-warehouse row covers that warehouse only, so the movements must be
      // limited to the same one; mixing in the others would give a wrong opening balance.
      const int32_t warehouse = whse ? IntegerIn(row.FieldByName("WarehouseID")) : chosen_warehouse;
      values.Set("OpeningBalance",
                 Variant(OpeningStock(FloatIn(row.FieldByName(quantity)),
                                      found == movements->end() ? std::vector<Movement>{} : found->second, period,
                                      warehouse)));
    };
    const PageColumn& description = definition.Column("TransDescription");
    // The opening balance has no column of its own: its caption stands in the movements'
    // description column and its amount in the Balance column, directly above the running balances
    // that start from it.
    RowBand master{
        .name = "Item",
        .height = 15,
        .cells = {ValueIn(definition.Column("ItemNo"), 0), wrapped(ValueIn(definition.Column("ItemDescription"), 0)),
                  TextAt("Opening Balance:", {description.left, 0, description.width}),
                  ValueIn(definition.Column("Balance"), 0).Showing("OpeningBalance")}};
    if (whse) {
      // Position 2 puts the warehouse after the item's number and description and before the
      // opening balance caption.
      master.cells.insert(master.cells.begin() + 2, wrapped(ValueIn(definition.Column("WarehouseName"), 0)));
      master.once = {.group = "Item", .values = {"ItemNo", "ItemDescription"}};
    }
    definition.detail = {master};
    // Reads the history separately for each master row, through an index that begins with the
    // item, or with the item and warehouse where the report is split by warehouse. WarehouseID is
    // read in both cases because the line condition below may need it.
    SubDetailLevel lines{.source = {.table = "IHist",
                                    .index = whse ? "ItemIDWhseIDPeriodDate" : "ItemIDPeriodDate",
                                    .fields = {"WarehouseID", "TransType", "TransDate", "Quantity", "TransDescription"},
                                    .calculated = {kTypeText, "Change"},
                                    .calculate = [](const platform::TDataSet& line, CalculatedValues& values) {
                                      const int type = IntegerIn(line.FieldByName("TransType"));
                                      values.Set(kTypeText, HistoryTypeText(type));
                                      // Kept apart from Quantity, which is printed as stored:
                                      // Change is the movement's effect on stock for its type, and
                                      // it is what the running balance adds.
                                      values.Set("Change",
                                                 Variant(StockChange(type, FloatIn(line.FieldByName("Quantity")))));
                                    }}};
    // The values must be added in the order of the index's keys: item, then warehouse if the index
    // has it, then year and period. For item 5 in warehouse 2 and period 3/2026 they are 5, 2,
    // 2026, 3.
    lines.link = {Linked("ItemID")};
    if (whse) lines.link.push_back(Linked("WarehouseID"));
    lines.link.push_back(Fixed(Variant(options.year)));
    lines.link.push_back(Fixed(Variant(options.period)));
    RowBand line{.name = "Movement",
                 .height = 15,
                 .cells = {ValueIn(date, 0), ValueIn(definition.Column(kTypeText), 0), wrapped(ValueIn(description, 0)),
                           ValueIn(definition.Column("Quantity"), 0), ValueIn(definition.Column("Balance"), 0)}};
    if (chosen_warehouse > 0) {
      // The index by item brings in movements from all warehouses, so the lines of others are held
      // back here. A movement with no warehouse is not printed either. Per-warehouse reports never
      // need this, as their link already fixes the warehouse.
      line.condition.when = [chosen_warehouse](const ValueReader& value) {
        const Variant warehouse = value("WarehouseID");
        return !warehouse.IsNull() && warehouse.AsInteger() == chosen_warehouse;
      };
    }
    lines.lines = {line};
    definition.sub_detail = std::move(lines);
    // Starts at the master row's opening balance and adds each Change: an opening of 10 followed
    // by changes of 4 and -3 shows 14 and then 11.
    definition.balances = {RunningBalance{.name = "Balance", .opening = "OpeningBalance", .adds = "Change"}};
    GroupLevel item{.name = "Item", .key = {"ItemID"}};
    item.footer = {RowBand{.name = "ItemGap", .height = whse ? 8.0 : 16.0}};
    definition.groups.push_back(item);
  }
  if (ByType(report)) {
    GroupLevel type{.name = "ItemType", .key = {"ItemTypeID"}};
    type.header = {NameHeader("Type", "TypeName")};
    type.footer = {RowBand{.name = "TypeGap", .height = 30}};
    // Put in front because the Item group may already be there, and the type has to be the outer
    // level. In a summary the list is still empty and the type becomes its only group.
    definition.groups.insert(definition.groups.begin(), type);
  }
}

}  // namespace

// The order is that of the window's list, and the window's table of option places follows it by
// position. The three flags say whether a report takes a period, a warehouse and an item type. A
// report split by warehouse takes no warehouse, and one grouped by type takes no item type. The
// vector is static, so references to its entries stay valid after the call, as EntryOf and the
// window's stored functions require.
const std::vector<InventoryReportEntry>& InventoryReportEntries() {
  static const std::vector<InventoryReportEntry> entries = {
      {R::kValueByItem, "Value by Item", "Inventory Value by Item", false, true, true},
      {R::kValueByItemWhse, "Value by Item /Warehouse", "Inventory Value by Item /Warehouse", false, false, true},
      {R::kValueByType, "Value by Type", "Inventory Value by Type", false, true, false},
      {R::kValueByTypeItem, "Value by Type /Item", "Inventory Value by Type /Item", false, true, false},
      {R::kValueByTypeItemWhse, "Value by Type /Item /Warehouse", "Inventory Value by Type /Item /Warehouse", false,
       false, false},
      {R::kValueByGLAccountItem, "Value by GL Account /Item", "Inventory Value by GL Account /Item", false, true,
       false},
      {R::kPerpetualByItem, "Perpetual by Item", "Perpetual Inventory by Item", true, true, true},
      {R::kPerpetualByItemWhse, "Perpetual by Item /Warehouse", "Perpetual Inventory by Item /Warehouse", true, false,
       true},
      {R::kPerpetualByTypeItem, "Perpetual by Type /Item", "Perpetual Inventory by Type /Item", true, true, false},
      {R::kPerpetualByTypeItemWhse, "Perpetual by Type /Item /Warehouse",
       "Perpetual Inventory by Type /Item /Warehouse", true, false, false},
      {R::kPerpetualSummaryByItem, "Perpetual Summary by Item", "Perpetual Inventory Summary by Item", true, true,
       true},
      {R::kPerpetualSummaryByTypeItem, "Perpetual Summary by Type /Item", "Perpetual Inventory Summary by Type /Item",
       true, true, false},
  };
  return entries;
}

std::string InventoryReportSql(R report, const InventoryReportOptions& options) {
  const InventoryReportEntry& entry = EntryOf(report);
  // An option the report does not take is passed as 0 whatever the caller supplied: for
  // kValueByItemWhse a warehouse_id of 2 becomes 0, and only the item type can narrow the query.
  const OptionSelection selection =
      SelectionOf({{"WarehouseID", entry.warehouse ? options.warehouse_id : 0, "Warehouse: ", options.warehouse_name},
                   {"ItemTypeID", entry.item_type ? options.item_type_id : 0, "Type: ", options.type_name}});
  return SqlWithWhere(SqlLines(report), report == R::kValueByGLAccountItem ? 8 : 2, selection.where);
}

ReportDefinition InventoryReportDefinition(ApplicationContext& context, R report,
                                           const InventoryReportOptions& options) {
  const InventoryReportEntry& entry = EntryOf(report);
  ReportDefinition definition{.title = entry.title};
  // Repeats the selection made in InventoryReportSql, this time for its label. The two must stay
  // alike, or the subtitle would name a choice the query does not apply.
  const OptionSelection selection =
      SelectionOf({{"WarehouseID", entry.warehouse ? options.warehouse_id : 0, "Warehouse: ", options.warehouse_name},
                   {"ItemTypeID", entry.item_type ? options.item_type_id : 0, "Type: ", options.type_name}});
  if (!selection.label.empty()) definition.subtitles.push_back({selection.label, true});
  if (entry.period) definition.subtitles.push_back({PeriodLabel(options.period, options.year), true});
  definition.source.sql = InventoryReportSql(report, options);
  // The period flag also decides the layout, so an entry that takes a period must be one of the
  // perpetual reports; the value layout has no use for year and period.
  if (entry.period) {
    DefinePerpetualReport(context, report, options, definition);
  } else {
    DefineValueReport(context, report, definition);
  }
  return definition;
}

}  // namespace kestal
