// Reports generated over in-memory datasets, checked through the texts of their pages.
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <sstream>

#include "platform/dataset/data_source.h"
#include "platform/report/report_test_support.h"
#include "testing/message_of.h"

namespace platform {
namespace {

using testing_support::AllTexts;
using testing_support::ListReport;
using testing_support::MakeDataSet;
using testing_support::PageTexts;
using testing_support::VectorDataSet;

// The part after the semicolon formats negative amounts, so -5 prints as "(5.00)". The trailing #
// shows a third decimal only when there is one.
constexpr const char* kMoney = "#,###,##0.00#;(#,###,##0.00#)";
// Letter paper with the default margins of 24 units.
constexpr double kPageBottom = 1056 - 24;

class ReportTest : public ::testing::Test {};

// Drops the texts that begin with "Printed at ", keeping the order of the rest. They carry the
// time of the run, so two runs of one report could differ in them alone.
std::vector<std::string> WithoutTimes(std::vector<std::string> texts) {
  texts.erase(
      std::remove_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Printed at ", 0) == 0; }),
      texts.end());
  return texts;
}

// One integer column ID with the values 1 to `count`; a count of 0 gives a dataset without rows.
std::unique_ptr<VectorDataSet> Numbers(int count) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= count; ++i) rows.push_back({i});
  return MakeDataSet({{"ID", ftInteger}}, rows);
}

// Accounts grouped by region, each with its lines as a sub-detail (the shape of the general
// ledger and of the documents with lines), with group, sub-detail and report sums.
struct AccountsReport {
  struct Account {
    std::string region;
    std::string number;
    double balance;
    std::vector<double> lines;
  };

  // Fills both datasets first, since the data elements of the bands are created with references to
  // them, then links the lines to the master and builds the bands from title to page footer.
  // Accounts of one region must stand next to each other in `data` for the region to print as one
  // group.
  explicit AccountsReport(std::vector<Account> data) : accounts(std::move(data)) {
    std::vector<std::vector<Variant>> master_rows;
    std::vector<std::vector<Variant>> line_rows;
    for (const Account& a : accounts) {
      master_rows.push_back({a.region, a.number, "Name of " + a.number, a.balance});
      int n = 0;
      for (double amount : a.lines) line_rows.push_back({a.number, a.number + " line " + std::to_string(++n), amount});
    }
    master = MakeDataSet(
        {{"Region", ftString, 10}, {"AccountNo", ftString, 10}, {"Name", ftString, 30}, {"Balance", ftCurrency}},
        master_rows);
    lines =
        MakeDataSet({{"AccountNo", ftString, 10}, {"Description", ftString, 30}, {"Amount", ftCurrency}}, line_rows);
    dynamic_cast<TFloatField&>(master->FieldByName("Balance")).SetDisplayFormat(kMoney);
    dynamic_cast<TFloatField&>(lines->FieldByName("Amount")).SetDisplayFormat(kMoney);
    source.SetDataSet(master.get());
    // Both sides are joined on AccountNo, so while the report stands on account A1 the lines
    // dataset offers only the lines of A1. Without the link each account would print the lines of
    // all of them.
    lines->SetMasterFields("AccountNo");
    lines->SetDetailFields("AccountNo");
    lines->SetMasterSource(&source);

    report.SetTitle("Customer Accounts");
    report.SetDataSet(master.get());
    report.SetPaper(ReportPaper::kLetter);
    ReportBand& title = report.AddBand(ReportBandKind::kTitle);
    title.SetHeight(40);
    title.Add<ReportSystemData>(ReportBox{0, 0, 400, 24}, ReportSystemData::Kind::kTitle).SetFont({.size = 16});
    ReportBand& header = report.AddBand(ReportBandKind::kColumnHeader);
    header.SetHeight(20);
    header.Add<ReportShape>(ReportBox{0, 0, 700, 2}, ReportShape::Kind::kHorizontalLine, 2);
    header.Add<ReportLabel>(ReportBox{0, 2, 80, 16}, "Account");
    header.Add<ReportLabel>(ReportBox{90, 2, 200, 16}, "Name");
    header.Add<ReportLabel>(ReportBox{400, 2, 100, 16}, "Balance").SetAlignment(ReportAlignment::kRight);

    ReportGroup& region = report.AddGroup("Region");
    ReportBand& region_header = region.AddHeader();
    region_header.SetHeight(20);
    region_header.Add<ReportDataText>(ReportBox{0, 0, 100, 16}, *master, "Region");
    ReportBand& region_footer = region.AddFooter();
    region_footer.SetHeight(20);
    region_footer.Add<ReportLabel>(ReportBox{200, 0, 100, 16}, "Region Total:");
    // This sum and the one in the summary band add up the same field but over different stretches:
    // this one starts again for each region, the other runs through the whole report.
    region_footer.Add<ReportSum>(ReportBox{400, 0, 100, 16}, "Balance").SetDisplayFormat(kMoney);

    ReportBand& detail = report.AddBand(ReportBandKind::kDetail);
    detail.SetHeight(20);
    detail.Add<ReportDataText>(ReportBox{0, 0, 80, 16}, *master, "AccountNo");
    detail.Add<ReportDataText>(ReportBox{90, 0, 200, 16}, *master, "Name");
    detail.Add<ReportDataText>(ReportBox{400, 0, 100, 16}, *master, "Balance").SetAlignment(ReportAlignment::kRight);

    ReportSubDetail& sub = report.AddSubDetail(*lines);
    // An account without lines then prints neither line rows nor an "Account Total:" footer, which
    // account A2 in the test relies on.
    sub.SetPrintIfEmpty(false);
    sub.Detail().SetHeight(16);
    sub.Detail().Add<ReportDataText>(ReportBox{90, 0, 200, 14}, *lines, "Description");
    sub.Detail().Add<ReportDataText>(ReportBox{500, 0, 100, 14}, *lines, "Amount");
    ReportBand& sub_footer = sub.AddFooter();
    sub_footer.SetHeight(20);
    sub_footer.Add<ReportLabel>(ReportBox{200, 0, 100, 16}, "Account Total:");
    sub_footer.Add<ReportSum>(ReportBox{500, 0, 100, 16}, "Amount").SetDisplayFormat(kMoney);

    ReportBand& summary = report.AddBand(ReportBandKind::kSummary);
    summary.SetHeight(30);
    summary.Add<ReportLabel>(ReportBox{200, 4, 100, 16}, "Report Totals:");
    summary.Add<ReportSum>(ReportBox{400, 4, 100, 16}, "Balance").SetDisplayFormat(kMoney);

    ReportBand& footer = report.AddBand(ReportBandKind::kPageFooter);
    footer.SetHeight(20);
    footer.Add<ReportSystemData>(ReportBox{0, 2, 300, 16}, ReportSystemData::Kind::kDateTime, "Printed at ");
    footer.Add<ReportSystemData>(ReportBox{600, 2, 100, 16}, ReportSystemData::Kind::kPageNumber, "Page ");
  }

