// "GL Reports" on the sample company: its pages and buttons, the period and year typed, the
// statements created, changed and deleted from its statement page.
#include "app/ledger/reports/gl_reports_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/statements/ledger_reports_test_support.h"
#include "app/ledger/statements/statement_designer.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal::ledger_report_testing {
namespace {

using platform::ModalScript;

class GLReportsTest : public SampleLedgerTest {
 protected:
  GLReportsTest() {
    RegisterAccountWindows(windows_);
    RegisterStatementWindows(windows_);
    RegisterGLReports(windows_);
    SetCompany({{"DefaultPeriodPP", 2}, {"DefaultPeriodYYYY", kYear}});
  }

  TfrmGLReports& Wizard() {
    auto* window = dynamic_cast<TfrmGLReports*>(OpenWindow(*context_, "frmGLReports"));
    EXPECT_NE(window, nullptr);
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    return *window;
  }
  static void Choose(TfrmGLReports& wizard, const std::string& report) {
    wizard.Reports().SetItemIndex(wizard.Reports().IndexOf(report));
  }
  // The bold title of the options page.
  static std::string OptionsTitle(TfrmGLReports& wizard) {
    for (QLabel* label : wizard.findChildren<QLabel*>()) {
      if (label->font().bold() && label->isVisible()) return label->text().toStdString();
    }
    return {};
  }
  static std::vector<std::string> StatementTitles(TfrmGLReports& wizard) {
    std::vector<std::string> titles;
    cairn::TCairnTable& statements = wizard.Statements();
    for (statements.First(); !statements.Eof(); statements.Next()) {
      titles.push_back(statements.FieldByName("StmtTitle").AsString());
    }
    statements.First();
    return titles;
  }
  static std::string Caption(const std::string& pdf) {
    for (const std::string& line : PdfLines(pdf)) {
      if (line.find("Period: ") != std::string::npos) return Words(line).back();
    }
    return {};
  }
};

// Next and Back walk the pages: the report list, the statements for a statement, the options;
// a preview returns one page.
TEST_F(GLReportsTest, NextBackAndPreviewWalkThePages) {
  TfrmGLReports& wizard = Wizard();
  EXPECT_EQ(wizard.Caption(), "GL Reports");
  EXPECT_EQ(wizard.Reports().Items(),
            (std::vector<std::string>{"General Ledger", "Trial Balance", "Financial Statements"}));
  EXPECT_EQ(wizard.Reports().ItemIndex(), 0);
  EXPECT_FALSE(wizard.BackButton().isEnabled());
  EXPECT_EQ(wizard.NextButton().Caption(), "&Next >");
  const std::string pdf = PdfOfPreview("wizard");

  QApplication::processEvents();
  ASSERT_TRUE(wizard.grab().toImage().save("gl_reports_list.png"));
  Choose(wizard, "Financial Statements");
  wizard.Next();
  ASSERT_TRUE(wizard.OnChoicePage());
  EXPECT_TRUE(wizard.BackButton().isEnabled());
  EXPECT_EQ(StatementTitles(wizard), (std::vector<std::string>{"Balance Sheet", "Income Statement"}));
  QApplication::processEvents();
  ASSERT_TRUE(wizard.grab().toImage().save("gl_reports_statements.png"));
  wizard.Back();
  EXPECT_FALSE(wizard.OnChoicePage());
  EXPECT_FALSE(wizard.BackButton().isEnabled());
  wizard.Next();
  wizard.Statements().Locate("StmtTitle", platform::Variant("Income Statement"), {});
  wizard.Next();
  ASSERT_TRUE(wizard.OnOptionsPage());
  EXPECT_EQ(wizard.NextButton().Caption(), "&Preview");
  EXPECT_EQ(OptionsTitle(wizard), "Income Statement");
  EXPECT_EQ(wizard.PeriodEdit().Text(), "2");
  EXPECT_EQ(wizard.YearEdit().Text(), "2025");
  QApplication::processEvents();
  ASSERT_TRUE(wizard.grab().toImage().save("gl_reports_options.png"));
  wizard.Back();
  EXPECT_TRUE(wizard.OnChoicePage()) << "Back from a statement's options goes to the statements";
  wizard.Next();
  wizard.Next();
  EXPECT_TRUE(wizard.OnChoicePage()) << "after a statement's preview, the statements";
  const std::string statement = platform::testing_support::PdfPageText(pdf, 1);
  EXPECT_NE(statement.find("Income Statement"), std::string::npos);
  EXPECT_NE(statement.find("Budget YTD"), std::string::npos) << statement;

  for (const char* report : {"Trial Balance", "General Ledger"}) {
    SCOPED_TRACE(report);
    wizard.Back();
    Choose(wizard, report);
    wizard.Next();
    ASSERT_TRUE(wizard.OnOptionsPage());
    EXPECT_EQ(OptionsTitle(wizard), report);
    wizard.Next();
    EXPECT_FALSE(wizard.OnOptionsPage());
    EXPECT_FALSE(wizard.OnChoicePage()) << "after the preview, the report list";
    const std::string text = platform::testing_support::PdfPageText(pdf, 1);
    EXPECT_NE(text.find(report), std::string::npos);
    EXPECT_NE(text.find("Period: 02/2025"), std::string::npos) << text;
  }
  EXPECT_NE(platform::testing_support::PdfPageText(pdf, 1).find("Period 02 Totals:"), std::string::npos);

  // A new showing starts on the list with its first report.
  wizard.Close();
  TfrmGLReports& again = Wizard();
  EXPECT_EQ(&again, &wizard);
  EXPECT_EQ(again.Reports().ItemIndex(), 0);
}

// The period and the year as typed: a period from 1 to 12, a year of two digits; a text that is
// no number reads as 0.
TEST_F(GLReportsTest, ThePeriodAndYearAreReadAsTyped) {
  TfrmGLReports& wizard = Wizard();
  const std::string pdf = PdfOfPreview("typed");
  struct Case {
    const char* period;
    const char* year;
    const char* caption;  // empty: refused with `refusal`
    const char* refusal;
  };
  const Case cases[] = {
      {"3", "24", "03/2024", ""},
      {"13", "24", "", "Period must be between 1 and 12"},
      {"ab", "24", "", "Period must be between 1 and 12"},
      {"11", "7", "11/2007", ""},
      {"2", "50", "02/1950", ""},
      {"2", "100", "", "Period invalid...\rEnter year as 2 digits"},
      // A year that is no number is refused, never read as 2000.
      {"2", "ab", "", "Period invalid...\rEnter year as 2 digits"},
  };
  Choose(wizard, "Trial Balance");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + "/" + c.year);
    wizard.Next();
    ASSERT_TRUE(wizard.OnOptionsPage());
    wizard.PeriodEdit().SetText(c.period);
    wizard.YearEdit().SetText(c.year);
    ModalScript script;
    if (*c.caption == '\0') script.Answer(platform::mrOk);
    wizard.Next();
    if (*c.caption == '\0') {
      ASSERT_EQ(script.Shown().size(), 1u);
      EXPECT_EQ(script.Shown()[0].text, c.refusal);
      EXPECT_TRUE(wizard.OnOptionsPage());
      wizard.Back();
      continue;
    }
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_EQ(Caption(pdf), c.caption);
    EXPECT_EQ(wizard.YearEdit().Text().size(), 4u) << "the year shows its four digits";
  }

  // Without a default printer nothing is made.
  context_->printer_defined = false;
  wizard.Next();
  ModalScript script;
  script.Answer(platform::mrOk);
  wizard.Next();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, kNoDefaultPrinter);
}

