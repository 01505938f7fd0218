// The ledger history offscreen, with scripted answers, in a scratch company whose vouchers were
// posted by the ledger's poster: the filter's views, the documents behind a row, the printed list.
#include "app/ledger/history/history_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/history/history_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/range_controls.h"

namespace kestal::history_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::Variant;

// A payables invoice window as the payables module will register it, standing in for it here.
class InvoiceStandIn : public EntryWindow {
 public:
  // The key has the name that SourceKinds gives as the key field for AP invoices, so the window
  // can be placed on the invoice a history row points to.
  explicit InvoiceStandIn(ApplicationContext& context) : EntryWindow(context, "frmAPInvoice", "AP Invoice", "APInv") {
    SetKey("APInvoiceID", nullptr, "");
  }
};

// Calls HistoryView directly, so the mapping is checked without a window, a dialog or posted rows.
TEST(HistoryViewTest, TheSelectionsBecomeAnIndexARangeAndAFilterText) {
  // The index names are written out again rather than shared with the list, so a change to its
  // constants shows up as a failure here.
  constexpr char kOwn[] = "PeriodDateJVDESC";
  constexpr char kByAccount[] = "GLAccntIDPeriodDateJVDESC";
  struct Case {
    const char* what;
    HistorySelection selection;
    bool filter_on;
    std::string index;
    std::vector<Variant> range;
    std::string text;
  } const cases[] = {
      {"nothing chosen", {}, false, "", {}, ""},
      {"period 3 alone", {.period = 3}, true, kOwn, {}, "(GLPeriod = 3)"},
      {"a year alone", {.year = 2005}, true, kOwn, {2005}, ""},
      {"a year and a period", {.year = 2005, .period = 3}, true, kOwn, {2005, 3}, ""},
      {"a year with an account", {.account = 7, .year = 2005}, true, kByAccount, {7, 2005}, ""},
      {"an account, a year and a period",
       {.account = 7, .year = 2005, .period = 12},
       true,
       kByAccount,
       {7, 2005, 12},
       ""},
      {"an account alone", {.account = 7}, true, kByAccount, {7}, ""},
      {"an account and a period without a year", {.account = 7, .period = 3}, true, kByAccount, {7}, "(GLPeriod = 3)"},
      {"source GL JVs with a period", {.period = 3, .source = 4}, true, kOwn, {}, "(GLPeriod = 3) AND (Source = 'GL')"},
      {"source AP Cheques", {.source = 1}, true, kOwn, {}, "(Source = 'AP') AND (TransType = 'Chq')"},
      {"source AR Payments with a year",
       {.year = 2026, .source = 3},
       true,
       kOwn,
       {2026},
       "(Source = 'AR') AND (TransType = 'Pmt')"},
      {"a type alone: a record test, no text", {.type = 4}, true, kOwn, {}, ""},
      {"an account wins over a type", {.account = 7, .type = 4}, true, kByAccount, {7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All four parts of the view are compared in each case. For a type alone the flag is on while
    // range and text are empty, which is how the list learns that only a record test narrows it.
    const ListView view = HistoryView(c.selection);
    EXPECT_EQ(view.filter_on, c.filter_on);
    EXPECT_EQ(view.index, c.index);
    EXPECT_EQ(view.range, c.range);
    EXPECT_EQ(view.filter_text, c.text);
  }
}

class HistoryListTest : public HistoryTest {
 protected:
  HistoryListTest() {
    SetCompany({{"FiscalYear", 2025}});
    // The last argument is the account type: Cash and Bank are 1, Sales is 3, Rent is 4. The type
    // cases below rest on these numbers, and the drop-down position is one less, so Rent is found
    // under position 3.
    WriteAccount(1, "1000", "Cash", 1);
    WriteAccount(2, "1100", "Bank", 1);
    WriteAccount(3, "4000", "Sales", 3);
    WriteAccount(4, "5000", "Rent", 4);
    // Five vouchers of two lines make ten rows, and the automatic reversal of the first adds two,
    // hence the 12 rows expected below. That reversal turns the signs of 12/2025 and lands in
    // 1/2026, which exercises the step across the year end. The document numbers 7 and 9 are the
    // keys of the invoice and the payment behind vouchers 3 and 4.
    PostVouchers({
        {.jv_id = 1, .year = 2025, .period = 12, .lines = {{4, Money(100)}, {1, Money(-100)}}, .auto_reverse = true},
        {.jv_id = 2, .year = 2026, .period = 3, .lines = {{1, Money(50)}, {3, Money(-50)}}},
        {.jv_id = 3,
         .year = 2026,
         .period = 3,
         .lines = {{4, Money(30)}, {2, Money(-30)}},
         .source = "AP",
         .trans_type = "Inv",
         .description = "AP Invoice 77",
         .document = 7},
        {.jv_id = 4,
         .year = 2026,
         .period = 4,
         .lines = {{2, Money(20)}, {3, Money(-20)}},
         .source = "AR",
         .trans_type = "Pmt",
         .description = "AR Cheque 12",
         .document = 9},
        {.jv_id = 5, .year = 2005, .period = 3, .lines = {{1, Money(10)}, {3, Money(-10)}}},
    });
  }

  // Opens the window without arguments. When the list is already open the same window comes back
  // with its filter reset, which the last but one test relies on.
  HistoryList& List() {
    auto* list = dynamic_cast<HistoryList*>(OpenWindow(*context_, "frmGLHistory"));
    EXPECT_NE(list, nullptr);
    return *list;
  }

  // Each row as "<period> <source> <account no.> <amount>", in the list's order.
  static std::vector<std::string> Rows(HistoryList& list) {
    std::vector<std::string> rows;
    platform::TDataSet& table = list.Table();
    // Walks the table itself, so the result reflects the index, range, text and record test in
    // force. The amount is taken as displayed, which is why negative ones appear in brackets, such
    // as "(20.00)". The table is left on its first row.
    for (table.First(); !table.Eof(); table.Next()) {
      rows.push_back(table.FieldByName("Periodppyyyy").AsString() + " " + table.FieldByName("SourceType").AsString() +
                     " " + table.FieldByName("GLAccount").AsString() + " " + table.FieldByName("Amount").DisplayText());
    }
    table.First();
    return rows;
  }

  // Moves the list to the first row whose texts, as Rows gives them, start with `row`.
  static void StandOn(HistoryList& list, const std::string& row) {
    // The amount is left out of the compared text, so `row` must end at the account number at the
    // latest. The account also tells types apart: "1/2026 GL JV" alone would match a "GL JVR" row
    // as well, while "1/2026 GL JV 1000" would not.
    platform::TDataSet& table = list.Table();
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string shown = table.FieldByName("Periodppyyyy").AsString() + " " +
                                table.FieldByName("SourceType").AsString() + " " +
                                table.FieldByName("GLAccount").AsString();
      if (shown.rfind(row, 0) == 0) return;
    }
    // Does not stop the test: the caller goes on with the table at its end, so later failures may
    // only follow from this one.
    ADD_FAILURE() << "no row " << row;
  }

  // The filter's selections, as a person makes them.
  struct Choice {
    // Type and source are positions in the drop-downs, counted from 0. Type 3 here is therefore
    // account type 4, whereas source 3 is the same number as in HistorySelection.
    std::string account{};  // typed account number ("": none)
    int type = -1;          // -1: none
    std::string year{};     // "": "All"
    std::string period{};   // "": "All"
    int source = -1;        // -1: none
  };
  // Finds the controls by their order in the dialog: type before source, year before period. A
  // drop-down or number box that BuildFilter adds ahead of these shifts the positions used here.
  static void Choose(FilterDialog& filter, const Choice& choice) {
    const auto combos = filter.findChildren<platform::ComboBox*>();
    const auto boxes = filter.findChildren<platform::UpDownEdit*>();
    const auto alls = filter.findChildren<platform::CheckBox*>();
    // The type first: an account typed after it clears it.
    combos.at(0)->SetItemIndex(choice.type);
    NumberNameBox& account = *filter.findChild<NumberNameBox*>();
    // Each field is set even when nothing is chosen, because the dialog keeps its selections
    // between calls on the same list. Clearing the account leaves the type just set alone, since
    // the dialog drops the type only for an account text that is not empty.
    if (choice.account.empty()) {
      account.Clear();
    } else {
      account.Box().SetText(choice.account);
    }
    combos.at(1)->SetItemIndex(choice.source);
    const std::string* texts[] = {&choice.year, &choice.period};
    for (int i = 0; i < 2; ++i) {
      // A ticked box means "All". It is unticked before the text is set, so that the typed text is
      // what remains in the box, not the value proposed on unticking.
      alls.at(i)->SetChecked(texts[i]->empty());
      if (!texts[i]->empty()) boxes.at(i)->SetText(*texts[i]);
    }
  }
  // Shows the filter, chooses, presses OK; the refusal's message when OK refused (the dialog is
  // then cancelled).
  static std::string Filter(HistoryList& list, const Choice& choice) {
    std::string refusal;
    ModalScript script;
    // Runs while the dialog is up. If Apply goes through, the dialog needs no further answer and
    // mrNone is returned; if it refuses, the error is shown as a message and the dialog is
    // cancelled afterwards.
    script.Respond([&](QDialog& dialog) {
      auto& filter = dynamic_cast<FilterDialog&>(dialog);
      EXPECT_EQ(filter.Caption(), "GL History Filter");
      Choose(filter, choice);
      if (platform::RunHandler([&] { filter.Apply(); })) return platform::mrNone;
      return mrCancel;
    });
    // Meant for the refusal's message, and left unused when the filter is accepted.
    script.Answer(mrOk);
    list.ShowFilter();
    // The dialog itself is the first entry shown, so a second one can only be the refusal.
    if (script.Shown().size() > 1) refusal = script.Shown()[1].text;
    return refusal;
  }
};

TEST_F(HistoryListTest, TheFilterNarrowsTheRowsNewestFirst) {
  HistoryList& list = List();
  EXPECT_EQ(list.Caption(), "GL History");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{
                            "4/2026 AR Pmt 4000 (20.00)", "4/2026 AR Pmt 1100 20.00", "3/2026 AP Inv 1100 (30.00)",
                            "3/2026 AP Inv 5000 30.00", "3/2026 GL JV 4000 (50.00)", "3/2026 GL JV 1000 50.00",
                            "1/2026 GL JVR 1000 100.00", "1/2026 GL JVR 5000 (100.00)", "12/2025 GL JV 1000 (100.00)",
                            "12/2025 GL JV 5000 100.00", "3/2005 GL JV 4000 (10.00)", "3/2005 GL JV 1000 10.00"}))
      << "newest period and date first, the later line first";
  // The index is checked beside the rows, because the right rows alone would not tell whether an
  // account was narrowed by the account index or in some slower way.
  struct Case {
    const char* what;
    Choice choice;
    std::string index;
    std::vector<std::string> rows;
  } const cases[] = {
      {"year 2005 with an account",
       {.account = "1000", .year = "2005"},
       "GLAccntIDPeriodDateJVDESC",
       {"3/2005 GL JV 1000 10.00"}},
      {"period 3 alone",
       {.period = "3"},
       "PeriodDateJVDESC",
       {"3/2026 AP Inv 1100 (30.00)", "3/2026 AP Inv 5000 30.00", "3/2026 GL JV 4000 (50.00)",
        "3/2026 GL JV 1000 50.00", "3/2005 GL JV 4000 (10.00)", "3/2005 GL JV 1000 10.00"}},
      {"source GL JVs with period 3",
       {.period = "3", .source = 4},
       "PeriodDateJVDESC",
       {"3/2026 GL JV 4000 (50.00)", "3/2026 GL JV 1000 50.00", "3/2005 GL JV 4000 (10.00)",
        "3/2005 GL JV 1000 10.00"}},
      {"a year and a period",
       {.year = "2026", .period = "1"},
       "PeriodDateJVDESC",
       {"1/2026 GL JVR 1000 100.00", "1/2026 GL JVR 5000 (100.00)"}},
      {"type Expense",
       {.type = 3},
       "PeriodDateJVDESC",
       {"3/2026 AP Inv 5000 30.00", "1/2026 GL JVR 5000 (100.00)", "12/2025 GL JV 5000 100.00"}},
      {"an account with a type: the type is cleared",
       {.account = "1100", .type = 3},
       "GLAccntIDPeriodDateJVDESC",
       {"4/2026 AR Pmt 1100 20.00", "3/2026 AP Inv 1100 (30.00)"}},
      {"AR Payments of 2026",
       {.year = "2026", .source = 3},
       "PeriodDateJVDESC",
       {"4/2026 AR Pmt 4000 (20.00)", "4/2026 AR Pmt 1100 20.00"}},
  };
  // The cases run on one list, one after the other, so each also proves that nothing of the
  // previous filter remains: the range of one case must not narrow the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Filter(list, c.choice), "");
    EXPECT_EQ(list.Table().IndexName(), c.index);
    EXPECT_EQ(Rows(list), c.rows);
    EXPECT_EQ(list.Caption(), "GL History (Filtered)");
  }

  // A type chosen after an account clears the account.
  {
    ModalScript script;
    // The reverse of the order in Choose: the account is typed first and position 2 of the type is
    // chosen after it. Both the text and the key must be gone, since SelectionOf reads the key.
    script.Respond([&](QDialog& dialog) {
      auto& filter = dynamic_cast<FilterDialog&>(dialog);
      NumberNameBox& account = *filter.findChild<NumberNameBox*>();
      account.Box().SetText("1000");
      filter.findChildren<platform::ComboBox*>().at(0)->SetItemIndex(2);
      EXPECT_EQ(account.Box().Text(), "");
      EXPECT_EQ(account.Key(), 0);
      // Cancelled, because only the controls are of interest here; the list keeps the filter of
      // the last case.
      return mrCancel;
    });
    list.ShowFilter();
  }

  // Nothing chosen: the filter is off, on the list's own index.
  EXPECT_EQ(Filter(list, {}), "");
  EXPECT_EQ(list.Caption(), "GL History");
  EXPECT_EQ(list.Table().IndexName(), "PeriodDateJVDESC");
  EXPECT_EQ(Rows(list).size(), 12u);
}

