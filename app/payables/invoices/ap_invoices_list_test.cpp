// The AP invoice list offscreen, with scripted answers: in a scratch company for its views,
// filter, find, drill-downs, deletes and postings, and in the sample company for its opening from
// the menu and its report.
#include "app/payables/invoices/ap_invoices_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/controls/number_name_box.h"
#include "app/kit/core/command_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/vouchers/voucher_list.h"
#include "app/payables/invoices/ap_invoice_window.h"
#include "app/payables/invoices/ap_invoices_test_support.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::ap_invoices_testing {
namespace {

using kit_testing::ShowActive;

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using testing_support::MessageOf;

// The invoice posting as the list reaches it by form name: a stand-in that marks the counted
// invoices posted, each in its own transaction.
class MarkingPoster : public DocumentPoster {
 public:
  // One cursor on APInv serves every method below, so the row one method leaves it on is the row
  // the next one works with.
  explicit MarkingPoster(ApplicationContext& context) : invoices_(context.NewTable("APInv")) { invoices_->Open(); }

  std::vector<std::string> TablesWritten() const override { return {"APInv"}; }
  // Hands out a plain pointer to the table this object owns, so the poster has to outlive the
  // locks taken with it.
  std::vector<TableLocks::Entry> RunLocks() override { return {{invoices_.get(), "Invoices"}}; }
  // Positions the shared cursor as well as reporting the state. Post and DocumentNumber ignore
  // their id and use the current row, so this has to be called for an invoice before either of
  // them.
  DocumentState ReadAgain(int32_t id) override {
    // Reading the table anew lets a change made through another cursor, such as a deletion or a
    // posting, show up in the answer.
    invoices_->Refresh();
    if (!invoices_->Locate("APInvoiceID", platform::Variant(id), {})) return DocumentState::kGone;
    return invoices_->FieldByName("Posted").AsBoolean() ? DocumentState::kPosted : DocumentState::kUnposted;
  }
  void Post(int32_t) override {
    invoices_->Edit();
    invoices_->FieldByName("Posted").SetAsBoolean(true);
    invoices_->Post();
  }
  std::string DocumentNumber(int32_t) override { return invoices_->FieldByName("InvoiceNo").AsString(); }
  // Walks the whole table and leaves the cursor past the last row, so ReadAgain must find an
  // invoice again before it can be posted.
  std::vector<int32_t> Unposted() override {
    std::vector<int32_t> ids;
    for (invoices_->First(); !invoices_->Eof(); invoices_->Next()) {
      if (!invoices_->FieldByName("Posted").AsBoolean())
        ids.push_back(invoices_->FieldByName("APInvoiceID").AsInteger());
    }
    return ids;
  }

 private:
  std::unique_ptr<cairn::TCairnTable> invoices_;
};

std::string PeriodOf(const cairn::TCairnTable& table) { return table.FieldByName("Periodppyyyy").AsString(); }

// Each test starts with three invoices: A-1, unposted and owing 100; A-2, posted and fully paid;
// and E-1, posted, in the second currency and owing 1,234.50. The outstanding view therefore holds
// E-1 and A-1, and A-2 is the one that must stay out of it.
class APInvoicesListTest : public APInvoicesTest {
 protected:
  APInvoicesListTest() {
    command_.menu_path = "&File|A&P";
    command_.caption = "&Invoices";
    command_.access_flag = "APInvoices";
    command_.refusal_text = "AP Invoices";
    command_.form = "frmAPInvoices";
    // This is what makes every opening by form name start in the outstanding view. Tests that need
    // the paid A-2 clear the view mark first.
    command_.opening_view = "Outstanding";
    commands_.Add(command_);
    context_->commands = &commands_;
    WriteCurrency(1, "Dollars");
    WriteCurrency(2, "Euros");
    WriteAccount(1, "5000", "Purchases");
    WriteVendor({.id = 10001, .number = "1001", .name = "Acme Supplies"});
    WriteVendor({.id = 10005, .number = "1005", .name = "Euro Parts", .currency = 2});
    WriteInvoice({.id = 1,
                  .vendor = 10001,
                  .number = "A-1",
                  .amount = Money(100),
                  .owing = Money(100),
                  .lines = {{1, Money(100)}},
                  .year = 2024});
    WriteInvoice({.id = 2,
                  .vendor = 10001,
                  .number = "A-2",
                  .amount = Money(50),
                  .owing = 0,
                  .lines = {{1, Money(50)}},
                  .posted = true});
    WriteInvoice({.id = 3,
                  .vendor = 10005,
                  .number = "E-1",
                  .amount = Money(1234.5),
                  .owing = Money(1234.5),
                  .lines = {{1, Money(1234.5)}},
                  .posted = true,
                  .currency = 2});
    // Dated 30 days ago.
    auto invoices = OpenTable("APInv");
    // A constructor cannot use ASSERT_TRUE, since that macro returns from the function, so a
    // failed search is only recorded here.
    EXPECT_TRUE(invoices->Locate("APInvoiceID", platform::Variant(3), {}));
    invoices->Edit();
    // Only the invoice date moves, which keeps the age at 30 whatever day the test runs. The due
    // date and the period stay as WriteInvoice stored them.
    invoices->FieldByName("InvoiceDate").SetAsDateTime(platform::Date() - 30);
    invoices->Post();
  }