  // Members are destroyed in reverse order, so the report and the data source go before the
  // datasets they point to. Moving the datasets below them would turn that round.
  std::vector<Account> accounts;
  std::unique_ptr<VectorDataSet> master;
  std::unique_ptr<VectorDataSet> lines;
  TDataSource source;
  Report report;
};

// The band heights add up to 1086 units: title and column header 60, East 148, West 848 and the
// summary 30. The body between the margins and above the footer has 988, so the report needs
// exactly two pages, and the break falls inside the West region.
TEST_F(ReportTest, MasterAndSubDetailPrintGroupsSumsAndPageFooters) {
  std::vector<double> many(40, 1.25);
  AccountsReport fixture({{"East", "A1", 100.50, {10, 20.5, -5}},
                          {"East", "A2", 200.25, {}},
                          {"West", "A3", -50, many},
                          {"West", "A4", 10, {7}},
                          {"West", "A5", 0.05, {0.1, 0.2}}});
  auto pages = fixture.report.Prepare();
  ASSERT_EQ(pages->Count(), 2);

  // The texts in reading order, as the data and the bands say they must come.
  std::vector<std::string> expected = {"Customer Accounts", "Account", "Name", "Balance", "East"};
  // Appends what one account must print: its own row, each line with its amount, and the total
  // only if there are lines, matching the sub-detail that stays silent when empty.
  auto account = [&](const std::string& no, const std::string& balance, const std::vector<std::string>& amounts,
                     const std::string& total) {
    for (const std::string& t : {no, "Name of " + no, balance}) expected.push_back(t);
    for (size_t i = 0; i < amounts.size(); ++i) {
      expected.push_back(no + " line " + std::to_string(i + 1));
      expected.push_back(amounts[i]);
    }
    if (!amounts.empty()) {
      expected.push_back("Account Total:");
      expected.push_back(total);
    }
  };
  account("A1", "100.50", {"10.00", "20.50", "(5.00)"}, "25.50");
  account("A2", "200.25", {}, "");
  expected.insert(expected.end(), {"Region Total:", "300.75", "West"});
  account("A3", "(50.00)", std::vector<std::string>(40, "1.25"), "50.00");
  account("A4", "10.00", {"7.00"}, "7.00");
  account("A5", "0.05", {"0.10", "0.20"}, "0.30");
  // West adds up to -50 + 10 + 0.05 = -39.95, shown in parentheses, and with the 300.75 of East
  // the report comes to 260.80. A region sum that was not reset would show 260.80 here as well.
  expected.insert(expected.end(), {"Region Total:", "(39.95)", "Report Totals:", "260.80"});

  std::vector<std::string> all = WithoutTimes(AllTexts(*pages));
  // Page 1 ends with its footer; page 2 begins with the column header again.
  auto page_one = WithoutTimes(PageTexts(*pages, 0));
  ASSERT_EQ(page_one.back(), "Page 1");
  auto page_two = WithoutTimes(PageTexts(*pages, 1));
  ASSERT_EQ(std::vector<std::string>(page_two.begin(), page_two.begin() + 3),
            (std::vector<std::string>{"Account", "Name", "Balance"}));
  ASSERT_EQ(page_two.back(), "Page 2");
  // Joins the two pages back into one flow: page 1 without its page number, page 2 without the
  // three repeated captions in front and the page number at the end. What is left must match the
  // expected texts one for one, so a row lost or doubled at the break shows.
  std::vector<std::string> body;
  for (const std::string& t : page_one) body.push_back(t);
  body.pop_back();
  body.insert(body.end(), page_two.begin() + 3, page_two.end() - 1);
  EXPECT_EQ(body, expected);
  // The extra texts are the three captions repeated on page 2 and one page number on each of the
  // two pages.
  EXPECT_EQ(all.size(), expected.size() + 3 + 2);

  // Nothing runs into the page footer's room, and the footer sits at the foot of the page.
  for (int p = 0; p < pages->Count(); ++p) {
    for (const ReportTextRun& run : pages->TextRuns(p)) {
      if (run.text.rfind("Page ", 0) == 0 || run.text.rfind("Printed at ", 0) == 0) {
        // The footer band takes the last 20 units above the margin, from 1012 to 1032, and its
        // elements sit 2 units down in it, at 1014.
        EXPECT_DOUBLE_EQ(run.top, kPageBottom - 20 + 2);
      } else {
        EXPECT_LE(run.top + run.height, kPageBottom - 20) << run.text;
      }
    }
  }

  // A second run starts its sums afresh and lays the same pages out.
  auto again = fixture.report.Prepare();
  EXPECT_EQ(WithoutTimes(AllTexts(*again)), all);
}