// The limits are tried just outside their ends: 2051 for the year, 0 and 13 for the period. Texts
// such as "3 OR 1=1" have to fail as numbers, because the filter text is built from numbers and
// must not take up what was typed.
TEST_F(HistoryListTest, TypedYearsPeriodsAndAccountsThatAreNoneAreRefused) {
  HistoryList& list = List();
  struct Case {
    Choice choice;
    std::string refusal;
  } const cases[] = {
      {{.year = "20x5"}, "Year must be a whole number from 0 to 2050"},
      {{.year = "2051"}, "Year must be a whole number from 0 to 2050"},
      {{.year = "2026) OR (1 = 1"}, "Year must be a whole number from 0 to 2050"},
      {{.period = "13"}, "Period must be a whole number from 1 to 12"},
      {{.period = "0"}, "Period must be a whole number from 1 to 12"},
      {{.period = "3 OR 1=1"}, "Period must be a whole number from 1 to 12"},
      {{.account = "9999"}, "Account no. '9999' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(Filter(list, c.choice), c.refusal);
    // A refusal must leave the list as it was: no "(Filtered)" in the caption and all 12 rows.
    EXPECT_EQ(list.Caption(), "GL History");
    EXPECT_EQ(Rows(list).size(), 12u);
  }
}

// The account types are read again at each OK of the filter and at each refresh.
TEST_F(HistoryListTest, AChangedAccountTypeIsSeenAtTheNextRefresh) {
  HistoryList& list = List();
  // Position 2 is type 3, which only the Sales account has; it occurs in three rows.
  ASSERT_EQ(Filter(list, {.type = 2}), "");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"4/2026 AR Pmt 4000 (20.00)", "3/2026 GL JV 4000 (50.00)",
                                                  "3/2005 GL JV 4000 (10.00)"}));
  // Changes the Rent account from type 4 to type 3 behind the list's back, through a table of its
  // own. The filter is not confirmed again, so only the refresh can make the list read the types
  // anew.
  auto accounts = Table("GLAccnt");
  accounts->Open();
  ASSERT_TRUE(accounts->Locate("GLAccountID", Variant(4), {}));
  accounts->Edit();
  accounts->FieldByName("AccountType").SetAsInteger(3);
  accounts->Post();
  list.Refresh();
  // The three Sales rows and the three Rent rows: the AP invoice of 3/2026, the reversal of 1/2026
  // and the voucher of 12/2025.
  EXPECT_EQ(Rows(list).size(), 6u) << "the rent account is revenue now";
}