  // The cast to a reference throws if the registry gives back some other window, so a test never
  // goes on with the wrong one.
  APInvoicesList& Opened() { return dynamic_cast<APInvoicesList&>(*OpenWindow(*context_, "frmAPInvoices")); }
  // Reads the rows in the list's current order and through its current filter, then returns to the
  // first row. The list's position is lost, so a test that needs a certain invoice afterwards has
  // to locate it again.
  static std::vector<std::string> Numbers(APInvoicesList& list) {
    std::vector<std::string> numbers;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("InvoiceNo").AsString());
    rows.First();
    return numbers;
  }
  // Printing goes to the preview hook, which writes a PDF into the test's folder in place of
  // showing it. The name keeps the files of one test apart. Only page 1 is read back, so expected
  // text has to fit on the first page.
  std::string PrintedText(APInvoicesList& list, const std::string& name) {
    const std::string pdf = folder() + "/" + name + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      // ASSERT_TRUE is possible here because the lambda returns nothing; in PrintedText itself,
      // which returns a string, it would not compile.
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    list.Print();
    return platform::testing_support::PdfPageText(pdf, 1);
  }

  // The context points at commands_, so the table has to live as long as windows can still be
  // opened through that context.
  Command command_;
  CommandTable commands_;
};

// The menu opens the list in its outstanding view, whatever the view was when it was closed; the
// filter text is rebuilt whole from the filter's choices and the view.
TEST_F(APInvoicesListTest, TheMenuOpensTheOutstandingViewAndTheFilterIsRebuiltWhole) {
  // Nothing is set before this opening, so caption, filter and rows come from the command's
  // opening view alone. The view by itself is written without parentheses, while the filter's own
  // terms below carry them.
  APInvoicesList& list = Opened();
  EXPECT_EQ(list.Caption(), "AP Invoices (Outstanding)");
  EXPECT_EQ(list.Table().Filter(), "Owing <> 0");
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"E-1", "A-1"})) << "newest first, owing only";
  EXPECT_EQ(list.mnuOutstanding->shortcut().toString().toStdString(), "Ctrl+O");

  FilterDialog& filter = *list.MakeFilterDialog();
  struct Case {
    int32_t vendor;
    int32_t currency;
    int posted;  // 0 Yes, 1 No, 2 All
    bool outstanding;
    std::string filter;
    std::string caption;
    // Expected invoice numbers, newest first. In the first case E-1 matches vendor and currency
    // but is posted, so asking for unposted invoices leaves no row; the second asks for posted
    // ones and finds it.
    std::vector<std::string> rows;
  } const cases[] = {
      {10005,
       2,
       1,
       true,
       "(VendorID = 10005) AND (CurrencyID = 2) AND (Posted <> true) AND (Owing <> 0)",
       "AP Invoices (Outstanding, Filtered)",
       {}},
      {10005,
       0,
       0,
       true,
       "(VendorID = 10005) AND (Posted = true) AND (Owing <> 0)",
       "AP Invoices (Outstanding, Filtered)",
       {"E-1"}},
      {10001, 0, 2, false, "(VendorID = 10001)", "AP Invoices (Filtered)", {"A-2", "A-1"}},
      {0, 1, 2, false, "(CurrencyID = 1)", "AP Invoices (Filtered)", {"A-2", "A-1"}},
      {0, 0, 2, true, "Owing <> 0", "AP Invoices (Outstanding)", {"E-1", "A-1"}},
      {0, 0, 2, false, "", "AP Invoices", {"E-1", "A-2", "A-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Reset comes first so that no vendor or currency of the previous case leaks into this one; a
    // 0 in the table then means the choice is left untouched.
    filter.Reset();
    if (c.vendor != 0) filter.SetKey("VendorID", c.vendor);
    if (c.currency != 0) filter.SetKey("CurrencyID", c.currency);
    filter.findChild<platform::RadioGroup*>()->SetItemIndex(c.posted);
    // The view is set before Apply, so the filter and caption checked afterwards reflect both the
    // dialog's choices and the view.
    list.SetViewMark(c.outstanding ? "Outstanding" : "");
    filter.Apply();
    // The filter text counts only while filtering is switched on; with neither choice nor view the
    // expected text is empty.
    EXPECT_EQ(list.Table().Filtered() ? list.Table().Filter() : "", c.filter);
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Numbers(list), c.rows);
  }
  // Turning the view off leaves the vendor's term alone.
  filter.Reset();
  filter.SetKey("VendorID", 10001);
  list.SetViewMark("Outstanding");
  filter.Apply();
  // The command works as a toggle: the mark is on at this point, so triggering it removes the term
  // for owing.
  list.mnuOutstanding->trigger();
  EXPECT_EQ(list.Table().Filter(), "(VendorID = 10001)");

  // The list is closed with the view off and a vendor chosen. Opening it again through the
  // registry brings back the outstanding view and drops the vendor's term. The old reference is
  // checked, so the window closed and the window opened again must be the same object.
  list.Close();
  Opened();
  EXPECT_EQ(list.Caption(), "AP Invoices (Outstanding)");
  EXPECT_EQ(list.Table().Filter(), "Owing <> 0");
}