// Each box is read as it is left with Tab: a period outside 1 to 12 or a year of more than two
// digits is refused there, the box keeping the focus with its text selected; a year read shows its
// four digits.
TEST_F(GLReportsTest, ThePeriodAndYearAreCheckedOnLeavingTheirBoxes) {
  TfrmGLReports& wizard = Wizard();
  Choose(wizard, "Trial Balance");
  wizard.Next();
  ASSERT_TRUE(wizard.OnOptionsPage());
  struct Case {
    bool year;  // typed into the year box, else the period box
    const char* typed;
    const char* refusal;  // empty: the box is left
    const char* shown;    // the box's text afterwards
  } const cases[] = {
      {false, "13", "Period must be between 1 and 12", "13"},
      {false, "ab", "Period must be between 1 and 12", "0"},
      {false, "3", "", "3"},
      {true, "100", "Period invalid...\rEnter year as 2 digits", "100"},
      {true, "7", "", "2007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    platform::Edit& box = c.year ? wizard.YearEdit() : wizard.PeriodEdit();
    box.setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    box.SelectAll();
    QTest::keyClicks(&box, c.typed);
    ModalScript script;
    if (*c.refusal != '\0') script.Answer(platform::mrOk);
    QTest::keyClick(&box, Qt::Key_Tab);
    QApplication::processEvents();
    std::vector<std::string> shown;
    for (const platform::ShownModal& modal : script.Shown()) shown.push_back(modal.text);
    EXPECT_EQ(shown, *c.refusal == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.refusal});
    EXPECT_EQ(box.hasFocus(), *c.refusal != '\0');
    EXPECT_EQ(box.Text(), c.shown);
    if (*c.refusal != '\0') {
      EXPECT_EQ(box.selectedText(), box.text());
    }
  }
  EXPECT_EQ(wizard.GetGLPeriod(), 3);
  EXPECT_EQ(wizard.GetGLYear(), 2007);
}