TEST_F(HistoryListTest, JVOpensTheVoucherOfTheRowAReversalsInThePeriodBefore) {
  // A reversal row written before the history kept its voucher's key.
  {
    // Clearing the key forces the search by year, period and number. The other rows keep theirs
    // and are opened by key, so the cases below cover both ways.
    auto history = Table("GLHist");
    history->Open();
    for (history->First(); !history->Eof(); history->Next()) {
      if (history->FieldByName("TransType").AsString() != "JVR") continue;
      history->Edit();
      history->FieldByName("JVID").Clear();
      history->Post();
    }
  }
  HistoryList& list = List();
  struct Case {
    const char* row;
    int32_t jv_id;  // 0: not found
  } const cases[] = {
      {"1/2026 GL JVR 1000", 1},
      {"3/2026 GL JV 4000", 2},
      {"3/2026 AP Inv 5000", 3},
  };
  // The first case is the one across the year end: the row stands in 1/2026, the voucher is found
  // in 12/2025 and has key 1. The AP row shows that the JV command opens the voucher even where
  // the source is another document.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    StandOn(list, c.row);
    // Given no answers, as no message is expected; anything shown would be listed and fail the
    // next check.
    ModalScript script;
    list.mnuJV->trigger();
    EXPECT_TRUE(script.Shown().empty());
    auto* voucher = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmJV"));
    ASSERT_NE(voucher, nullptr);
    EXPECT_TRUE(voucher->isVisible());
    EXPECT_EQ(voucher->Header().FieldByName("JVID").AsInteger(), c.jv_id);
    voucher->Close();
    // Lets the closing finish before the next case looks for "frmJV" by name; otherwise it could
    // find the window of this one.
    QApplication::processEvents();
  }

  // The voucher unposted and deleted: the message, and no voucher window left.
  {
    // Only the voucher goes, its history rows stay, so the list still has a row to start from
    // whose voucher is gone.
    auto vouchers = Table("JV");
    vouchers->Open();
    ASSERT_TRUE(vouchers->Locate("JVID", Variant(1), {}));
    vouchers->Delete();
  }
  StandOn(list, "1/2026 GL JVR 1000");
  ModalScript script;
  script.Answer(mrOk);
  list.mnuJV->trigger();
  ASSERT_EQ(script.Shown().size(), 1u);
  // The number comes from the history row, the only place that still has it.
  EXPECT_EQ(script.Shown()[0].text, "JV '1001' not found...\rIt may have been unposted and deleted.");
  EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kWarning);
  EXPECT_EQ(script.Shown()[0].caption, "KESTAL ERP");
  // The window was made for the search and must have been released when nothing was found, not
  // merely left hidden.
  EXPECT_EQ(platform::Application::Instance().FindForm("frmJV"), nullptr);
}

