/*
 * Turns a chosen report, year and period into SQL text and a page layout; reading and printing are
 * left to whoever takes the definition. SalesSelectionOf supplies the WHERE clause and the
 * headings to both kinds of report. A sales-by report takes its joins, order and groups from
 * ShapeOf, and its printed rows are group footers holding sums over invoice lines. The invoice
 * register prints one row per invoice and gathers its tax totals while the rows are calculated, so
 * its summary depends on the rows having been read first. Money is held in 1/10,000 units and
 * rounded to the cent where a tax or a line's amount is derived.
 */
#include "app/receivables/sales_analysis/sales_reports.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_options.h"
#include "app/kit/core/rounding.h"
#include "platform/locale/number_format.h"
#include "platform/locale/number_text.h"

namespace kestal {

namespace {

// Parts the choices that share one heading line.
constexpr char kGap[] = "     ";

// Null counts as zero: the queries use outer joins and may bring rows with unset amounts, and one
// of those must not spoil a sum.
platform::Currency MoneyIn(const platform::TDataSet& row, const std::string& name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsCurrency();
}

// Null counts as zero here too, for quantities, tax rates and exchange rates.
double FloatIn(const platform::TDataSet& row, const std::string& name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsFloat();
}

// The gap goes in only before a second or later text, so a heading with one choice has no leading
// blanks.
void AddHeading(std::string& heading, const std::string& text) {
  if (!heading.empty()) heading += kGap;
  heading += text;
}

// The names of a table's rows by key.
std::map<int32_t, std::string> NamesOf(ApplicationContext& context, const char* table, const char* key,
                                       const char* name) {
  // Reads the whole table once, so that a report can look names up by key without a query per row.
  // Should a key occur twice, the later row's name stays.
  std::map<int32_t, std::string> names;
  auto rows = OpenCompanyTable(context.Database(), table);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    names[IntegerIn(rows->FieldByName(key))] = rows->FieldByName(name).AsString();
  }
  return names;
}

}  // namespace

// The headings after a caption say, for a choice the report offers, whether it prints in the first
// or the second heading line; kNone means the report ignores that choice. They are given by
// position, so their order must follow the members of SalesReportEntry. The list is built on the
// first call and lives until the program ends, which lets callers keep references into it.
const std::vector<SalesReportEntry>& SalesReportEntries() {
  using H = SalesHeading;
  static const std::vector<SalesReportEntry> entries = {
      {SalesReport::kInvoiceRegister, "Sales Invoice Register"},
      {SalesReport::kByType, "Sales by Type", H::kFirst, H::kSecond},
      {SalesReport::kByTypeItem, "Sales by Type /Item", H::kFirst, H::kFirst, H::kSecond},
      {SalesReport::kByTypeItemCustomer, "Sales by Type /Item /Customer", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomer, "Sales by Customer", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomerTypeItem, "Sales by Customer /Type /Item", H::kFirst, H::kFirst, H::kSecond},
      {SalesReport::kBySalesman, "Sales by Salesman", H::kNone, H::kNone, H::kFirst, H::kSecond},
      {SalesReport::kByCustomerType, "Sales by Customer Type", H::kFirst, H::kNone, H::kSecond, H::kSecond},
      {SalesReport::kByCustomerTypeCustomer, "Sales by Customer Type /Customer", H::kFirst, H::kNone, H::kSecond,
       H::kSecond},
  };
  return entries;
}

// The reference points into the static list and stays valid. A report without an entry is a
// programming error, hence the exception rather than an empty result.
const SalesReportEntry& SalesReportEntryOf(SalesReport report) {
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    if (entry.report == report) return entry;
  }
  throw std::logic_error("no such sales report");
}

