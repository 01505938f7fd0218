// The currency and tax windows offscreen, with scripted answers, over a scratch company.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/currencies_taxes/currencies_taxes_test_support.h"
#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"
#include "app/ledger/currencies_taxes/currency_windows.h"
#include "app/ledger/currencies_taxes/tax_windows.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::currencies_taxes_testing {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

using platform::mrCancel;
using platform::mrOk;

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

struct ReferenceCase {
  bool tax;
  const char* table;
  const char* field;
  const char* reason;
};

void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.table << "." << c.field; }

class DeleteRefusalTest : public CurrenciesTaxesTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(DeleteRefusalTest, ARecordARowStillNamesIsNotDeleted) {
  const ReferenceCase& c = GetParam();
  const std::string record_table = c.tax ? "Tax" : "Currency";
  if (c.tax) {
    WriteTax(7, "GST");
  } else {
    WriteCurrency(7, "Euro");
  }
  WriteReference(c.table, c.field, 7);
  ListWindow& list = c.tax
                         ? static_cast<ListWindow&>(platform::Application::Instance().CreateForm<TaxesList>(*context_))
                         : platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  ShowActive(list);
  const std::string question = c.tax ? "Delete 'GST'?" : "Delete 'Euro'?";
  const std::string refusal = c.tax ? std::string("Unable to delete tax 'GST'...\r") + c.reason
                                    : std::string("Unable to delete 'Euro'...\r") + c.reason;
  EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }), (std::vector<std::string>{question, refusal}));
  EXPECT_EQ(RowCount(record_table), 1) << "the record stays";
}

INSTANTIATE_TEST_SUITE_P(
    EveryReference, DeleteRefusalTest,
    ::testing::Values(ReferenceCase{false, "Bank", "CurrencyID", "Bank(s) exist for this currency"},
                      ReferenceCase{false, "Vendor", "CurrencyID", "Vendor(s) exist for this currency"},
                      ReferenceCase{false, "Customer", "CurrencyID", "Customer(s) exist for this currency"},
                      ReferenceCase{false, "Company", "DefaultCurrencyID",
                                    "The company uses this currency as its default"},
                      ReferenceCase{false, "APInv", "CurrencyID", "Payables invoice(s) exist for this currency"},
                      ReferenceCase{false, "ARInv", "CurrencyID", "Receivables invoice(s) exist for this currency"},
                      ReferenceCase{true, "Customer", "Tax1ID", "Customer(s) exist for this tax"},
                      ReferenceCase{true, "Customer", "Tax2ID", "Customer(s) exist for this tax"},
                      ReferenceCase{true, "ARInv", "Tax1ID", "Invoice(s) exist for this tax"},
                      ReferenceCase{true, "ARInv", "Tax2ID", "Invoice(s) exist for this tax"},
                      ReferenceCase{true, "SOrder", "Tax1ID", "Sales order(s) exist for this tax"},
                      ReferenceCase{true, "SOrder", "Tax2ID", "Sales order(s) exist for this tax"}));

TEST_F(CurrenciesTaxesTest, AnUnnamedRecordIsDeletedOnlyWhenTheQuestionIsAnsweredOk) {
  WriteCurrency(1, "Euro");
  WriteCurrency(2, "Yen");
  WriteReference("Vendor", "CurrencyID", 2);  // names another currency
  WriteTax(1, "GST");
  auto& currencies = platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  auto& taxes = platform::Application::Instance().CreateForm<TaxesList>(*context_);
  ShowActive(currencies);
  ASSERT_TRUE(currencies.Table().Locate("CurrencyID", platform::Variant(1), {}));
  EXPECT_EQ(ShownBy({mrCancel}, [&] { currencies.Delete(); }), std::vector<std::string>{"Delete 'Euro'?"});
  EXPECT_EQ(RowCount("Currency"), 2) << "cancelled silently";
  EXPECT_EQ(ShownBy({mrOk}, [&] { currencies.Delete(); }), std::vector<std::string>{"Delete 'Euro'?"});
  EXPECT_EQ(RowCount("Currency"), 1);
  ShowActive(taxes);
  EXPECT_EQ(ShownBy({mrOk}, [&] { taxes.Delete(); }), std::vector<std::string>{"Delete 'GST'?"});
  EXPECT_EQ(RowCount("Tax"), 0);
}

