/*
 * Builds three receivables reports, an aged trial balance, customer statements and a period
 * history, and reads the typed minimums and date they use. For each report one function composes
 * the SQL from the options, and another returns a ReportDefinition holding that SQL, the
 * calculated values and the page bands. The calculate functions run later, row by row, and leave
 * named values that the bands print, sum or test. In the trial balance and the statements the
 * customer minimums are checked there, through a "Passes" value, against summaries read once while
 * the definition is built.
 */
#include "app/receivables/reports/ar_reports.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/leap_day_date.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/report_options.h"
#include "engine/components/cairn_query.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"
#include "platform/locale/number_text.h"

namespace kestal {

namespace {

// Put before every selection or minimum, the first one included, so several can be joined into one
// subtitle line without testing which comes first.
constexpr char kSelectionGap[] = "     ";
// Names of the calculated values and of the page columns alike. Their order must follow AgeColumn,
// whose result less one is the index here.
const std::vector<std::string> kAgeColumns = {"Current", "Over30", "Over60", "Over90"};

// Names the home-currency twin of a value: "Over30" gives "Over30Domestic". The calculate step and
// the totals bands both build the name here, so they cannot drift apart.
std::string Domestic(const std::string& name) { return name + "Domestic"; }

// A null amount counts as zero, so sums and comparisons need no null test of their own.
platform::Currency MoneyIn(const platform::TDataSet& row, const char* name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsCurrency();
}

// A null becomes 0, which for an exchange rate ForeignRate then takes as not foreign.
double FloatIn(const platform::TDataSet& row, const char* name) {
  const platform::TField& field = row.FieldByName(name);
  return field.IsNull() ? 0 : field.AsFloat();
}

// A rate of 1 is home money, and 0 stands for a missing rate. Neither calls for separate domestic
// totals.
bool ForeignRate(double rate) { return rate != 0 && rate != 1; }

}  // namespace

// Rounds the difference to the nearest whole day, so a small fraction in either date does not
// shift the age. From 1 March to 31 March is 30. An invoice dated after the as-of date has a
// negative age, which AgeColumn puts with the current ones.
int32_t InvoiceAge(platform::DateTime invoice_date, platform::DateTime as_of) {
  return static_cast<int32_t>(std::lround(as_of - invoice_date));
}

// Returns 1 to 4, not a zero-based index. The limits belong to the younger column: 30 days is
// still column 1 and 31 is column 2; 90 is column 3 and 91 is column 4.
int AgeColumn(int32_t age) {
  if (age > 90) return 4;
  if (age > 60) return 3;
  if (age > 30) return 2;
  return 1;
}

// Both minimums must be met, and a minimum of 0 switches its test off. Reaching the minimum
// exactly is enough: with 30 days asked, an oldest invoice of 1 March passes as of 31 March. The
// total is net of credits, so a customer in credit fails any minimum owing above 0.
bool CustomerPasses(const CustomerOwing& owing, const ARMinimums& minimums, platform::DateTime as_of) {
  return (minimums.owing == 0 || owing.total >= minimums.owing) &&
         (minimums.days == 0 || as_of - owing.oldest >= minimums.days);
}

// Text that cannot be read as a number gives 0, which means no minimum; a number outside the range
// throws instead, with a message fit to show. The caller therefore has to expect an exception for
// "-5" but not for "abc".
platform::Currency MinOwingFromText(std::string_view text) {
  double value = 0;
  try {
    // The separators go first because the amount may be typed as it is displayed, such as
    // "1,250.50".
    value = platform::StrToFloat(WithoutThousandsSeparators(text));
  } catch (const std::exception&) {
    value = 0;
  }
  // The range is tested on the converted money value, the same value that is returned, so rounding
  // cannot carry a result past the limit unnoticed.
  const platform::Currency owing = ToMoney(static_cast<long double>(value));
  if (owing < 0 || owing > kMaxMinOwing) {
    throw std::runtime_error("Min Owing must be between 0 and " + platform::FormatCurr("#,###,##0.00#", kMaxMinOwing));
  }
  return owing;
}

// Surrounding blanks are ignored, and what remains must be a whole number to its last character.
// Empty text, "12x" and "1.5" all give 0, no minimum, while a readable number out of range, such
// as "-3", throws.
int32_t MinDaysFromText(std::string_view text) {
  int32_t days = 0;
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  // from_chars stops at the first character it cannot use and reports success for what came
  // before, so the end has to be compared too: "12x" reads 12 but ends before the "x". On failure
  // it leaves the value alone or partly meaningful, hence the reset to 0.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
  if (error != std::errc() || end != digits.data() + digits.size()) days = 0;
  if (days < 0 || days > kMaxMinDays) throw std::runtime_error("Min Days Old must be between 0 and 100");
  return days;
}

// Reads the date with the caller's parser and then moves some years by a century. Years 1950 to
// 2050 stay as they are, 1926 becomes 2026, and 2051 becomes 1951. Month and day are kept. Nothing
// is caught here, so a parser's exception reaches the caller.
platform::DateTime AsOfDateFromText(std::string_view text,
                                    const std::function<platform::DateTime(std::string_view)>& parse) {
  const platform::DateTime date = ParseDateOrLeapDay(text, parse);
  int year, month, day;
  platform::DecodeDate(date, year, month, day);
  if (year >= 1900 && year <= 1949) return platform::EncodeDate(year + 100, month, day);
  if (year > 2050) return platform::EncodeDate(year - 100, month, day);
  return date;
}

// One row per customer with anything outstanding. Credits carry a negative Owing and reduce the
// total: 100, 60 and -30 give 130. OldestDate looks only at invoices that still owe, so an old
// paid invoice does not make a customer look overdue. Posted is not tested, so unposted invoices
// count, as they do in the aged trial balance.
const char* const kCustomerOwingSql =
    "SELECT CustomerID, SUM(Owing) AS TotalOwing, "
    "MIN(InvoiceDate) AS OldestDate\nFROM ARInv\nWHERE Owing <> 0\nGROUP BY CustomerID";

// Reads the summaries of all customers, whatever customer or currency the report selects, keyed by
// CustomerID. A customer with nothing owing has no entry, and the reports treat a missing entry as
// failing the minimums.
std::map<int32_t, CustomerOwing> ReadCustomerOwing(ApplicationContext& context) {
  cairn::TCairnQuery query;
  // The query finds its database by name within a session, so both names are set before Open to
  // make it read through the context's own connection.
  query.SetSessionName(context.Session().SessionName());
  query.SetDatabaseName(context.Database().DatabaseName());
  query.SetSQL(kCustomerOwingSql);
  query.Open();
  std::map<int32_t, CustomerOwing> owing;
  for (; !query.Eof(); query.Next()) {
    const platform::TField& oldest = query.FieldByName("OldestDate");
    // A missing oldest date is stored as 0, which lies so far back that any minimum of days is
    // met.
    owing[IntegerIn(query.FieldByName("CustomerID"))] = {MoneyIn(query, "TotalOwing"),
                                                         oldest.IsNull() ? 0 : oldest.AsDateTime()};
  }
  query.Close();
  return owing;
}

// One row per invoice with a balance, credits included. The inner joins drop an invoice whose
// customer or currency row does not exist. The sort by name and then number keeps a customer's
// invoices together, which the grouping on CustomerNo relies on; within a customer they run from
// the oldest.
std::string AgedTrialBalanceSql(const ARReportOptions& options) {
  std::string select =
      "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Owing, I.CustomerID, I.Posted, C.CustomerNo, "
      "C.CustomerName, C.CurrencyID, C.Phone, Cu.ExchangeRate FROM ARInv I INNER JOIN Customer C ON I.CustomerID = "
      "C.CustomerID INNER JOIN Currency Cu ON C.CurrencyID = Cu.CurrencyID WHERE I.Owing <> 0";
  if (options.currency_id > 0) select += " AND (CurrencyID = " + std::to_string(options.currency_id) + ")";
  if (options.customer_id > 0) select += " AND (CustomerID = " + std::to_string(options.customer_id) + ")";
  return select + "\nORDER BY C.CustomerName, C.CustomerNo, I.InvoiceDate, I.InvoiceNo NOCASE";
}

// One row per customer, since each row becomes a statement: the subquery tests for an outstanding
// invoice without multiplying the customer by its invoices, as a join would. The outer join keeps
// a customer whose currency row is missing.
std::string StatementsSql(const ARReportOptions& options) {
  std::string select =
      "SELECT C.CustomerID, C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, "
      "C.ZipCode, C.Country, C.CurrencyID, C.PrintStatement, C.CustomerMessage, Cu.CurrencyName FROM Customer C "
      "LEFT OUTER JOIN Currency Cu ON C.CurrencyID = Cu.CurrencyID WHERE C.CustomerID IN (SELECT CustomerID FROM "
      "ARInv WHERE Owing <> 0)";
  // A customer chosen gets its statement whether or not it takes statements.
  if (options.customer_id <= 0) select += " AND (PrintStatement = True)";
  if (options.currency_id > 0) select += " AND (CurrencyID = " + std::to_string(options.currency_id) + ")";
  if (options.customer_id > 0) select += " AND (CustomerID = " + std::to_string(options.customer_id) + ")";
  return select + "\nORDER BY C.CustomerName, C.CustomerNo NOCASE";
}

// Invoices and payments of the period as one list. The two halves are matched by position, so a
// column added to one must be added at the same place in the other; the quoted blanks hold the
// place of the number the other kind has. RecordType takes part in the sort, putting a customer's
// invoices ('I') before its payments ('P').
std::string ARHistorySql(const ARReportOptions& options) {
  // Builds the condition for either half from its table alias, "I" or "P". The currency is tested
  // on C, the customer alias both halves share, because currency belongs to the customer.
  auto where = [&options](const std::string& table) {
    std::string line = "WHERE " + PeriodWhere(table, options.year, options.period);
    if (options.currency_id > 0) line += "AND (C.CurrencyID = " + std::to_string(options.currency_id) + ")";
    if (options.customer_id > 0) line += "AND (" + table + ".CustomerID = " + std::to_string(options.customer_id) + ")";
    return line;
  };
  // UNION ALL: two payments alike in every column (two cheques without a number, of one amount
  // and day) are two payments.
  return "SELECT 'I' AS RecordType, I.InvoiceNo, '        ' ChequeNo, I.InvoiceDate InvPmtDate, I.InvoiceAmount "
         "Amount,\n"
         "C.CustomerNo, C.CustomerName, C.CurrencyID, Cur.CurrencyName\n"
         "FROM ARInv I\n"
         "LEFT OUTER JOIN Customer C ON I.CustomerID = C.CustomerID LEFT OUTER JOIN Currency Cur ON C.CurrencyID = "
         "Cur.CurrencyID\n" +
         where("I") +
         "\nUNION ALL\n"
         "SELECT 'P' AS RecordType, '          ', P.ChequeNo, P.PaymentDate InvPmtDate, P.ChequeAmount Amount,\n"
         "C.CustomerNo, C.CustomerName, C.CurrencyID, Cur.CurrencyName\n"
         "FROM ARPmt P\n"
         "LEFT OUTER JOIN Customer C ON P.CustomerID = C.CustomerID LEFT OUTER JOIN Currency Cur ON C.CurrencyID = "
         "Cur.CurrencyID\n" +
         where("P") + "\nORDER BY C.CustomerName, RecordType, InvoiceNo, ChequeNo NOCASE";
}

// Assembles the report in dependency order: the columns come first because the line and totals
// bands take their places from them. State needed while printing is held by shared pointer or
// copied into the lambdas, since these run after this function has returned.
ReportDefinition AgedTrialBalanceDefinition(ApplicationContext& context, const ARReportOptions& options) {
  ReportDefinition report{.title = "Aged Trial Balance"};
  std::string selection, minimums;
  if (options.currency_id > 0) selection += kSelectionGap + std::string("Currency: ") + options.currency_name;
  if (options.customer_id > 0) selection += kSelectionGap + std::string("Customer: ") + options.customer_name;
  if (options.minimums.owing > 0) {
    minimums += kSelectionGap + std::string("Min Owing: ") + platform::FormatCurr(kMoneyFormat, options.minimums.owing);
  }
  if (options.minimums.days > 0)
    minimums += kSelectionGap + std::string("Min Days Old: ") + std::to_string(options.minimums.days);
  // Selections and minimums get a subtitle line each, and a line with nothing chosen is left out.
  for (const std::string& line : {selection, minimums}) {
    if (!line.empty()) report.subtitles.push_back({line});
  }
  report.subtitles.push_back({"Aged as of: " + platform::FormatDateTime(kDateFormat, options.as_of)});

  // The first column is headed "Customer" but its line value is NotPosted: the customer's number
  // prints at the same place in the group header, and "Not Posted" appears below it beside the
  // invoices concerned.
  report.columns = {TextColumn("NotPosted", "Customer", 0, 70),      TextColumn("InvoiceNo", "Invoice no.", 72, 64),
                    TextColumn("InvoiceDate", "Date", 138, 56),      TextColumn("Age", "Age", 196, 24),
                    MoneyColumn("InvoiceAmount", "Amount", 222, 74), MoneyColumn("Owing", "Owing", 298, 74)};
  // Columns are set by position here, 2 being the date and 3 the age, so inserting a column before
  // them means changing these numbers.
  report.columns[2].format = kDateFormat;
  report.columns[3].alignment = CellAlignment::kRight;
  const std::vector<std::string> captions = {"Current", "Over 30", "Over 60", "Over 90"};
  // Four columns of 90 at steps of 93, at 374, 467, 560 and 653, following the order of
  // kAgeColumns.
  for (size_t n = 0; n < kAgeColumns.size(); ++n) {
    report.columns.push_back(MoneyColumn(kAgeColumns[n], captions[n], 374 + 93 * static_cast<double>(n), 90));
  }

  // The minimums are tested on each customer's summary, read once for the report.
  auto owing = std::make_shared<std::map<int32_t, CustomerOwing>>();
  // Without a minimum the query is skipped and the map stays empty; the calculate step tests the
  // same condition before it looks a customer up.
  if (options.minimums.owing > 0 || options.minimums.days > 0) *owing = ReadCustomerOwing(context);
  // Set while rows are calculated and read when the report totals are about to print. It works
  // only because the rows come before the summary.
  auto any_foreign = std::make_shared<bool>(false);
  std::vector<std::string> calculated = {"Age", "OwingDomestic", "CustomerNamePhone", "NotPosted", "Passes", "Foreign"};
  for (const std::string& column : kAgeColumns) {
    calculated.push_back(column);
    calculated.push_back(Domestic(column));
  }
  report.source = {.sql = AgedTrialBalanceSql(options),
                   .fields = {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Owing", "CustomerID", "CustomerNo",
                              "CustomerName", "CurrencyID", "ExchangeRate"},
                   .calculated = calculated,
                   .calculate = [owing, any_foreign, options](const platform::TDataSet& row, CalculatedValues& values) {
                     const platform::DateTime date = row.FieldByName("InvoiceDate").AsDateTime();
                     const int32_t age = InvoiceAge(date, options.as_of);
                     const platform::Currency amount = MoneyIn(row, "Owing");
                     const double rate = FloatIn(row, "ExchangeRate");
                     // The line prints the customer's own currency; this converted amount feeds
                     // the domestic totals, where currencies can be added together.
                     const platform::Currency domestic = ConvertedAtRate(amount, rate);
                     values.Set("Age", platform::Variant(age));
                     values.Set("OwingDomestic", platform::Variant::FromCurrency(domestic));
                     // Just one age column, with its domestic twin, is set for a row. At 45 days
                     // an owing of 100.00 goes into "Over30" and "Over30Domestic", and the other
                     // three pairs stay unset.
                     const std::string& column = kAgeColumns[static_cast<size_t>(AgeColumn(age) - 1)];
                     values.Set(column, platform::Variant::FromCurrency(amount));
                     values.Set(Domestic(column), platform::Variant::FromCurrency(domestic));
                     values.Set("CustomerNamePhone", platform::Variant(row.FieldByName("CustomerName").AsString() +
                                                                       "   " + row.FieldByName("Phone").AsString()));
                     const platform::TField& posted = row.FieldByName("Posted");
                     // A null Posted counts as not posted.
                     values.Set("NotPosted",
                                platform::Variant(!posted.IsNull() && posted.AsBoolean() ? "" : "Not Posted"));
                     bool passes = true;
                     if (options.minimums.owing > 0 || options.minimums.days > 0) {
                       // The customer's whole balance decides, not this invoice, so a customer's
                       // invoices pass or fail together.
                       const auto found = owing->find(IntegerIn(row.FieldByName("CustomerID")));
                       passes = found != owing->end() && CustomerPasses(found->second, options.minimums, options.as_of);
                     }
                     values.Set("Passes", platform::Variant(passes));
                     values.Set("Foreign", platform::Variant(ForeignRate(rate)));
                     // Rows held back by the minimums do not count, so a foreign customer that is
                     // not printed does not change the caption of the report totals.
                     if (passes && ForeignRate(rate)) *any_foreign = true;
                   }};

  // Shared by the header, the invoice line and the customer totals, so a customer below the
  // minimums prints none of them.
  const PrintCondition passing{.when = [](const ValueReader& value) { return value("Passes").AsBoolean(); }};
  RowBand header = PartyHeader("Customer", TextColumn("CustomerNo", "", 0, 70), "CustomerNamePhone", 72, 400);
  header.condition = passing;
  RowBand line{.name = "Invoice", .height = 15, .condition = passing};
  for (const PageColumn& column : report.columns) line.cells.push_back(ValueIn(column, 1));

  // Makes a totals band with a sum and a rule for Owing and each age column. The domestic form
  // sums the twin values but keeps the places of the plain columns, so the figures line up under
  // them. It must be called after report.columns is filled, and the caption ends 4 short of the
  // Owing column.
  auto totals = [&report](const std::string& name, const std::string& caption, bool domestic, double top) {
    RowBand band{.name = name, .height = 22};
    const PageColumn& owing_column = report.Column("Owing");
    for (const std::string& column : std::vector<std::string>{"Owing", "Current", "Over30", "Over60", "Over90"}) {
      const PageColumn& place = report.Column(column);
      const std::string value = domestic ? Domestic(column) : column;
      band.cells.push_back(RuleOver(place, top - 3, place.width - 10));
      band.cells.push_back(SumIn(PageColumn{.name = value,
                                            .left = place.left,
                                            .width = place.width,
                                            .alignment = CellAlignment::kRight,
                                            .format = kMoneyFormat},
                                 top));
    }
    band.cells.push_back(TextAt(caption, {0, top, owing_column.left - 4}, CellAlignment::kRight).Bold());
    return band;
  };
  RowBand customer_totals = totals("Customer Totals", "Customer Totals:", false, 4);
  customer_totals.condition = passing;
  RowBand domestic_totals = totals("Customer Totals (Domestic)", "Customer Totals (Domestic):", true, 4);
  // The second line prints for a foreign customer only; for a home customer it would repeat the
  // figures just above it.
  domestic_totals.condition = {
      .when = [](const ValueReader& value) { return value("Passes").AsBoolean() && value("Foreign").AsBoolean(); }};
  report.groups = {GroupLevel{
      .name = "Customer", .key = {"CustomerNo"}, .header = {header}, .footer = {customer_totals, domestic_totals}}};
  report.detail = {line};
  // Both report totals sum the domestic values, as customers may differ in currency. Their
  // conditions are opposites, so one of the two prints: the plain caption when no printed customer
  // is foreign, otherwise the one marked "(Domestic)".
  RowBand home = totals("Report Totals", "Report Totals:", true, 6);
  home.condition = {.when = [any_foreign](const ValueReader&) { return !*any_foreign; }};
  RowBand foreign = totals("Report Totals (Domestic)", "Report Totals (Domestic):", true, 6);
  foreign.condition = {.when = [any_foreign](const ValueReader&) { return *any_foreign; }};
  report.summary = {home, foreign};
  return report;
}

// Each customer row is a document: the detail band prints letterhead, address and column heads,
// the sub-detail prints its invoices and the footer its total. Unlike the trial balance, invoices
// are not in the SQL but are read from ARInv through the CustomerID link.
ReportDefinition StatementsDefinition(ApplicationContext& context, const ARReportOptions& options) {
  constexpr double kWidth = 730;
  ReportDefinition report{.title = "AR Statements", .width = kWidth};
  const std::vector<std::string> address = BoxLineNames("Address");
  std::vector<std::string> calculated = address;
  calculated.push_back("Passes");
  auto owing = std::make_shared<std::map<int32_t, CustomerOwing>>();
  if (options.minimums.owing > 0 || options.minimums.days > 0) *owing = ReadCustomerOwing(context);
  report.source = {.sql = StatementsSql(options),
                   .fields = {"CustomerID", "CustomerNo", "CustomerName", "CurrencyName", "CustomerMessage"},
                   .calculated = calculated,
                   .calculate = [owing, options](const platform::TDataSet& customer, CalculatedValues& values) {
                     // The box opens with the customer's number and name and the first address
                     // line, followed by the remaining lines as PrintedLines gives them. The first
                     // box line is used again at the head of continued pages.
                     const PartyAddress at = PartyAddress::Of(customer);
                     std::vector<std::string> lines = {customer.FieldByName("CustomerNo").AsString() + "   " +
                                                           customer.FieldByName("CustomerName").AsString(),
                                                       at.line1};
                     for (std::string& line : PrintedLines(at)) lines.push_back(std::move(line));
                     SetBoxLines(values, "Address", lines);
                     bool passes = true;
                     if (options.minimums.owing > 0 || options.minimums.days > 0) {
                       const auto found = owing->find(IntegerIn(customer.FieldByName("CustomerID")));
                       passes = found != owing->end() && CustomerPasses(found->second, options.minimums, options.as_of);
                     }
                     values.Set("Passes", platform::Variant(passes));
                   }};

  const DocumentCells letterhead = LetterheadCells(Letterhead::Of(context.Company()), kWidth);
  const std::string as_of = platform::FormatDateTime("dd mmmm yyyy", options.as_of);
  // An invoice's description takes its sixty characters.
  const std::vector<PageColumn> columns = {TextColumn("InvoiceDate", "Date", 0, 56),
                                           TextColumn("InvoiceNo", "Invoice no.", 62, 64),
                                           TextColumn("DescriptionShown", "Description", 132, 340),
                                           TextColumn("DueDate", "Due Date", 478, 56),
                                           MoneyColumn("InvoiceAmount", "Amount", 540, 90),
                                           MoneyColumn("Owing", "Owing", 640, 90)};
  // Used for the first page and for continued pages, so both carry the same heads over the same
  // columns. The rule sits 15 below the captions, and a band needs about 20 from the given top.
  auto column_heads = [&columns](double top) {
    std::vector<ReportCell> cells;
    for (const PageColumn& column : columns) {
      cells.push_back(TextAt(column.caption, {column.left, top, column.width}, column.alignment).Bold());
    }
    cells.push_back(ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, top + 15, kWidth, 2}});
    return cells;
  };
  std::vector<ReportCell> heading = letterhead.cells;
  // From here top is the running position down the heading. Each part moves it on, and the band's
  // height is taken from its final value, so a new part has to add its own height.
  double top = letterhead.bottom + 8;
  heading.push_back(TextAt("Statement", {0, top, 300, 20}).Bold());
  heading.push_back(TextAt(as_of, {kWidth - 200, top, 200, 14}, CellAlignment::kRight));
  top += 28;
  // Every address line has its space of 14 whether or not it is filled, so the column heads stand
  // at the same height on each statement.
  for (size_t n = 0; n < address.size(); ++n) {
    heading.push_back(ReportCell{.name = address[n], .box = {0, top + 14 * static_cast<double>(n), 360}});
  }
  top += 14 * static_cast<double>(address.size()) + 12;
  for (ReportCell& cell : column_heads(top)) heading.push_back(std::move(cell));
  const PrintCondition passing{.when = [](const ValueReader& value) { return value("Passes").AsBoolean(); }};
  report.detail = {RowBand{.name = "Statement", .height = top + 20, .cells = heading, .condition = passing}};

  // Head of a statement's further pages: customer, date and page number in the first 20, then the
  // column heads at 20, whose rule ends at 37 within the band's height of 40.
  std::vector<ReportCell> continued = {ReportCell{.name = address[0], .box = {0, 0, 360}}.Bold(),
                                       TextAt(as_of, {kWidth - 320, 0, 200, 14}, CellAlignment::kRight),
                                       PageNumberAt("Page ", {kWidth - 100, 0, 100, 14})};
  for (ReportCell& cell : column_heads(20)) continued.push_back(std::move(cell));

  // The linked table also brings the customer's settled invoices; this condition leaves out those
  // with nothing owing.
  RowBand line{.name = "Invoice", .height = 15, .condition = {.any_non_zero = {"Owing"}}};
  for (const PageColumn& column : columns) line.cells.push_back(ValueIn(column, 0));
  // Positions 0 and 3 are the invoice date and the due date in the columns above.
  line.cells[0].format = line.cells[3].format = kDateFormat;
  const PageColumn& owing_column = columns.back();
  // Wrapped text starting 40 down in the footer of 60, below the total at 6 and the currency name
  // at 22.
  ReportCell message{.name = "CustomerMessage", .box = {0, 40, 500}, .wrap = true};
  report.sub_detail = SubDetailLevel{
      .source = {.table = "ARInv",
                 .index = "CustomerID",
                 .fields = {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Owing"},
                 .calculated = {"DueDate", "DescriptionShown"},
                 .calculate =
                     [](const platform::TDataSet& invoice, CalculatedValues& values) {
                       const platform::TField& days = invoice.FieldByName("NetDays");
                       // Net days are added to the invoice date: 1 March and 30 days give 31
                       // March. With NetDays null the invoice is due on its own date.
                       values.Set("DueDate",
                                  platform::Variant::FromDateTime(invoice.FieldByName("InvoiceDate").AsDateTime() +
                                                                  (days.IsNull() ? 0 : days.AsInteger())));
                       // An invoice without a description gets one from its sign: "Credit Note"
                       // below zero, otherwise "Invoice", which also covers a zero or null amount.
                       std::string description = invoice.FieldByName("Description").AsString();
                       if (description.empty())
                         description = MoneyIn(invoice, "InvoiceAmount") >= 0 ? "Invoice" : "Credit Note";
                       values.Set("DescriptionShown", platform::Variant(description));
                     }},
      .link = {Linked("CustomerID")},
      .line_order = {"InvoiceDate", "InvoiceNo"},
      .lines = {line},
      .footer = {RowBand{
          .name = "Total",
          .height = 60,
          .cells = {
              RuleOver(owing_column, 2, owing_column.width - 10),
              TextAt("Total:", {owing_column.left - 110, 6, 100}, CellAlignment::kRight).Bold(), SumIn(owing_column, 6),
              // The currency's name, under the total, may be wider than it.
              ReportCell{.name = "CurrencyName", .box = {kWidth - 200, 22, 200}, .alignment = CellAlignment::kRight},
              message}}}};
  report.documents = DocumentPages{.continued = RowBand{.name = "Continued", .height = 40, .cells = continued},
                                   .page_footer = RowBand{.name = "Foot", .height = 1}};
  return report;
}