SalesSelection SalesSelectionOf(SalesReport report, const SalesReportOptions& options) {
  const std::string y = std::to_string(options.year);
  const std::string p = std::to_string(options.period);
  // Pads the period to two digits: 4 of 2026 gives "04/2026", 12 gives "12/2026".
  const std::string two_digit = (options.period > 9 ? "" : "0") + p + "/" + y;
  SalesSelection selection{.period_label = PeriodLabel(options.period, options.year),
                           .period_column = "------- Period " + two_digit + " ------"};
  // Leaves before the choices are looked at: the register is not narrowed by salesman, customer,
  // type or item, and its headings stay empty.
  if (report == SalesReport::kInvoiceRegister) {
    selection.where = "WHERE (I.Posted = true) AND " + PeriodWhere("I", options.year, options.period);
    return selection;
  }
  selection.where = "WHERE (I.Posted = true) AND (I.GLYear = " + y + ") AND (I.GLPeriod <= " + p + ")";
  const SalesReportEntry& entry = SalesReportEntryOf(report);
  // Pairs each choice with its place in this report's headings. The order here is also the order
  // of the texts within a heading. The columns carry no table alias; each sales-by select lists
  // one column by each of these four names, even where the report doesn't print it.
  const struct {
    SalesHeading heading;
    const SalesChoice& choice;
    const char* column;
    const char* label;
  } offered[] = {{entry.salesman, options.salesman, "SalesmanID", "Salesman: "},
                 {entry.customer, options.customer, "CustomerID", "Customer: "},
                 {entry.item_type, options.item_type, "ItemTypeID", "Type: "},
                 {entry.item, options.item, "ItemID", "Item: "}};
  for (const auto& selection_of : offered) {
    // An id of zero or less means nothing was chosen. A choice this report doesn't offer is passed
    // over even when the options hold one, so a condition never applies without its heading.
    if (selection_of.heading == SalesHeading::kNone || selection_of.choice.id <= 0) continue;
    selection.where +=
        "AND (" + std::string(selection_of.column) + " = " + std::to_string(selection_of.choice.id) + ")";
    // Two choices placed in the same line read, for example, "Customer: Able Hardware     Type:
    // Tools".
    AddHeading(selection_of.heading == SalesHeading::kFirst ? selection.heading1 : selection.heading2,
               selection_of.label + selection_of.choice.name);
  }
  return selection;
}

// Finds the taxable amount filed under the tax's code and applies the rate to it. The first bucket
// with the code decides; a code that no bucket has gives no tax.
platform::Currency TaxOfBuckets(const std::string& code, double rate, const std::vector<SalesTaxBucket>& buckets) {
  for (const SalesTaxBucket& bucket : buckets) {
    if (bucket.code != code) continue;
    // The rate in percent of the bucket in 1/10,000 units, to the cent: rate × amount / 100.
    const long double cents = RoundToInteger(static_cast<long double>(rate) * bucket.amount / 10000.0L);
    // At 7 percent on 100.00, held as 1,000,000 units: 7 × 1,000,000 / 10,000 = 700 cents, which
    // becomes 7.00.
    return ToMoney(cents / 100);
  }
  return 0;
}

std::string RateText(double rate) { return platform::FloatToStr(rate); }

// Tax, rate and currency together make up a total. A tax whose rate differs between invoices
// therefore gets a line for each rate, and amounts of different currencies are never added
// together. New totals go to the end, so the lines keep the order in which the invoices first
// brought them.
void RegisterTaxTotals::Add(int32_t tax_id, double rate, int32_t currency_id, platform::Currency amount) {
  for (Total& total : totals_) {
    if (total.tax_id == tax_id && total.rate == rate && total.currency_id == currency_id) {
      total.amount = AddMoney(total.amount, amount);
      return;
    }
  }
  totals_.push_back({tax_id, rate, currency_id, amount});
}

// One line per total: the tax's description, its rate when above zero, and the amount. A tax
// missing from the descriptions still gets its line, with the description left blank.
std::vector<std::string> RegisterTaxTotals::Lines(const std::map<int32_t, std::string>& tax_descriptions,
                                                  const std::map<int32_t, std::string>& currency_names) const {
  bool currencies = false;
  // Currency names are worth printing only when the totals differ in currency. Comparing with the
  // first total is enough to tell, and with no totals the loop never reaches front().
  for (const Total& total : totals_) currencies = currencies || total.currency_id != totals_.front().currency_id;
  std::vector<std::string> lines;
  for (const Total& total : totals_) {
    const auto description = tax_descriptions.find(total.tax_id);
    std::string line = description == tax_descriptions.end() ? "" : description->second;
    if (total.rate > 0) line += " @ " + RateText(total.rate) + "%   ";
    line += platform::FormatCurr(kMoneyFormat, total.amount);
    if (currencies) {
      const auto currency = currency_names.find(total.currency_id);
      line += "   " + (currency == currency_names.end() ? std::string() : currency->second);
    }
    lines.push_back(line);
  }
  return lines;
}