TEST_F(CurrenciesTaxesTest, ANewCurrencyAsksForItsFieldsInOrderAndTheGainOrLossAccountOnceARateIsEntered) {
  auto& list = platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  ShowActive(list);
  list.New();
  CurrencyWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Currency");
  platform::TDataSet& header = entry.Header();
  auto type = [&](const char* key_field, const char* number) {
    return [&entry, key_field, number] {
      entry.accounts.Box(key_field).SetText(number);
      entry.accounts.ExitBox(key_field);
    };
  };
  struct Step {
    std::function<void()> change;
    std::string refusal;
  };
  const std::vector<Step> steps = {
      {[] {}, "Field 'Currency Name' must have a value"},
      {[&] { header.FieldByName("CurrencyName").SetAsString("Euro"); }, "Field 'AP Account' must have a value"},
      {type("APGLAccountID", "1001"), "Field 'AR Account' must have a value"},
      {[&] { header.FieldByName("ExchangeRate").SetAsFloat(1.45); },
       "Field 'Gain/Loss Exchange Account' must have a value if rate is entered"},
      {type("GainLossExchangeGLAccntID", "1003"), "Field 'AR Account' must have a value"},
      {type("ARGLAccountID", "1002"), "Field 'AP Discounts GL Account' must have a value"},
      {type("APDiscGLAccountID", "1002"), "Field 'AR Discounts GL Account' must have a value"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(SaveRefusal(entry), step.refusal);
    EXPECT_EQ(header.State(), platform::dsInsert) << step.refusal;
  }
  EXPECT_EQ(QApplication::focusWidget(), &entry.accounts.Box("ARDiscGLAccountID"));
  type("ARDiscGLAccountID", "1003")();
  EXPECT_EQ(entry.Caption(), "Euro");
  EXPECT_EQ(SaveRefusal(entry), "");
  auto stored = Table("Currency");
  ASSERT_TRUE(stored->Locate("CurrencyID", platform::Variant(1), {})) << "the first key is 1";
  EXPECT_EQ(stored->FieldByName("ARDiscGLAccountID").AsInteger(), 3);
  EXPECT_TRUE(stored->FieldByName("DfltWriteOffGLAccountID").IsNull());
  EXPECT_EQ(list.Table().FieldByName("CurrencyID").AsInteger(), 1) << "the list shows the saved currency";
}

TEST_F(CurrenciesTaxesTest, AccountBoxesFindClearAndRestoreTheirAccounts) {
  WriteCurrency(1, "Euro");
  auto& list = platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  ShowActive(list);
  list.Edit();
  CurrencyWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "Euro");
  platform::Edit& payables = entry.accounts.Box("APGLAccountID");
  EXPECT_EQ(payables.Text(), "1001") << "the box shows the account's number";

  payables.SetText("9999");
  EXPECT_EQ(MessageOf([&] { entry.accounts.ExitBox("APGLAccountID"); }), "GL Account '9999' not found");
  EXPECT_EQ(entry.Header().FieldByName("APGLAccountID").AsInteger(), 1);
  QTest::keyClick(&payables, Qt::Key_Escape);
  EXPECT_EQ(payables.Text(), "1001") << "Escape puts the number back";

  // A write-off account, then cleared: saved as none.
  entry.accounts.Box("DfltWriteOffGLAccountID").SetText("1002");
  entry.accounts.ExitBox("DfltWriteOffGLAccountID");
  EXPECT_EQ(entry.Header().State(), platform::dsEdit);
  EXPECT_EQ(entry.Header().FieldByName("DfltWriteOffGLAccountID").AsInteger(), 2);
  EXPECT_EQ(MessageOf([&] { entry.Header().FieldByName("ARGLAccountID").SetAsInteger(77); }), "GL Account not found");
  EXPECT_EQ(entry.Header().FieldByName("ARGLAccountID").AsInteger(), 1);
  entry.Header().FieldByName("ARGLAccountID").Clear();  // a null passes the check
  entry.Header().FieldByName("ARGLAccountID").SetAsInteger(1);
  entry.accounts.Box("DfltWriteOffGLAccountID").SetText("");
  entry.accounts.ExitBox("DfltWriteOffGLAccountID");
  payables.SetText("");
  entry.accounts.ExitBox("APGLAccountID");
  EXPECT_EQ(SaveRefusal(entry), "Field 'AP Account' must have a value");
  payables.SetText("1002");
  entry.accounts.ExitBox("APGLAccountID");
  DeleteAccount(2);  // deleted from the chart after it was chosen
  EXPECT_EQ(SaveRefusal(entry), "GL Account no longer exists");
  EXPECT_EQ(QApplication::focusWidget(), &payables);
  WriteAccount(2);
  EXPECT_EQ(SaveRefusal(entry), "");
  auto stored = Table("Currency");
  ASSERT_TRUE(stored->Locate("CurrencyID", platform::Variant(1), {}));
  EXPECT_EQ(stored->FieldByName("APGLAccountID").AsInteger(), 2);
  EXPECT_TRUE(stored->FieldByName("DfltWriteOffGLAccountID").IsNull());
}