TEST_F(ReportTest, PagesHoldAsManyBandsAsFitAboveTheFooter) {
  // Letter body: 1056 - 2 x 24 margins - 20 footer = 988; page 1 also holds the title (30),
  // every page the column header (20). A band without height prints nothing of its own.
  struct Case {
    int rows;
    double detail_height;
    int pages;
    int rows_on_first_page;
  };
  // Page 1 has 988 - 30 - 20 = 938 units for rows, which holds 46 of 20, so row 47 opens a second
  // page. Later pages have 968 and hold 48, so 100 rows split into 46, 48 and 6. Rows of 200 go 4
  // to a page, and 10 of them take 4, 4 and 2.
  for (const Case& c : {Case{1, 20, 1, 1}, Case{46, 20, 1, 46}, Case{47, 20, 2, 46}, Case{100, 20, 3, 46},
                        Case{100, 0, 1, 0}, Case{10, 200, 3, 4}}) {
    auto dataset = Numbers(c.rows);
    ListReport list(*dataset, "ID", c.detail_height);
    auto pages = list.report.Prepare();
    ASSERT_EQ(pages->Count(), c.pages) << c.rows << " rows of " << c.detail_height;
    // Title, column header caption, the rows, the footer.
    EXPECT_EQ(PageTexts(*pages, 0).size(), static_cast<size_t>(2 + c.rows_on_first_page + 1)) << c.rows;
    EXPECT_EQ(PageTexts(*pages, pages->Count() - 1).back(), "Page " + std::to_string(c.pages));
  }
}

TEST_F(ReportTest, PageCountIsKnownOnEveryPage) {
  auto dataset = Numbers(100);
  ListReport list(*dataset, "ID");
  // Added to the footer after the page number the list already has there, so the count is the last
  // text of each page and the number the one before it. Page 1 has to show 3 although pages 2 and
  // 3 are laid out after it.
  list.footer->Add<ReportSystemData>(ReportBox{650, 0, 100, 16}, ReportSystemData::Kind::kPageCount, " of ");
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 3);
  for (int p = 0; p < 3; ++p) {
    auto texts = PageTexts(*pages, p);
    EXPECT_EQ(texts[texts.size() - 2], "Page " + std::to_string(p + 1));
    EXPECT_EQ(texts.back(), " of 3");
  }
}

TEST_F(ReportTest, HandlersLeaveBandsOutAndSeeWhetherTheyPrinted) {
  auto dataset = Numbers(6);
  ListReport list(*dataset, "ID");
  // Runs for each record before its band is placed. The height is set every time, not just for
  // record 4, because a changed band keeps its new height: otherwise record 6 would also be 60
  // tall.
  list.detail->BeforePrint = [&](ReportBand& band, bool& print) {
    int id = dataset->FieldByName("ID").AsInteger();
    print = id % 2 == 0;
    band.SetHeight(id == 4 ? 60 : 20);
  };
  std::vector<std::pair<int, bool>> after;
  // Called for left-out records too, with `printed` false, so the list must hold all six records
  // in order.
  list.detail->AfterPrint = [&](ReportBand&, bool printed) {
    after.emplace_back(dataset->FieldByName("ID").AsInteger(), printed);
  };
  ReportBand& summary = list.report.AddBand(ReportBandKind::kSummary);
  summary.SetHeight(20);
  summary.Add<ReportSum>(ReportBox{0, 0, 100, 16}, "ID");
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 1);
  // Left-out records still count in the sums.
  EXPECT_EQ(PageTexts(*pages, 0), (std::vector<std::string>{"List", "ID", "2", "4", "6", "21", "Page 1"}));
  EXPECT_EQ(after,
            (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}}));
  // The taller band of record 4 pushes record 6 down: 24 + 30 + 20 = 74 is the first row.
  auto runs = pages->TextRuns(0);
  // Runs 0 and 1 are the title and the column header. Record 2 stands at 74 and record 4 at 94;
  // the 60 units of record 4 put record 6 at 154, and the left-out record 5 takes no room.
  EXPECT_DOUBLE_EQ(runs[2].top, 74);
  EXPECT_DOUBLE_EQ(runs[3].top, 94);
  EXPECT_DOUBLE_EQ(runs[4].top, 154);
}

TEST_F(ReportTest, EmptyDatasetPrintsHeadersWithoutSummaryOrNothingAtAll) {
  auto dataset = Numbers(0);
  ListReport list(*dataset, "ID");
  ReportBand& summary = list.report.AddBand(ReportBandKind::kSummary);
  summary.SetHeight(20);
  summary.Add<ReportLabel>(ReportBox{0, 0, 100, 16}, "Report Totals:");
  summary.Add<ReportSum>(ReportBox{200, 0, 100, 16}, "ID");

  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 1);
  EXPECT_EQ(PageTexts(*pages, 0), (std::vector<std::string>{"List", "ID", "Page 1"}));

  // The summary stays away from an empty report unless its band asks to print. Its sum then shows
  // "0" rather than an empty text.
  summary.SetPrintIfEmpty(true);
  pages = list.report.Prepare();
  EXPECT_EQ(PageTexts(*pages, 0), (std::vector<std::string>{"List", "ID", "Report Totals:", "0", "Page 1"}));

  // The report's own setting outranks that of the summary band, which is still on here: the result
  // has no pages at all, not one blank page.
  list.report.SetPrintIfEmpty(false);
  EXPECT_EQ(list.report.Prepare()->Count(), 0);
}

