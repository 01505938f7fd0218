// The statement designer in a scratch company: identifiers drawn from the control row, line
// numbers, moving lines, line types, duplicate ranges and links, deletes, and Cancel putting back
// the three tables row by row.
#include "app/ledger/statements/statement_designer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/accounts/account_windows.h"
#include "platform/os/abort.h"
#include "platform/ui/message_box.h"

namespace kestal {
namespace {

using kit_testing::MessageOf;
using platform::ModalScript;
using platform::Variant;

struct LineRow {
  int seq;
  int line_no;
  const char* type;
  const char* heading;
};
struct RangeRow {
  int seq;
  const char* from;
  const char* to;
};
struct LinkRow {
  int seq;
  int total;
};

class DesignerTest : public kit_testing::WindowTest {
 protected:
  DesignerTest() {
    RegisterStatementWindows(windows_);
    RegisterAccountWindows(windows_);
    context_->windows = &windows_;
    int id = 0;
    for (const char* number : {"1000", "1100", "2000", "4000", "5000"}) {
      AddRow("GLAccnt", {{"GLAccountID", ++id},
                         {"GLAccount", number},
                         {"AccountName", std::string("Account ") + number},
                         {"AccountType", 1}});
    }
  }
  ~DesignerTest() override { FreeWindows(); }

  // Statement 7 ("Income"): a heading, two detail lines with ranges adding into two totals.
  void WriteIncomeStatement() {
    WriteStatement(7, "Income",
                   {{1, 1, "Heading", "Revenue"},
                    {2, 2, "Detail", "Sales"},
                    {3, 3, "Detail", "Costs"},
                    {4, 4, "Total", "Gross"},
                    {5, 5, "Total", "Net"}},
                   {{2, "4000", ""}, {3, "5000", ""}, {3, "1000", "1100"}}, {{2, 4}, {2, 5}, {3, 4}, {3, 5}});
  }

  void WriteStatement(int stmt_id, const std::string& title, const std::vector<LineRow>& lines,
                      const std::vector<RangeRow>& ranges, const std::vector<LinkRow>& links) {
    AddRow("FStmt", {{"StmtID", stmt_id}, {"StmtTitle", title}, {"ColumnFormat", "Balance: Simple"}});
    for (const LineRow& line : lines) {
      AddRow("FStmtLin", {{"StmtID", stmt_id},
                          {"Seq", line.seq},
                          {"LineNo", line.line_no},
                          {"LineType", line.type},
                          {"LineHeading", line.heading}});
    }
    for (const RangeRow& range : ranges) {
      AddRow("FStmtLAc",
             {{"StmtID", stmt_id}, {"Seq", range.seq}, {"AccountFrom", range.from}, {"AccountTo", range.to}});
    }
    for (const LinkRow& link : links) {
      AddRow("FStmtLTo", {{"StmtID", stmt_id}, {"Seq", link.seq}, {"TotalLineSeq", link.total}});
    }
  }

  TfrmFinancialStmt& Open(std::optional<int> stmt_id) {
    auto& designer = dynamic_cast<TfrmFinancialStmt&>(MakeEntryWindow(*context_, "frmFinancialStmt"));
    if (stmt_id) {
      EXPECT_TRUE(designer.LocateKey(Variant(*stmt_id)));
    } else {
      designer.Insert();
    }
    designer.Show();
    QApplication::setActiveWindow(&designer);
    QApplication::processEvents();
    return designer;
  }

  static bool Alive() {
    platform::Application::ProcessMessages();
    return platform::Application::Instance().FindForm("frmFinancialStmt") != nullptr;
  }