TEST_F(CurrenciesTaxesTest, ATaxAsksForItsFieldsInOrderAndRefusesARateOfZero) {
  auto& list = platform::Application::Instance().CreateForm<TaxesList>(*context_);
  ShowActive(list);
  list.New();
  TaxWindow& entry = *list.LastEntry();
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "New Tax");
  platform::TDataSet& header = entry.Header();
  struct Step {
    std::function<void()> change;
    std::string refusal;
  };
  const std::vector<Step> steps = {
      {[] {}, "Field 'Tax Name' must have a value"},
      {[&] { header.FieldByName("TaxName").SetAsString("PST - Ontario"); }, "Field 'Code' must have a value"},
      {[&] { header.FieldByName("TaxCode").SetAsString("P"); }, "Field 'Description' must have a value"},
      {[&] { header.FieldByName("TaxDescription").SetAsString("PST"); }, "Field 'Rate' must have a value"},
      {[&] { header.FieldByName("Rate").SetAsFloat(0); }, "Field 'Rate' must have a value"},
      {[&] { header.FieldByName("Rate").SetAsFloat(-3); }, "Field 'GL Account' must have a value"},
      {[&] { header.FieldByName("Rate").SetAsFloat(7); }, "Field 'GL Account' must have a value"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(SaveRefusal(entry), step.refusal);
  }
  entry.accounts.Box("TaxGLAccountID").SetText("1003");
  entry.accounts.ExitBox("TaxGLAccountID");
  EXPECT_EQ(SaveRefusal(entry), "");
  auto stored = Table("Tax");
  ASSERT_TRUE(stored->Locate("TaxID", platform::Variant(1), {}));
  EXPECT_EQ(stored->FieldByName("TaxGLAccountID").AsInteger(), 3);
  EXPECT_EQ(stored->FieldByName("Rate").AsFloat(), 7);
}

TEST_F(CurrenciesTaxesTest, TheTaxCodeIsOneLetterStoredInUpperCase) {
  struct Case {
    const char* typed;
    std::string stored;
  };
  const Case cases[] = {{"g", "G"}, {"Q", "Q"}, {"5", ""}};
  for (const Case& c : cases) {
    auto& list = platform::Application::Instance().CreateForm<TaxesList>(*context_);
    list.New();
    TaxWindow& entry = *list.LastEntry();
    ShowActive(entry);
    entry.code->setFocus();
    QTest::keyClicks(entry.code, c.typed);
    entry.description->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(entry.Header().FieldByName("TaxCode").AsString(), c.stored) << c.typed;
    entry.CancelEdits();
    entry.Close();
    platform::Application::ProcessMessages();
  }
}

// The chart's list as the program's command opens it.
class AccountsList : public ListWindow {
 public:
  explicit AccountsList(ApplicationContext& context) : ListWindow(context, "frmGLAccounts", "GL Accounts", "GLAccnt") {
    SetKeyFields("GLAccountID");
  }

 protected:
  EntryWindow& MakeEntryWindow() override { throw std::logic_error("not in these tests"); }
};

TEST_F(CurrenciesTaxesTest, TheLookupListsChooseAndClearAccountsAndTheButtonsShowThemInTheAccountList) {
  WriteCurrency(1, "Euro");
  CommandTable commands;
  context_->commands = &commands;
  Command accounts_command;
  accounts_command.caption = "&Accounts";
  accounts_command.access_flag = "GLAccounts";
  accounts_command.refusal_text = "GL Accounts";
  accounts_command.form = "frmGLAccounts";
  commands.Add(accounts_command);
  AccountsList* accounts_list = nullptr;
  windows_.Add("frmGLAccounts", WindowKind::kList, [&](ApplicationContext& context) -> platform::Form& {
    accounts_list = &platform::Application::Instance().CreateForm<AccountsList>(context);
    return *accounts_list;
  });
  auto& list = dynamic_cast<CurrenciesList&>(windows_.Window("frmCurrencies", *context_));
  ShowActive(list);
  list.Edit();
  CurrencyWindow& entry = *list.LastEntry();
  ShowActive(entry);

  platform::DBLookupComboBox& write_off = entry.accounts.List("DfltWriteOffGLAccountID");
  EXPECT_EQ(write_off.objectName(), "cboDfltWriteOffGLAccount");
  write_off.DropDown();
  ASSERT_EQ(write_off.ListCount(), 3);
  EXPECT_EQ(write_off.ListText(1, 1), "1002");
  write_off.ChooseRow(1);
  EXPECT_EQ(entry.Header().FieldByName("DfltWriteOffGLAccountID").AsInteger(), 2);
  EXPECT_EQ(entry.accounts.Box("DfltWriteOffGLAccountID").Text(), "1002") << "the number box follows the choice";
  write_off.setFocus();
  QTest::keyClick(&write_off, Qt::Key_Delete);
  EXPECT_TRUE(entry.Header().FieldByName("DfltWriteOffGLAccountID").IsNull());
  EXPECT_EQ(entry.accounts.Box("DfltWriteOffGLAccountID").Text(), "");

  entry.accounts.Box("ARGLAccountID").SetText("1003");
  entry.accounts.ExitBox("ARGLAccountID");
  struct Case {
    const char* key_field;
    int shown_account;
  };
  for (const Case& c : {Case{"ARGLAccountID", 3}, Case{"DfltWriteOffGLAccountID", 1}}) {
    entry.accounts.Button(c.key_field).click();
    ASSERT_NE(accounts_list, nullptr);
    EXPECT_TRUE(accounts_list->isVisible());
    EXPECT_EQ(accounts_list->Table().FieldByName("GLAccountID").AsInteger(), c.shown_account) << c.key_field;
  }
  EXPECT_EQ(context_->log.access_asked, (std::vector<std::string>{"GLAccounts", "GLAccounts"}));
}