// Puts 39 short records before one with a memo of 400 numbered words, so that the long memo starts
// well down page 1 and has to continue on the next page. The numbers in the words make a lost,
// doubled or misplaced line visible.
TEST_F(ReportTest, MemoWrapsAndStretchesItsBandAcrossPages) {
  std::ostringstream text;
  // Every 50th word ends with a line break instead of a space, so the memo mixes breaks of its own
  // with those made by word wrap.
  for (int i = 1; i <= 400; ++i) text << "word" << i << (i % 50 == 0 ? "\r\n" : " ");
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({i, i == 40 ? text.str() : std::string("short")});
  auto dataset = MakeDataSet({{"ID", ftInteger}, {"Notes", ftMemo}}, rows);
  ListReport list(*dataset, "ID");
  ReportDataText& notes = list.detail->Add<ReportDataText>(ReportBox{100, 0, 300, 16}, *dataset, "Notes");
  notes.SetWordWrap(true);
  notes.SetStretch(true);
  auto pages = list.report.Prepare();
  ASSERT_GE(pages->Count(), 2);

  // The memo's lines, page after page, give back its words in order, and every page's part
  // stays above the page footer.
  std::vector<std::string> words;
  int pages_with_memo = 0;
  double previous_bottom = 0;
  for (int p = 0; p < pages->Count(); ++p) {
    bool on_page = false;
    for (const ReportTextRun& run : pages->TextRuns(p)) {
      // The left edge picks out the memo column: the margin of 24 plus the element's 100. The
      // other records have "short" there and are passed over.
      if (run.left != 24 + 100 || run.text == "short") continue;
      // Positions start again from the top on each page, so the bottom of the last line of the
      // page before must not be compared with the first line of this one.
      if (!on_page) previous_bottom = 0;
      on_page = true;
      // The small allowance is for rounding, as the line positions come from added-up font
      // heights.
      EXPECT_LE(run.top + run.height, kPageBottom - 20 + 0.001);
      EXPECT_GE(run.top, previous_bottom - 0.001) << "lines stay in order down the page";
      previous_bottom = run.top + run.height;
      std::istringstream line(run.text);
      for (std::string word; line >> word;) words.push_back(word);
      EXPECT_LE(run.width, 300);
    }
    pages_with_memo += on_page ? 1 : 0;
  }
  EXPECT_GE(pages_with_memo, 2);
  // Has to stop the test on a wrong count, since the loop below reads 400 entries without
  // checking.
  ASSERT_EQ(words.size(), 400u);
  for (int i = 1; i <= 400; ++i) EXPECT_EQ(words[static_cast<size_t>(i - 1)], "word" + std::to_string(i));
  // The record's own number prints once, with the first part of its memo.
  auto all = AllTexts(*pages);
  // Only a text that is exactly "40" counts, so "word40" inside a memo line does not disturb the
  // result.
  EXPECT_EQ(std::count(all.begin(), all.end(), "40"), 1);

  // Without stretch the memo keeps to its box: one line.
  notes.SetStretch(false);
  pages = list.report.Prepare();
  EXPECT_EQ(pages->Count(), 1);
}

// A description longer than its column stops at the column's edge instead of running into the
// amount beside it; a figure too wide for its column is printed whole, never cut.
TEST_F(ReportTest, ALongTextStopsAtItsColumnAndAFigureIsNeverCut) {
  const std::string long_text = "Office supplies for the whole second quarter, paid by cheque";
  auto lines = MakeDataSet({{"Description", ftString, 80}, {"Amount", ftString, 20}},
                           {{long_text, "1,234,567,890.00"}, {"Rent", "900.00"}});
  ListReport list(*lines, "Description");
  list.detail->Add<ReportDataText>(ReportBox{220, 0, 40, 16}, *lines, "Amount").SetAlignment(ReportAlignment::kRight);
  auto pages = list.report.Prepare();
  std::vector<std::string> descriptions;
  std::vector<std::string> amounts;
  for (const ReportTextRun& run : pages->TextRuns(0)) {
    // The title and the column header share this left edge, but their bands begin at 24 and 54
    // while the rows begin at 74, so the limit of 60 leaves just the rows. The footer's page
    // number is left out by its prefix.
    if (run.left == 24 + 0 && run.top > 60 && run.text.rfind("Page", 0) != 0) descriptions.push_back(run.text);
    if (run.left == 24 + 220) amounts.push_back(run.text);
  }
  ASSERT_EQ(descriptions.size(), 2u);
  // Three checks together pin down the cut: the text is shorter than the original, still longer
  // than 10 characters, and the very beginning of it. An empty or a rearranged text would fail one
  // of them.
  EXPECT_LT(descriptions[0].size(), long_text.size());
  EXPECT_GT(descriptions[0].size(), 10u);
  EXPECT_EQ(long_text.rfind(descriptions[0], 0), 0u) << "the start of the text: " << descriptions[0];
  EXPECT_EQ(descriptions[1], "Rent");
  EXPECT_EQ(amounts, (std::vector<std::string>{"1,234,567,890.00", "900.00"}));
}