TEST_F(HistoryListTest, SourceOpensTheDocumentBehindTheAccessOfItsOwnFunction) {
  windows_.AddEntry<InvoiceStandIn>("frmAPInvoice");
  // Key 7 is the document number given to voucher 3 in the fixture; without this row the window
  // would have no invoice to stand on.
  AddRow("APInv", {{"APInvoiceID", 7}});
  HistoryList& list = List();

  // Refused: the context's refusal, and nothing opens.
  context_->refused_flags = {"APInvoices"};
  StandOn(list, "3/2026 AP Inv 5000");
  {
    ModalScript script;
    script.Answer(mrOk);
    // Takes the way of Enter and a double-click, while the allowed case below uses the menu
    // command; both lead to OpenSourceDocument.
    list.RunDefaultAction();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "tester is not allowed access to AP Invoices.");
  }
  EXPECT_FALSE(WindowOpen("frmAPInvoice"));

  // Allowed: the invoice's window, on the invoice.
  context_->refused_flags.clear();
  // The list still stands on the invoice row, as the refusal moved nothing.
  list.mnuSource->trigger();
  auto* invoice = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmAPInvoice"));
  ASSERT_NE(invoice, nullptr);
  EXPECT_TRUE(invoice->isVisible());
  EXPECT_EQ(invoice->Header().FieldByName("APInvoiceID").AsInteger(), 7);
  invoice->Close();

  // A receivables payment: nobody registered its window yet, so nothing happens.
  StandOn(list, "4/2026 AR Pmt 1100");
  {
    // The row does match an entry of SourceKinds, so what is tested is a known form without a
    // registered window: neither a message nor a window may result.
    ModalScript script;
    list.mnuSource->trigger();
    EXPECT_TRUE(script.Shown().empty());
  }
  EXPECT_FALSE(WindowOpen("frmARPayment"));

  // A voucher of the ledger: its voucher window.
  StandOn(list, "3/2026 GL JV 1000");
  // The source "GL" has no entry window of its own, so the command passes on to OpenVoucher, which
  // finds voucher 2 by its key.
  list.mnuSource->trigger();
  auto* voucher = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmJV"));
  ASSERT_NE(voucher, nullptr);
  EXPECT_EQ(voucher->Header().FieldByName("JVID").AsInteger(), 2);
}