TEST_F(CurrenciesTaxesTest, TheCommandsOpenTheirLists) {
  WindowRegistry windows;
  RegisterCurrencyAndTaxWindows(windows);
  for (auto [form, caption] : {std::pair{"frmCurrencies", "Currencies"}, std::pair{"frmTaxes", "Taxes"}}) {
    ASSERT_TRUE(windows.Has(form));
    platform::Form& window = windows.Window(form, *context_);
    EXPECT_EQ(window.Caption(), caption);
    EXPECT_NE(dynamic_cast<ListWindow*>(&window), nullptr) << form;
  }
}

// The texts of the one page the list's Print previews.
std::vector<std::string> PrintedTexts(ScratchContext& context, ListWindow& list) {
  std::vector<std::string> texts;
  context.on_preview = [&](platform::Report& report) {
    std::shared_ptr<const platform::ReportPages> pages = report.Prepare();
    ASSERT_EQ(pages->Count(), 1);
    for (const platform::ReportTextRun& run : pages->TextRuns(0)) texts.push_back(run.text);
  };
  list.Print();
  context.on_preview = nullptr;
  return texts;
}

// The printed texts that are among `wanted`, in the order printed.
std::vector<std::string> InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  std::vector<std::string> found;
  for (const std::string& text : texts) {
    if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) found.push_back(text);
  }
  return found;
}

TEST_F(CurrenciesTaxesTest, TheListReportsPrintEveryRecordByName) {
  WriteCurrency(1, "Yen");
  WriteCurrency(2, "Euro");
  WriteTax(1, "PST");
  WriteTax(2, "GST");
  auto& currencies = platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  auto& taxes = platform::Application::Instance().CreateForm<TaxesList>(*context_);
  struct Case {
    ListWindow* list;
    std::vector<std::string> wanted;
    std::vector<std::string> printed;  // a tax's description is its name here, so it prints twice
  };
  const Case cases[] = {
      {&currencies, {"Currencies", "Name", "Exchange Rate", "Euro", "Yen"}, {}},
      {&taxes,
       {"Taxes", "Name", "Rate", "Code", "Description", "GST", "PST"},
       {"Taxes", "Name", "Rate", "Code", "Description", "GST", "GST", "PST", "PST"}},
  };
  for (const Case& c : cases) {
    ShowActive(*c.list);
    const std::vector<std::string> texts = PrintedTexts(*context_, *c.list);
    EXPECT_EQ(InOrder(texts, c.wanted), c.printed.empty() ? c.wanted : c.printed) << c.wanted.front();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Page "); }));
  }
}

TEST_F(CurrenciesTaxesTest, TheCurrencyWindowIsDrawnOffscreen) {
  WriteCurrency(1, "Euro");
  auto& list = platform::Application::Instance().CreateForm<CurrenciesList>(*context_);
  ShowActive(list);
  list.Edit();
  CurrencyWindow& entry = *list.LastEntry();
  entry.resize(520, 300);
  ShowActive(entry);
  for (auto [page, file_name] : {std::pair{0, "currency_window.png"}, std::pair{1, "currency_window_accounts.png"}}) {
    entry.pages->SetActivePageIndex(page);
    QApplication::processEvents();
    QImage image = entry.grab().toImage();
    ASSERT_TRUE(image.save(file_name));
    EXPECT_GT(QFileInfo(file_name).size(), 3000) << file_name;
  }
}

}  // namespace
}  // namespace kestal::currencies_taxes_testing