// The columns: the age in days since the invoice's date and the period as "3/2024".
TEST_F(APInvoicesListTest, TheColumnsShowAgeAndPeriod) {
  // Both invoices looked at, 3 and 1, still owe money, so the outstanding view can stay on.
  APInvoicesList& list = Opened();
  ShowActive(list);
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(3), {}));
  EXPECT_EQ(list.Table().FieldByName("Age").AsInteger(), 30);
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(1), {}));
  EXPECT_EQ(PeriodOf(list.Table()), "3/2024");
  const std::vector<std::string> titles{"Date",  "Age", "Vendor no.", "Name",   "Invoice no.", "Amount",
                                        "Owing", "Due", "Period",     "Posted", "Description"};
  // The count is asserted first because the loop indexes the grid's columns by the position of
  // each title; with fewer columns it would read past the end.
  ASSERT_EQ(list.Grid().ColumnCount(), static_cast<int>(titles.size()));
  for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(list.Grid().Columns()[i].title, titles[i]);
  // Cells are addressed by row and column, both from 0. Row 0 is E-1, the newest invoice, column 5
  // is Amount and column 3 is Name, so 1234.5 appears as "1,234.50".
  EXPECT_EQ(list.Grid().CellText(0, 5), "1,234.50");
  EXPECT_EQ(list.Grid().CellText(0, 3), "Euro Parts");
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "AP invoice list");
  // The picture is saved relative to the directory the test runs in and stays there. The size
  // check only shows that an image of some substance was written.
  const char* file_name = "payables_ap_invoices_list.png";
  ASSERT_TRUE(list.grab().toImage().save(file_name));
  EXPECT_GT(QFileInfo(file_name).size(), 3000);
}