// The printed list: the rows the list shows (range and type test included) and their total, which
// an empty selection leaves out.
TEST_F(HistoryListTest, ThePrintedListShowsTheListsRowsAndTheirTotal) {
  HistoryList& list = List();
  const std::string pdf = "ledger_history_list.pdf";
  // Stands in for the preview and writes the prepared report to a file, so that the printed text
  // can be searched. The handler refers to the local `pdf`, which lives as long as both calls of
  // Print.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  // Position 0 is type 1, so the Cash and Bank rows of 2026 remain: 20 - 30 + 50 + 100 = 140.00,
  // the total looked for below. Range and record test thus both have to reach the report, as
  // either one alone would give another sum.
  ASSERT_EQ(Filter(list, {.type = 0, .year = "2026"}), "");
  list.Print();
  std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* printed : {"GL History", "Period", "Date", "JV no.", "Source", "Description", "Amount",
                              "Account no.", "Name", "AR Pmt", "AP Inv", "1100", "Bank", "Report Total:", "140.00"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in:\n" << text;
  }
  // "5000" is kept out by the type test, the two periods by the year range.
  for (const char* left_out : {"5000", "12/2025", "3/2005"}) {
    EXPECT_EQ(text.find(left_out), std::string::npos) << left_out << " in:\n" << text;
  }

  // Nothing was posted in 2024. The page still comes with title and page number, but without a
  // total line.
  ASSERT_EQ(Filter(list, {.year = "2024"}), "");
  list.Print();
  text = platform::testing_support::PdfPageText(pdf, 1);
  EXPECT_NE(text.find("GL History"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Report Total:"), std::string::npos) << text;
}

// Opened from an account (the accounts list's History), then again from the menu: first the
// account's rows, then every row on the list's own index.
TEST_F(HistoryListTest, OpenedOnAnAccountThenFromTheMenu) {
  RegisterAccountWindows(windows_);
  auto& accounts = dynamic_cast<AccountsList&>(*OpenWindow(*context_, "frmGLAccounts"));
  // Account 2 is Bank, number 1100, with two rows in the history.
  ASSERT_TRUE(accounts.Table().Locate("GLAccountID", Variant(2), {}));
  ASSERT_TRUE(accounts.mnuHistory->isEnabled());
  accounts.mnuHistory->trigger();
  HistoryList& list = dynamic_cast<HistoryList&>(*platform::Application::Instance().FindForm("frmGLHistory"));
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(list.Caption(), "GL History (Filtered)");
  EXPECT_EQ(list.Table().IndexName(), "GLAccntIDPeriodDateJVDESC");
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"4/2026 AR Pmt 1100 20.00", "3/2026 AP Inv 1100 (30.00)"}));
  // The dialog was never shown, yet it exists: TakeArguments made it to hold the account, so the
  // filter agrees with the rows from the start.
  auto* filter = dynamic_cast<FilterDialog*>(platform::Application::Instance().FindForm("frmGLHistoryFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->findChild<NumberNameBox*>()->Box().Text(), "1100");

  // Opening again must reuse the window rather than make a second one, and without an account the
  // earlier narrowing has to go, from the rows as well as from the dialog.
  EXPECT_EQ(&List(), &list);
  EXPECT_EQ(list.Caption(), "GL History");
  EXPECT_EQ(list.Table().IndexName(), "PeriodDateJVDESC");
  EXPECT_EQ(Rows(list).size(), 12u);
  EXPECT_EQ(filter->findChild<NumberNameBox*>()->Box().Text(), "") << "the filter was reset";
}

TEST_F(HistoryListTest, TheListIsDrawnOffscreen) {
  HistoryList& list = List();
  QApplication::setActiveWindow(&list);
  QApplication::processEvents();
  // Checks the designed column widths against what is drawn, so a width made too small in the
  // list's constructor fails here.
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "history list");
  QImage image = list.grab().toImage();
  ASSERT_TRUE(image.save("ledger_history_list.png"));
  // Only a rough lower limit on the size of the saved picture; its content is not compared.
  EXPECT_GT(QFileInfo("ledger_history_list.png").size(), 3000);
}

}  // namespace
}  // namespace kestal::history_testing
