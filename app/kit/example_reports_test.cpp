// The kit's example reports: a report definition with a sub-detail, suppressed zero rows and a
// running balance, over the example's vouchers and their movements, and a report of documents
// (the vouchers as slips with the company's letterhead and logo, address boxes, continuation
// pages and a message at the page's foot), their rows checked as data and their pages read back
// from the PDF they print.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_source.h"
#include "app/kit/example_windows_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal::kit_testing {
namespace {

using platform::Variant;

// Shared by the definition and the rows added below; both must use the same year for the movements
// to be found.
constexpr int kYear = 2024;

// A null quantity counts as 0, so it changes no balance.
double MovedQuantity(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// Each voucher with the quantity it held before the period, then the period's movements in and
// out (a movement of nothing left out) with the balance after each, and under two or more
// movements their totals and the closing balance.
ReportDefinition VoucherMovements(ApplicationContext& context, int period) {
  // Widths and positions are in the report's own units; the last column ends at 340 + 80 = 420,
  // the full width.
  ReportDefinition report{
      .title = "Voucher Movements", .subtitles = {{"Period " + std::to_string(period)}}, .width = 420};
  const PageColumn number = TextColumn("Number", "Voucher no.", 0, 70);
  const PageColumn note = TextColumn("Note", "Note", 80, 90);
  const PageColumn in{.name = "In", .caption = "In", .left = 180, .width = 70, .alignment = CellAlignment::kRight};
  // The two columns that follow are copies of this one, so the right alignment is set once and a
  // changed width of In carries over to Out.
  PageColumn out = in;
  out.name = out.caption = "Out";
  out.left = 260;
  PageColumn balance = in;
  balance.name = balance.caption = "Balance";
  balance.left = 340;
  balance.width = 80;
  report.columns = {number, note, in, out, balance};
  // The span's heading stands over the columns from In to Out and names them by their column
  // names.
  report.spans = {{"------- Quantity -------", "In", "Out"}};

  // The calculation below keeps a share of these tables, so they live as long as the definition
  // does, beyond the end of this function.
  auto history = std::make_shared<ReadTables>(context);
  report.source = {.table = "Voucher",
                   .index = "Number",
                   .fields = {"VoucherID", "Number", "Description"},
                   .calculated = {"Opening"},
                   .calculate = [history, period](const platform::TDataSet& voucher, CalculatedValues& values) {
                     cairn::TCairnTable& moves = history->Get("VoucherHistory", "ByVoucherPeriod");
                     const Variant id = voucher.FieldByName("VoucherID").Value();
                     // The same table serves one voucher after another, so the range of the
                     // voucher before has to go first.
                     moves.CancelRange();
                     // The range runs from the voucher's earliest entry to the period before the
                     // one reported, earlier years included. For period 2 it ends at period 1 of
                     // 2024, which gives voucher 1001 its opening 10.
                     moves.SetRange({id, Variant(0), Variant(0)}, {id, Variant(kYear), Variant(period - 1)});
                     double held = 0;
                     for (moves.First(); !moves.Eof(); moves.Next()) {
                       const double quantity = MovedQuantity(moves.FieldByName("Quantity"));
                       // Type 1 adds to the quantity held and any other type takes from it. The
                       // movements below follow the same rule, which keeps the opening and the
                       // running balance in step.
                       held += moves.FieldByName("TransType").AsInteger() == 1 ? quantity : -quantity;
                     }
                     // The name is also listed among the calculated fields and is read again as
                     // the opening of the running balance; the three must agree.
                     values.Set("Opening", held);
                   }};
  // The note column shows the voucher's description in this band, and the balance cell prints the
  // running balance before a movement has changed it, that is, the opening.
  report.detail = {
      RowBand{.name = "Voucher",
              .height = 20,
              .cells = {ValueIn(number, 4).Bold(), ValueIn(note, 4).Showing("Description").Bold(),
                        TextAt("Opening:", {out.left, 4, out.width}, CellAlignment::kRight), ValueIn(balance, 4)}}};

  // A copy of the cell wraps, so the long notes of the movements do while the descriptions above
  // stay as they are.
  ReportCell wrapped = ValueIn(note, 0);
  wrapped.wrap = true;
  // The link gives the index its voucher, year and period in that order, so a voucher gets the
  // movements of this one period. Rows with a zero quantity are left out, and the totals need at
  // least two printed lines.
  report.sub_detail =
      SubDetailLevel{.source = {.table = "VoucherHistory",
                                .index = "ByVoucherPeriod",
                                .fields = {"Quantity", "Note"},
                                .calculated = {"In", "Out", "Signed"},
                                .calculate =
                                    [](const platform::TDataSet& move, CalculatedValues& values) {
                                      const double quantity = MovedQuantity(move.FieldByName("Quantity"));
                                      const bool inward = move.FieldByName("TransType").AsInteger() == 1;
                                      // Sets one of the two columns and leaves the other empty, so
                                      // a sale prints a blank under In rather than a 0.
                                      values.Set(inward ? "In" : "Out", quantity);
                                      // The signed quantity is printed nowhere; the running
                                      // balance adds it up.
                                      values.Set("Signed", inward ? quantity : -quantity);
                                    }},
                     .link = {Linked("VoucherID"), Fixed(kYear), Fixed(period)},
                     .lines = {RowBand{.name = "Movement",
                                       .height = 15,
                                       .cells = {wrapped, ValueIn(in, 0), ValueIn(out, 0), ValueIn(balance, 0)},
                                       .condition = {.any_non_zero = {"Quantity"}},
                                       .keep_together = true}},
                     .footer = {RowBand{.name = "Totals",
                                        .height = 22,
                                        .cells = {RuleOver(in, 1, 50), RuleOver(out, 1, 50),
                                                  TextAt("Totals:", {note.left, 4, note.width}, CellAlignment::kRight),
                                                  SumIn(in, 4), SumIn(out, 4), ValueIn(balance, 4)},
                                        .condition = {.min_lines = 2}}}};
  // Starts at each voucher's opening and adds the signed quantities: for 1001 in period 2, 10 + 5
  // = 15 and 15 - 3 = 12.
  report.balances = {RunningBalance{.name = "Balance", .opening = "Opening", .adds = "Signed"}};
  return report;
}

// The vouchers up to 1002 as slips: the letterhead, the title, a box of whom it is for and one of
// where it goes ("Same" when nowhere else), the number in a box, the column heads; a line per
// voucher line; the total, and the company's message at the page's foot. Later pages of a slip
// repeat its heading with the page number while its lines go on.
ReportDefinition VoucherSlips(const Letterhead& letterhead) {
  // The columns, the title and the boxes are laid out to this width; the amount column ends at 560
  // + 170 = 730.
  constexpr double kWidth = 730;
  ReportDefinition report{.title = "Voucher Slips", .width = kWidth};
  report.source = {.table = "Voucher",
                   .index = "Number",
                   .fields = {"VoucherID", "Number", "Description"},
                   .calculate = [](const platform::TDataSet& voucher, CalculatedValues& values) {
                     const bool first = voucher.FieldByName("Number").AsInteger() == 1001;
                     // The first voucher has an empty second address line. It is closed up in the
                     // box, so "Ottawa, ON     K1A" follows "1 Main St" directly and the blank
                     // comes at the end.
                     const PartyAddress own{"1 Main St", first ? "" : "Suite 4", "Ottawa", "ON", "K1A", "Canada"};
                     SetBoxLines(values, "For", AddressBoxLines(first ? "Brown Inc" : "Green Ltd", own));
                     // With neither a name nor an address the box reads "Same". The other voucher
                     // gets a name and an address with several empty parts.
                     SetBoxLines(values, "ShipTo",
                                 first
                                     ? ShipToBoxLines("", PartyAddress{})
                                     : ShipToBoxLines("Depot", PartyAddress{"9 Dock Rd", "", "Kingston", "", "", ""}));
                   }};
  // The prefixes have to match those used when the lines are set above and when the boxes are
  // drawn below, as the line names are made from them.
  for (const char* prefix : {"For", "ShipTo"}) {
    for (std::string& name : BoxLineNames(prefix)) report.source.calculated.push_back(std::move(name));
  }
  const PageColumn seq = TextColumn("Seq", " Line", 0, 80);
  const PageColumn amount{
      .name = "Amount", .caption = " Amount", .left = 560, .width = 170, .alignment = CellAlignment::kRight};

  const DocumentCells head = LetterheadCells(letterhead, kWidth);
  std::vector<ReportCell> heading = head.cells;
  // Everything under the letterhead is placed from here, so a letterhead of another height moves
  // the rest of the heading along.
  const double top = head.bottom + 6;
  ReportCell title = TextAt("Voucher Slip", {0, top, kWidth, 24}, CellAlignment::kCenter);
  title.font = {.size = 14, .bold = true};
  heading.push_back(title);
  // Three boxes side by side, over 0 to 300, 320 to 570 and 590 to 730. The address boxes reach
  // down to 30 + 90 = 120 below the top.
  for (std::vector<ReportCell> box : {AddressBoxCells(" For", {0, top + 30, 300, 90}, "For"),
                                      AddressBoxCells(" Ship To", {320, top + 30, 250, 90}, "ShipTo"),
                                      ValueBoxCells(" Voucher no.", {590, top + 30, 140, 40}, "Number")}) {
    heading.insert(heading.end(), box.begin(), box.end());
  }
  for (const PageColumn& column : {seq, amount}) {
    // At 128 the column heads clear the boxes by 8; they end at 142.
    heading.push_back(TextAt(column.caption, {column.left, top + 128, column.width, 14}, column.alignment).Bold());
  }
  // Leaves 4 units under the column heads before the first line.
  const double heading_height = top + 146;

  report.detail = {RowBand{
      .name = "Slip", .height = heading_height, .cells = heading, .condition = {.when = [](const ValueReader& value) {
                                                                    // Leaves out voucher 1003. Its lines and its pages
                                                                    // go with it, so the report has two documents.
                                                                    return value("Number").AsInteger() <= 1002;
                                                                  }}}};
  // The lines are linked by the voucher alone. The total belongs to the lines and follows them,
  // while the message is set apart to stand at the foot of the page.
  report.sub_detail =
      SubDetailLevel{.source = {.table = "VoucherLine", .fields = {"Seq", "Amount"}},
                     .link = {Linked("VoucherID")},
                     .lines = {RowBand{.name = "Line", .height = 16, .cells = {ValueIn(seq, 0), ValueIn(amount, 0)}}},
                     .footer = {RowBand{.name = "Total",
                                        .height = 22,
                                        .cells = {RuleOver(amount, 1, 170), TextAt("Total", {0, 4, 200, 14}).Bold(),
                                                  SumIn(amount, 4).Bold()}},
                                RowBand{.name = "Message",
                                        .height = 18,
                                        .cells = {TextAt("Thank you for your business", {0, 2, kWidth, 14})},
                                        .at_page_foot = true}}};
  // Copied after the last cell has been added, so the continuation page repeats the complete
  // heading. The page number goes at the right of the title's row, over the last 100 units.
  std::vector<ReportCell> continued = heading;
  continued.push_back(PageNumberAt("Page ", {kWidth - 100, top, 100, 14}));
  const DocumentCells foot = PageFooterCells(letterhead, kWidth);
  // The continuation heading has the height of the slip's own, so lines begin at the same place on
  // later pages.
  report.documents =
      DocumentPages{.continued = RowBand{.name = "Continued", .height = heading_height, .cells = continued},
                    .page_footer = RowBand{.name = "Foot", .height = foot.bottom, .cells = foot.cells}};
  return report;
}

// A 60 by 60 red bitmap, as the logo table holds one.
std::string RedLogo() {
  QImage image(60, 60, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The image is written through the buffer, which has to be open for writing.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  // The bitmap contains zero bytes; the conversion goes by length and keeps them.
  return bytes.toStdString();
}

// Adds movements chosen for a report on period 2: an opening from period 1, both directions, a
// zero quantity, a later sale that must not count, a voucher with a single movement and one with
// none in the period.
class ExampleReportsTest : public ExampleWindowsTest {
 protected:
  ExampleReportsTest() {
    struct Movement {
      int voucher, period, type;
      double quantity;
      const char* note;
    };
    // The rows are numbered from 11 to 17, since the number is raised before it is used.
    int id = 10;
    for (const Movement& move : {
             Movement{1, 1, 1, 10, "Opening stock"},
             Movement{1, 2, 1, 5, "Delivery from the quarry north"},
             Movement{1, 2, 2, 3, "Sold"},
             Movement{1, 2, 1, 0, "Counted, nothing moved"},
             Movement{1, 3, 2, 100, "Sold later"},
             Movement{2, 2, 2, 2, "Sold"},
             Movement{3, 1, 1, 7, "Opening stock"},
         }) {
      AddRow("VoucherHistory", {{"HistID", ++id},
                                {"VoucherID", move.voucher},
                                {"GLYear", kYear},
                                {"GLPeriod", move.period},
                                {"TransType", move.type},
                                {"Quantity", move.quantity},
                                {"Note", move.note}});
    }
  }
};

// The words of each line of a PDF's first page.
std::vector<std::vector<std::string>> PdfWordLines(const std::string& pdf) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(platform::testing_support::PdfPageText(pdf, 1));
  for (std::string line; std::getline(text, line);) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // Blank lines are dropped, so whoever reads the result can take the first word of any line.
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

TEST_F(ExampleReportsTest, ADefinitionsRowsAreDataAndItsPagesPrintThem) {
  // Checks the same definition twice, first as computed rows and then as the printed page, so a
  // failure tells whether the calculation or the layout is at fault.
  const ReportDefinition report = VoucherMovements(*context_, 2);
  const ReportRows rows = ComputeRows(*context_, report);
  const std::string delivery = "Delivery from the quarry north";
  // Voucher 1003 has no movement in period 2 but still prints its opening of 7. The sale of 100 in
  // period 3 appears in no balance.
  EXPECT_EQ(RowTexts(rows), (std::vector<std::string>{
                                "Voucher: 1001 | Rent | Opening: | 10",
                                "Movement: " + delivery + " | 5 |  | 15",
                                "Movement: Sold |  | 3 | 12",
                                "Totals: Totals: | 5 | 3 | 12",
                                "Voucher: 1002 | Bank fees | Opening: | 0",
                                "Movement: Sold |  | 2 | -2",
                                "Voucher: 1003 | Accruals | Opening: | 7",
                            }));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[2].values.back(), Variant(12.0)) << "the balance after the sale, as a number";

  RowsLayout layout(report, ComputeRows(*context_, report), PaperOf(*context_));
  const std::string pdf = folder() + "/movements.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
  const std::vector<std::vector<std::string>> lines = PdfWordLines(pdf);
  // Returns the first line that begins with the word, or an empty list. The check on the zero
  // movement below relies on the empty result.
  auto line_starting = [&lines](const std::string& word) -> std::vector<std::string> {
    for (const auto& line : lines) {
      if (line.front() == word) return line;
    }
    return {};
  };
  using Words = std::vector<std::string>;
  EXPECT_EQ(line_starting("Voucher"), (Words{"Voucher", "Movements"}));
  EXPECT_EQ(line_starting("-------"), (Words{"-------", "Quantity", "-------"}));
  EXPECT_EQ(line_starting("1001"), (Words{"1001", "Rent", "Opening:", "10"}));
  // The long note goes on in the lines under its first, beside which the amounts print.
  const Words first = line_starting("Delivery");
  // Stops the test before the last two words are taken from a line that may be too short.
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(Words(first.end() - 2, first.end()), (Words{"5", "15"}));
  std::string note;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].front() != "Delivery") continue;
    // Gathers the wrapped note from its first line up to the next movement. On that first line the
    // last two words, 5 and 15, are amounts and not part of the note.
    for (size_t n = at; n < lines.size() && lines[n].front() != "Sold"; ++n) {
      const Words& words = lines[n];
      for (size_t w = 0; w < words.size() - (n == at ? 2 : 0); ++w) note += (note.empty() ? "" : " ") + words[w];
    }
  }
  EXPECT_EQ(note, delivery);
  EXPECT_EQ(line_starting("Sold"), (Words{"Sold", "3", "12"}));
  EXPECT_EQ(line_starting("Totals:"), (Words{"Totals:", "5", "3", "12"}));
  EXPECT_EQ(line_starting("1002"), (Words{"1002", "Bank", "fees", "Opening:", "0"}));
  EXPECT_EQ(line_starting("1003"), (Words{"1003", "Accruals", "Opening:", "7"}));
  EXPECT_EQ(line_starting("Counted,"), Words{}) << "a movement of nothing is left out";
  int totals = 0;
  for (const auto& line : lines) totals += line.front() == "Totals:" ? 1 : 0;
  EXPECT_EQ(totals, 1) << "no totals under a single movement";

  const std::string png = (std::filesystem::current_path() / "example_report").string();
  // Draws the page as a picture in the working directory, to be looked at; no check depends on it.
  platform::testing_support::CommandOutput("pdftoppm -r 110 -png -singlefile '" + pdf + "' '" + png + "'");
}