TEST_F(APInvoicesListTest, FindInvoiceLocatesByVendorAndNumberAndNamesWhatItCannotFind) {
  APInvoicesList& list = Opened();
  // A-2 is paid and would be hidden by the outstanding view, so the view is cleared for the first
  // round of searches.
  list.SetViewMark("");
  ShowActive(list);
  struct Case {
    const char* vendor;
    const char* number;
    const char* message;  // "" when found
    const char* found;    // the invoice the list stands on afterwards
  } const cases[] = {
      {"1001", "A-2", "", "A-2"}, {"1005", "A-1", "Invoice 'A-1' not found for 'Euro Parts'", "A-2"},
      {"", "A-1", "", "A-1"},     {"", "Z-9", "Invoice 'Z-9' not found", "A-1"},
      {"1005", "", "", "E-1"},    {"4711", "", "Vendor no. '4711' not found", "E-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + "/" + c.number);
    ModalScript script;
    std::string refused;
    // The answer has to be in place before ShowFind, because the dialog is modal and the script is
    // what types into it and ends it.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Invoice");
      find.Master().Box().SetText(c.vendor);
      find.Number().SetText(c.number);
      // A refusal's text is caught while the dialog is still up and compared after it has closed;
      // a search that succeeds leaves the text empty.
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    list.ShowFind();
    EXPECT_EQ(refused, c.message);
    EXPECT_EQ(list.Table().FieldByName("InvoiceNo").AsString(), c.found);
  }
  // A vendor without invoices in the view.
  list.SetViewMark("Outstanding");
  ModalScript script;
  std::string refused;
  script.Respond([&](QDialog& dialog) {
    auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
    find.Master().Box().SetText("1001");
    find.Number().SetText("A-2");
    refused = MessageOf([&] { find.FindTyped(); });
    return mrOk;
  });
  list.ShowFind();
  EXPECT_EQ(refused, "Invoice 'A-2' not found for 'Acme Supplies'") << "the view's filter applies";
}

// "&Cheque(s)" asks for the cheques right first; the window follows the list's invoice.
TEST_F(APInvoicesListTest, TheChequesWindowNeedsTheChequesRightAndFollowsTheList) {
  // The cheque is for 80 but pays only 60 of invoice 1, so the two amount columns checked below
  // cannot be mistaken for each other.
  AddRow("APCheq", {{"ChequeID", 7},
                    {"ChequeNo", 501},
                    {"VendorID", 10001},
                    {"ChequeDate", platform::Variant::FromDateTime(platform::EncodeDate(2024, 4, 2))},
                    {"ChequeAmount", platform::Variant::FromCurrency(Money(80))}});
  AddRow(
      "APInvChq",
      {{"APInvoiceID", 1}, {"ChequeID", 7}, {"Seq", 1}, {"PaymentAmount", platform::Variant::FromCurrency(Money(60))}});
  APInvoicesList& list = Opened();
  // The paid invoice 2 is needed later in the test, so the outstanding view is cleared.
  list.SetViewMark("");
  ShowActive(list);
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(1), {}));
  // The context refuses whatever flags stand in this list; clearing it further down grants the
  // right again within the same test.
  context_->refused_flags = {"APCheques"};
  {
    ModalScript script;
    script.Answer(mrOk);
    list.mnuPayments->trigger();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to AP Cheques.");
  }
  // The refusal must come before the window is made, not merely before it is shown.
  EXPECT_EQ(platform::Application::Instance().FindForm("frmAPInvoiceCheques"), nullptr);
  context_->refused_flags.clear();
  list.mnuPayments->trigger();
  // Lets Qt deliver its pending events before the new window's caption and cells are read.
  QApplication::processEvents();
  auto* cheques = dynamic_cast<FollowerWindow*>(platform::Application::Instance().FindForm("frmAPInvoiceCheques"));
  ASSERT_NE(cheques, nullptr);
  EXPECT_EQ(cheques->Caption(), "Cheque(s) for invoice A-1");
  EXPECT_EQ(cheques->Grid().CellText(0, 0), "501");
  EXPECT_EQ(cheques->Grid().CellText(0, 2), "60.00");
  EXPECT_EQ(cheques->Grid().CellText(0, 3), "80.00");
  kit_testing::ExpectColumnsShownWhole(cheques->Grid(), "cheques window");
  // Only the list moves here, and no command is triggered, so the new caption shows that the
  // window follows by itself. Invoice 2 has no cheque, which leaves the window open with no rows.
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(2), {}));
  EXPECT_EQ(cheques->Caption(), "Cheque(s) for invoice A-2");
  EXPECT_EQ(cheques->Table().RecordCount(), 0);
}

// The vendor's window as the list reaches it by form name: a stand-in on the vendor table.
class StandInVendorWindow : public EntryWindow {
 public:
  explicit StandInVendorWindow(ApplicationContext& context) : EntryWindow(context, "frmVendor", "Vendor", "Vendor") {
    SetKey("VendorID", nullptr, "Vendor no. already exists");
  }
};