// Unit price times quantity, rounded to the cent line by line, so that sums add up rounded lines.
// For 3 × 10.005 the price is 100,050 units: 300,150 / 100 = 3,001.5 cents, rounded to 3,002, or
// 30.02.
platform::Currency LineExtension(platform::Currency unit_price, double quantity) {
  const long double cents = RoundToInteger(static_cast<long double>(unit_price) * quantity / 100.0L);
  return ToMoney(cents / 100);
}

namespace {

// Ends in a comma: the report's own columns must follow. Quantity, price, rate and period are what
// the calculated figures need.
constexpr char kLineSelect[] =
    "SELECT D.Quantity, D.ItemID, D.UnitPrice, I.GLYear, I.GLPeriod, I.CustomerID, I.ExchangeRate, ";
// The joins are outer ones so that an invoice line without an item, type or customer still counts
// in the totals.
constexpr char kItemJoin[] = "LEFT OUTER JOIN Item It on D.ItemID = It.ItemID";
// Refers to the alias It, so it must come after the item join. The customer types use the alias T
// as well; a report joins one or the other, not both.
constexpr char kItemTypeJoin[] = "LEFT OUTER JOIN ItemType T ON It.ItemTypeID = T.ItemTypeID";
constexpr char kCustomerJoin[] = "LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID";

// A group of a sales-by report: its key, and what its header and footer print.
struct SalesGroup {
  // Names the group's bands, and is what once_per of another group refers to.
  std::string name;
  // The field that tells one group from the next. Rows of the same key must arrive together, which
  // is the task of the shape's order.
  std::string key;
  std::vector<std::string> header = {};  // values
  std::vector<std::string> footer = {};  // values, or a caption ending in ':'
  bool collapses = false;                // the middle group of three: totals under two or more only
  std::string once_per = {};             // the footer's first value on the first row of this group only
};

// What sets one sales-by report apart from the others. Its parts depend on each other: the fields
// must be among the selected columns, the order must follow the groups from the outermost inward,
// and key_widths, when given, needs one width per caption.
struct SalesByShape {
  std::string select;  // after the columns every report reads
  std::vector<std::string> joins;
  std::string order;
  // Read in addition to the quantity, price, period and rate that SalesByDefinition asks for in
  // all these reports.
  std::vector<std::string> fields;
  std::vector<std::string> captions;  // the key columns
  std::vector<SalesGroup> groups;     // outermost first
  // Of the key columns, when they do not share the keys' width evenly.
  std::vector<double> key_widths = {};
};

// Key columns that hold a code (an item's number, or a customer's), then a name.
const std::vector<double> kCodeAndName = {130, 260};

// The innermost group of a shape has no header, and its footer prints the group's own names: that
// footer is the report's line. Outer groups close with a caption such as "Type Totals:". Customers
// are ordered by name and then by id, which keeps two customers of the same name from mixing their
// rows.
SalesByShape ShapeOf(SalesReport report) {
  const std::vector<std::string> item_joins = {kItemJoin, kItemTypeJoin, kCustomerJoin};
  // Needs the alias C, so the customer join has to stand before it in a list of joins.
  const std::string customer_type = "LEFT OUTER JOIN CusType T ON C.CustomerTypeID = T.CustomerTypeID";
  // The outer group shared by the two reports that list items under their type.
  const SalesGroup item_type{"ItemType", "ItemTypeID", {"TypeName"}, {"Type Totals:"}};
  switch (report) {
    case SalesReport::kByType:
      return {"It.ItemTypeID, T.TypeName, C.SalesmanID",
              item_joins,
              "ORDER BY T.TypeName",
              {"ItemTypeID", "TypeName"},
              {"Type"},
              {{"ItemType", "ItemTypeID", {}, {"TypeName"}}}};
    case SalesReport::kByTypeItem:
      return {"It.ItemNo, It.ItemDescription, It.ItemTypeID, T.TypeName, C.SalesmanID",
              item_joins,
              "ORDER BY T.TypeName, It.ItemNo",
              {"ItemID", "ItemNo", "ItemDescription", "ItemTypeID", "TypeName"},
              {"Item no.", "Description"},
              {item_type, {"Item", "ItemID", {}, {"ItemNo", "ItemDescription"}}},
              kCodeAndName};
    // Three levels: type, item, customer. The item's number and description stand in its header,
    // since the lines below it belong to customers.
    case SalesReport::kByTypeItemCustomer:
      return {
          "It.ItemNo, It.ItemDescription, It.ItemTypeID, T.TypeName, C.CustomerNo, C.CustomerName, C.SalesmanID",
          item_joins,
          "ORDER BY T.TypeName, It.ItemNo, C.CustomerName, I.CustomerID",
          {"ItemID", "ItemNo", "ItemDescription", "ItemTypeID", "TypeName", "CustomerID", "CustomerNo", "CustomerName"},
          {"Item", "Customer"},
          {item_type,
           {"Item", "ItemID", {"ItemNo", "ItemDescription"}, {"Item Totals:"}, true},
           {"Customer", "CustomerID", {}, {"CustomerNo", "CustomerName"}}},
          kCodeAndName};
    // Two values under a single caption: key_cells notices that they outnumber the key columns and
    // divides the width itself.
    case SalesReport::kByCustomer:
      return {"It.ItemTypeID, C.CustomerNo, C.CustomerName, C.SalesmanID",
              item_joins,
              "ORDER BY C.CustomerName, I.CustomerID",
              {"CustomerID", "CustomerNo", "CustomerName"},
              {"Customer"},
              {{"Customer", "CustomerID", {}, {"CustomerNo", "CustomerName"}}}};
    // The type has no header of its own here; its name stands on the first item row of the type.
    // The customer's header prints name and phone as one calculated value.
    case SalesReport::kByCustomerTypeItem:
      return {
          "It.ItemNo, It.ItemDescription, It.ItemTypeID, T.TypeName, C.CustomerNo, C.CustomerName, C.Phone, "
          "C.SalesmanID",
          item_joins,
          "ORDER BY C.CustomerName, I.CustomerID, T.TypeName, It.ItemNo",
          {"ItemID", "ItemNo", "ItemDescription", "ItemTypeID", "TypeName", "CustomerID", "CustomerNo", "CustomerName",
           "Phone"},
          // Over the item's values: its type (on the type's first item), number and description.
          {"Type", "Item no.", "Description"},
          {{"Customer", "CustomerID", {"CustomerNo", "CustomerNamePhone"}, {"Customer Totals:"}},
           {"ItemType", "ItemTypeID", {}, {"Type Totals:"}, true},
           {"Item", "ItemID", {}, {"TypeName", "ItemNo", "ItemDescription"}, false, "ItemType"}},
          {116, 130, 144}};
    // Sorts by the upper-case name so that capitals don't affect the order. The printed FullName
    // is put together in the calculation, not by the query.
    case SalesReport::kBySalesman:
      return {"It.ItemTypeID, C.SalesmanID, S.FirstName, S.LastName, UPPER(S.FirstName + S.LastName) UpperFullName",
              {kItemJoin, kCustomerJoin, "LEFT OUTER JOIN Salesman S ON C.SalesmanID = S.SalesmanID"},
              "ORDER BY UpperFullName",
              {"SalesmanID", "FirstName", "LastName"},
              {"Salesman"},
              {{"Salesman", "SalesmanID", {}, {"FullName"}}}};
    case SalesReport::kByCustomerType:
      return {"It.ItemTypeID, C.SalesmanID, C.CustomerTypeID, T.TypeName",
              {kItemJoin, kCustomerJoin, customer_type},
              "ORDER BY T.TypeName",
              {"CustomerTypeID", "TypeName"},
              {"Customer Type"},
              {{"CustomerType", "CustomerTypeID", {}, {"TypeName"}}}};
    case SalesReport::kByCustomerTypeCustomer:
      return {"It.ItemTypeID, C.CustomerName, C.CustomerNo, C.SalesmanID, C.CustomerTypeID, T.TypeName",
              {kItemJoin, kCustomerJoin, customer_type},
              "ORDER BY T.TypeName, C.CustomerName, I.CustomerID",
              {"CustomerID", "CustomerNo", "CustomerName", "CustomerTypeID", "TypeName"},
              {"Customer"},
              {{"CustomerType", "CustomerTypeID", {"TypeName"}, {"Type Totals:"}},
               {"Customer", "CustomerID", {}, {"CustomerNo", "CustomerName"}}}};
    // Has its own definition and no shape; asking for one ends in the exception below.
    case SalesReport::kInvoiceRegister:
      break;
  }
  throw std::logic_error("the register is no sales-by report");
}

}  // namespace

