/*
 * Defines the printed AR invoice: the query that picks the invoices, the values calculated for
 * each, and the page layout. ARInvoiceReport returns a definition with two calculations inside it,
 * one run for an invoice and one for each of its lines. They share the look-up tables and the
 * charged tax codes, which the invoice's calculation sets and the lines' calculation reads, so the
 * invoice must come first. The layout is computed downwards from the bottom of the letterhead, and
 * the same heading serves first and continued pages.
 */
#include "app/receivables/invoices/ar_invoice_report.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/receivables/invoice_print_texts.h"
#include "app/receivables/invoice_taxes.h"
#include "engine/components/cairn_query.h"

namespace kestal {

namespace {

// The whole page is laid out against this width; the last column and the right-hand boxes end
// exactly on it.
constexpr double kWidth = 730;
// Shows at least two decimals and further ones only where the price has them, with negatives in
// parentheses: 50 gives 50.00 and 0.1429 gives 0.1429.
constexpr char kPriceFormat[] = "#,###,##0.00###;(#,###,##0.00###)";
constexpr char kInvoiceDateFormat[] = "dd mmm yyyy";

std::string Text(const platform::TDataSet& row, std::string_view field) {
  // A field the row does not have reads as "", just like a null one. Key and Money below use
  // FieldByName instead.
  const platform::TField* found = row.FindField(field);
  return found == nullptr || found->IsNull() ? std::string() : found->AsString();
}

// Empty text and text of spaces only both count as blank, so a field padded with spaces is treated
// as not filled in.
bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

int32_t Key(const platform::TDataSet& row, std::string_view field) { return IntegerIn(row.FieldByName(field)); }

platform::Currency Money(const platform::TDataSet& row, std::string_view field) {
  return MoneyOf(row.FieldByName(field));
}

// The shown field `shown` of the row of `table` whose `key_field` is `key` ("" when none is).
std::string LookedUp(ReadTables& read, std::string_view table, std::string_view key_field, int32_t key,
                     std::string_view shown) {
  // Key 0 is taken as no reference and gives "" without a search, even if a row with that key
  // exists.
  if (key == 0) return {};
  cairn::TCairnTable& rows = read.Get(table);
  // Locate moves the shared table to the row found, so the text is read from it straight away.
  if (!rows.Locate(key_field, platform::Variant(key), {})) return {};
  return Text(rows, shown);
}

// The tax codes of the invoice whose lines are read: a master record is read (and calculated)
// before its lines, so its calculation leaves them here for theirs.
struct ChargedCodes {
  std::string tax1, tax2;
};

// Names of the values the invoice's calculation sets. The address lines are added in
// ARInvoiceReport, as their names come from BoxLineNames.
const std::vector<std::string> kMasterCalculated = {
    "Title",      "WarehouseName", "CurrencyName", "Terms",          "Tax1DescriptionRate", "Tax2DescriptionRate",
    "Tax1Amount", "Tax2Amount",    "Subtotal",     "CustomerMessage"};

// One box's caption and value under it, in a row of boxes.
std::vector<ReportCell> Boxed(std::vector<std::vector<ReportCell>> boxes) {
  std::vector<ReportCell> cells;
  for (std::vector<ReportCell>& box : boxes) cells.insert(cells.end(), box.begin(), box.end());
  return cells;
}

}  // namespace

ARInvoicePrintSettings ARInvoicePrintSettings::Of(ApplicationContext& context) {
  platform::TDataSet& company = context.Company();
  ARInvoicePrintSettings settings{.letterhead = Letterhead::Of(company, Letterhead::ReadLogo(context)),
                                  .message = Text(company, "ARInvoiceMessage")};
  settings.australian = BooleanIn(company.FieldByName("ARInvoiceAustralia"));
  // A stored 0 or negative count still gives one copy.
  settings.copies = std::max(1, IntegerIn(company.FieldByName("ARInvoiceCopies")));
  return settings;
}

// The prefix `I` is the alias ARInvoicePrintQuery gives `ARInv`; the two must change together.
std::string OneInvoice(int32_t invoice_id) { return SingleDocumentCondition("I.ARInvoiceID", invoice_id); }

// The condition goes in unchanged between the join and the ordering, so it must be complete SQL
// for that place, or empty, and may use the aliases `I` and `C`. Because of the inner join an
// invoice without a customer row is not selected.
std::string ARInvoicePrintQuery(std::string_view condition) {
  return "SELECT I.*,\n"
         "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, "
         "C.CustomerMessage,\n"
         "C.ShipToName, C.ShipToAddressLine1, C.ShipToAddressLine2, C.ShipToCity, C.ShipToStateProv, "
         "C.ShipToZipCode, C.ShipToCountry, C.TaxNo\n"
         "FROM ARInv I \n"
         "INNER JOIN Customer C ON I.CustomerID = C.CustomerID\n" +
         std::string(condition) + "\nORDER BY I.InvoiceNo";
}

// Runs the very query the report uses and walks its rows, so the count follows the same join and
// condition as the print.
int CountARInvoicesToPrint(ApplicationContext& context, std::string_view condition) {
  cairn::TCairnQuery query;
  query.SetSessionName(context.Session().SessionName());
  query.SetDatabaseName(context.Database().DatabaseName());
  query.SetSQL(ARInvoicePrintQuery(condition));
  query.Open();
  int count = 0;
  for (query.First(); !query.Eof(); query.Next()) ++count;
  query.Close();
  return count;
}

ReportDefinition ARInvoiceReport(ApplicationContext& context, const ARInvoicePrintSettings& settings,
                                 std::string_view condition) {
  ReportDefinition report{.title = "AR Invoice(s)", .width = kWidth};
  // Both calculations hold these by shared pointer because they run after this function has
  // returned; references to locals would then be dangling. The Australian flag is copied for the
  // same reason, as `settings` is only a reference.
  auto read = std::make_shared<ReadTables>(context);
  auto charged = std::make_shared<ChargedCodes>();
  const bool australian = settings.australian;

  report.source = {
      .sql = ARInvoicePrintQuery(condition),
      .fields = {"ARInvoiceID", "InvoiceNo", "InvoiceDate", "PurchaseOrderNo", "Description", "InvoiceAmount",
                 "CustomerNo"},
      .calculated = kMasterCalculated,
      .calculate = [read, charged, australian](const platform::TDataSet& invoice, CalculatedValues& values) {
        const platform::Currency amount = Money(invoice, "InvoiceAmount");
        // A tax number of spaces counts as none, so under the Australian rule that customer gets a
        // plain "Invoice".
        values.Set("Title", InvoiceTitle(australian, !Blank(Text(invoice, "TaxNo")), amount));
        SetBoxLines(values, "SoldTo", AddressBoxLines(Text(invoice, "CustomerName"), PartyAddress::Of(invoice)));
        SetBoxLines(values, "ShipTo", ShipToBoxLines(Text(invoice, "ShipToName"), PartyAddress::Of(invoice, "ShipTo")));
        values.Set("WarehouseName",
                   LookedUp(*read, "Warehse", "WarehouseID", Key(invoice, "WarehouseID"), "WarehouseName"));
        values.Set("CurrencyName",
                   LookedUp(*read, "Currency", "CurrencyID", Key(invoice, "CurrencyID"), "CurrencyName"));
        const platform::TField& discount_days = invoice.FieldByName("DiscDays");
        // Null discount days are passed on as absent rather than as a number, leaving the wording
        // to PrintedTerms.
        values.Set("Terms", PrintedTerms(BooleanIn(invoice.FieldByName("COD")), FloatIn(invoice.FieldByName("DiscPC")),
                                         discount_days.IsNull() ? std::optional<int>() : discount_days.AsInteger(),
                                         Key(invoice, "NetDays")));
        // The taxes are worked out from the buckets stored on the invoice, not from its lines.
        // Array places 0 to 2 take the fields numbered 1 to 3.
        TaxableBuckets buckets;
        for (int n = 0; n < 3; ++n) {
          buckets[n] = {Text(invoice, "TaxableAmtCode" + std::to_string(n + 1)),
                        Money(invoice, "TaxableAmount" + std::to_string(n + 1))};
        }
        platform::Currency taxes = 0;
        charged->tax1.clear();
        charged->tax2.clear();
        // Both codes are set for every invoice, an empty one included, so its lines never see a
        // code of the invoice before.
        for (const int n : {1, 2}) {
          const std::string tax = "Tax" + std::to_string(n);
          const std::string code = Text(invoice, tax + "Code");
          (n == 1 ? charged->tax1 : charged->tax2) = code;
          const double rate = FloatIn(invoice.FieldByName(tax + "Rate"));
          const platform::Currency amount_of_tax = TaxOn(buckets, ChargedTax{code, rate});
          taxes += amount_of_tax;
          const std::string description = LookedUp(*read, "Tax", "TaxID", Key(invoice, tax + "ID"), "TaxDescription");
          values.Set(tax + "DescriptionRate", TaxDescriptionRate(description, rate));
          // A tax of 0 leaves its amount unset, while its description is still set.
          if (amount_of_tax != 0) values.Set(tax + "Amount", platform::Variant::FromCurrency(amount_of_tax));
        }
        // Taken back from the stored amount, so subtotal and taxes add up to the printed total.
        // With G on 200 at 5 % and P on 100 at 8 %, an amount of 218 gives 218 - 10 - 8 = 200.
        values.Set("Subtotal", platform::Variant::FromCurrency(amount - taxes));
        values.Set("CustomerMessage", Text(invoice, "CustomerMessage"));
      }};
  // The report has to be told the names of the address lines that SetBoxLines fills above, for
  // both boxes.
  for (const char* prefix : {"SoldTo", "ShipTo"}) {
    for (std::string& name : BoxLineNames(prefix)) report.source.calculated.push_back(std::move(name));
  }

  // The columns of the lines, each head in a box of its own.
  const PageColumn quantity{
      .name = "Quantity", .caption = " Quantity", .left = 0, .width = 70, .alignment = CellAlignment::kRight};
  // An item number takes its twenty characters, a description its forty.
  const PageColumn item = TextColumn("ItemNo", " Item no.", 70, 132);
  const PageColumn description = TextColumn("LineDescription", " Description", 202, 288);
  const PageColumn price{.name = "UnitPrice",
                         .caption = " Unit Price",
                         .left = 490,
                         .width = 90,
                         .alignment = CellAlignment::kRight,
                         .format = kPriceFormat};
  const PageColumn codes = TextColumn("ApplicableTaxCodes", " Tax", 580, 50);
  const PageColumn extension = MoneyColumn("ExtAmount", " Extension", 630, 100);
  // The columns adjoin without gaps: 70 + 132 = 202, + 288 = 490, + 90 = 580, + 50 = 630, + 100 =
  // 730, the page width. Widening one means moving all those to its right and taking the space
  // from another.
  const std::vector<PageColumn> columns = {quantity, item, description, price, codes, extension};

  const DocumentCells head = LetterheadCells(settings.letterhead, kWidth);
  std::vector<ReportCell> heading = head.cells;
  // The positions below all follow from this one, so a taller letterhead moves the whole heading
  // down.
  const double top = head.bottom + 6;
  ReportCell title{.name = "Title", .box = {0, top, kWidth, 24}, .alignment = CellAlignment::kCenter};
  title.font = {.size = 14, .bold = true};
  heading.push_back(title);
  heading.push_back(ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, top + 24, kWidth, 2}, .pen = 2});
  // The title takes 24 and the rule under it 2, which leaves a gap of 8 before the boxes.
  const double boxes = top + 34;
  // Neighbouring boxes stand 10 apart and each row ends at 730. The two boxes on the right are 40
  // high with 10 between them, so together they match the 90 of the address boxes.
  std::vector<ReportCell> parts =
      Boxed({AddressBoxCells(" Sold To", {0, boxes, 300, 90}, "SoldTo"),
             AddressBoxCells(" Ship To", {310, boxes, 270, 90}, "ShipTo"),
             ValueBoxCells(" Invoice no.", {590, boxes, 140, 40}, "InvoiceNo"),
             ValueBoxCells(" Invoice Date", {590, boxes + 50, 140, 40}, "InvoiceDate", kInvoiceDateFormat),
             ValueBoxCells(" Warehouse", {0, boxes + 100, 200, 36}, "WarehouseName"),
             ValueBoxCells(" Purchase Order", {210, boxes + 100, 130, 36}, "PurchaseOrderNo"),
             ValueBoxCells(" Invoice Description", {350, boxes + 100, 380, 36}, "Description")});
  heading.insert(heading.end(), parts.begin(), parts.end());
  // Lies on the caption line of the Sold To box, against its right edge, so the number shares that
  // line with " Sold To".
  heading.push_back(
      ReportCell{.name = "CustomerNo", .box = {150, boxes + 2, 144, 14}, .alignment = CellAlignment::kRight});
  // The lower row of boxes starts at 100 and is 36 high; 10 more are left free before the column
  // heads.
  const double heads = boxes + 146;
  for (const PageColumn& column : columns) {
    heading.push_back(BoxAt({}, {column.left, heads, column.width, 18}));
    // The caption is drawn over its box and kept a little inside it, so that the text does not
    // touch the frame.
    heading.push_back(TextAt(column.caption, {column.left + 1, heads + 2, column.width - 2, 14}).Bold());
  }
  // The heads are 18 high, so the band ends exactly at their lower edge and the first line joins
  // on without a gap.
  const double heading_height = heads + 18;
  report.detail = {RowBand{.name = "Invoice", .height = heading_height, .cells = heading}};

  // A line's cells with a rule between each two columns and at both edges.
  std::vector<ReportCell> line_cells;
  for (const PageColumn& column : columns) {
    // Clear of the rules on both sides.
    ReportCell value = ValueIn(column, 1);
    // Moving the left edge by 4 and narrowing by 8 leaves 4 free on each side.
    value.box.left += 4;
    value.box.width -= 8;
    line_cells.push_back(value);
    // Two wide and set back by one, the rule straddles the column's left border. It is as high as
    // the line band, so the rules of successive lines join into one. Each column draws only its
    // left rule; the right edge of the page is added after the loop.
    line_cells.push_back(VerticalRuleAt({column.left - 1, 0, 2, 16}));
  }
  line_cells.push_back(VerticalRuleAt({kWidth - 1, 0, 2, 16}));
  const PageColumn& money = extension;
  // The labels end at 470 + 150 = 620, 10 short of the amounts. The tax descriptions start 80
  // further left and are 80 wider, so they end at 620 too and still clear the terms box, which
  // ends at 380.
  const double labels = 470;
  // Starts below the terms box, which ends at 22 + 46 = 68, and ends at 90, inside the footer's
  // height of 94.
  ReportCell message{.name = "CustomerMessage", .box = {0, 76, 440, 14}, .wrap = true};
  std::vector<ReportCell> footer = {
      ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, 0, kWidth, 2}},
      TextAt("Subtotal", {labels, 4, 150, 14}, CellAlignment::kRight),
      ValueIn(money, 4).Showing("Subtotal"),
      ReportCell{.name = "Tax1DescriptionRate", .box = {labels - 80, 20, 230, 14}, .alignment = CellAlignment::kRight},
      ValueIn(money, 20).Showing("Tax1Amount"),
      ReportCell{.name = "Tax2DescriptionRate", .box = {labels - 80, 36, 230, 14}, .alignment = CellAlignment::kRight},
      ValueIn(money, 36).Showing("Tax2Amount"),
      RuleOver(money, 52, 100),
      TextAt("Invoice Total", {labels, 56, 150, 14}, CellAlignment::kRight).Bold(),
      ValueIn(money, 56).Showing("InvoiceAmount").Bold(),
      ReportCell{.name = "CurrencyName", .box = {0, 4, 300, 14}},
      BoxAt({}, {0, 22, 380, 46}),
      ReportCell{.name = "Terms", .box = {6, 36, 368, 14}},
      message};
  std::vector<RowBand> footers = {RowBand{.name = "Footer", .height = 94, .cells = footer}};
  // A blank company message adds no band at all, so no empty strip is kept at the foot of the
  // page.
  if (!Blank(settings.message)) {
    footers.push_back(RowBand{.name = "Message",
                              .height = 18,
                              .cells = {TextAt(settings.message, {0, 2, kWidth, 14})},
                              .at_page_foot = true});
  }
  report.sub_detail = SubDetailLevel{
      .source = {.table = "ARInvDet",
                 .fields = {"Seq", "Quantity", "UnitPrice", "TaxCodes"},
                 .calculated = {"ItemNo", "LineDescription", "ExtAmount", "ApplicableTaxCodes"},
                 .calculate =
                     [read, charged](const platform::TDataSet& line, CalculatedValues& values) {
                       const int32_t item = Key(line, "ItemID");
                       values.Set("ItemNo", LookedUp(*read, "Item", "ItemID", item, "ItemNo"));
                       const std::string own = Text(line, "ItemOvDesc");
                       // The line's own description replaces the item's unless it is blank. A line
                       // with item key 0 finds no item, so it prints no item number and only the
                       // text typed on it.
                       values.Set("LineDescription",
                                  Blank(own) ? LookedUp(*read, "Item", "ItemID", item, "ItemDescription") : own);
                       const platform::TField& quantity = line.FieldByName("Quantity");
                       const platform::TField& price = line.FieldByName("UnitPrice");
                       // Without a quantity or a price the extension stays unset, as in the
                       // invoice window's calculated field.
                       if (!quantity.IsNull() && !price.IsNull()) {
                         values.Set("ExtAmount", platform::Variant::FromCurrency(
                                                     ExtendedAmount(quantity.AsFloat(), price.AsCurrency())));
                       }
                       // Reads the codes the invoice's calculation left behind. On an invoice that
                       // charges G and P, a line with "GPX" prints "GP".
                       values.Set("ApplicableTaxCodes",
                                  ApplicableTaxCodes(Text(line, "TaxCodes"), charged->tax1, charged->tax2));
                     }},
      .link = {Linked("ARInvoiceID")},
      .lines = {RowBand{.name = "Line", .height = 16, .cells = line_cells}},
      .footer = footers};

  // Copied once the heading is complete, so a continued page repeats all of it; a cell added to
  // `heading` after this point would be missing there. The page number goes at the right end of
  // the title's row.
  std::vector<ReportCell> continued = heading;
  continued.push_back(PageNumberAt("Page ", {kWidth - 100, top + 4, 100, 14}));
  const DocumentCells foot = PageFooterCells(settings.letterhead, kWidth);
  // The continued heading has the height of the first one, so the lines start at the same place on
  // every page.
  report.documents =
      DocumentPages{.continued = RowBand{.name = "Continued", .height = heading_height, .cells = continued},
                    .page_footer = RowBand{.name = "PageFooter", .height = foot.bottom, .cells = foot.cells}};
  return report;
}

}  // namespace kestal