// "&Vendor" opens the invoice's vendor after the access check for vendors.
TEST_F(APInvoicesListTest, TheVendorCommandOpensTheInvoicesVendorWhenVendorsAreAllowed) {
  // The shared fixture registers no vendor window, so without this line the command would find no
  // form of that name.
  windows_.AddEntry<StandInVendorWindow>("frmVendor");
  APInvoicesList& list = Opened();
  ShowActive(list);
  // Invoice 3 belongs to vendor 10005, the name expected at the end. The list's first invoice is
  // the same one, but locating it keeps the test independent of the order.
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(3), {}));
  context_->refused_flags = {"Vendors"};
  {
    ModalScript script;
    script.Answer(mrOk);
    list.mnuParty->trigger();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Vendors.");
  }
  // As with the cheques, a refused right must leave no window behind.
  EXPECT_EQ(platform::Application::Instance().FindForm("frmVendor"), nullptr);
  context_->refused_flags.clear();
  list.mnuParty->trigger();
  auto* vendor = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmVendor"));
  ASSERT_NE(vendor, nullptr);
  EXPECT_EQ(vendor->Header().FieldByName("VendorName").AsString(), "Euro Parts");
}

// Phone and E-Mail in the pop-up menu call and write to the vendor of the invoice the list
// stands on, and stay disabled while that vendor has no number or address.
TEST_F(APInvoicesListTest, PhoneAndMailFollowTheInvoicesVendor) {
  auto vendors = OpenTable("Vendor");
  ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(10001), {}));
  vendors->Edit();
  // WriteVendor gives every vendor a phone number, so it has to be emptied here to obtain a vendor
  // with neither number nor address.
  vendors->FieldByName("Phone").SetAsString("");
  vendors->FieldByName("EMail").SetAsString("");
  vendors->Post();
  ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(10005), {}));
  vendors->Edit();
  vendors->FieldByName("Phone").SetAsString("555-0105");
  vendors->FieldByName("EMail").SetAsString("orders@euro.example");
  vendors->Post();
  APInvoicesList& list = Opened();
  bool show = true;
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(1), {}));
  // The menu's popup handler is called directly, since no menu is opened in the test. It sets the
  // items for the row the list stands on, so it has to be called again after each move.
  list.Popup().OnPopup(show);
  EXPECT_FALSE(list.mnuPhoneAndMail.phone->isEnabled());
  EXPECT_FALSE(list.mnuPhoneAndMail.mail->isEnabled());
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(3), {}));
  list.Popup().OnPopup(show);
  // Qt ignores trigger on a disabled action, so these are assertions: otherwise the failure would
  // surface only as empty lists further down.
  ASSERT_TRUE(list.mnuPhoneAndMail.phone->isEnabled());
  ASSERT_TRUE(list.mnuPhoneAndMail.mail->isEnabled());
  list.mnuPhoneAndMail.phone->trigger();
  list.mnuPhoneAndMail.mail->trigger();
  // The context records calls and links instead of carrying them out. Each list holds exactly one
  // entry, which also shows that the first vendor caused neither.
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Euro Parts: 555-0105"});
  EXPECT_EQ(context_->links_opened, std::vector<std::string>{"mailto:orders@euro.example"});
}

// Delete asks, refuses a posted invoice, and takes an unposted one with its lines.
TEST_F(APInvoicesListTest, DeleteRefusesAPostedInvoiceAndTakesAnUnpostedOneWithItsLines) {
  APInvoicesList& list = Opened();
  // The posted invoice used for the refusal, A-2, is also the paid one, so it can be reached only
  // with the view off.
  list.SetViewMark("");
  ShowActive(list);
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(2), {}));
  {
    ModalScript script;
    // Two answers are needed: the first agrees to the question, the second dismisses the refusal
    // that follows. The posted state is reported only after the user has confirmed.
    script.Answer(mrOk);
    script.Answer(mrOk);
    // RunHandler gives false when the handler ends in a refusal and true when the deletion below
    // goes through.
    EXPECT_FALSE(platform::RunHandler([&] { list.Delete(); }));
    EXPECT_EQ(script.Shown().at(0).text, "Delete invoice 'A-2'?");
    EXPECT_EQ(script.Shown().at(1).text, "Unable to delete invoice 'A-2'...\rIt has already been posted");
  }
  // A refused deletion must leave the lines in place as well, not just the invoice.
  EXPECT_EQ(StoredLines(2).size(), 1u);
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(1), {}));
  {
    ModalScript script;
    script.Answer(mrCancel);
    platform::RunHandler([&] { list.Delete(); });
  }
  EXPECT_EQ(RowCount("APInv"), 3) << "Cancel keeps it";
  // The invoice is located again so that the deletion below does not depend on where the cancelled
  // one left the list.
  ASSERT_TRUE(list.Table().Locate("APInvoiceID", platform::Variant(1), {}));
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_TRUE(platform::RunHandler([&] { list.Delete(); }));
  EXPECT_EQ(RowCount("APInv"), 2);
  // Lines are stored in a table of their own, so the smaller number of invoices alone would not
  // show that they were removed.
  EXPECT_TRUE(StoredLines(1).empty());
}

