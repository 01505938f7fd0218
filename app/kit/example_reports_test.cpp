// The kit's example report: a report definition with a sub-detail, suppressed zero rows and a
// running balance, over the example's vouchers and their movements, its rows checked as data and
// its pages read back from the PDF it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

constexpr int kYear = 2024;

double MovedQuantity(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// Each voucher with the quantity it held before the period, then the period's movements in and
// out (a movement of nothing left out) with the balance after each, and under two or more
// movements their totals and the closing balance.
ReportDefinition VoucherMovements(ApplicationContext& context, int period) {
  ReportDefinition report{
      .title = "Voucher Movements", .subtitles = {{"Period " + std::to_string(period)}}, .width = 420};
  const PageColumn number = TextColumn("Number", "Voucher no.", 0, 70);
  const PageColumn note = TextColumn("Note", "Note", 80, 90);
  const PageColumn in{.name = "In", .caption = "In", .left = 180, .width = 70, .alignment = CellAlignment::kRight};
  PageColumn out = in;
  out.name = out.caption = "Out";
  out.left = 260;
  PageColumn balance = in;
  balance.name = balance.caption = "Balance";
  balance.left = 340;
  balance.width = 80;
  report.columns = {number, note, in, out, balance};
  report.spans = {{"------- Quantity -------", "In", "Out"}};

  auto history = std::make_shared<ReadTables>(context);
  report.source = {.table = "Voucher",
                   .index = "Number",
                   .fields = {"VoucherID", "Number", "Description"},
                   .calculated = {"Opening"},
                   .calculate = [history, period](const platform::TDataSet& voucher, CalculatedValues& values) {
                     cairn::TCairnTable& moves = history->Get("VoucherHistory", "ByVoucherPeriod");
                     const Variant id = voucher.FieldByName("VoucherID").Value();
                     moves.CancelRange();
                     moves.SetRange({id, Variant(0), Variant(0)}, {id, Variant(kYear), Variant(period - 1)});
                     double held = 0;
                     for (moves.First(); !moves.Eof(); moves.Next()) {
                       const double quantity = MovedQuantity(moves.FieldByName("Quantity"));
                       held += moves.FieldByName("TransType").AsInteger() == 1 ? quantity : -quantity;
                     }
                     values.Set("Opening", held);
                   }};
  report.detail = {
      RowBand{.name = "Voucher",
              .height = 20,
              .cells = {ValueIn(number, 4).Bold(), ValueIn(note, 4).Showing("Description").Bold(),
                        TextAt("Opening:", {out.left, 4, out.width}, CellAlignment::kRight), ValueIn(balance, 4)}}};

  ReportCell wrapped = ValueIn(note, 0);
  wrapped.wrap = true;
  report.sub_detail =
      SubDetailLevel{.source = {.table = "VoucherHistory",
                                .index = "ByVoucherPeriod",
                                .fields = {"Quantity", "Note"},
                                .calculated = {"In", "Out", "Signed"},
                                .calculate =
                                    [](const platform::TDataSet& move, CalculatedValues& values) {
                                      const double quantity = MovedQuantity(move.FieldByName("Quantity"));
                                      const bool inward = move.FieldByName("TransType").AsInteger() == 1;
                                      values.Set(inward ? "In" : "Out", quantity);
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
  report.balances = {RunningBalance{.name = "Balance", .opening = "Opening", .adds = "Signed"}};
  return report;
}

class ExampleReportsTest : public ExampleWindowsTest {
 protected:
  ExampleReportsTest() {
    struct Movement {
      int voucher, period, type;
      double quantity;
      const char* note;
    };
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
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

TEST_F(ExampleReportsTest, ADefinitionsRowsAreDataAndItsPagesPrintThem) {
  const ReportDefinition report = VoucherMovements(*context_, 2);
  const ReportRows rows = ComputeRows(*context_, report);
  const std::string delivery = "Delivery from the quarry north";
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
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(Words(first.end() - 2, first.end()), (Words{"5", "15"}));
  std::string note;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].front() != "Delivery") continue;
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
  platform::testing_support::CommandOutput("pdftoppm -r 110 -png -singlefile '" + pdf + "' '" + png + "'");
}

// A band that begins a new page puts each voucher on its own page, the first on the page the
// title and column header are on.
TEST_F(ExampleReportsTest, ABandThatBeginsANewPagePutsEachRowOnItsOwnPage) {
  ReportDefinition report = VoucherMovements(*context_, 2);
  report.detail.front().new_page = true;
  RowsLayout layout(report, ComputeRows(*context_, report), PaperOf(*context_));
  const std::shared_ptr<const platform::ReportPages> pages = layout.Report().Prepare();
  ASSERT_EQ(pages->Count(), 3);
  auto shows = [&pages](int page, const std::string& text) {
    const std::vector<std::string> texts = platform::testing_support::PageTexts(*pages, page);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(shows(0, "Voucher Movements") && shows(0, "1001") && !shows(0, "1002"));
  EXPECT_TRUE(shows(1, "1002") && shows(1, "Voucher no.") && !shows(1, "1001"));
  EXPECT_TRUE(shows(2, "1003") && !shows(2, "Voucher Movements"));
}

}  // namespace
}  // namespace kestal::kit_testing