// Starts from the invoice lines, one row each, and leaves adding up to the report's groups. The
// order clause is therefore essential: without it a group's rows could arrive scattered.
std::string SalesBySql(SalesReport report, const SalesReportOptions& options) {
  const SalesByShape shape = ShapeOf(report);
  std::string sql =
      kLineSelect + shape.select + "\nFROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
  for (const std::string& join : shape.joins) sql += "\n" + join;
  return sql + "\n" + SalesSelectionOf(report, options).where + "\n" + shape.order;
}

// Builds the page in steps that rely on each other: key columns first, then the figure columns,
// then the groups, whose cells take their places from those columns. No detail band is set, so
// single invoice lines don't print.
ReportDefinition SalesByDefinition(SalesReport report, const SalesReportOptions& options) {
  const SalesByShape shape = ShapeOf(report);
  const SalesSelection selection = SalesSelectionOf(report, options);
  ReportDefinition report_definition{.title = SalesReportEntryOf(report).caption};
  // A heading without a choice in it is left out rather than printed as a blank line.
  for (const std::string& line : {selection.heading1, selection.heading2}) {
    if (!line.empty()) report_definition.subtitles.push_back({line});
  }
  // With lines to print the column heading names the period.
  report_definition.subtitles.push_back({.text = selection.period_label, .without_rows = true});
  ReportDefinition& definition = report_definition;
  // The key columns share the left part of the page; the four figures take the right.
  const double keys_width = 390;
  const size_t keys = shape.captions.size();
  double key_left = 0;
  for (size_t n = 0; n < keys; ++n) {
    // Given widths must add up to keys_width, as 130 + 260 and 116 + 130 + 144 do. Each column is
    // made 4 narrower than its share, to keep neighbours apart.
    const double width = shape.key_widths.empty() ? keys_width / static_cast<double>(keys) : shape.key_widths[n];
    definition.columns.push_back(TextColumn("Key" + std::to_string(n), shape.captions[n], key_left, width - 4));
    key_left += width;
  }
  // Quantities and amounts alternate, and the loop below tells them apart by even and odd
  // position.
  const std::vector<std::string> figures = {"QuantityP", "DomesticP", "Quantity", "Domestic"};
  for (size_t n = 0; n < figures.size(); ++n) {
    // The four columns start at 400, 486, 572 and 658, and the last ends at 740.
    PageColumn column =
        MoneyColumn(figures[n], n % 2 == 0 ? "Quantity" : "Amount", 400 + 86 * static_cast<double>(n), 82);
    // A quantity is not money and must not be shown in the money format.
    if (n % 2 == 0) column.format.clear();
    definition.columns.push_back(column);
  }
  definition.spans = {{selection.period_column, "QuantityP", "DomesticP"},
                      {"-------- Year To Date -------", "Quantity", "Domestic"}};

  std::vector<std::string> fields = {"Quantity", "UnitPrice", "GLPeriod", "ExchangeRate"};
  for (const std::string& field : shape.fields) fields.push_back(field);
  // Copied so that the calculation can hold it by value: the definition is used after the options
  // passed in may be gone.
  const int32_t period = options.period;
  definition.source = {
      .sql = SalesBySql(report, options),
      .fields = fields,
      .calculated = {"Domestic", "DomesticP", "QuantityP", "FullName", "CustomerNamePhone"},
      .calculate = [period, report](const platform::TDataSet& row, CalculatedValues& values) {
        const double quantity = FloatIn(row, "Quantity");
        // The line is rounded to the cent in the invoice's currency before it is converted.
        const platform::Currency domestic =
            ConvertedAtRate(LineExtension(MoneyIn(row, "UnitPrice"), quantity), FloatIn(row, "ExchangeRate"));
        // The query brings the year's earlier periods too. Asked for period 4, a line of period 3
        // with quantity 3 adds 3 to Quantity and 0 to QuantityP.
        const bool in_period = IntegerIn(row.FieldByName("GLPeriod")) == period;
        values.Set("Domestic", platform::Variant::FromCurrency(domestic));
        values.Set("DomesticP", platform::Variant::FromCurrency(in_period ? domestic : 0));
        values.Set("QuantityP", platform::Variant(in_period ? quantity : 0.0));
        // Only this report's query selects the salesman's names, so the others must not read them.
        if (report == SalesReport::kBySalesman) {
          const std::string first = row.FieldByName("FirstName").AsString();
          const std::string last = row.FieldByName("LastName").AsString();
          // The blank goes in only between two names that are both there.
          values.Set("FullName",
                     platform::Variant(!first.empty() && !last.empty() ? first + " " + last : first + last));
        }
        // Phone is likewise selected for this report alone.
        if (report == SalesReport::kByCustomerTypeItem) {
          values.Set("CustomerNamePhone", platform::Variant(row.FieldByName("CustomerName").AsString() + "   " +
                                                            row.FieldByName("Phone").AsString()));
        }
      }};

  // A group's values under the key columns; a group that names itself by more values than there
  // are key columns (a customer's number and name under "Customer") puts its number in a code's
  // width and shares the rest of the keys' width. A header (in bold) has no figures on its row: its
  // last value runs on to the page's edge. A footer's value wider than its column goes on in lines
  // under it rather than running into the figures.
  auto key_cells = [&definition, keys, keys_width](const std::vector<std::string>& values, bool header) {
    constexpr double kCodeWidth = 80;
    // With at least one key column, crowded means two values or more, so the division below never
    // meets zero. For a customer's number and name under one caption, the number starts at 0 and
    // the name at 80, with 310 less the gap of 4 as its width.
    const bool crowded = values.size() > keys;
    const double rest_width = crowded ? (keys_width - kCodeWidth) / static_cast<double>(values.size() - 1) : 0;
    std::vector<ReportCell> cells;
    for (size_t n = 0; n < values.size(); ++n) {
      CellBox box{.top = 3};
      if (crowded) {
        box.left = n == 0 ? 0 : kCodeWidth + rest_width * static_cast<double>(n - 1);
        box.width = (n == 0 ? kCodeWidth : rest_width) - 4;
      } else {
        const PageColumn& column = definition.columns[n];  // the key columns come first
        box.left = column.left;
        box.width = column.width;
      }
      // Replaces the column's width for the last header value, which has free space to its right.
      if (header && n + 1 == values.size()) box.width = definition.width - box.left;
      // A value ending in ':' is printed as it stands, right-aligned next to the figures; any
      // other is the name of a field to read. Values must not be empty strings, as back() needs a
      // character.
      ReportCell cell = values[n].back() == ':' ? TextAt(values[n], box, CellAlignment::kRight)
                                                : ReportCell{.name = values[n], .box = box, .wrap = !header};
      cells.push_back(header ? cell.Bold() : cell);
    }
    return cells;
  };
  // Adds the sums of the four figures after the cells given, each placed under its column. Group
  // footers and the report's end use it alike.
  auto totals = [&definition](std::vector<ReportCell> cells) {
    for (const char* figure : {"QuantityP", "DomesticP", "Quantity", "Domestic"}) {
      cells.push_back(SumIn(definition.Column(figure), 3));
    }
    return cells;
  };
  for (const SalesGroup& group : shape.groups) {
    GroupLevel level{.name = group.name, .key = {group.key}};
    if (!group.header.empty()) {
      level.header = {RowBand{.name = group.name, .height = 18, .cells = key_cells(group.header, true)}};
    }
    RowBand footer{.name = group.name + " Totals", .height = 18, .cells = totals(key_cells(group.footer, false))};
    // A total under a single row would only repeat that row.
    if (group.collapses) footer.condition.min_lines = 2;
    // Limits the footer's first value to the first row within the named group: under "ItemType",
    // the type's name appears once and its further items leave that place blank.
    if (!group.once_per.empty()) footer.once = {group.once_per, {group.footer.front()}};
    level.footer = {footer};
    definition.groups.push_back(level);
  }
  definition.summary = {
      RowBand{.name = "Report Totals", .height = 22, .cells = totals({TextAt("Report Totals:", {0, 3, 200}).Bold()})}};
  return report_definition;
}