// Next on an empty statement list stays on the statements.
TEST_F(GLReportsTest, NextWithoutStatementsStays) {
  for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) {
    auto rows = OpenTable(table);
    while (!rows->IsEmpty()) {
      rows->First();
      rows->Delete();
    }
  }
  TfrmGLReports& wizard = Wizard();
  Choose(wizard, "Financial Statements");
  wizard.Next();
  wizard.Next();
  EXPECT_TRUE(wizard.OnChoicePage());
  EXPECT_FALSE(wizard.OnOptionsPage());
}

// Delete asks "Delete statement '<title>'?": Cancel leaves everything, OK takes the statement
// with its lines, ranges and links, and nothing of the other one.
TEST_F(GLReportsTest, DeletingAStatementAsksAndTakesItsRows) {
  TfrmGLReports& wizard = Wizard();
  Choose(wizard, "Financial Statements");
  wizard.Next();
  ASSERT_EQ(wizard.Statements().FieldByName("StmtTitle").AsString(), "Balance Sheet");
  auto rows_of = [this](int stmt_id) {
    int rows = 0;
    for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) {
      for (const auto& row : Rows(table, {"StmtID"})) rows += row.at("StmtID") == std::to_string(stmt_id) ? 1 : 0;
    }
    return rows;
  };
  const int balance_sheet = rows_of(1);
  const int income = rows_of(0);
  ASSERT_GT(balance_sheet, 1);
  for (platform::ModalResult answer : {platform::mrCancel, platform::mrOk}) {
    ModalScript script;
    script.Answer(answer);
    wizard.DeleteStatement();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Delete statement 'Balance Sheet'?");
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kConfirmation);
    EXPECT_EQ(rows_of(1), answer == platform::mrOk ? 0 : balance_sheet);
    EXPECT_EQ(rows_of(0), income);
  }
  EXPECT_EQ(StatementTitles(wizard), std::vector<std::string>{"Income Statement"});
}

// New and Edit open the designer; a saved statement becomes the current one of the list.
TEST_F(GLReportsTest, NewAndEditOpenTheDesigner) {
  TfrmGLReports& wizard = Wizard();
  Choose(wizard, "Financial Statements");
  wizard.Next();
  wizard.NewStatement();
  auto* designer = dynamic_cast<TfrmFinancialStmt*>(platform::Application::Instance().FindForm("frmFinancialStmt"));
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(designer->Header().State(), platform::dsInsert);
  EXPECT_EQ(designer->Header().FieldByName("StmtID").AsInteger(), 3) << "the sample's counter";
  designer->Header().FieldByName("StmtTitle").SetAsString("Cash Flow");
  designer->cboColumnFormat->SetItemIndex(0);
  EXPECT_TRUE(designer->Save());
  EXPECT_EQ(wizard.Statements().FieldByName("StmtTitle").AsString(), "Cash Flow");

  wizard.Statements().Locate("StmtTitle", platform::Variant("Income Statement"), {});
  wizard.EditStatement();
  designer = dynamic_cast<TfrmFinancialStmt*>(platform::Application::Instance().FindForm("frmFinancialStmt"));
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(designer->Caption(), "Income Statement");
  EXPECT_EQ(designer->cboColumnFormat->Text(), "Net Change: Compare budget");
  designer->Close();
}

}  // namespace
}  // namespace kestal::ledger_report_testing