// Needs no context, as nothing is read while it is built: the history has no customer minimums,
// and its rows come from its own SQL when it runs.
ReportDefinition ARHistoryDefinition(const ARReportOptions& options) {
  ReportDefinition report{.title = "AR History", .subtitles = {{PeriodLabel(options.period, options.year)}}};
  std::string selection;
  if (options.currency_id > 0) selection += kSelectionGap + std::string("Currency: ") + options.currency_name;
  if (options.customer_id > 0) selection += kSelectionGap + std::string("Customer: ") + options.customer_name;
  if (!selection.empty()) report.subtitles.push_back({selection});
  report.columns = {TextColumn("CustomerNo", "Customer", 0, 70),     TextColumn("CustomerName", "Name", 72, 220),
                    TextColumn("InvoiceNo", "Invoice no.", 300, 80), TextColumn("ChequeNo", "Cheque no.", 384, 80),
                    TextColumn("InvPmtDate", "Date", 468, 60),       MoneyColumn("Amount", "Amount", 560, 90)};
  report.columns[4].format = kDateFormat;
  report.source = {.sql = ARHistorySql(options),
                   .fields = {"RecordType", "InvoiceNo", "ChequeNo", "InvPmtDate", "Amount", "CustomerNo",
                              "CustomerName", "CurrencyID", "CurrencyName"},
                   .calculated = {"Invoices", "InvoiceAmount", "Cheques", "ChequeAmount", "CurrencyCaption"},
                   .calculate = [](const platform::TDataSet& row, CalculatedValues& values) {
                     // RecordType is the literal the SQL put on each half of the union, so it
                     // tells an invoice from a payment even where the numbers are blank.
                     const bool invoice = row.FieldByName("RecordType").AsString() == "I";
                     const platform::Variant amount = platform::Variant::FromCurrency(MoneyIn(row, "Amount"));
                     // Counts are made by summing: a row gives 1 to its own kind and 0 to the
                     // other, so three invoices and two cheques sum to 3 and 2.
                     values.Set("Invoices", platform::Variant(invoice ? 1 : 0));
                     values.Set("Cheques", platform::Variant(invoice ? 0 : 1));
                     // Only an invoice adds to the invoices' total: with none, the total prints nothing.
                     values.Set(invoice ? "InvoiceAmount" : "ChequeAmount", amount);
                     values.Set("CurrencyCaption", platform::Variant(row.FieldByName("CurrencyName").AsString() + ":"));
                   }};
  report.groups = {
      GroupLevel{.name = "Customer",
                 .key = {"CustomerNo"},
                 .header = {PartyHeader("Customer", report.Column("CustomerNo"), "CustomerName", 72, 380)}}};
  report.detail = {ColumnValuesBand(report, "Row", 15, {"InvoiceNo", "ChequeNo", "InvPmtDate", "Amount"})};
  // One pair of count lines per currency present (a single currency gives the one pair), each
  // block naming its currency: amounts of unlike money are never one figure.
  auto count_line = [](const char* count, const char* what, const char* amount, double top) {
    // Count, word and amount side by side. The count and the amount are sums of calculated values,
    // named by the caller, and an amount without any values stays blank instead of printing zero.
    return std::vector<ReportCell>{
        {.kind = ReportCell::Kind::kSum, .name = count, .box = {294, top, 46}, .alignment = CellAlignment::kRight},
        TextAt(what, {344, top, 60}),
        {.kind = ReportCell::Kind::kSum,
         .name = amount,
         .box = {410, top, 90},
         .alignment = CellAlignment::kRight,
         .format = kMoneyFormat,
         .blank_without_values = true}};
  };
  // With no rows in the period there are no totals at all. The height of 36 holds the two count
  // lines, placed at 4 and 19.
  RowBand totals{.name = "Report Totals", .height = 36, .condition = {.min_lines = 1}, .per_key = {"CurrencyID"}};
  totals.cells.push_back(TextAt("Report Totals:", {0, 4, 110}).Bold());
  totals.cells.push_back(ReportCell{.name = "CurrencyCaption", .box = {120, 4, 170}});
  for (auto& cell : count_line("Invoices", "invoices", "InvoiceAmount", 4)) totals.cells.push_back(cell);
  for (auto& cell : count_line("Cheques", "cheques", "ChequeAmount", 19)) totals.cells.push_back(cell);
  report.summary = {totals};
  return report;
}

}  // namespace kestal
