/*
 * Builds the two payables reports as data: the options become SQL and subtitles, a callback adds
 * calculated values to each record, and row bands print stored and calculated values by name. What
 * a summary must know about earlier records is kept in state held by shared pointer, since the
 * callbacks run after the function that made them has returned. That state only grows, so records
 * have to be calculated once each, in the query's order, before the summary reads the result.
 */
#include "app/payables/reports/ap_reports.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_options.h"
#include "platform/dataset/dataset.h"
#include "platform/locale/number_format.h"

namespace kestal {

namespace {

// Goes before each selected item, the first included, so a currency and a vendor stay apart on one
// subtitle line.
constexpr char kAPSelectionGap[] = "     ";

platform::Currency AmountIn(const platform::TDataSet& row, const char* name) { return MoneyOf(row.FieldByName(name)); }

// Compared exactly: a rate of 1.0001 is already foreign. The open payables pass a missing rate as
// 0, which makes it home currency too.
bool ForeignRate(double rate) { return rate != 0 && rate != 1; }

// The ids decide what is selected, the names only what is printed, so a caller must set both. With
// neither id above 0 the text is empty and the reports add no subtitle for it.
std::string Selection(const APReportOptions& options) {
  std::string selection;
  if (options.currency_id > 0) selection += kAPSelectionGap + std::string("Currency: ") + options.currency_name;
  if (options.vendor_id > 0) selection += kAPSelectionGap + std::string("Vendor: ") + options.vendor_name;
  return selection;
}

}  // namespace

// The inner joins drop an invoice whose vendor or currency row is missing. `Owing <> 0` keeps
// negative amounts, so an overpaid invoice still reduces its vendor's total. The vendor number
// follows the name in the order so that two vendors of one name do not mix their rows within the
// vendor groups.
std::string OpenPayablesSql(const APReportOptions& options) {
  std::string select =
      "SELECT I.*, V.VendorNo, V.VendorName, V.CurrencyID, C.ExchangeRate FROM APInv I INNER JOIN Vendor V ON "
      "I.VendorID = V.VendorID INNER JOIN Currency C ON V.CurrencyID = C.CurrencyID WHERE I.Owing <> 0";
  // The query already has its WHERE, so each selection only adds an AND; both together narrow to a
  // vendor that also has that currency.
  if (options.currency_id > 0) select += " AND (V.CurrencyID = " + std::to_string(options.currency_id) + ")";
  if (options.vendor_id > 0) select += " AND (I.VendorID = " + std::to_string(options.vendor_id) + ")";
  return select + "\nORDER BY V.VendorName, V.VendorNo, I.InvoiceDate, I.InvoiceNo NOCASE";
}

// Both halves must give the same columns in the same order for the union, so each fills the number
// it lacks: a typed NULL for an invoice's cheque number, blanks for a cheque's invoice number. The
// outer joins keep a document whose vendor is missing. RecordType sorts 'I' before 'P', which puts
// invoices ahead of cheques under a vendor name.
std::string APHistorySql(const APReportOptions& options) {
  // `table` is the alias of one half, "I" or "P"; both halves need the same selection or the
  // totals would cover different documents. The period condition ends in a parenthesis, so the AND
  // after it needs no blank.
  auto where = [&options](const std::string& table) {
    std::string line = "WHERE " + PeriodWhere(table, options.year, options.period);
    if (options.currency_id > 0) line += "AND (V.CurrencyID = " + std::to_string(options.currency_id) + ")";
    if (options.vendor_id > 0) line += "AND (" + table + ".VendorID = " + std::to_string(options.vendor_id) + ")";
    return line;
  };
  // UNION ALL: two cheques alike in every column (two unprinted ones of one amount and day) are
  // two cheques.
  return "SELECT 'I' RecordType, I.InvoiceNo, CAST(NULL AS integer) ChequeNo, I.InvoiceDate InvChqDate, "
         "I.InvoiceAmount Amount,\n"
         "V.VendorNo, V.VendorName, V.CurrencyID, C.CurrencyName\n"
         "FROM APInv I\n"
         "LEFT OUTER JOIN Vendor V ON I.VendorID = V.VendorID LEFT OUTER JOIN Currency C ON V.CurrencyID = "
         "C.CurrencyID\n" +
         where("I") +
         "\nUNION ALL\n"
         "SELECT 'P' RecordType, '          ', P.ChequeNo, P.ChequeDate InvChqDate, P.ChequeAmount Amount,\n"
         "V.VendorNo, V.VendorName, V.CurrencyID, C.CurrencyName\n"
         "FROM APCheq P\n"
         "LEFT OUTER JOIN Vendor V ON P.VendorID = V.VendorID LEFT OUTER JOIN Currency C ON V.CurrencyID = "
         "C.CurrencyID\n" +
         where("P") + "\nORDER BY V.VendorName, RecordType, InvoiceNo, ChequeNo NOCASE";
}

OpenPayable OpenPayableOf(platform::Currency owing, double rate, bool posted, bool foreign_seen) {
  const bool foreign = ForeignRate(rate);
  return {.domestic = ConvertedAtRate(owing, rate),
          .not_posted = posted ? "" : "Not Posted",
          .foreign = foreign,
          .foreign_seen = foreign_seen || foreign};
}

// The noun is printed as given, also for a count of one: "1 invoices   1,000.00".
std::string APCountLabel(int64_t count, const char* what, platform::Currency total) {
  std::string label = std::to_string(count) + " " + what;
  if (count > 0) label += "   " + platform::FormatCurr(kMoneyFormat, total);
  return label;
}

// Each call makes its own foreign-vendor flag, starting at false, and the calculation below hands
// it from record to record.
ReportDefinition OpenPayablesDefinition(const APReportOptions& options) {
  ReportDefinition report{.title = "Open Payables"};
  if (const std::string selection = Selection(options); !selection.empty()) report.subtitles.push_back({selection});
  report.columns = {TextColumn("VendorNo", "Vendor no.", 0, 62),
                    TextColumn("NotPosted", "Name", 64, 90),
                    TextColumn("InvoiceNo", "Invoice no.", 156, 64),
                    TextColumn("InvoiceDate", "Date", 222, 58),
                    TextColumn("DueDate", "Due", 282, 58),
                    MoneyColumn("InvoiceAmount", "Amount", 344, 74),
                    MoneyColumn("PaidAmount", "Paid", 420, 74),
                    MoneyColumn("Owing", "Owing", 496, 74),
                    MoneyColumn("DiscountAmount", "Discount", 572, 74),
                    TextColumn("DiscountDate", "Date", 652, 58)};
  // The formats are set before the detail cells are made from these columns.
  for (const char* date : {"InvoiceDate", "DueDate", "DiscountDate"}) {
    for (PageColumn& column : report.columns) {
      if (column.name == date) column.format = kDateFormat;
    }
  }
  // ForeignSeen: whether a foreign vendor came up to this record, so the summary, which reads the
  // last record, knows whether any did.
  auto foreign_seen = std::make_shared<bool>(false);
  // Posted is not among the listed fields; the calculation reads it from the row, where `I.*`
  // brings it in.
  report.source = {.sql = OpenPayablesSql(options),
                   .fields = {"InvoiceNo", "InvoiceDate", "DueDate", "DiscountDate", "InvoiceAmount", "PaidAmount",
                              "DiscountAmount", "Owing", "VendorNo", "VendorName", "ExchangeRate"},
                   .calculated = {"OwingDomestic", "NotPosted", "Foreign", "ForeignSeen"},
                   .calculate = [foreign_seen](const platform::TDataSet& row, CalculatedValues& values) {
                     // A null rate counts as 0, hence as home currency, and a null Posted as not
                     // posted.
                     const platform::TField& rate_field = row.FieldByName("ExchangeRate");
                     const platform::TField& posted = row.FieldByName("Posted");
                     const OpenPayable payable =
                         OpenPayableOf(AmountIn(row, "Owing"), rate_field.IsNull() ? 0 : rate_field.AsFloat(),
                                       !posted.IsNull() && posted.AsBoolean(), *foreign_seen);
                     *foreign_seen = payable.foreign_seen;
                     values.Set("OwingDomestic", platform::Variant::FromCurrency(payable.domestic));
                     values.Set("NotPosted", platform::Variant(payable.not_posted));
                     values.Set("Foreign", platform::Variant(payable.foreign));
                     values.Set("ForeignSeen", platform::Variant(payable.foreign_seen));
                   }};

  const RowBand header = PartyHeader("Vendor", report.Column("VendorNo"), "VendorName", 64, 300);
  RowBand line{.name = "Invoice", .height = 15};
  // The vendor header already prints the number, so the invoice line takes the other columns, in
  // their order.
  for (const PageColumn& column : report.columns) {
    if (column.name != "VendorNo") line.cells.push_back(ValueIn(column, 1));
  }
  report.detail = {line};

  const PageColumn& owing = report.Column("Owing");
  // Makes one total line: the caption ends 4 short of the Owing column, and the sum of `value`
  // stands in that column's place. OwingDomestic has no column of its own, so its sums line up
  // under Owing this way. `top` moves the text down and makes the band higher by as much: 4 gives
  // a height of 20.
  auto total = [&owing](std::string name, const std::string& caption, const std::string& value, double top) {
    RowBand band{.name = std::move(name), .height = 16 + top};
    band.cells = {TextAt(caption, {0, top, owing.left - 4}, CellAlignment::kRight).Bold(),
                  RuleOver(owing, top - 3, owing.width - 10),
                  SumIn(PageColumn{.name = value,
                                   .left = owing.left,
                                   .width = owing.width,
                                   .alignment = CellAlignment::kRight,
                                   .format = kMoneyFormat},
                        top)};
    return band;
  };
  RowBand vendor_total = total("Vendor Total", "Vendor Total:", "Owing", 4);
  RowBand vendor_domestic = total("Vendor Total (Domestic)", "Vendor Total (Domestic):", "OwingDomestic", 0);
  // A vendor has one currency, so Foreign is the same on all its invoices and it does not matter
  // which of them the footer reads.
  vendor_domestic.condition = {.when = [](const ValueReader& value) { return value("Foreign").AsBoolean(); }};
  report.groups = {
      GroupLevel{.name = "Vendor", .key = {"VendorNo"}, .header = {header}, .footer = {vendor_total, vendor_domestic}}};

  // Both report totals add OwingDomestic, as owings in different currencies cannot be added. Their
  // conditions are opposites, so the two captions never print together.
  RowBand home = total("Report Total", "Report Total:", "OwingDomestic", 6);
  home.condition = {.when = [](const ValueReader& value) { return !value("ForeignSeen").AsBoolean(); }};
  RowBand domestic = total("Report Total (Domestic)", "Report Total (Domestic):", "OwingDomestic", 6);
  domestic.condition = {.when = [](const ValueReader& value) { return value("ForeignSeen").AsBoolean(); }};
  const RowBand note{.name = "Note",
                     .height = 16,
                     .cells = {TextAt("Currencies at a rate of 0 or 1 count as the home currency.", {0, 2, 400})}};
  report.summary = {home, domestic, note};
  return report;
}

// The callback gathers counts per currency while records are read; the summary bands then print
// the labels left by each currency's last record, or fixed zero labels when there was no record.
ReportDefinition APHistoryDefinition(const APReportOptions& options) {
  ReportDefinition report{.title = "AP History"};
  if (const std::string selection = Selection(options); !selection.empty()) report.subtitles.push_back({selection});
  report.subtitles.push_back({PeriodLabel(options.period, options.year)});
  report.columns = {TextColumn("VendorNo", "Vendor no.", 0, 70),     TextColumn("VendorName", "Name", 72, 220),
                    TextColumn("InvoiceNo", "Invoice no.", 300, 80), TextColumn("ChequeNo", "Cheque no.", 384, 80),
                    TextColumn("InvChqDate", "Date", 468, 60),       MoneyColumn("Amount", "Amount", 560, 90)};
  for (PageColumn& column : report.columns) {
    if (column.name == "InvChqDate") column.format = kDateFormat;
  }

  // The counts and totals of each currency so far: a record's labels read those of its currency
  // up to it, so the last record of each currency, which its summary line reads, holds them all.
  struct Counted {
    int64_t count = 0;
    MoneySum total;
  };
  struct Totals {
    std::map<int32_t, std::pair<Counted, Counted>> by_currency;  // invoices, cheques
    // Has the same keys as by_currency; its size chooses between the plain and the named summary.
    std::set<int32_t> currencies;
    bool any = false;
  };
  // Shared by the calculation, which fills it, and the summary conditions, which read it. It is
  // made anew for each definition, so a second pass over the same one would add to the first
  // counts.
  auto totals = std::make_shared<Totals>();
  report.source = {
      .sql = APHistorySql(options),
      .fields = {"RecordType", "InvoiceNo", "ChequeNo", "InvChqDate", "Amount", "VendorNo", "VendorName", "CurrencyID",
                 "CurrencyName"},
      .calculated = {"InvoiceLabel", "ChequeLabel", "CurrencyCaption"},
      .calculate = [totals](const platform::TDataSet& row, CalculatedValues& values) {
        const platform::TField& currency_field = row.FieldByName("CurrencyID");
        // A document without a vendor or currency row has a null CurrencyID and is counted under
        // 0, as a currency of its own.
        const int32_t currency = currency_field.IsNull() ? 0 : IntegerIn(currency_field);
        totals->any = true;
        totals->currencies.insert(currency);
        // The first record of a currency creates its pair at zero, so a currency with invoices
        // alone still reads "0 cheques".
        auto& [invoices, cheques] = totals->by_currency[currency];
        Counted& counted = row.FieldByName("RecordType").AsString() == "I" ? invoices : cheques;
        counted.count += 1;
        counted.total += AmountIn(row, "Amount");
        // Both labels are set on each record, whichever kind it is, because a currency's last
        // record may be either. After invoices of 100.00 and 50.50 and one cheque of 25.00 they
        // read "2 invoices   150.50" and "1 cheques   25.00".
        values.Set("InvoiceLabel", platform::Variant(APCountLabel(invoices.count, "invoices", invoices.total.Total())));
        values.Set("ChequeLabel", platform::Variant(APCountLabel(cheques.count, "cheques", cheques.total.Total())));
        values.Set("CurrencyCaption", platform::Variant(row.FieldByName("CurrencyName").AsString() + ":"));
      }};
  report.groups = {GroupLevel{.name = "Vendor",
                              .key = {"VendorNo"},
                              .header = {PartyHeader("Vendor", report.Column("VendorNo"), "VendorName", 72, 380)}}};
  report.detail = {ColumnValuesBand(report, "Row", 15, {"InvoiceNo", "ChequeNo", "InvChqDate", "Amount"})};

  // The height of 36 holds two lines, at 4 and 19: invoices above, cheques below.
  auto summary = [](std::string name, std::vector<ReportCell> labels) {
    RowBand band{.name = std::move(name), .height = 36, .cells = {TextAt("Report Totals:", {0, 4, 110}).Bold()}};
    for (ReportCell& cell : labels) band.cells.push_back(std::move(cell));
    return band;
  };
  const std::vector<ReportCell> counted = {ReportCell{.name = "InvoiceLabel", .box = {300, 4, 250}},
                                           ReportCell{.name = "ChequeLabel", .box = {300, 19, 250}}};
  // One currency: one pair of lines; more: a pair per currency, named.
  RowBand one = summary("Report Totals", counted);
  one.per_key = {"CurrencyID"};
  // Tested when the band is printed, not here, where the set is still empty. The three summary
  // conditions cover one currency, several and no record, so they exclude each other.
  one.condition = {.when = [totals](const ValueReader&) { return totals->currencies.size() == 1; }};
  std::vector<ReportCell> named = counted;
  // Fits between "Report Totals:", which ends at 110, and the labels, which start at 300.
  named.push_back(ReportCell{.name = "CurrencyCaption", .box = {120, 4, 170}});
  RowBand each = summary("Report Totals", named);
  each.per_key = {"CurrencyID"};
  each.condition = {.when = [totals](const ValueReader&) { return totals->currencies.size() > 1; }};
  // Without records there is no calculated label to read, so the zero counts are written as fixed
  // text.
  RowBand none = summary("Report Totals", {TextAt(APCountLabel(0, "invoices", 0), {300, 4, 250}),
                                           TextAt(APCountLabel(0, "cheques", 0), {300, 19, 250})});
  none.condition = {.when = [totals](const ValueReader&) { return !totals->any; }};
  report.summary = {one, each, none};
  return report;
}

}  // namespace kestal
