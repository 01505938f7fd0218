// The rows a report definition prints, computed from records made here: groups with their
// headers and footers, print conditions, sums (exact, per key value), running balances, values
// shown once per group, the sub-detail, and the definitions refused.
#include "app/kit/core/report_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

using platform::Variant;

// Units are ten-thousandths of the currency's unit: the first test's 100'000 prints as 10.00 and
// 72'500 as 7.25. Passing 10 for ten would give 0.0010, so amounts here are written with four
// extra digits.
Variant Money(int64_t units) { return Variant::FromCurrency(units); }

// Leaves the cell's kind at its default, which reads the named value from the record. An empty
// format prints a number plainly: Money(50'000) reads "5" here but would read "5.00" with
// kMoneyFormat.
ReportCell Value(std::string name, std::string format = {}) {
  return ReportCell{.name = std::move(name), .format = std::move(format)};
}
// The name is that of the value added up, not a label for the result. How far the sum reaches
// comes from the band that holds the cell: a group's footer, a sub-detail's footer or the report's
// summary.
ReportCell Sum(std::string name, std::string format = {}) {
  return ReportCell{.kind = ReportCell::Kind::kSum, .name = std::move(name), .format = std::move(format)};
}
// Fixed text travels in the cell's name field, so for this kind the name is printed as it stands
// and is not looked up among the level's values.
ReportCell Text(std::string text) { return ReportCell{.kind = ReportCell::Kind::kText, .name = std::move(text)}; }

// Without a condition the band prints wherever its level calls for it, as the "Type totals" band
// does below over a single item.
RowBand Band(std::string name, std::vector<ReportCell> cells, PrintCondition condition = {}) {
  return RowBand{.name = std::move(name), .cells = std::move(cells), .condition = std::move(condition)};
}

// The values are matched to the source's fields by position, so their order has to follow that
// list. Calls nest: the inner ones make the sub-detail lines of the outer, master record.
ReportRecord Record(std::vector<Variant> values, std::vector<ReportRecord> lines = {}) {
  return ReportRecord{std::move(values), std::move(lines)};
}