// One row per invoice, with the three taxable amounts and both taxes read from the invoice itself.
// The outer join keeps an invoice whose customer is not found.
std::string SalesInvoiceRegisterSql(const SalesReportOptions& options) {
  return "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Tax1ID, I.Tax2ID, I.Tax1Code, I.Tax2Code, I.Tax1Rate, "
         "I.Tax2Rate, I.TaxableAmount1, I.TaxableAmount2, I.TaxableAmount3, I.TaxableAmtCode1, I.TaxableAmtCode2, "
         "I.TaxableAmtCode3, I.ExchangeRate, I.CurrencyID, C.CustomerNo, C.CustomerName\n"
         "From ARInv I LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID\n" +
         SalesSelectionOf(SalesReport::kInvoiceRegister, options).where + "\nORDER BY I.InvoiceNo";
}

// The definition carries running totals that nothing here sets back. It serves one pass over the
// rows, each calculated once; a second pass would add the same taxes again, so build a new
// definition for it.
ReportDefinition SalesInvoiceRegisterDefinition(ApplicationContext& context, const SalesReportOptions& options) {
  const SalesSelection selection = SalesSelectionOf(SalesReport::kInvoiceRegister, options);
  ReportDefinition report{.title = "Sales Invoice Register", .subtitles = {{selection.period_label}}};
  // A customer's name takes its forty characters; the amounts are as wide as nine million.
  report.columns = {TextColumn("InvoiceNo", "Invoice no.", 0, 62),
                    TextColumn("InvoiceDate", "Date", 64, 52),
                    TextColumn("CustomerName", "Customer", 118, 222),
                    MoneyColumn("Subtotal", "Subtotal", 344, 72),
                    MoneyColumn("SubDomestic", "Domestic", 422, 72),
                    MoneyColumn("Tax1Amount", "Tax 1", 500, 72),
                    TextColumn("Tax1Code", "", 574, 10),
                    MoneyColumn("Tax2Amount", "Tax 2", 586, 72),
                    TextColumn("Tax2Code", "", 660, 10),
                    MoneyColumn("InvoiceAmount", "Total", 674, 72)};
  // Reaches the date column by position, as the summary's cells below do with theirs. Adding or
  // moving a column means adjusting these indexes.
  report.columns[1].format = kDateFormat;

  // Shared pointers, because the calculation outlives this function and copies of it must go on
  // adding to the same totals.
  auto totals = std::make_shared<RegisterTaxTotals>();
  auto taxes = std::make_shared<std::map<int32_t, std::string>>(NamesOf(context, "Tax", "TaxID", "TaxDescription"));
  auto currencies =
      std::make_shared<std::map<int32_t, std::string>>(NamesOf(context, "Currency", "CurrencyID", "CurrencyName"));
  report.source = {
      .sql = SalesInvoiceRegisterSql(options),
      .fields = {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Tax1Code", "Tax2Code", "CustomerName"},
      .calculated = {"Tax1Amount", "Tax2Amount", "Subtotal", "SubDomestic", "TotalsCaption", "TaxTotalLines"},
      .calculate = [totals, taxes, currencies](const platform::TDataSet& row, CalculatedValues& values) {
        std::vector<SalesTaxBucket> buckets;
        for (int k = 1; k <= 3; ++k) {
          const std::string n = std::to_string(k);
          buckets.push_back({row.FieldByName(std::string("TaxableAmtCode") + n).AsString(),
                             MoneyIn(row, std::string("TaxableAmount") + n)});
        }
        const platform::Currency amount = MoneyIn(row, "InvoiceAmount");
        // The invoice amount includes its taxes, so the subtotal is found by taking both off:
        // 107.00 with a first tax of 7.00 and no second one leaves 100.00.
        platform::Currency subtotal = amount;
        const int32_t currency = IntegerIn(row.FieldByName("CurrencyID"));
        for (int k = 1; k <= 2; ++k) {
          const std::string n = std::to_string(k);
          const double rate = FloatIn(row, "Tax" + n + "Rate");
          const platform::Currency tax = TaxOfBuckets(row.FieldByName("Tax" + n + "Code").AsString(), rate, buckets);
          values.Set("Tax" + n + "Amount", platform::Variant::FromCurrency(tax));
          subtotal = AddMoney(subtotal, NegateMoney(tax));
          const int32_t tax_id = IntegerIn(row.FieldByName("Tax" + n + "ID"));
          // A tax without an id has no place in the totals, though its amount is still shown and
          // taken off the subtotal.
          if (tax_id > 0) totals->Add(tax_id, rate, currency, tax);
        }
        values.Set("Subtotal", platform::Variant::FromCurrency(subtotal));
        values.Set("SubDomestic",
                   platform::Variant::FromCurrency(ConvertedAtRate(subtotal, FloatIn(row, "ExchangeRate"))));
        // The summary reads the last invoice's values: the totals of every invoice up to it.
        std::string lines;
        // Written anew for each invoice, since the calculation can't tell which one will be the
        // last.
        for (const std::string& line : totals->Lines(*taxes, *currencies)) lines += (lines.empty() ? "" : "\n") + line;
        values.Set("TaxTotalLines", platform::Variant(lines));
        // Set for each invoice and never empty, so an empty TotalsCaption in the summary means
        // that no invoice was read. The "Report Total" band is shown on exactly that condition.
        values.Set("TotalsCaption", platform::Variant(totals->Empty() ? "Report Total:" : "Report Totals:"));
      }};
  RowBand line{.name = "Invoice", .height = 15};
  for (const PageColumn& column : report.columns) line.cells.push_back(ValueIn(column, 0));
  report.detail = {line};
  const PageColumn& domestic = report.columns[4];  // the domestic subtotal
  const PageColumn& customer = report.columns[2];  // the caption ends where its column does
  const PageColumn& tax1 = report.columns[5];      // the taxes' totals run from the first tax on
  // Right-aligned in the customer's column, it ends just before the amounts begin.
  ReportCell caption{
      .name = "TotalsCaption", .box = {customer.left, 6, customer.width}, .alignment = CellAlignment::kRight};
  // Holds one line per tax total, so it has to wrap, and it takes the whole width from the first
  // tax to the page's edge.
  ReportCell tax_lines{.name = "TaxTotalLines",
                       .box = {tax1.left, 6, report.width - tax1.left},
                       .alignment = CellAlignment::kRight,
                       .wrap = true};
  // Without an invoice the register still ends with its total: "Report Total:" and 0.00.
  report.summary = {
      RowBand{.name = "Report Totals",
              .height = 24,
              .cells = {RuleOver(domestic, 1, domestic.width - 10), caption.Bold(), SumIn(domestic, 6), tax_lines},
              .condition = {.min_lines = 1}},
      RowBand{.name = "Report Total",
              .height = 24,
              .cells = {RuleOver(domestic, 1, domestic.width - 10),
                        TextAt("Report Total:", caption.box, CellAlignment::kRight).Bold(), SumIn(domestic, 6)},
              .condition = {.when = [](const ValueReader& value) { return value("TotalsCaption").IsNullOrEmpty(); }}}};
  return report;
}

}  // namespace kestal