// The report prints the list as it is shown, titled with its view, with the totals of amount and
// owing; an empty list prints its headings without totals.
TEST_F(APInvoicesListTest, TheReportIsTheListWithItsViewInTheTitleAndItsTotals) {
  // The outstanding rows are E-1 and A-1, so the expected total is 1,234.50 + 100.00 = 1,334.50.
  // Neither has been paid in part, which makes the totals of amount and owing the same figure
  // here.
  APInvoicesList& list = Opened();
  std::string text = PrintedText(list, "outstanding");
  for (const char* expected :
       {"AP Invoices (Outstanding)", "Vendor no.", "Name", "Invoice no.", "Amount", "Date", "Owing", "Due", "Period",
        "Posted", "Report Totals:", "1,334.50", "Euro Parts", "3/2024"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  EXPECT_EQ(text.find("A-2"), std::string::npos) << "paid invoices are not outstanding:\n" << text;
  FilterDialog& filter = *list.MakeFilterDialog();
  // Index 0 asks for posted invoices. In currency 1 only A-2 is posted, and it owes nothing, so
  // together with the outstanding view no row is left: A-1 fails on posted and E-1 on currency.
  filter.SetKey("CurrencyID", 1);
  filter.findChild<platform::RadioGroup*>()->SetItemIndex(0);
  list.SetViewMark("Outstanding");
  filter.Apply();
  ASSERT_TRUE(list.Table().IsEmpty());
  text = PrintedText(list, "empty");
  EXPECT_NE(text.find("Invoice no."), std::string::npos) << text;
  EXPECT_EQ(text.find("Report Totals:"), std::string::npos) << "no invoice, no totals:\n" << text;
}

// "&Post..." and closing the list offer the invoice posting, each followed by the voucher posting
// when there are vouchers to post.
TEST_F(APInvoicesListTest, PostingFromTheListIsFollowedByTheVoucherPosting) {
  RegisterPostingDialog(windows_, kAPInvoicePosting,
                        [](ApplicationContext& context) -> std::unique_ptr<DocumentPoster> {
                          return std::make_unique<MarkingPoster>(context);
                        });
  RegisterPostingDialog<VoucherPoster>(windows_, kVoucherPosting);
  // An unposted voucher has to exist, since the voucher dialog is shown only when there is
  // something to post.
  AddRow("JV", {{"JVID", 9},
                {"JVNumber", 1009},
                {"GLYear", 2026},
                {"GLPeriod", 3},
                {"Source", "AP"},
                {"TransType", "Inv"},
                {"Posted", false}});
  // Together with A-1 this makes two unposted invoices, the count the dialog shows; A-2 and E-1
  // are already posted.
  WriteInvoice(
      {.id = 4, .vendor = 10001, .number = "A-4", .amount = Money(5), .owing = Money(5), .lines = {{1, Money(5)}}});
  APInvoicesList& list = Opened();
  ShowActive(list);
  {
    ModalScript script;
    // The answers are used in the order the dialogs appear: invoice posting, the message with the
    // count, then voucher posting. The first has to end with OK, because that result is what leads
    // on to the vouchers.
    script.Respond([](QDialog& dialog) {
      auto& posting = dynamic_cast<PostingDialog&>(dialog);
      EXPECT_EQ(posting.Caption(), "Post AP Invoices");
      EXPECT_EQ(posting.CountText(), "2 invoice(s) to be posted");
      posting.Run();
      return mrOk;
    });
    script.Answer(mrOk);  // the count of invoices posted
    script.Respond([](QDialog& dialog) {
      EXPECT_EQ(dynamic_cast<PostingDialog&>(dialog).Caption(), "Post Journal Vouchers");
      return mrCancel;
    });
    list.Close();
    EXPECT_EQ(script.Shown().size(), 3u);
  }
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(RowCount("APInv"), 4);
  auto posted = OpenTable("APInv");
  // All four invoices are checked, so the two that were posted from the start must still be so.
  for (posted->First(); !posted->Eof(); posted->Next()) EXPECT_TRUE(posted->FieldByName("Posted").AsBoolean());

  // Nothing left to post: closing asks nothing; "&Post..." shows the dialog with nothing to do.
  ShowActive(list);
  {
    // The script holds no answer, so the check is that no dialog appeared. Voucher 9 is still
    // unposted, because its posting was cancelled above, yet closing asks nothing: the offer
    // depends on unposted invoices.
    ModalScript script;
    list.Close();
    EXPECT_TRUE(script.Shown().empty());
  }
  // A new unposted invoice gives the posting work again. It also owes money, so it belongs in the
  // list whether the outstanding view is on or off.
  WriteInvoice(
      {.id = 5, .vendor = 10001, .number = "A-5", .amount = Money(5), .owing = Money(5), .lines = {{1, Money(5)}}});
  ShowActive(list);
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    dynamic_cast<PostingDialog&>(dialog).Run();
    return mrOk;
  });
  script.Answer(mrOk);
  script.Respond([](QDialog&) { return mrCancel; });
  // The posting is started directly this time, not by closing, and the list stays open to be read
  // afterwards.
  list.RunPosting();
  ASSERT_EQ(script.Shown().size(), 3u);
  EXPECT_EQ(script.Shown().at(2).caption, "Post Journal Vouchers");
  const std::vector<std::string> listed = Numbers(list);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "A-5"), listed.end()) << "the list is read again";
}