// Invoices of customers in several currencies: each customer's invoices and, under two or more
// of them, their total; then one total per currency and the report's.
TEST(ReportRowsTest, GroupsPrintTheirHeadersAndTheirTotalsUnderTwoOrMoreLinesAndTotalsPerCurrency) {
  ReportDefinition report;
  report.source.fields = {"Customer", "Currency", "Invoice", "Amount"};
  // The footer's sum starts anew with each customer, and min_lines = 2 holds it back for customer
  // B, whose one invoice would only be repeated by a total.
  report.groups = {
      GroupLevel{.name = "Customer",
                 .key = {"Customer"},
                 .header = {Band("Customer", {Value("Customer")})},
                 .footer = {Band("Customer totals", {Text("Total"), Sum("Amount", kMoneyFormat)}, {.min_lines = 2})}}};
  report.detail = {Band("Invoice", {Value("Invoice"), Value("Amount", kMoneyFormat)})};
  RowBand per_currency = Band("Currency totals", {Value("Currency"), Sum("Amount", kMoneyFormat)});
  // Turns one summary band into a row per distinct currency, gathered over the whole report rather
  // than per customer. CAD joins invoices of A and C: 100'000 + 55'000 - 20'000 = 135'000 units,
  // printed as 13.50.
  per_currency.per_key = {"Currency"};
  report.summary = {per_currency, Band("Report totals", {Text("Total"), Sum("Amount", kMoneyFormat)})};

  // The currencies first appear in the order CAD, USD, EUR, which is the order their totals are
  // expected in; sorting by name would put EUR before USD. Customer C has two currencies, so its
  // own total mixes them: -2.00 + 1.00 = -1.00.
  const std::vector<ReportRecord> records = {
      Record({"A", "CAD", 1, Money(100'000)}), Record({"A", "CAD", 2, Money(55'000)}),
      Record({"B", "USD", 3, Money(72'500)}),  Record({"C", "CAD", 4, Money(-20'000)}),
      Record({"C", "EUR", 5, Money(10'000)}),
  };
  EXPECT_EQ(RowTexts(RowsOf(report, records)), (std::vector<std::string>{
                                                   "Customer: A",
                                                   "Invoice: 1 | 10.00",
                                                   "Invoice: 2 | 5.50",
                                                   "Customer totals: Total | 15.50",
                                                   "Customer: B",
                                                   "Invoice: 3 | 7.25",
                                                   "Customer: C",
                                                   "Invoice: 4 | (2.00)",
                                                   "Invoice: 5 | 1.00",
                                                   "Customer totals: Total | (1.00)",
                                                   "Currency totals: CAD | 13.50",
                                                   "Currency totals: USD | 7.25",
                                                   "Currency totals: EUR | 1.00",
                                                   "Report totals: Total | 21.75",
                                               }));
  // With no records there is no customer to head and no currency to total, so those bands give no
  // rows. The plain summary band still prints, its sum starting from zero.
  EXPECT_EQ(RowTexts(RowsOf(report, {})), (std::vector<std::string>{"Report totals: Total | 0.00"}))
      << "a summary without records";
}

// An outer group counts the groups inside it: its total prints only over two of them.
TEST(ReportRowsTest, AnOuterGroupCountsTheGroupsInsideIt) {
  ReportDefinition report;
  report.source.fields = {"Type", "Item", "Customer", "Quantity"};
  // There is no detail band, so the records show only through the group bands. Each inner key
  // repeats the keys of the levels outside it, and an inner footer prints before the footer of the
  // group around it.
  report.groups = {
      GroupLevel{.name = "Type", .key = {"Type"}, .footer = {Band("Type totals", {Value("Type"), Sum("Quantity")})}},
      GroupLevel{.name = "Item",
                 .key = {"Type", "Item"},
                 .header = {Band("Item", {Value("Item")})},
                 .footer = {Band("Item totals", {Sum("Quantity")}, {.min_lines = 2})}},
      GroupLevel{.name = "Customer",
                 .key = {"Type", "Item", "Customer"},
                 .footer = {Band("Customer", {Value("Customer"), Sum("Quantity")})}}};
  // I2 ends T1 and also begins T2. Since the item's key includes the type, that is a new group
  // with its own header and sums, not one item totalling 24. Customer C1 likewise starts again
  // under each item.
  const std::vector<ReportRecord> records = {
      Record({"T1", "I1", "C1", 1.5}), Record({"T1", "I1", "C1", 2.0}),  Record({"T1", "I1", "C2", 4.0}),
      Record({"T1", "I2", "C1", 8.0}), Record({"T2", "I2", "C1", 16.0}),
  };
  // Item I1 holds two customers and gets its total, 3.5 + 4 = 7.5; I2 holds one and gets none. The
  // type's footer has no such condition, so T2 is totalled over its single item. T1 adds 3.5 + 4 +
  // 8 = 15.5.
  EXPECT_EQ(RowTexts(RowsOf(report, records)), (std::vector<std::string>{
                                                   "Item: I1",
                                                   "Customer: C1 | 3.5",
                                                   "Customer: C2 | 4",
                                                   "Item totals: 7.5",
                                                   "Item: I2",
                                                   "Customer: C1 | 8",
                                                   "Type totals: T1 | 15.5",
                                                   "Item: I2",
                                                   "Customer: C1 | 16",
                                                   "Type totals: T2 | 16",
                                               }));
}

// A master record whose amounts are all zero is left out with its lines, and adds to no sum; the
// lines' footer sums them and shows the master's own closing value.
TEST(ReportRowsTest, SuppressedZeroRowsLeaveOutTheirLinesAndAddNothing) {
  ReportDefinition report;
  report.source.fields = {"Account", "Change", "Closing"};
  // One non-zero value among those named is enough to print: account 1100 has a change of 0 but a
  // closing value of 5, so it stays.
  report.detail = {Band("Account", {Value("Account"), Value("Change")}, {.any_non_zero = {"Change", "Closing"}})};
  // The footer mixes two levels: the sum runs over the lines' Amount, while Closing is no field of
  // the lines and is read from the master record they belong to.
  report.sub_detail = SubDetailLevel{.source = {.fields = {"Line", "Amount"}},
                                     .lines = {Band("Line", {Value("Line"), Value("Amount")})},
                                     .footer = {Band("Lines total", {Sum("Amount"), Value("Closing")})}};
  report.summary = {Band("Totals", {Sum("Change"), Sum("Closing")})};
  // Account 1200 shows that nulls count as zero for the condition. Account 1300 has no lines yet
  // still prints the sub-detail's footer, with a sum of 0 beside its own closing value of -1.
  const std::vector<ReportRecord> records = {
      Record({"1000", Money(0), Money(0)}, {Record({"hidden", Money(10'000)})}),
      Record({"1100", Money(0), Money(50'000)}, {Record({"a", Money(20'000)}), Record({"b", Money(30'000)})}),
      Record({"1200", Variant::Null(), Variant::Null()}),
      Record({"1300", Money(-10'000), Money(-10'000)}),
  };
  // The totals come from the two printed accounts: Change is 0 - 1 = -1 and Closing is 5 - 1 = 4.
  // The line "hidden" appears nowhere, because its master record is left out.
  EXPECT_EQ(RowTexts(RowsOf(report, records)), (std::vector<std::string>{
                                                   "Account: 1100 | 0",
                                                   "Line: a | 2",
                                                   "Line: b | 3",
                                                   "Lines total: 5 | 5",
                                                   "Account: 1300 | -1",
                                                   "Lines total: 0 | -1",
                                                   "Totals: -1 | 4",
                                               }));
}

// Running balances: over each master record's lines from the master's opening value, and over a
// group's records from its first record's; a line left out does not move them; a header shows
// the opening, a footer the closing balance.
TEST(ReportRowsTest, RunningBalancesStartAtTheirScopesOpeningAndAddThePrintedLines) {
  ReportDefinition per_item;
  per_item.source.fields = {"Item", "OnHand"};
  // The balance spans both levels: its opening value is a field of the item, what it adds is a
  // field of the item's lines. It therefore starts again at every item.
  per_item.balances = {RunningBalance{.name = "Balance", .opening = "OnHand", .adds = "Quantity"}};
  per_item.detail = {Band("Item", {Value("Item"), Text("Opening Balance:"), Value("Balance")})};
  // The condition reads Warehouse, which no cell shows: a condition may use any value of its
  // level's source, printed or not.
  per_item.sub_detail = SubDetailLevel{
      .source = {.fields = {"Date", "Quantity", "Warehouse"}},
      .lines = {Band("Move", {Value("Date", "dd mmm yy"), Value("Quantity"), Value("Balance")},
                     {.when = [](const ValueReader& value) { return value("Warehouse").AsInteger() == 1; }})},
      .footer = {Band("Closing", {Value("Balance"), Sum("Quantity")})}};
  const Variant day = Variant::FromDateTime(platform::EncodeDate(2025, 3, 4));
  // X opens at 10, goes to 14 with the first move, skips the 100 of warehouse 2 and ends at 14 - 3
  // = 11; the footer's sum skips it too, giving 4 - 3 = 1. Y's null opening counts as 0, and its
  // footer prints though it has no lines.
  const std::vector<ReportRecord> items = {
      Record({"X", 10.0}, {Record({day, 4.0, 1}), Record({day, 100.0, 2}), Record({day, -3.0, 1})}),
      Record({"Y", Variant::Null()}),
  };
  EXPECT_EQ(RowTexts(RowsOf(per_item, items)), (std::vector<std::string>{
                                                   "Item: X | Opening Balance: | 10",
                                                   "Move: 04 Mar 25 | 4 | 14",
                                                   "Move: 04 Mar 25 | -3 | 11",
                                                   "Closing: 11 | 1",
                                                   "Item: Y | Opening Balance: | 0",
                                                   "Closing: 0 | 0",
                                               }));

  ReportDefinition per_book;
  per_book.source.fields = {"Book", "Opening", "Amount"};
  // "Balance" starts again with every book. "Overall" names neither a group nor an opening, so it
  // starts at zero and carries on from one book to the next.
  per_book.balances = {RunningBalance{.name = "Balance", .opening = "Opening", .adds = "Amount", .group = "Book"},
                       RunningBalance{.name = "Overall", .adds = "Amount"}};
  per_book.groups = {GroupLevel{.name = "Book",
                                .key = {"Book"},
                                .header = {Band("Book", {Value("Book"), Value("Balance")})},
                                .footer = {Band("Closing", {Value("Balance"), Value("Overall")})}}};
  per_book.detail = {
      Band("Entry", {Value("Amount", kMoneyFormat), Value("Balance", kMoneyFormat)}, {.any_non_zero = {"Amount"}})};
  // The 999 in B1's later records is a decoy: the opening is taken from the book's first record,
  // and reading it again would spoil the balance. The second record has a zero amount and prints
  // no entry.
  const std::vector<ReportRecord> books = {
      Record({"B1", Money(1'000'000), Money(25'000)}),
      Record({"B1", Money(999), Money(0)}),
      Record({"B1", Money(999), Money(-5'000)}),
      Record({"B2", Money(-30'000), Money(10'000)}),
  };
  // B1 runs 100 + 2.50 - 0.50 = 102, and B2 runs -3 + 1 = -2. The overall balance is 2 after B1
  // and 2 + 1 = 3 after B2, without either book's opening.
  EXPECT_EQ(RowTexts(RowsOf(per_book, books)), (std::vector<std::string>{
                                                   "Book: B1 | 100",
                                                   "Entry: 2.50 | 102.50",
                                                   "Entry: (0.50) | 102.00",
                                                   "Closing: 102 | 2",
                                                   "Book: B2 | -3",
                                                   "Entry: 1.00 | (2.00)",
                                                   "Closing: -2 | 3",
                                               }));
}

// An item's number and description print beside its first warehouse only.
TEST(ReportRowsTest, ValuesShownOncePerGroupPrintOnTheGroupsFirstRowOnly) {
  ReportDefinition report;
  report.source.fields = {"ItemNo", "Description", "Warehouse"};
  // This group prints no bands of its own. It is there to mark where an item starts, which the
  // line band refers to by the group's name.
  report.groups = {GroupLevel{.name = "Item", .key = {"ItemNo"}}};
  RowBand line = Band("Line", {Value("ItemNo"), Value("Description"), Value("Warehouse")});
  // Warehouse is not listed, so it prints on every row. The listed cells keep their places and
  // turn empty on later rows, so the columns stay aligned with the band's cells.
  line.once = {.group = "Item", .values = {"ItemNo", "Description"}};
  report.detail = {line};
  const std::vector<ReportRecord> records = {Record({"I1", "Bolts", "East"}), Record({"I1", "Bolts", "West"}),
                                             Record({"I1", "Bolts", "North"}), Record({"I2", "Nuts", "East"})};
  EXPECT_EQ(RowTexts(RowsOf(report, records)),
            (std::vector<std::string>{"Line: I1 | Bolts | East", "Line:  |  | West", "Line:  |  | North",
                                      "Line: I2 | Nuts | East"}));
}

// Each printed master record of a report of documents is a document: its rows begin with its
// continuation band and page footer, read from its record, and every row names its document. A
// record left out is no document.
TEST(ReportRowsTest, EachPrintedMasterRecordOfAReportOfDocumentsIsADocumentWithItsPageBands) {
  ReportDefinition report;
  report.source.fields = {"Invoice", "Customer"};
  report.detail = {Band("Invoice", {Value("Invoice"), Value("Customer")}, {.any_non_zero = {"Customer"}})};
  report.sub_detail = SubDetailLevel{.source = {.fields = {"Item"}},
                                     .lines = {Band("Line", {Value("Item")})},
                                     .footer = {Band("Footer", {Text("Total")})}};
  // Both bands read the master record, though they print on pages rather than in turn. The page
  // number's cell yields just its "Page " prefix here, since rows are computed before there are
  // pages.
  report.documents = DocumentPages{
      .continued = Band("Continued", {Value("Invoice"), PageNumberAt("Page ", {})}),
      .page_footer = Band("Foot", {Text("Acme Ltd"), Value("Customer")}),
  };
  const ReportRows rows = RowsOf(report, {Record({"10001", "Brown"}, {Record({"Bolt"}), Record({"Nut"})}),
                                          Record({"10002", ""}), Record({"10003", "Green"}, {Record({"Gear"})})});
  EXPECT_EQ(RowTexts(rows), (std::vector<std::string>{
                                "Continued: 10001 | Page ",
                                "Foot: Acme Ltd | Brown",
                                "Invoice: 10001 | Brown",
                                "Line: Bolt",
                                "Line: Nut",
                                "Footer: Total",
                                "Continued: 10003 | Page ",
                                "Foot: Acme Ltd | Green",
                                "Invoice: 10003 | Green",
                                "Line: Gear",
                                "Footer: Total",
                            }));
  std::vector<int> documents;
  for (const ReportRow& row : rows) documents.push_back(row.document);
  // The first document has six rows and the second five, page bands included. Places are counted
  // over printed records, so 10003 gets 1 and not 2 after 10002 is left out.
  EXPECT_EQ(documents, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
}

// A definition that names what its level does not have is refused before any row.
TEST(ReportRowsTest, ADefinitionNamingWhatItsLevelLacksIsRefused) {
  struct Case {
    const char* name;
    std::function<void(ReportDefinition&)> change;
  };
  // Each case breaks one rule and keeps the rest valid. "Line" exists, but in the sub-detail and
  // not in the master; the sum in a detail band names the valid Amount, so it is the kind of cell
  // that is refused there.
  const std::vector<Case> cases = {
      {"a value", [](ReportDefinition& r) { r.detail = {Band("D", {Value("Missing")})}; }},
      {"a line's value in a master band", [](ReportDefinition& r) { r.detail = {Band("D", {Value("Line")})}; }},
      {"a sum in a detail band", [](ReportDefinition& r) { r.detail = {Band("D", {Sum("Amount")})}; }},
      {"a condition's value",
       [](ReportDefinition& r) { r.detail = {Band("D", {Value("Amount")}, {.any_non_zero = {"Missing"}})}; }},
      {"a group's key", [](ReportDefinition& r) { r.groups = {GroupLevel{.name = "G", .key = {"Missing"}}}; }},
      {"a band's key",
       [](ReportDefinition& r) {
         RowBand band = Band("S", {Sum("Amount")});
         band.per_key = {"Missing"};
         r.summary = {band};
       }},
      {"a group shown once in",
       [](ReportDefinition& r) {
         // The value shown once does exist; the group name is what cannot be found, as this
         // definition has no groups.
         RowBand band = Band("D", {Value("Amount")});
         band.once = {.group = "Missing", .values = {"Amount"}};
         r.detail = {band};
       }},
      {"a balance's group",
       [](ReportDefinition& r) { r.balances = {RunningBalance{.name = "B", .adds = "Amount", .group = "Missing"}}; }},
      {"what a balance adds",
       [](ReportDefinition& r) { r.balances = {RunningBalance{.name = "B", .adds = "Missing"}}; }},
      {"a link", [](ReportDefinition& r) { r.sub_detail->link = {Linked("Missing")}; }},
      {"a document's page band",
       [](ReportDefinition& r) { r.documents = DocumentPages{.continued = Band("C", {Value("Missing")})}; }},
      {"groups in a report of documents",
       [](ReportDefinition& r) {
         // The group's key is a valid field, so the refusal has to come from combining groups with
         // documents.
         r.documents = DocumentPages{};
         r.groups = {GroupLevel{.name = "G", .key = {"Amount"}}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so that one case's change cannot cause the next one's exception.
    ReportDefinition report;
    report.source.fields = {"Amount"};
    // Has to be set before the change runs, because the link case reaches through sub_detail to
    // alter it.
    report.sub_detail = SubDetailLevel{.source = {.fields = {"Line"}}};
    c.change(report);
    EXPECT_THROW(RowsOf(report, {Record({Money(1)})}), std::logic_error);
  }
}

}  // namespace
}  // namespace kestal