TEST_F(ReportTest, ABandWithoutHeightButWithTextStartsANewPageWhenThePageIsFull) {
  // 67 rows of 14 fill the first page's 938 units to the last; the memo of a band without
  // height of its own then goes to the next page instead of under the page footer.
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 67; ++i) rows.push_back({i});
  auto dataset = MakeDataSet({{"ID", ftInteger}}, rows);
  auto memo = MakeDataSet({{"Notes", ftMemo}}, {{std::string("first line\r\nsecond line")}});
  ListReport list(*dataset, "ID", 14);
  ReportBand& summary = list.report.AddBand(ReportBandKind::kSummary);
  // Neither the band nor the memo's box has a height, so the room needed is known only from the
  // stretched text. Judged by its declared height of 0, the band would still seem to fit on the
  // full first page.
  ReportDataText& notes = summary.Add<ReportDataText>(ReportBox{0, 0, 300, 0}, *memo, "Notes");
  notes.SetWordWrap(true);
  notes.SetStretch(true);
  auto pages = list.report.Prepare();
  ASSERT_EQ(pages->Count(), 2);
  auto runs = pages->TextRuns(1);
  ASSERT_EQ(runs.size(), 4u);  // the column header, two lines, the footer
  EXPECT_EQ(runs[1].text, "first line");
  // The margin of 24 and the repeated column header of 20 put the memo's first line at 44,
  // directly at the top of the body.
  EXPECT_DOUBLE_EQ(runs[1].top, 24 + 20);
  EXPECT_EQ(runs[2].text, "second line");
}

