/*
 * Builds the report as data: an account query, a linked level of history lines, and the bands that
 * print both. The account row supplies the opening and closing balances, worked out from its year
 * totals, while the lines supply only the movement between them. The same column objects place the
 * account band, the lines and the footer, so a column changed once moves in all three. The
 * calculations are stored in the definition and hold their own copies or shared objects, not
 * references to the arguments.
 */
#include "app/ledger/reports/general_ledger_report.h"

#include <memory>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"

namespace kestal {

namespace {

// `a.*` is needed in full: `YearAmounts::Of` reads the opening balance and all twelve period
// amounts by name, whichever period is printed. It also brings the `GLAccountID` that the history
// lines are linked by. The inner join drops a totals row whose account is not in `GLAccnt`.
constexpr char kAccountsSql[] =
    "SELECT g.GLAccount, g.AccountName, g.AccountType, a.* FROM GLActual a\n"
    "INNER JOIN GLAccnt g on a.GLAccountID = g.GLAccountID WHERE a.GLYear=:SelectedGLYear\n"
    "ORDER BY g.GLAccount";

// The line's description, naming the vendor or customer of a payables or receivables line.
std::string DescriptionPlus(const platform::TDataSet& line, ReadTables& parties) {
  const std::string description = line.FieldByName("TransDescription").AsString();
  const std::string source = line.FieldByName("Source").AsString();
  // Other sources keep their own text, and no party table is read for them.
  if (source != "AP" && source != "AR") return description;
  const bool payables = source == "AP";
  const char* key = payables ? "VendorID" : "CustomerID";
  const platform::TField& id = line.FieldByName(key);
  // Tested before `AsInteger`, so that a line without a party never looks one up by a number made
  // from an empty field.
  if (id.IsNull()) return description;
  const platform::Variant found =
      parties.Get(payables ? "Vendor" : "Customer")
          .Lookup(key, platform::Variant(id.AsInteger()), payables ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
  // Two fields were asked for, so only a two-item result with a name in it is used. A payables
  // line "Invoice" whose vendor is named Paper Mill with number 12 reads "Invoice for Paper Mill
  // (12)".
  if (!found.IsArray() || found.Items().size() != 2 || found.Items()[0].IsNullOrEmpty()) return description;
  return description + " for " + found.Items()[0].AsString() + " (" + found.Items()[1].AsString() + ")";
}

platform::Variant Money(platform::Currency amount) { return platform::Variant::FromCurrency(amount); }

}  // namespace

ReportDefinition GeneralLedgerDefinition(ApplicationContext& context, const GeneralLedgerOptions& options) {
  ReportDefinition report{.title = "General Ledger", .subtitles = {{options.period_caption, true}}};
  // The account's number and the line's source and type share the first column.
  const PageColumn account = TextColumn("GLAccount", "Account", 0, 62);
  // A voucher number takes its eight digits.
  PageColumn voucher = TextColumn("JVNumber", "JV no.", 62, 52);
  voucher.alignment = CellAlignment::kRight;
  PageColumn date = TextColumn("TransDate", "Date", 118, 64);
  date.format = kDateFormat;
  // The description ends at 182 + 288 = 470, 4 short of the debit column at 474, so a wider one
  // would soon run into the amounts. The account's name uses the same limit: its box starts at 66
  // and is 474 - 62 - 8 = 404 wide, crossing the voucher, date and description columns.
  const PageColumn description = TextColumn("TransDescriptionPlus", "Description", 182, 288);
  const PageColumn debit = MoneyColumn("Debit", "Debit", 474, 88);
  const PageColumn credit = MoneyColumn("Credit", "Credit", 564, 88);
  const PageColumn balance = MoneyColumn("Balance", "Balance", 654, 88);
  report.columns = {account, voucher, date, description, debit, credit, balance};

  // Copied so that the calculation below holds the number itself: it is kept in the returned
  // definition, while `options` is only a reference to the caller's object.
  const int32_t period = options.period;
  report.source = {.sql = kAccountsSql,
                   .parameters = {{"SelectedGLYear", platform::Variant(options.year)}},
                   .fields = {"GLAccountID", "GLAccount", "AccountName"},
                   .calculated = {"PeriodOpeningBal", "PeriodClosingBal"},
                   .calculate = [period](const platform::TDataSet& row, CalculatedValues& values) {
                     const YearAmounts amounts = YearAmounts::Of(row);
                     values.Set("PeriodOpeningBal", Money(amounts.OpeningOf(period)));
                     values.Set("PeriodClosingBal", Money(amounts.Balance(period)));
                   }};
  // The account's number and name, and the balance the period starts from.
  report.detail = {RowBand{
      .name = "Account",
      .height = 20,
      .cells = {ValueIn(account, 4).Bold(),
                ReportCell{.name = "AccountName", .box = {voucher.left + 4, 4, debit.left - voucher.left - 8}}.Bold(),
                TextAt("Opening Balance:", {credit.left - 40, 4, credit.width + 40}, CellAlignment::kRight),
                ValueIn(balance, 4).Showing("PeriodOpeningBal")}}};

  // Shared because the lines' calculation is stored in the definition and goes on using these
  // tables after this function returns; copies of that calculation use the same `ReadTables`.
  auto parties = std::make_shared<ReadTables>(context);
  // The link supplies values for the leading fields of the index: the account from the current
  // account row, then the fixed year and period. Their order must follow the index.
  SubDetailLevel lines{.source = {.table = "GLHist",
                                  .index = "GLAccountIDPeriodSourceJV",
                                  .fields = {"JVNumber", "TransDate", "Amount"},
                                  .calculated = {"SourceType", "Debit", "Credit", "TransDescriptionPlus"},
                                  .calculate =
                                      [parties](const platform::TDataSet& line, CalculatedValues& values) {
                                        values.Set("SourceType", line.FieldByName("Source").AsString() + " " +
                                                                     line.FieldByName("TransType").AsString());
                                        const platform::Currency amount = AmountOf(line.FieldByName("Amount"));
                                        // One side is set per line and the other stays empty.
                                        // Lines of 75.00 and -25.00 give a debit of 75.00 and a
                                        // credit of 25.00, and the footer sums the signed `Amount`
                                        // to 50.00 under the balance.
                                        if (amount > 0) values.Set("Debit", Money(amount));
                                        if (amount <= 0) values.Set("Credit", Money(NegateMoney(amount)));
                                        values.Set("TransDescriptionPlus", DescriptionPlus(line, *parties));
                                      }},
                       .link = {Linked("GLAccountID"), Fixed(options.year), Fixed(options.period)}};
  ReportCell wrapped = ValueIn(description, 0);
  wrapped.wrap = true;
  // A line whose description wraps is never split across two pages.
  lines.lines = {RowBand{.name = "Line",
                         .height = 15,
                         .cells = {ValueIn(account, 0).Showing("SourceType").Indented(10), ValueIn(voucher, 0),
                                   ValueIn(date, 0), wrapped, ValueIn(debit, 0), ValueIn(credit, 0)},
                         .keep_together = true}};
  // The lines' totals (the period's net change under the balance) and the closing balance; none
  // without lines.
  lines.footer = {RowBand{
      .name = "Totals",
      .height = 42,
      .cells = {RuleOver(debit, 1, 70), RuleOver(credit, 1, 70), RuleOver(balance, 1, 70),
                TextAt(options.totals_caption, {description.left, 5, description.width}, CellAlignment::kRight),
                SumIn(debit, 5), SumIn(credit, 5), SumIn(balance, 5).Showing("Amount"), RuleOver(balance, 21, 70),
                TextAt("Closing Balance:", {credit.left - 40, 25, credit.width + 40}, CellAlignment::kRight),
                ValueIn(balance, 25).Showing("PeriodClosingBal")},
      .condition = {.min_lines = 1}}};
  // Moved only now that the lines and footer are complete, as `lines` must not be used afterwards.
  // The closing balance in that footer is the account row's calculated value, not a sum of the
  // printed lines.
  report.sub_detail = std::move(lines);
  return report;
}

}  // namespace kestal