// The sample company: its outstanding invoices, and the report's totals against a sum of its own.
class SampleAPInvoicesTest : public kit_testing::WindowTest {
 protected:
  // The sample data is written after the base has set up the company, so company_ is refreshed to
  // pick up what the writer stored. The command repeats only what this test relies on: the form,
  // its access flag and the opening view.
  SampleAPInvoicesTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    company_->Refresh();
    RegisterAPInvoiceWindow(windows_);
    RegisterAPInvoicesList(windows_);
    context_->windows = &windows_;
    Command command;
    command.form = "frmAPInvoices";
    command.access_flag = "APInvoices";
    command.opening_view = "Outstanding";
    commands_.Add(command);
    context_->commands = &commands_;
  }
  // The windows are freed in the destructor's body because windows_ and commands_ are destroyed
  // right after it, while the context still points at both.
  ~SampleAPInvoicesTest() override { FreeWindows(); }

  WindowRegistry windows_;
  CommandTable commands_;
};

TEST_F(SampleAPInvoicesTest, TheListShowsTheSampleInvoicesOwingAndTotalsThem) {
  auto invoices = OpenTable("APInv");
  int owing = 0;
  platform::Currency amount = 0;
  platform::Currency still_owing = 0;
  int posted = 0;
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    // Posted invoices are counted before the paid ones are skipped, so this figure covers the
    // whole table while the other three cover outstanding invoices only.
    posted += invoices->FieldByName("Posted").AsBoolean() ? 1 : 0;
    // This is the outstanding view's own condition worked out by hand, so the list's filter is
    // compared with a result it did not produce.
    if (AmountOf(invoices->FieldByName("Owing")) == 0) continue;
    ++owing;
    amount += AmountOf(invoices->FieldByName("InvoiceAmount"));
    still_owing += AmountOf(invoices->FieldByName("Owing"));
  }
  EXPECT_EQ(posted, 12);
  auto& list = dynamic_cast<APInvoicesList&>(*OpenWindow(*context_, "frmAPInvoices"));
  EXPECT_EQ(list.Caption(), "AP Invoices (Outstanding)");
  EXPECT_EQ(list.Table().RecordCount(), owing);
  const std::string pdf = folder() + "/sample.pdf";
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  list.Print();
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // The sums are formatted with the shared money format, so the text searched for has the same
  // separators and decimals as the printed totals.
  auto shown = [](platform::Currency value) {
    return platform::FormatFloat(kMoneyFormat, static_cast<double>(platform::CurrencyToFloat(value)));
  };
  EXPECT_NE(text.find("Report Totals:"), std::string::npos) << text;
  // Amount and owing are looked for separately, since a partly paid invoice makes the two totals
  // differ.
  EXPECT_NE(text.find(shown(amount)), std::string::npos) << shown(amount) << " in:\n" << text;
  EXPECT_NE(text.find(shown(still_owing)), std::string::npos) << shown(still_owing) << " in:\n" << text;
}

}  // namespace
}  // namespace kestal::ap_invoices_testing