  // The lines of a statement as "LineNo:Seq:Type:Heading", in LineNo order.
  std::vector<std::string> LinesOf(int stmt_id) {
    std::map<int, std::string> lines;
    for (const auto& row : Rows("FStmtLin", {"StmtID", "Seq", "LineNo", "LineType", "LineHeading"})) {
      if (row.at("StmtID") != std::to_string(stmt_id)) continue;
      lines[std::stoi(row.at("LineNo"))] =
          row.at("LineNo") + ":" + row.at("Seq") + ":" + row.at("LineType") + ":" + row.at("LineHeading");
    }
    std::vector<std::string> ordered;
    for (auto& [no, text] : lines) ordered.push_back(text);
    return ordered;
  }
  // Ranges as "Seq:From-To" and links as "Seq>Total", sorted.
  std::vector<std::string> RangesOf(int stmt_id) {
    std::vector<std::string> ranges;
    for (const auto& row : Rows("FStmtLAc", {"StmtID", "Seq", "AccountFrom", "AccountTo"})) {
      if (row.at("StmtID") == std::to_string(stmt_id)) {
        ranges.push_back(row.at("Seq") + ":" + row.at("AccountFrom") + "-" + row.at("AccountTo"));
      }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }
  std::vector<std::string> LinksOf(int stmt_id) {
    std::vector<std::string> links;
    for (const auto& row : Rows("FStmtLTo", {"StmtID", "Seq", "TotalLineSeq"})) {
      if (row.at("StmtID") == std::to_string(stmt_id)) links.push_back(row.at("Seq") + ">" + row.at("TotalLineSeq"));
    }
    std::sort(links.begin(), links.end());
    return links;
  }
  std::vector<int> EntryNumbers() {
    std::vector<int> numbers;
    for (const auto& row : Rows("FStmtLTo", {"SeqEntered"})) numbers.push_back(std::stoi(row.at("SeqEntered")));
    return numbers;
  }

  // Puts the designer on the line with that heading.
  static void GoToLine(TfrmFinancialStmt& designer, const std::string& heading) {
    ASSERT_TRUE(designer.LineTable().Locate("LineHeading", Variant(heading), {})) << heading;
  }
  static void AddLine(TfrmFinancialStmt& designer, const char* type, const char* heading) {
    cairn::TCairnTable& lines = designer.LineTable();
    lines.Append();
    lines.FieldByName("LineType").SetAsString(type);
    lines.FieldByName("LineHeading").SetAsString(heading);
    lines.Post();
  }
  static void AddRange(TfrmFinancialStmt& designer, const char* from, const char* to) {
    cairn::TCairnTable& ranges = designer.Ranges().Table();
    ranges.Append();
    ranges.FieldByName("AccountFrom").SetAsString(from);
    ranges.FieldByName("AccountTo").SetAsString(to);
    ranges.Post();
  }
  static void AddLink(TfrmFinancialStmt& designer, int total_seq) {
    cairn::TCairnTable& links = designer.Links().Table();
    links.Append();
    links.FieldByName("TotalLineSeq").SetAsInteger(total_seq);
    links.Post();
  }

  WindowRegistry windows_;
};

// A new company's first statement is 0 and leaves the counter at 1; an identifier some statement
// or row holds already is skipped.
TEST_F(DesignerTest, NewStatementsDrawTheirIdentifierPastThoseInUse) {
  struct Case {
    const char* what;
    std::function<void()> before;
    int expected;
  };
  const Case cases[] = {
      {"a new company", [] {}, 0},
      {"rows left under 3 and 4",
       [this] {
         auto control = OpenTable("FStmtCtl");
         control->First();
         control->Edit();
         control->FieldByName("NextStmtID").SetAsInteger(3);
         control->Post();
         AddRow("FStmtLAc", {{"StmtID", 3}, {"Seq", 1}, {"AccountFrom", "1000"}});
         AddRow("FStmtLTo", {{"StmtID", 4}, {"Seq", 1}, {"TotalLineSeq", 2}});
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    TfrmFinancialStmt& designer = Open(std::nullopt);
    EXPECT_EQ(designer.Caption(), "New Financial Statement");
    designer.editStmtTitle->SetText("Cash");
    designer.Header().FieldByName("StmtTitle").SetAsString("Cash");
    designer.cboColumnFormat->SetItemIndex(4);
    AddLine(designer, "Detail", "Banks");
    EXPECT_EQ(designer.LineTable().FieldByName("Seq").AsInteger(), 1);
    EXPECT_EQ(designer.LineTable().FieldByName("LineNo").AsInteger(), 1);
    EXPECT_TRUE(designer.Save());
    EXPECT_FALSE(Alive());
    EXPECT_EQ(LinesOf(c.expected), std::vector<std::string>{"1:1:Detail:Banks"});
    auto control = OpenTable("FStmtCtl");
    control->First();
    EXPECT_EQ(control->FieldByName("NextStmtID").AsInteger(), c.expected + 1);
  }
  EXPECT_EQ(Rows("FStmt", {"StmtID", "ColumnFormat"}).front().at("ColumnFormat"), "Balance: Simple");
}

// A statement opened shows its stored format chosen in the box; a text that names no format, in
// another case or cut short, leaves the box with nothing chosen.
TEST_F(DesignerTest, AStatementShowsItsStoredFormatInTheBox) {
  const std::pair<const char*, int> cases[] = {
      {"Net Change: Simple", 0}, {"Balance: Compare budget", 6}, {"balance: simple", -1}, {"Balance", -1}};
  int stmt_id = 0;
  for (const auto& [stored, index] : cases) {
    SCOPED_TRACE(stored);
    AddRow("FStmt", {{"StmtID", ++stmt_id}, {"StmtTitle", "Shown"}, {"ColumnFormat", stored}});
    TfrmFinancialStmt& designer = Open(stmt_id);
    EXPECT_EQ(designer.cboColumnFormat->ItemIndex(), index);
    designer.Close();
    EXPECT_FALSE(Alive());
  }
}

// Reopened, a statement numbers its next line after the largest Seq and LineNo stored.
TEST_F(DesignerTest, NewLinesFollowTheLargestNumbersStored) {
  WriteStatement(2, "Gaps", {{1, 1, "Heading", "A"}, {5, 9, "Heading", "B"}, {3, 2, "Heading", "C"}}, {}, {});
  TfrmFinancialStmt& designer = Open(2);
  EXPECT_EQ(designer.Caption(), "Gaps");
  AddLine(designer, "Heading", "D");
  AddLine(designer, "Total", "E");
  EXPECT_TRUE(designer.Save());
  EXPECT_EQ(LinesOf(2), (std::vector<std::string>{"1:1:Heading:A", "2:3:Heading:C", "9:5:Heading:B", "10:6:Heading:D",
                                                  "11:7:Total:E"}));
}

// Moving a line swaps its LineNo with its neighbour's; the first line does not go up, nor the last
// down; Seq, ranges and links stay with their lines.
TEST_F(DesignerTest, MovingALineSwapsItsPlaceAndKeepsItsRows) {
  WriteIncomeStatement();
  const std::vector<std::string> ranges = RangesOf(7);
  const std::vector<std::string> links = LinksOf(7);
  struct Case {
    const char* line;
    int step;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> unmoved = {"1:1:Heading:Revenue", "2:2:Detail:Sales", "3:3:Detail:Costs",
                                            "4:4:Total:Gross", "5:5:Total:Net"};
  const Case cases[] = {
      {"Revenue", -1, unmoved},
      {"Net", 1, unmoved},
      {"Costs",
       -1,
       {"1:1:Heading:Revenue", "2:3:Detail:Costs", "3:2:Detail:Sales", "4:4:Total:Gross", "5:5:Total:Net"}},
      {"Sales", 1, {"1:1:Heading:Revenue", "2:3:Detail:Costs", "3:4:Total:Gross", "4:2:Detail:Sales", "5:5:Total:Net"}},
  };
  TfrmFinancialStmt& designer = Open(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.step < 0 ? " up" : " down"));
    GoToLine(designer, c.line);
    if (c.step < 0) {
      designer.MoveUp();
    } else {
      designer.MoveDown();
    }
    EXPECT_EQ(designer.LineTable().FieldByName("LineHeading").AsString(), c.line) << "the moved line stays chosen";
    EXPECT_EQ(LinesOf(7), c.lines);
    EXPECT_EQ(RangesOf(7), ranges);
    EXPECT_EQ(LinksOf(7), links);
  }
  EXPECT_TRUE(designer.Save());
}

// Any line may become a detail line; a detail line leaves that type only without ranges and
// links; a type outside the list is refused; H, D and T in the type column choose one.
TEST_F(DesignerTest, LineTypesChangeUnlessADetailLineStillHasRows) {
  WriteIncomeStatement();
  WriteStatement(8, "Plain", {{1, 1, "Detail", "Empty detail"}}, {}, {});
  struct Case {
    int stmt_id;
    const char* line;
    const char* type;
    const char* refusal;
  };
  const Case cases[] = {
      {7, "Revenue", "Detail", ""},
      {7, "Gross", "Heading", ""},
      {7, "Sales", "Heading",
       "Cannot change from line type Detail...\rPlease undo Detail Properties (accounts and "
       "totals) first"},
      {7, "Sales", "Other", "Choose an item from the list"},
      {8, "Empty detail", "Total", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " to " + c.type);
    TfrmFinancialStmt& designer = Open(c.stmt_id);
    GoToLine(designer, c.line);
    cairn::TCairnTable& lines = designer.LineTable();
    const std::string before = lines.FieldByName("LineType").AsString();
    lines.Edit();
    EXPECT_EQ(MessageOf([&] { lines.FieldByName("LineType").SetAsString(c.type); }), c.refusal);
    EXPECT_EQ(lines.FieldByName("LineType").AsString(), *c.refusal == '\0' ? c.type : before.c_str());
    lines.Cancel();
    designer.CancelEdits();
    designer.Close();
  }

  // "d" typed in the type column of a heading makes it a detail line and shows its pages.
  TfrmFinancialStmt& designer = Open(7);
  GoToLine(designer, "Revenue");
  EXPECT_FALSE(designer.PageControl1->isVisible());
  designer.DBGrid1->setFocus();
  designer.DBGrid1->SetSelectedIndex(TfrmFinancialStmt::kTypeColumn);
  QApplication::processEvents();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_D);
  EXPECT_EQ(designer.LineTable().FieldByName("LineType").AsString(), "Detail");
  EXPECT_TRUE(designer.PageControl1->isVisible());
  EXPECT_TRUE(designer.Save());
  EXPECT_EQ(LinesOf(7).front(), "1:1:Detail:Revenue");
}

// A line's range starting at an account it has already, and a second link to one total, are
// refused with their messages; the row stays for the person to mend.
TEST_F(DesignerTest, ADuplicateRangeOrLinkIsRefused) {
  WriteIncomeStatement();
  TfrmFinancialStmt& designer = Open(7);
  GoToLine(designer, "Costs");
  cairn::TCairnTable& ranges = designer.Ranges().Table();
  ranges.Append();
  ranges.FieldByName("AccountFrom").SetAsString("1000");
  EXPECT_EQ(MessageOf([&] { ranges.Post(); }), "'From Account' has already been specified");
  EXPECT_EQ(designer.PageControl1->currentIndex(), 0);
  EXPECT_EQ(ranges.State(), platform::dsInsert);
  ranges.FieldByName("AccountFrom").SetAsString("2000");
  ranges.Post();

  cairn::TCairnTable& links = designer.Links().Table();
  links.Append();
  links.FieldByName("TotalLineSeq").SetAsInteger(5);
  EXPECT_EQ(MessageOf([&] { links.Post(); }), "'Total' has already been specified");
  EXPECT_EQ(designer.PageControl1->currentIndex(), 1);
  links.Cancel();

  // A link left without a total is not stored, and goes when the totals grid is left.
  links.Append();
  EXPECT_EQ(MessageOf([&] { links.Post(); }), platform::EAbort().what()) << "abandoned silently";
  designer.gridTotals->setFocus();
  designer.DBGrid1->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(links.State(), platform::dsBrowse);
  EXPECT_TRUE(designer.Save());
  EXPECT_EQ(RangesOf(7), (std::vector<std::string>{"2:4000-<null>", "3:1000-1100", "3:2000-<null>", "3:5000-<null>"}));
  EXPECT_EQ(LinksOf(7), (std::vector<std::string>{"2>4", "2>5", "3>4", "3>5"}));
}

// Deleting a line takes its ranges and links; deleting a total line takes every link to it.
TEST_F(DesignerTest, DeletingALineTakesItsRowsAndTheLinksToIt) {
  WriteIncomeStatement();
  TfrmFinancialStmt& designer = Open(7);
  GoToLine(designer, "Gross");
  designer.LineTable().Delete();
  EXPECT_EQ(LinksOf(7), (std::vector<std::string>{"2>5", "3>5"}));
  GoToLine(designer, "Sales");
  designer.LineTable().Delete();
  EXPECT_EQ(RangesOf(7), (std::vector<std::string>{"3:1000-1100", "3:5000-<null>"}));
  EXPECT_EQ(LinksOf(7), (std::vector<std::string>{"3>5"}));
  EXPECT_TRUE(designer.Save());
  EXPECT_EQ(LinesOf(7), (std::vector<std::string>{"1:1:Heading:Revenue", "3:3:Detail:Costs", "5:5:Total:Net"}));
}

// Cancel after changes to the lines, the ranges and the links puts every row back as it was
// before the first change of its table; the links put back get new entry numbers.
TEST_F(DesignerTest, CancelPutsBackTheLinesRangesAndLinksRowByRow) {
  WriteIncomeStatement();
  WriteStatement(9, "Other", {{1, 1, "Detail", "Kept"}}, {{1, "1000", ""}}, {});
  const std::vector<std::string> lines = LinesOf(7);
  const std::vector<std::string> ranges = RangesOf(7);
  const std::vector<std::string> links = LinksOf(7);
  const std::vector<int> numbers_before = EntryNumbers();
  const int last_number = *std::max_element(numbers_before.begin(), numbers_before.end());

  TfrmFinancialStmt& designer = Open(7);
  GoToLine(designer, "Sales");
  designer.LineTable().Edit();
  designer.LineTable().FieldByName("LineHeading").SetAsString("Turnover");
  designer.LineTable().Post();
  AddRange(designer, "2000", "");
  designer.Links().Table().Delete();
  GoToLine(designer, "Net");
  designer.LineTable().Delete();
  designer.MoveUp();
  AddLine(designer, "Detail", "Extra");
  AddRange(designer, "1000", "5000");
  AddLink(designer, 4);
  ASSERT_NE(LinesOf(7), lines);
  {
    ModalScript script;
    script.Answer(platform::mrNo);
    designer.Close();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Do you want to save changes?");
  }
  EXPECT_FALSE(Alive());
  EXPECT_EQ(LinesOf(7), lines);
  EXPECT_EQ(RangesOf(7), ranges);
  EXPECT_EQ(LinksOf(7), links);
  EXPECT_EQ(LinesOf(9), std::vector<std::string>{"1:1:Detail:Kept"}) << "another statement is not touched";
  EXPECT_EQ(RangesOf(9), std::vector<std::string>{"1:1000-<null>"});
  for (int number : EntryNumbers()) EXPECT_GT(number, last_number) << "a link put back is entered anew";
}

// A new statement cancelled or closed unsaved leaves no row of it behind, its title typed or not.
TEST_F(DesignerTest, ANewStatementLeftUnsavedLeavesNoRows) {
  struct Case {
    const char* what;
    bool title;
    bool by_cancel;
  };
  for (const Case& c : {Case{"closed with a title", true, false}, Case{"closed without a title", false, false},
                        Case{"cancelled", true, true}}) {
    SCOPED_TRACE(c.what);
    TfrmFinancialStmt& designer = Open(std::nullopt);
    if (c.title) designer.Header().FieldByName("StmtTitle").SetAsString("Draft");
    AddLine(designer, "Total", "Sum");
    AddLine(designer, "Detail", "Part");
    AddRange(designer, "1000", "");
    AddLink(designer, 1);
    ASSERT_EQ(RowCount("FStmtLTo"), 1);
    ModalScript script;
    if (c.by_cancel) {
      designer.buttons.cancel->click();
    } else {
      script.Answer(platform::mrNo);
      designer.Close();
    }
    EXPECT_FALSE(Alive());
    for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) EXPECT_EQ(RowCount(table), 0) << table;
  }
  // An unchanged new statement goes without a question; its identifier stays used.
  ModalScript script;
  Open(std::nullopt).Close();
  EXPECT_FALSE(Alive());
  EXPECT_TRUE(script.Shown().empty());
  auto control = OpenTable("FStmtCtl");
  control->First();
  EXPECT_EQ(control->FieldByName("NextStmtID").AsInteger(), 4);
}

// The designer as it opens on a statement's detail line, drawn for a reviewer.
TEST_F(DesignerTest, TheDesignerIsDrawnOffscreen) {
  WriteIncomeStatement();
  TfrmFinancialStmt& designer = Open(7);
  GoToLine(designer, "Costs");
  QApplication::processEvents();
  EXPECT_TRUE(designer.PageControl1->isVisible());
  kit_testing::ExpectColumnsShownWhole(*designer.DBGrid1, "lines");
  kit_testing::ExpectColumnsShownWhole(*designer.gridAccounts, "ranges");
  ASSERT_TRUE(designer.grab().toImage().save("statement_designer.png"));
}

}  // namespace
}  // namespace kestal
