// The company settings offscreen on a scratch company: two-digit years, the frozen fiscal year,
// the save check, the default account numbers and the year end through the window registry.
#include "app/shell/company/company_form.h"

#include <QApplication>
#include <QTest>
#include <string>
#include <tuple>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/schema/company_schema.h"
#include "app/shell/company/company_settings.h"
#include "app/shell/company/company_test_support.h"
#include "app/shell/company/new_company.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal {
namespace {

using company_testing::MessageOf;
using company_testing::Row;

// Drives a real TfrmCompany over a scratch company that the fixture writes afresh for every form
// test. A test opens the form, edits the header dataset or clicks a button, and then compares the
// header fields or the stored Company row with what it expects. Answers to modal windows are
// queued in a ModalScript before the click that raises them, because the click does not return
// until the window is answered. Header edits stay in the form until they are posted or OK is
// clicked, so tests that check the table click OK first. The two-digit year test needs neither
// form nor database.
class CompanyFormTest : public company_testing::ScratchCompanyTest {
 protected:
  // The year 2010 is the baseline of the tests below: a refused change must leave it at 2010, and
  // a change to "11" or a confirmed year end must give 2011.
  CompanyFormTest() {
    NewCompanyAnswers answers;
    answers.company_name = "Hollow Pine Traders";
    answers.fiscal_year = 2010;
    answers.bank_name = "First Lake Bank";
    WriteNewCompany(*database_, answers);
  }
  ~CompanyFormTest() override {
    // The loop runs over a copy of the form list, since closing and releasing forms may change the
    // application's own list while it is being walked.
    for (platform::Form* form : std::vector<platform::Form*>(platform::Application::Instance().Forms())) {
      // Pending edits are dropped before the close, so that a test which failed halfway does not
      // leave a form closing over an unsaved record.
      if (auto* entry = dynamic_cast<EntryWindow*>(form); entry != nullptr && entry->Editing())
        entry->Header().Cancel();
      form->Close();
      form->Release();  // list windows only hide when closed
    }
    QApplication::processEvents();
    // Qt's processEvents does not carry out deferred deletions here, so they are sent explicitly.
    // The forms are then gone before the base fixture's destructor takes down the database and
    // context they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The application object keeps the form; the caller gets a reference and need not delete it, as
  // the fixture's destructor releases whatever is still listed.
  TfrmCompany& Open() {
    TfrmCompany& company = platform::Application::Instance().CreateForm<TfrmCompany>(*context_);
    platform::ui_testing::ShowActive(company);
    return company;
  }

  // One row in a table, its key and required fields filled with anything that fits.
  void AddAnyRow(const std::string& table_name) { AddRow(table_name, {}); }
};

TEST(CompanySettingsTest, YearsAreTypedWithTwoDigits) {
  struct Case {
    std::string typed;
    int year;  // 0: refused
  };
  // The century turns at 50: "49" gives 2049 and "50" gives 1950. A single digit is accepted, so
  // "0" gives 2000, while three digits, a sign or a letter are refused. An empty text expects
  // kNoYear, which must differ from 0 or the case would be checked as a refusal.
  const Case cases[] = {{"11", 2011},  {"49", 2049}, {"50", 1950}, {"99", 1999}, {"0", 2000},
                        {"", kNoYear}, {"100", 0},   {"-1", 0},    {"1a", 0}};
  // Each field runs through all the cases because the refusal message begins with the name of the
  // field that was typed into.
  for (const CompanyYearField& field : kCompanyYearFields) {
    for (const Case& c : cases) {
      if (c.year != 0) {
        EXPECT_EQ(YearFromTwoDigits(c.typed, field.name), c.year) << c.typed;
      } else {
        EXPECT_EQ(MessageOf([&] { YearFromTwoDigits(c.typed, field.name); }),
                  std::string(field.name) + " invalid...\rEnter year as 2 digits")
            << c.typed;
      }
    }
  }
}

TEST_F(CompanyFormTest, TheFiscalYearFreezesOnceTheCompanyHoldsData) {
  struct Case {
    std::vector<std::string> filled;
    std::string message;
  };
  // The second case fills two tables at once and expects the voucher message, which fixes the
  // precedence: vouchers are reported ahead of ledger history.
  const Case cases[] = {
      {{}, ""},
      {{"GLHist", "JV"}, "Fiscal Year cannot be changed...\rJournal Voucher(s) exist.\rPress Esc to undo"},
      {{"APInv"}, "Fiscal Year cannot be changed...\rAP Invoice(s) exist.\rPress Esc to undo"},
      {{"ARInv"}, "Fiscal Year cannot be changed...\rAR Invoice(s) exist.\rPress Esc to undo"},
      {{"GLHist"}, "Fiscal Year cannot be changed...\rGL History exists.\rPress Esc to undo"},
  };
  for (const Case& c : cases) {
    // All the cases share one database, so the four tables are emptied first. Otherwise the
    // voucher left by the second case would still decide the message of the third.
    for (const char* table : {"JV", "APInv", "ARInv", "GLHist"}) {
      std::unique_ptr<cairn::TCairnTable> emptied = Table(table);
      emptied->Open();
      while (!emptied->IsEmpty()) emptied->Delete();
    }
    for (const std::string& table : c.filled) AddAnyRow(table);
    TfrmCompany& company = Open();
    company.Header().Edit();
    // SetText goes through the two-digit conversion, so "11" is stored as 2011 when the year is
    // free. When it is frozen, the message is raised and the field keeps 2010.
    EXPECT_EQ(MessageOf([&] { company.Header().FieldByName("FiscalYear").SetText("11"); }), c.message);
    EXPECT_EQ(company.Header().FieldByName("FiscalYear").AsInteger(), c.message.empty() ? 2011 : 2010);
    // Cancelling keeps the 2011 of the accepted case out of the table, so every case starts from
    // 2010 again.
    company.Header().Cancel();
    company.Close();
    QApplication::processEvents();
  }
}

TEST_F(CompanyFormTest, SaveChecksTheNameAndTheYearRange) {
  struct Case {
    std::function<void(platform::TDataSet&)> change;
    std::string message;
  };
  // The values are set with SetAsInteger because typing two digits yields 1950 to 2049 and could
  // never produce 0 or 2051. A null year gets the same range message as a number outside it, and
  // 1989 shows that the lower bound itself is allowed.
  const Case cases[] = {
      {[](platform::TDataSet& c) { c.FieldByName("CompanyName").Clear(); }, "Field 'Company Name' must have a value"},
      {[](platform::TDataSet& c) { c.FieldByName("FiscalYear").SetAsInteger(0); },
       "Fiscal Year must be between 1989 and 2050"},
      {[](platform::TDataSet& c) { c.FieldByName("FiscalYear").Clear(); }, "Fiscal Year must be between 1989 and 2050"},
      {[](platform::TDataSet& c) { c.FieldByName("FiscalYear").SetAsInteger(2051); },
       "Fiscal Year must be between 1989 and 2050"},
      {[](platform::TDataSet& c) { c.FieldByName("FiscalYear").SetAsInteger(1989); }, ""},
  };
  for (const Case& c : cases) {
    TfrmCompany& company = Open();
    company.Header().Edit();
    c.change(company.Header());
    platform::ModalScript script;
    // An answer is queued for the refused cases alone; the accepted one expects no message box at
    // all.
    if (!c.message.empty()) script.Answer(platform::mrOk);
    company.OkButton().click();
    QApplication::processEvents();
    if (c.message.empty()) {
      EXPECT_TRUE(script.Shown().empty());
      EXPECT_EQ(Rows("Company", {"FiscalYear"}), (std::vector<Row>{{{"FiscalYear", "1989"}}}));
      continue;
    }
    // This has to be an ASSERT, since the next line reads the first entry and would run past the
    // end of an empty list.
    ASSERT_EQ(script.Shown().size(), 1u) << c.message;
    EXPECT_EQ(script.Shown()[0].text, c.message);
    // A refused save must leave the window open with its edit pending, which is why the case then
    // cancels and closes by itself.
    EXPECT_TRUE(company.isVisible());
    company.Header().Cancel();
    company.Close();
    QApplication::processEvents();
  }
}

TEST_F(CompanyFormTest, DefaultAccountsAreTypedByNumber) {
  TfrmCompany& company = Open();
  // The account edits sit on the third page, which must be showing before they can take the
  // keyboard focus.
  company.Pages().setCurrentIndex(2);
  EXPECT_EQ(company.AccountEdit(0).Text(), "4000");
  EXPECT_EQ(company.AccountEdit(1).Text(), "5000");
  EXPECT_EQ(company.AccountEdit(2).Text(), "1200");
  EXPECT_EQ(company.AccountCombo(0).Text(), "Sales");

  // Types a number and leaves the edit for the next one, as a user does.
  auto type = [&](int index, const std::string& text) {
    platform::ui_testing::Focus(&company.AccountEdit(index));
    company.AccountEdit(index).SetText(text);
    // Moving the focus to another edit is what makes this one be left. The remainder wraps round,
    // so edit 2 hands over to edit 0.
    platform::ui_testing::Focus(&company.AccountEdit((index + 1) % 3));
  };

  {
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    type(0, "9999");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "GL Account '9999' not found");
    // The header stores the account's ID, not its number: 4000 is account 4 and 7820 below is
    // account 40. An unknown number must leave the stored ID alone.
    EXPECT_EQ(company.Header().FieldByName("DfltSalesGLAccountID").AsInteger(), 4);
  }
  type(0, "7820");
  EXPECT_EQ(company.Header().FieldByName("DfltSalesGLAccountID").AsInteger(), 40);
  EXPECT_EQ(company.AccountCombo(0).Text(), "Misc Income and Expense");
  type(1, "");
  // An emptied edit clears the default account to null instead of storing 0 or keeping the old ID.
  EXPECT_TRUE(company.Header().FieldByName("DfltCOGSGLAccountID").IsNull());
  company.OkButton().click();
  QApplication::processEvents();
  EXPECT_EQ(Rows("Company", {"DfltSalesGLAccountID", "DfltCOGSGLAccountID"}),
            (std::vector<Row>{{{"DfltSalesGLAccountID", "40"}, {"DfltCOGSGLAccountID", "<null>"}}}));
}

// The account and currency buttons open their lists through the registry, each after its own
// access check.
TEST_F(CompanyFormTest, LookupButtonsOpenTheirListsAfterTheAccessCheck) {
  CommandTable commands;
  std::vector<std::string> made;
  // Both creators add their form name to the same vector, so it records which lists were really
  // built and in what order.
  for (auto [form, flag, refusal] :
       {std::tuple{"frmGLAccounts", "GLAccounts", "GL Accounts"}, std::tuple{"frmCurrencies", "Currencies", ""}}) {
    Command command;
    command.form = form;
    command.access_flag = flag;
    command.refusal_text = refusal;
    commands.Add(command);
    windows_.Add(form, WindowKind::kList, [&made, form](ApplicationContext&) -> platform::Form& {
      made.emplace_back(form);
      return platform::Application::Instance().CreateForm<platform::Form>(form, platform::FormKind::kList);
    });
  }
  context_->commands = &commands;
  TfrmCompany& company = Open();
  context_->refused_flags = {"Currencies"};
  {
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    company.CurrencyListButton().click();
    // This command has an empty refusal text, yet the message must still name Currencies, the same
    // word as its access flag.
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Currencies.");
  }
  // Nothing was built, which shows that access is checked before the registry makes the window and
  // not afterwards.
  EXPECT_TRUE(made.empty());
  company.AccountListButton(1).click();
  EXPECT_EQ(made, std::vector<std::string>{"frmGLAccounts"});
}

TEST_F(CompanyFormTest, YearEndMovesTheYearsForwardOnlyWhenConfirmed) {
  AddAnyRow("JV");  // the fiscal year is frozen: only the year end moves it
  int closes = 0;
  windows_.Add("frmYearEnd", WindowKind::kDialog, [&closes](ApplicationContext&) -> platform::Form& {
    ++closes;
    // Like every modal window of the registry, it frees itself when it closes.
    auto& close =
        platform::Application::Instance().CreateForm<platform::Form>("frmYearEnd", platform::FormKind::kDialog);
    close.OnClose.Add([](platform::CloseAction& action) { action = platform::CloseAction::kFree; });
    return close;
  });
  TfrmCompany& company = Open();
  // The periods are spread over several years so that a reset can be told from a shift. The period
  // from 2008/5 must end at 2011/1, where adding one year would give 2009/5, and the one at 2011/2
  // must go back to 2011/1.
  company.Header().Edit();
  for (const auto& [field, value] : std::vector<std::pair<std::string, int>>{{"DefaultPeriodYYYY", 2010},
                                                                             {"DefaultPeriodPP", 7},
                                                                             {"WPeriodFromYYYY", 2009},
                                                                             {"WPeriodFromPP", 3},
                                                                             {"WPeriodToYYYY", 2010},
                                                                             {"WPeriodToPP", 12},
                                                                             {"EPeriodFromYYYY", 2008},
                                                                             {"EPeriodFromPP", 5},
                                                                             {"EPeriodToYYYY", 2011},
                                                                             {"EPeriodToPP", 2}}) {
    company.Header().FieldByName(field).SetAsInteger(value);
  }
  company.Header().Post();

  struct Step {
    platform::ModalResult close;
    platform::ModalResult answer;  // mrNone: not asked
    int fiscal_year;
  };
  // The steps run on one open form and their order matters. A cancelled close asks nothing, a
  // refusal is asked but changes nothing, and the confirmed run comes last, so the question names
  // 2010 both times.
  for (const Step& step : {Step{platform::mrCancel, platform::mrNone, 2010}, Step{platform::mrOk, platform::mrNo, 2010},
                           Step{platform::mrOk, platform::mrYes, 2011}}) {
    platform::ModalScript script;
    script.Answer(step.close);
    if (step.answer != platform::mrNone) script.Answer(step.answer);
    company.YearEndButton().click();
    // No answer may be left over: a pending one would mean that the year-end window or the
    // question never appeared.
    EXPECT_EQ(script.Pending(), 0);
    if (step.answer != platform::mrNone) {
      // Entry 0 is the year-end window itself, so the question that follows it is entry 1.
      EXPECT_EQ(script.Shown()[1].text, YearEndQuestion(2010));
      EXPECT_EQ(script.Shown()[1].icon, platform::MessageIcon::kConfirmation);
    }
    EXPECT_EQ(company.Header().FieldByName("FiscalYear").AsInteger(), step.fiscal_year);
  }
  // The year-end window is built on every click, including the runs that were cancelled or not
  // confirmed.
  EXPECT_EQ(closes, 3);
  company.OkButton().click();
  QApplication::processEvents();
  EXPECT_EQ(Rows("Company",
                 {"FiscalYear", "DefaultPeriodYYYY", "DefaultPeriodPP", "WPeriodFromYYYY", "WPeriodFromPP",
                  "WPeriodToYYYY", "WPeriodToPP", "EPeriodFromYYYY", "EPeriodFromPP", "EPeriodToYYYY", "EPeriodToPP"}),
            (std::vector<Row>{{{"FiscalYear", "2011"},
                               {"DefaultPeriodYYYY", "2011"},
                               {"DefaultPeriodPP", "1"},
                               {"WPeriodFromYYYY", "2011"},
                               {"WPeriodFromPP", "1"},
                               {"WPeriodToYYYY", "2011"},
                               {"WPeriodToPP", "1"},
                               {"EPeriodFromYYYY", "2011"},
                               {"EPeriodFromPP", "1"},
                               {"EPeriodToYYYY", "2011"},
                               {"EPeriodToPP", "1"}}}));
}

}  // namespace
}  // namespace kestal