// A band that begins a new page puts each voucher on its own page, the first on the page the
// title and column header are on.
TEST_F(ExampleReportsTest, ABandThatBeginsANewPagePutsEachRowOnItsOwnPage) {
  ReportDefinition report = VoucherMovements(*context_, 2);
  // Changes this test's own copy of the definition, whose first detail band is the voucher.
  report.detail.front().new_page = true;
  RowsLayout layout(report, ComputeRows(*context_, report), PaperOf(*context_));
  const std::shared_ptr<const platform::ReportPages> pages = layout.Report().Prepare();
  // One page for each of the vouchers 1001, 1002 and 1003, and no empty page before the first.
  ASSERT_EQ(pages->Count(), 3);
  // Looks for a printed text that equals the given one in full, so "1001" is not found inside a
  // longer text. Pages count from 0.
  auto shows = [&pages](int page, const std::string& text) {
    const std::vector<std::string> texts = platform::testing_support::PageTexts(*pages, page);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(shows(0, "Voucher Movements") && shows(0, "1001") && !shows(0, "1002"));
  // The column header repeats on later pages, while the title stays on the first.
  EXPECT_TRUE(shows(1, "1002") && shows(1, "Voucher no.") && !shows(1, "1001"));
  EXPECT_TRUE(shows(2, "1003") && !shows(2, "Voucher Movements"));
}

// Two slips, the second running onto a second page: each begins a page, pages count within each
// slip, the heading repeats with "Page 2" only on the continuation page, the company's footer is
// on every page and its message at the foot of each slip's last page. The logo prints in its box;
// bytes that are no picture leave the box empty and print the rest.
TEST_F(ExampleReportsTest, AReportOfDocumentsPrintsEachOnItsOwnPagesWithItsLetterheadAndPageNumbers) {
  // Adds 60 lines to voucher 2, which has two already. At 16 units a line they take 992 units,
  // more than fits on a page under the heading.
  for (int seq = 10; seq < 70; ++seq) AddRow("VoucherLine", {{"VoucherID", 2}, {"Seq", seq}, {"Amount", seq}});
  Letterhead letterhead{.name = "Acme Ltd",
                        .address = "1 Main St, Ottawa",
                        .phone = "Tel: 555-0100",
                        .tax_no = "R1234",
                        .logo = RedLogo()};
  const ReportDefinition report = VoucherSlips(letterhead);
  const ReportRows rows = ComputeRows(*context_, report);
  const std::vector<std::string> texts = RowTexts(rows);
  ASSERT_GE(texts.size(), 6u);
  // A document begins with its continuation heading and page footer as rows of data, before the
  // slip itself. The total of the first slip is 100 - 100 = 0.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6),
            (std::vector<std::string>{
                "Continued: Acme Ltd | 1 Main St, Ottawa | Tel: 555-0100 | Voucher Slip |  For | Brown Inc | 1 Main St "
                "| Ottawa, ON     K1A | Canada |  |  Ship To | Same |  |  |  |  |  Voucher no. | 1001 |  Line |  "
                "Amount | Page ",
                "Foot: Acme Ltd     R1234 | 1 Main St, Ottawa   Tel: 555-0100",
                "Slip: Acme Ltd | 1 Main St, Ottawa | Tel: 555-0100 | Voucher Slip |  For | Brown Inc | 1 Main St | "
                "Ottawa, ON     K1A | Canada |  |  Ship To | Same |  |  |  |  |  Voucher no. | 1001 |  Line |  Amount",
                "Line: 1 | 100", "Line: 2 | -100", "Total: Total | 0"}));
  // The message comes once for each slip, however many pages the slip has.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Message: Thank you for your business"), 2);
  std::vector<int> documents;
  for (const ReportRow& row : rows) {
    // Notes a document number when it changes from one row to the next, so the result also shows
    // that the rows of a document stay together.
    if (documents.empty() || documents.back() != row.document) documents.push_back(row.document);
  }
  EXPECT_EQ(documents, (std::vector<int>{0, 1})) << "voucher 1003 is left out";

  RowsLayout layout(report, ComputeRows(*context_, report), PaperOf(*context_));
  const std::string pdf = folder() + "/slips.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
  ASSERT_EQ(platform::testing_support::PdfPageSizes(pdf).size(), 3u);
  // The count is kept per slip: one page for the first and two for the second, together the three
  // pages of the PDF.
  EXPECT_EQ(layout.DocumentPageCounts(), (std::vector<int>{1, 2}));
  const std::string first = platform::testing_support::PdfPageText(pdf, 1);
  const std::string second = platform::testing_support::PdfPageText(pdf, 2);
  const std::string third = platform::testing_support::PdfPageText(pdf, 3);
  auto has = [](const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; };
  EXPECT_TRUE(has(first, "Brown Inc") && has(first, "Same") && !has(first, "Green Ltd") && !has(first, "Page"));
  EXPECT_TRUE(has(second, "Green Ltd") && has(second, "Depot") && has(second, "Kingston") && !has(second, "Same"));
  EXPECT_FALSE(has(second, "Page")) << "a slip's first page has no number";
  EXPECT_FALSE(has(second, "Thank you")) << "the message follows the last line";
  EXPECT_TRUE(has(third, "Page 2") && has(third, "Green Ltd") && has(third, "1002")) << third;
  EXPECT_TRUE(has(third, "Thank you for your business"));
  for (const std::string* page : {&first, &second, &third}) {
    // Reading text back from a PDF may shrink a run of blanks to one, so both forms are accepted.
    EXPECT_TRUE(has(*page, "Acme Ltd     R1234") || has(*page, "Acme Ltd R1234")) << *page;
    EXPECT_TRUE(has(*page, "Tel: 555-0100"));
  }
  // The message sits at the foot of the page, just above the page footer.
  for (const platform::testing_support::PdfWord& word : platform::testing_support::PdfPageWords(pdf, 1)) {
    if (word.text == "Thank") {
      // The page is 792 points high, so the message must start below 633.6, in the lowest fifth.
      EXPECT_GT(word.top, 0.8 * 792) << "points from the page's top";
    }
  }

  const std::string png = (std::filesystem::current_path() / "example_document_report").string();
  // At 96 dots to the inch a pixel matches a layout unit, which the position of the logo pixel
  // below relies on.
  platform::testing_support::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + pdf + "' '" + png + "'");
  platform::testing_support::CommandOutput("pdftoppm -r 96 -f 3 -l 3 -png -singlefile '" + pdf + "' '" + png +
                                           "_continued'");
  // The tool adds the ending .png to the name it is given.
  const QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  // The logo's box: 105 units square, 20 units into the page's body, whose corner is the margin.
  auto logo_pixel = [](const QImage& image) { return image.pixelColor(24 + 20 + 52, 24 + 20 + 52); };
  EXPECT_GT(logo_pixel(page).red(), 200);
  // White has a high red value too, so it is the low green value that tells the logo from bare
  // paper.
  EXPECT_LT(logo_pixel(page).green(), 40) << "the logo's red";

  letterhead.logo = "not a picture";
  // The definition is built again because the logo goes into its cells when it is made; changing
  // the letterhead alone would leave the first definition as it was.
  const ReportDefinition broken = VoucherSlips(letterhead);
  RowsLayout broken_layout(broken, ComputeRows(*context_, broken), PaperOf(*context_));
  const std::string broken_pdf = folder() + "/broken.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*broken_layout.Report().Prepare(), broken_pdf));
  EXPECT_TRUE(has(platform::testing_support::PdfPageText(broken_pdf, 1), "Brown Inc"));
  const std::string broken_png = folder() + "/broken";
  platform::testing_support::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + broken_pdf + "' '" +
                                           broken_png + "'");
  // A green value near 255 means white at the point where the red logo stood before.
  EXPECT_GT(logo_pixel(QImage(QString::fromStdString(broken_png + ".png"))).green(), 240) << "an empty box";
}

}  // namespace
}  // namespace kestal::kit_testing