// 66 rows of 14 leave room for one more line at the foot of the first page; the 67th row's
// memo of two lines is cut there, or goes whole to the next page when its band is kept together.
TEST_F(ReportTest, ABandKeptTogetherGoesWholeToTheNextPageInsteadOfBeingCut) {
  struct Case {
    bool keep_together;
    std::vector<std::string> first_page_end, second_page;
  };
  // 66 rows take 924 of the 938 units and leave 14, enough for record 67 and one memo line. Cut,
  // the second line alone moves to page 2; kept together, the record's number and both lines move
  // and the 14 units stay empty.
  const Case cases[] = {
      {false, {"66", "67", "first line", "Page 1"}, {"ID", "second line", "Page 2"}},
      {true, {"65", "66", "Page 1"}, {"ID", "67", "first line", "second line", "Page 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_together ? "kept together" : "cut");
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= 67; ++i) rows.push_back({i, std::string(i == 67 ? "first line\r\nsecond line" : "")});
    auto dataset = MakeDataSet({{"ID", ftInteger}, {"Notes", ftMemo}}, rows);
    ListReport list(*dataset, "ID", 14);
    ReportDataText& notes = list.detail->Add<ReportDataText>(ReportBox{100, 0, 300, 14}, *dataset, "Notes");
    notes.SetWordWrap(true);
    notes.SetStretch(true);
    list.detail->SetKeepTogether(c.keep_together);
    auto pages = list.report.Prepare();
    ASSERT_EQ(pages->Count(), 2);
    // The other rows' empty notes print as empty texts.
    auto texts = [&](int page) {
      std::vector<std::string> shown = PageTexts(*pages, page);
      // Removed so that the expected lists need to name only the numbers and the memo lines.
      std::erase(shown, std::string());
      return shown;
    };
    const std::vector<std::string> first = texts(0);
    // Guards the next step, which counts back from the end of the list and would otherwise start
    // before its beginning.
    ASSERT_GE(first.size(), c.first_page_end.size());
    EXPECT_EQ(std::vector<std::string>(first.end() - static_cast<std::ptrdiff_t>(c.first_page_end.size()), first.end()),
              c.first_page_end);
    EXPECT_EQ(texts(1), c.second_page);
  }
}

// The totals to expect are I1 = 1 + 2 = 3 and I2 = 3 within T1, which makes 6, then I2 = 4 and I3
// = 5 within T2, which makes 9.
TEST_F(ReportTest, NestedGroupsPrintFootersWithTheirLastRecord) {
  auto dataset = MakeDataSet({{"Type", ftString, 5}, {"Item", ftString, 5}, {"Qty", ftInteger}},
                             {{"T1", "I1", 1}, {"T1", "I1", 2}, {"T1", "I2", 3}, {"T2", "I2", 4}, {"T2", "I3", 5}});
  Report report;
  report.SetDataSet(dataset.get());
  ReportGroup& type = report.AddGroup("Type");
  type.AddHeader().Add<ReportDataText>(ReportBox{0, 0, 50, 16}, *dataset, "Type");
  type.Header()->SetHeight(20);
  ReportBand& type_footer = type.AddFooter();
  type_footer.SetHeight(20);
  type_footer.Add<ReportLabel>(ReportBox{0, 0, 100, 16}, "Type Total:");
  type_footer.Add<ReportSum>(ReportBox{200, 0, 100, 16}, "Qty");
  // Added after Type, so it is the inner group: its footer comes before the type's total, and a
  // change of Type closes it even when Item itself keeps its value.
  ReportGroup& item = report.AddGroup("Item");
  ReportBand& item_footer = item.AddFooter();
  item_footer.SetHeight(20);
  // Shows that a footer reads the record that ends its group. The break is noticed only at the
  // next record, and if the footer read that one, the first group would be labelled I2 instead of
  // I1.
  item_footer.Add<ReportDataText>(ReportBox{0, 0, 100, 16}, *dataset, "Item");
  item_footer.Add<ReportSum>(ReportBox{200, 0, 100, 16}, "Qty");
  // No detail band: the report is made of group lines and totals only.
  auto pages = report.Prepare();
  // I2 runs across the change of type, and still closes with T1.
  EXPECT_EQ(AllTexts(*pages), (std::vector<std::string>{"T1", "I1", "3", "I2", "3", "Type Total:", "6", "T2", "I2", "4",
                                                        "I3", "5", "Type Total:", "9"}));
}

TEST_F(ReportTest, PageBandsFollowTheirOptionsAndHandlers) {
  // Three documents of 30 lines: each starts a page, and its continuation pages carry a
  // page header numbered within the document, as the printed invoices do.
  std::vector<std::vector<Variant>> rows;
  for (int doc = 1; doc <= 3; ++doc) {
    for (int line = 1; line <= 30; ++line) rows.push_back({doc, line});
  }
  auto dataset = MakeDataSet({{"Doc", ftInteger}, {"Line", ftInteger}}, rows);
  Report report;
  report.SetDataSet(dataset.get());
  report.SetPaper(ReportPaper::kLetter);
  int lines_printed = 0;
  int page_in_document = 0;
  ReportBand& header = report.AddBand(ReportBandKind::kPageHeader);
  header.SetHeight(20);
  ReportLabel& continued = header.Add<ReportLabel>(ReportBox{0, 0, 100, 16}, "");
  // Decides on each new page whether it continues a document. `lines_printed` is 0 when a document
  // opens a page, so no header appears there; after a break within the lines it is above 0 and the
  // header counts on from 1, giving "Page 2".
  header.BeforePrint = [&](ReportBand&, bool& print) {
    print = lines_printed > 0;
    if (print) continued.SetCaption("Page " + std::to_string(++page_in_document));
  };
  ReportGroup& doc = report.AddGroup("Doc");
  ReportBand& doc_header = doc.AddHeader();
  doc_header.SetHeight(20);
  // The first document must not leave a blank page ahead of it, which the total of six pages
  // confirms.
  doc_header.SetForceNewPage(true);
  doc_header.Add<ReportDataText>(ReportBox{0, 0, 100, 16}, *dataset, "Doc");
  doc_header.BeforePrint = [&](ReportBand&, bool&) { page_in_document = 1; };
  ReportBand& doc_footer = doc.AddFooter();
  doc_footer.SetHeight(20);
  // Has to happen once the document is closed and before the next one forces its page, or that
  // page would open with a continuation header.
  doc_footer.AfterPrint = [&](ReportBand&, bool) { lines_printed = 0; };
  // A message at the foot of the document's last page, like the invoice message.
  ReportBand& message = doc_footer.AddChild();
  message.SetHeight(30);
  // The band is 30 tall and the footer's 20 units end at 1032, so its top is 982, however few
  // lines the page holds.
  message.SetAlignToBottom(true);
  message.Add<ReportLabel>(ReportBox{0, 0, 200, 16}, "Thank you");
  ReportBand& detail = report.AddBand(ReportBandKind::kDetail);
  detail.SetHeight(40);
  detail.Add<ReportDataText>(ReportBox{100, 0, 50, 16}, *dataset, "Line");
  detail.AfterPrint = [&](ReportBand&, bool) { ++lines_printed; };
  ReportBand& footer = report.AddBand(ReportBandKind::kPageFooter);
  footer.SetHeight(20);
  footer.Add<ReportSystemData>(ReportBox{600, 0, 100, 16}, ReportSystemData::Kind::kPageNumber, "Sheet ");
  // Only the footer's text disappears from the last page; its room stays reserved, since the
  // message there is expected at the same height as on pages 2 and 4.
  report.SetLastPageFooter(false);

  auto pages = report.Prepare();
  // 30 lines of 40 in a body of 1008 (24 rows, less the document header): two pages each.
  ASSERT_EQ(pages->Count(), 6);
  for (int p = 0; p < 6; ++p) {
    auto runs = pages->TextRuns(p);
    auto texts = PageTexts(*pages, p);
    if (p % 2 == 0) {
      EXPECT_EQ(texts.front(), std::to_string(p / 2 + 1)) << "page " << p + 1 << " opens a document";
    } else {
      EXPECT_EQ(texts.front(), "Page 2") << "page " << p + 1 << " continues one";
      // The message stands at the foot of the body, above the page footer's room.
      auto message_run = std::find_if(runs.begin(), runs.end(), [](auto& r) { return r.text == "Thank you"; });
      ASSERT_NE(message_run, runs.end());
      EXPECT_DOUBLE_EQ(message_run->top, kPageBottom - 20 - 30);
    }
    // Compares two truth values: the footer must be there on the first five pages and must be
    // absent on the sixth, where "Thank you" is the last text.
    EXPECT_EQ(texts.back() == "Sheet " + std::to_string(p + 1), p < 5) << "no footer on the last page";
  }

  // Without a page header on the first page, the first page starts with the body.
  report.SetFirstPageHeader(false);
  // Makes the header's handler willing to print on page 1, so it is the report's setting alone
  // that keeps the header away.
  lines_printed = 1;
  pages = report.Prepare();
  EXPECT_EQ(PageTexts(*pages, 0).front(), "1");
}

TEST_F(ReportTest, SubDetailEventsAndLatePageBreaksNumberContinuousForms) {
  // Cheques on continuous forms: each cheque's face starts a page, its stub lines follow as a
  // sub-detail, and a stub that runs over prints a VOID face (the page header) on the next form,
  // which uses up a number. Letter body 1008 = face 400 + 38 stub lines of 16.
  std::vector<std::vector<Variant>> cheques{{1, "A"}, {2, "B"}, {3, "C"}};
  std::vector<std::vector<Variant>> stubs;
  // The face and 38 stubs fill a form exactly: 400 + 38 x 16 = 1008. Cheque 1 therefore just fits,
  // cheque 2 has one stub too many, and cheque 3 needs only a small part of its form.
  for (auto [cheque, lines] : {std::pair{1, 38}, {2, 39}, {3, 2}}) {
    for (int line = 1; line <= lines; ++line) stubs.push_back({cheque, line});
  }
  auto master = MakeDataSet({{"ChequeID", ftInteger}, {"Payee", ftString, 10}}, cheques);
  auto lines = MakeDataSet({{"ChequeID", ftInteger}, {"Seq", ftInteger}}, stubs);
  TDataSource source;
  source.SetDataSet(master.get());
  lines->SetMasterFields("ChequeID");
  lines->SetDetailFields("ChequeID");
  lines->SetMasterSource(&source);

  Report report;
  report.SetDataSet(master.get());
  report.SetPaper(ReportPaper::kLetter);
  int next_number = 0;
  int printed = 0;
  int overflow = 0;
  int current = 0;
  // Runs at the start of each Prepare and puts the counters back, so the second run numbers its
  // cheques from 500 again and must give the same pages.
  report.BeforePrint = [&](Report&) {
    next_number = 500;
    printed = 0;
    overflow = 0;
  };
  ReportBand& void_face = report.AddBand(ReportBandKind::kPageHeader);
  void_face.SetHeight(400);
  ReportLabel& void_number = void_face.Add<ReportLabel>(ReportBox{600, 10, 100, 16}, "");
  // A page header that prints only if stubs of the current cheque came before the break. It shows
  // the number of the cheque being continued, then takes one more from the sequence: after cheque
  // 501 the next free number is 502, the VOID form uses it up, and the third cheque becomes 503.
  void_face.BeforePrint = [&](ReportBand&, bool& print) {
    print = overflow > 0;
    if (!print) return;
    void_number.SetCaption("VOID " + std::to_string(current));
    ++next_number;
    overflow = 0;
  };
  ReportBand& face = report.AddBand(ReportBandKind::kDetail);
  face.SetHeight(400);
  ReportLabel& number = face.Add<ReportLabel>(ReportBox{600, 10, 100, 16}, "");
  face.Add<ReportDataText>(ReportBox{20, 100, 200, 16}, *master, "Payee");
  // Clearing `overflow` must take effect before the page break asked for here, because the new
  // page calls the header's handler. If the break came first, the 38 stubs of cheque 1 would still
  // be counted and a VOID face would print above cheque 2.
  face.BeforePrint = [&](ReportBand& band, bool&) {
    overflow = 0;
    band.SetForceNewPage(printed > 0);
    ++printed;
    current = next_number++;
    number.SetCaption("Cheque " + std::to_string(current));
  };
  ReportSubDetail& stub = report.AddSubDetail(*lines);
  stub.Detail().SetHeight(16);
  stub.Detail().Add<ReportDataText>(ReportBox{20, 0, 50, 14}, *lines, "Seq");
  // Counts the stubs printed since the last face or VOID form, which is how the page header tells
  // a continuation from a new cheque.
  stub.Detail().AfterPrint = [&](ReportBand&, bool) { ++overflow; };

  for (int run = 0; run < 2; ++run) {
    auto pages = report.Prepare();
    ASSERT_EQ(pages->Count(), 4) << "run " << run + 1;
    // Each size is the number label, the payee and the stubs. The VOID form has no payee, just its
    // label and the one stub left over.
    const std::vector<std::pair<std::string, size_t>> expected{
        {"Cheque 500", 1 + 1 + 38}, {"Cheque 501", 1 + 1 + 38}, {"VOID 501", 1 + 1}, {"Cheque 503", 1 + 1 + 2}};
    for (int p = 0; p < 4; ++p) {
      auto texts = PageTexts(*pages, p);
      EXPECT_EQ(texts.front(), expected[static_cast<size_t>(p)].first) << "page " << p + 1;
      EXPECT_EQ(texts.size(), expected[static_cast<size_t>(p)].second) << "page " << p + 1;
    }
    EXPECT_EQ(PageTexts(*pages, 2)[1], "39") << "the VOID form carries the stub's last line";
  }
}

TEST_F(ReportTest, SumsAddCurrencyExactlyAndReportTheirErrors) {
  std::vector<std::vector<Variant>> rows;
  // 0.1 has no exact binary form, and adding it a thousand times as a double misses 100 by a
  // little, so this data tells exact currency sums from floating ones. 1.5 is exact in binary, so
  // the rate can be a plain double.
  for (int i = 0; i < 1000; ++i) rows.push_back({0.1, 1.5});
  auto dataset = MakeDataSet({{"Amount", ftCurrency}, {"Rate", ftFloat}}, rows);
  Report report;
  report.SetDataSet(dataset.get());
  ReportBand& summary = report.AddBand(ReportBandKind::kSummary);
  summary.SetHeight(20);
  ReportSum& amount = summary.Add<ReportSum>(ReportBox{0, 0, 100, 16}, "Amount");
  ReportSum& rate = summary.Add<ReportSum>(ReportBox{100, 0, 100, 16}, "Rate");
  // No such field exists in the dataset. Adding the element is accepted all the same; the error
  // comes out when its value is asked for.
  ReportSum& missing = summary.Add<ReportSum>(ReportBox{200, 0, 100, 16}, "Missing");
  Variant amount_value;
  Variant rate_value;
  bool missing_failed = false;
  // The values are read here because the sums are complete by now and not yet reset by printing.
  // The exception is caught inside the handler so that the run goes on and the band still prints.
  summary.BeforePrint = [&](ReportBand&, bool&) {
    amount_value = amount.Value();
    rate_value = rate.Value();
    try {
      missing.Value();
    } catch (const std::exception&) {
      missing_failed = true;
    }
  };
  auto pages = report.Prepare();
  EXPECT_EQ(amount_value.Type(), VarType::kCurrency);
  // Compared in whole scaled units, without any tolerance, so the smallest rounding error would
  // fail.
  EXPECT_EQ(amount_value.AsCurrency(), 100 * kCurrencyScale);
  EXPECT_TRUE(missing_failed);
  // The sum in error prints nothing; the others print.
  EXPECT_EQ(PageTexts(*pages, 0), (std::vector<std::string>{"100", "1500"}));
  EXPECT_DOUBLE_EQ(rate_value.AsDouble(), 1500);
  // Printing reset them.
  missing.Reset();
  EXPECT_EQ(amount.Value().AsCurrency(), 0);
  EXPECT_EQ(missing.Value().AsCurrency(), 0);
}

TEST_F(ReportTest, PicturesComeFromBlobFieldsStretchedToTheirBox) {
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // BMP keeps the pixels as they are, so the red read back further down can be compared exactly.
  logo.save(&buffer, "BMP");
  // The picture sits in a dataset of its own with a single row, which the report does not step
  // through, so both detail records show the same picture.
  auto table =
      MakeDataSet({{"Logo", ftGraphic}}, {{std::string(bytes.constData(), static_cast<size_t>(bytes.size()))}});
  auto dataset = Numbers(2);
  ListReport list(*dataset, "ID", 130);
  list.detail->Add<ReportImage>(ReportBox{20, 20, 105, 105}, *table, "Logo");
  auto pages = list.report.Prepare();
  const auto& images = pages->Page(0).Images();
  ASSERT_EQ(images.size(), 2u);
  // Down the page that is the margin 24, the title 30, the column header 20 and the element's own
  // 20, so 94; across it is 24 + 20 = 44.
  EXPECT_EQ(images[0].box, QRectF(24 + 20, 24 + 30 + 20 + 20, 105, 105));
  // The page keeps the picture at its own 40 x 20 pixels. The stretching to 105 x 105 units lies
  // in the box and happens when the page is painted.
  EXPECT_EQ(images[0].image.size(), QSize(40, 20));
  EXPECT_EQ(images[0].image.pixelColor(0, 0), QColor(Qt::red));

  // An empty field, or bytes that are no picture, print nothing.
  table->Edit();
  table->FieldByName("Logo").SetAsString("not a picture");
  table->Post();
  EXPECT_TRUE(list.report.Prepare()->Page(0).Images().empty());
  table->Edit();
  table->FieldByName("Logo").Clear();
  table->Post();
  EXPECT_TRUE(list.report.Prepare()->Page(0).Images().empty());
}

TEST_F(ReportTest, ElementsChangedAtRunTimePrintAsChanged) {
  auto dataset = Numbers(3);
  ListReport list(*dataset, "ID");
  ReportLabel& mark = list.detail->Add<ReportLabel>(ReportBox{300, 0, 100, 16}, "odd");
  // Sets every property for each record, as changes to an element last until the next one. Record
  // 1 gives left 301 and size 9, record 2 prints no mark, and record 3 gives left 303 in bold.
  list.detail->BeforePrint = [&](ReportBand&, bool&) {
    int id = dataset->FieldByName("ID").AsInteger();
    mark.SetEnabled(id != 2);
    mark.SetLeft(300 + id);
    mark.SetFont({.size = static_cast<double>(8 + id), .bold = id == 3, .colour = 0xFFFFFF});
  };
  auto runs = list.report.Prepare()->TextRuns(0);
  std::vector<ReportTextRun> marks;
  for (const auto& run : runs) {
    if (run.text == "odd") marks.push_back(run);
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_DOUBLE_EQ(marks[0].left, 24 + 301);
  EXPECT_DOUBLE_EQ(marks[1].left, 24 + 303);
  EXPECT_EQ(marks[0].font.size, 9);
  EXPECT_FALSE(marks[0].font.bold);
  EXPECT_TRUE(marks[1].font.bold);
  EXPECT_EQ(marks[1].font.colour, 0xFFFFFFu);
}

// A family the program installs no face for stops the run with its name; it never prints in
// whatever the machine has under that name.
TEST_F(ReportTest, ATextInAFamilyWithoutAFaceStopsTheRunWithItsName) {
  auto dataset = MakeDataSet({{"ID", ftInteger}}, {{1}});
  ListReport list(*dataset, "ID");
  // Setting the font is accepted; the complaint about the family comes only from Prepare.
  list.detail->Add<ReportLabel>(ReportBox{300, 0, 100, 16}, "typed").SetFont({.family = "Courier New"});
  EXPECT_EQ(::testing_support::MessageOf([&] { list.report.Prepare(); }),
            "Reports have no face for the font family \"Courier New\".");
}

TEST_F(ReportTest, ABandRefusesASecondOfItsKind) {
  Report report;
  report.AddBand(ReportBandKind::kDetail);
  EXPECT_THROW(report.AddBand(ReportBandKind::kDetail), std::logic_error);
  // Refused even though no such band exists yet: group bands belong to a group and are made
  // through AddGroup.
  EXPECT_THROW(report.AddBand(ReportBandKind::kGroupHeader), std::logic_error);
  ReportGroup& group = report.AddGroup("ID");
  group.AddFooter();
  EXPECT_THROW(group.AddFooter(), std::logic_error);
}

}  // namespace
}  // namespace platform
