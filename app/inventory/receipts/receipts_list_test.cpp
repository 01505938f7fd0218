// The receipts list offscreen with scripted answers: its filter texts, the order's receipts by
// key, find, the delete and its refusals with the claim counted again, the posting offered on
// close, the vendor's phone and mail, the report read back from its PDF, and the list with a
// receipt typed on the sample company.
#include "app/inventory/receipts/receipts_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/receipts/receipts_test_support.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/sample/sample_company.h"
#include "app/sample/sample_dates.h"
#include "app/sample/sample_writer.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::Variant;
using receipts_testing::kOrderA;
using receipts_testing::Raised;
using receipts_testing::ShownBy;

class ReceiptsListTest : public receipts_testing::ReceiptsTest {
 protected:
  // Opens the list through the registry by its form name, as the program does, and runs the
  // pending events so that the window has settled before a test looks at it.
  ReceiptsList& List() {
    auto* list = dynamic_cast<ReceiptsList*>(OpenWindow(*context_, kReceiptsForm));
    EXPECT_NE(list, nullptr);
    QApplication::processEvents();
    return *list;
  }
  // Closes the list, answering the posting dialog's offer (when it comes) with Cancel; answers
  // whether it came.
  static bool CloseOffersPosting(ReceiptsList& list) {
    ModalScript script;
    script.Answer(mrCancel);
    list.Close();
    // Events still queued by the close run while the script is in scope, so an offer that arrives
    // late is answered and counted too.
    QApplication::processEvents();
    return !script.Shown().empty();
  }
  // The order number is the one AddTextBox of this filter, so its box is taken as the first Edit
  // among the children. Another text box added ahead of it would break this.
  static platform::Edit& OrderNumberBox(FilterDialog& filter) {
    return *filter.findChildren<platform::Edit*>().front();
  }
};

TEST_F(ReceiptsListTest, TheFilterQuotesTheOrderNumberAndTheOrdersReceiptsAreListedByKey) {
  // The argument is the receipt's key, and its number is 1000 more: key 7 is receipt 1007, taken
  // from order A.
  AddReceiptOfA(7);
  ReceiptsList& list = List();
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Inventory Receipts Filter");
  // A key of 0 or an empty text leaves its clause out, so {1, 2, ""} yields the vendor and
  // warehouse clauses joined by AND, and the last case yields no filter at all. The quote in O'1
  // is doubled, which keeps it inside the quoted text of the filter.
  struct Case {
    int vendor;
    int warehouse;
    const char* order_no;
    const char* text;
  } cases[] = {
      {12, 0, "P-1", "(VendorID = 12) AND (PurchaseOrderNo = 'P-1')"},
      {0, 0, "O'1", "(PurchaseOrderNo = 'O''1')"},
      {1, 2, "", "(VendorID = 1) AND (WarehouseID = 2)"},
      {0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears what the case before left in the dialog, as all cases share the one filter.
    filter.Reset();
    filter.SetKey("VendorID", c.vendor);
    filter.SetKey("WarehouseID", c.warehouse);
    OrderNumberBox(filter).SetText(c.order_no);
    filter.Apply();
    const bool on = std::string(c.text) != "";
    EXPECT_EQ(list.FilterOn(), on);
    if (on) {
      EXPECT_EQ(list.Table().Filter(), c.text);
    }
    EXPECT_EQ(list.Caption(), on ? "Inventory Receipts (Filtered)" : "Inventory Receipts");
  }
  // Payables' order list opens the list on its order by key.
  ASSERT_EQ(OpenWindow(*context_, kReceiptsForm, {{"OrderID", Variant(kOrderA)}}), &list);
  // The argument replaces whatever the dialog had set, in the same window that was already open;
  // kOrderA is key 1.
  EXPECT_EQ(list.Table().Filter(), "(OrderID = 1)");
  EXPECT_EQ(list.Caption(), "Inventory Receipts (Filtered)");
  EXPECT_EQ(list.Table().RecordCount(), 1);
  // Receipt 7 is still unposted, so closing brings the posting offer, which has to be answered for
  // the test to go on.
  CloseOffersPosting(list);
}

TEST_F(ReceiptsListTest, FindLocatesTheExactNumber) {
  AddReceiptOfA(7);
  AddReceiptOfA(8);
  ReceiptsList& list = List();
  // The dialog is created directly and FindTyped called on it, so no modal loop has to be
  // scripted.
  auto& find =
      dynamic_cast<ReceiptsFindDialog&>(platform::Application::Instance().CreateForm<ReceiptsFindDialog>(list));
  EXPECT_EQ(find.Caption(), "Find Receipt");
  find.Input(0).SetText("1008");
  EXPECT_EQ(Raised([&] { find.FindTyped(); }), "");
  EXPECT_EQ(list.Table().FieldByName("ReceiptID").AsInteger(), 8);
  // 100 is the beginning of both 1007 and 1008, so a search by prefix would find a row here where
  // the exact one must fail.
  find.Input(0).SetText("100");
  EXPECT_EQ(Raised([&] { find.FindTyped(); }), "Receipt '100' not found");
  CloseOffersPosting(list);
}

// Delete asks, refuses a posted receipt, and otherwise removes the receipt with its lines and
// counts the order's claim again.
TEST_F(ReceiptsListTest, DeleteRefusesAPostedReceiptAndReleasesTheOrderOfAnother) {
  // The second argument makes receipt 7 a posted one; receipt 8 stays unposted.
  AddReceiptOfA(7, true);
  AddReceiptOfA(8);
  // Both receipts count towards order A's claim, the posted one as well, and none towards order B.
  ASSERT_EQ(Claims(), "A2 B0");
  ReceiptsList& list = List();
  // The cases run in this order on the same data. Each receipt has four lines, so eight remain
  // after the refusal and after the cancelled question; the last case deletes receipt 8, which
  // leaves four lines and lowers A's claim from 2 to 1.
  struct Case {
    int32_t receipt;
    platform::ModalResult answer;
    std::vector<std::string> shown;
    int lines_left;
    const char* claims;
  } cases[] = {
      {7,
       mrOk,
       {"Delete receipt '1007'?", "Unable to delete receipt '1007'...\rIt has already been posted"},
       8,
       "A2 B0"},
      {8, mrCancel, {"Delete receipt '1008'?"}, 8, "A2 B0"},
      {8, mrOk, {"Delete receipt '1008'?"}, 4, "A1 B0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.back());
    // Delete works on the current row, so the list is first placed on the receipt of the case.
    ASSERT_TRUE(list.Table().Locate("ReceiptID", Variant(c.receipt), {}));
    // The second answer is for the refusal message, which just the posted receipt brings.
    // Comparing the whole list of texts also proves that no further message appeared.
    EXPECT_EQ(ShownBy({c.answer, mrOk}, [&] { list.Delete(); }), c.shown);
    EXPECT_EQ(RowCount("IRecDet"), c.lines_left);
    EXPECT_EQ(Claims(), c.claims);
  }
  // The posted receipt 7 is the one that remains.
  EXPECT_EQ(RowCount("IReceipt"), 1);
  CloseOffersPosting(list);
}

TEST_F(ReceiptsListTest, ClosingOffersThePostingOnlyWhileUnpostedReceiptsExist) {
  AddReceiptOfA(7, true);
  ReceiptsList& list = List();
  // With nothing but a posted receipt there is nothing to offer.
  EXPECT_FALSE(CloseOffersPosting(list));
  AddReceiptOfA(8);
  // A second round shows that answering Cancel does not silence the offer for the next closing.
  for (int closing = 0; closing < 2; ++closing) {
    ReceiptsList& again = List();
    EXPECT_TRUE(CloseOffersPosting(again)) << "every time";
  }
}

// Phone and E-Mail hand the vendor's texts out checked; an address that would smuggle a header
// into the message is refused and nothing is opened.
TEST_F(ReceiptsListTest, PhoneAndMailReachTheVendorOnlyWithCheckedTexts) {
  AddReceiptOfA(7);
  ReceiptsList& list = List();
  EXPECT_TRUE(list.mnuPhone->isEnabled());
  EXPECT_TRUE(list.mnuEMail->isEnabled());
  // The receipt does have a vendor; the item is disabled because no window is registered under
  // kVendorForm, which EnableVendorItems also asks for.
  EXPECT_FALSE(list.mnuVendor->isEnabled()) << "payables registers no vendor window here";
  list.PhoneVendor();
  list.MailVendor();
  // The context records calls and links instead of carrying them out, so the test can compare the
  // exact texts handed over.
  EXPECT_EQ(context_->dialed, (std::vector<std::string>{"Acme Fasteners: 555-0101"}));
  EXPECT_EQ(context_->links_opened, (std::vector<std::string>{"mailto:orders@acme.example"}));
  auto vendors = OpenTable("Vendor");
  ASSERT_TRUE(vendors->Locate("VendorID", Variant(1), {}));
  vendors->Edit();
  // In a mailto link the text after a question mark is read as header fields, so this address
  // would add a bcc recipient.
  vendors->FieldByName("EMail").SetAsString("a@b.example?bcc=c@d.example");
  vendors->FieldByName("Phone").SetAsString("555+++ATH0");
  vendors->Post();
  // The vendor was changed through a separate table, so the list has to read its rows again before
  // the commands see the new texts.
  list.Refresh();
  EXPECT_FALSE(Raised([&] { list.MailVendor(); }).empty());
  list.PhoneVendor();
  // Still the one link from the first, valid address: the refused one raised an error before
  // anything was opened.
  EXPECT_EQ(context_->links_opened.size(), 1u);
  // The letters A, T and H are dropped from 555+++ATH0 while digits and plus signs stay, which
  // gives 555+++0.
  EXPECT_EQ(context_->dialed.back(), "Acme Fasteners: 555+++0") << "only dial characters reach the dialer";
  CloseOffersPosting(list);
}

// What payables' vendor window takes from the list: the vendor's key.
class VendorWindowStandIn : public platform::Form, public TakesArguments {
 public:
  explicit VendorWindowStandIn(ApplicationContext&) : platform::Form(kVendorForm, platform::FormKind::kEntry) {}
  void TakeArguments(const WindowArguments& arguments) override { vendor = arguments.Get("VendorID").AsInteger(); }
  // Static, so the test can read the key without holding the window; 0 means that no window has
  // taken arguments yet.
  static inline int vendor = 0;
};

TEST_F(ReceiptsListTest, VendorOpensPayablesVendorWindowOnTheReceiptsVendorWithAccess) {
  AddReceiptOfA(7);
  // Registered before the list is opened, because the list decides whether Vendor is enabled when
  // it is built and when its row changes.
  windows_.AddEntry<VendorWindowStandIn>(kVendorForm);
  ReceiptsList& list = List();
  EXPECT_TRUE(list.mnuVendor->isEnabled());
  // Access is refused first: the message must appear and the key stay 0, which shows that the
  // check comes before the window is opened.
  context_->refused_flags = {"Vendors"};
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.OpenVendor(); }),
            std::vector<std::string>{"tester is not allowed access to Vendors."});
  EXPECT_EQ(VendorWindowStandIn::vendor, 0);
  context_->refused_flags.clear();
  list.OpenVendor();
  // Key 1 is the vendor of the receipt, passed on as the argument VendorID.
  EXPECT_EQ(VendorWindowStandIn::vendor, 1);
  EXPECT_TRUE(WindowOpen(kVendorForm));
  CloseOffersPosting(list);
}

TEST_F(ReceiptsListTest, EditOnAnEmptyListOpensANewReceipt) {
  ReceiptsList& list = List();
  // There is no row to edit, so the base list falls back to a new receipt, as the caption below
  // confirms.
  list.Edit();
  EXPECT_TRUE(WindowOpen(kReceiptForm));
  auto* window = dynamic_cast<ReceiptWindow*>(platform::Application::Instance().FindForm(kReceiptForm));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption(), "New Inventory Receipt");
  // Leaves the entry window through its own Cancel button before the list is closed.
  window->btnCancel->click();
  CloseOffersPosting(list);
}

// The report follows the list's filter but always the date order, newest first.
TEST_F(ReceiptsListTest, TheReportPrintsTheFilteredReceiptsNewestFirst) {
  AddReceiptOfA(7);
  AddReceiptOfA(8);
  AddReceiptOfA(9);
  auto receipts = OpenTable("IReceipt");
  // Dates run against the keys: 7 is on the 20th, 9 on the 12th and 8 on the 5th. Receipt 9 moves
  // to warehouse 2, so the filter takes out the middle one and leaves 1007 before 1008, newest
  // first.
  for (const auto& [id, day] : {std::pair{7, 20}, {8, 5}, {9, 12}}) {
    ASSERT_TRUE(receipts->Locate("ReceiptID", Variant(id), {}));
    receipts->Edit();
    receipts->FieldByName("ReceiptDate").SetAsDateTime(platform::EncodeDate(2026, 3, day));
    if (id == 9) receipts->FieldByName("WarehouseID").SetAsInteger(2);
    receipts->Post();
  }
  ReceiptsList& list = List();
  // Puts the list itself in another order than the report's, by receipt number.
  list.SortBy({"&Receipt no.", "ReceiptNo", ""});
  list.SetFilterOn("(WarehouseID = 1)");
  const std::string pdf = "receipts_report.pdf";  // kept in the build folder for a reviewer
  // Takes the place of the preview on screen: the prepared report is written to a PDF, whose text
  // is then read back.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  ASSERT_TRUE(platform::RunHandler([&] { list.Print(); }));
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  const std::vector<std::string> printed = {"Inventory Receipts",
                                            "Date",
                                            "Receipt no.",
                                            "PO",
                                            "Vendor",
                                            "Warehouse",
                                            "Period",
                                            "Posted",
                                            "20 Mar 26",
                                            "1007",
                                            "10001",
                                            "Acme Fasteners",
                                            "Main",
                                            "3/2026",
                                            "No",
                                            "05 Mar 26",
                                            "1008",
                                            "Printed at",
                                            "Page 1"};
  // Each search starts where the last match ended, so the texts must appear in this order and not
  // merely somewhere on the page. That ties 1007 to the row of 20 March and 1008 to the later row
  // of 5 March.
  size_t at = 0;
  for (const std::string& expected : printed) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in:\n" << text;
    at = found + expected.size();
  }
  EXPECT_EQ(text.find("1009"), std::string::npos) << "only the filtered receipts";
  CloseOffersPosting(list);
}

// On the sample company: a receipt typed against an order still on order takes what is
// outstanding of each of its lines, saves, and shows in the list, which is drawn for a reviewer.
class SampleReceiptsTest : public kit_testing::WindowTest {
 protected:
  // Starts without a company row, since the sample data written next brings its own.
  SampleReceiptsTest() : kit_testing::WindowTest({}, kit_testing::CompanyRow::kNone) {
    QuietSampleShell shell;
    WriteSampleData(SampleTarget{"mySession", "myDatabase"}, LocalToday, shell);
    // The company object was made before the sample was written, so it must read its row again.
    company_->Refresh();
    RegisterReceiptWindows(windows_);
    context_->windows = &windows_;
  }
  // Windows are freed in the destructor's body, while windows_ still exists; context_ points to
  // that registry, and members are destroyed as soon as the body ends.
  ~SampleReceiptsTest() override { FreeWindows(); }

  WindowRegistry windows_;
};

TEST_F(SampleReceiptsTest, AReceiptOfAnOrderOnOrderTakesWhatIsOutstanding) {
  std::string order_id, order_no;
  for (const auto& row : Rows("POrder", {"OrderID", "PurchaseOrderNo", "OrderStatus"})) {
    // Takes the first order with status 2; the empty order_id stops later rows from replacing it.
    if (row.at("OrderStatus") == "2" && order_id.empty()) {
      order_id = row.at("OrderID");
      order_no = row.at("PurchaseOrderNo");
    }
  }
  ASSERT_FALSE(order_id.empty()) << "the sample has an order on order";
  std::vector<double> expected;
  auto order_lines = OpenTable("POrdDet");
  // The expected quantities are collected in the table's own order and later compared as a
  // sequence, so the window must propose its lines in that order too.
  for (order_lines->First(); !order_lines->Eof(); order_lines->Next()) {
    if (order_lines->FieldByName("OrderID").AsString() != order_id) continue;
    // A completed line has nothing outstanding, whatever its quantities; otherwise 10 ordered and
    // 4 received leave 6.
    const double left =
        order_lines->FieldByName("Completed").AsBoolean()
            ? 0
            : order_lines->FieldByName("QtyOrdered").AsFloat() - order_lines->FieldByName("QtyReceived").AsFloat();
    // A line received beyond its order, such as 12 of 10, gives a negative remainder, and the
    // lower bound of 0 keeps the expected quantity from going below nothing.
    expected.push_back(std::max(0.0, ProposedQuantity(left)));
  }
  ASSERT_FALSE(expected.empty());
  auto* list = dynamic_cast<ReceiptsList*>(OpenWindow(*context_, kReceiptsForm));
  ASSERT_NE(list, nullptr);
  const int before = list->Table().RecordCount();
  list->New();
  auto* window = dynamic_cast<ReceiptWindow*>(platform::Application::Instance().FindForm(kReceiptForm));
  ASSERT_NE(window, nullptr);
  // Setting the order number in the header is what makes the window fill in its lines; an empty
  // text from Raised means that no error came up.
  ASSERT_EQ(Raised([&] { window->Header().FieldByName("PurchaseOrderNo").SetAsString(order_no); }), "");
  std::vector<double> proposed;
  window->Detail()->ForEachStored(
      [&](platform::TDataSet& line) { proposed.push_back(line.FieldByName("QtyReceived").AsFloat()); });
  EXPECT_EQ(proposed, expected);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*window->DBGrid1, "receipt window");
  EXPECT_TRUE(window->grab().toImage().save("receipt_window_sample.png"));
  {
    ModalScript script;
    // Any message during the save is answered with OK, and its text becomes the failure text
    // should Save return false. The block ends this script before the closing one is set up.
    script.Answer(mrOk);
    ASSERT_TRUE(window->Save()) << (script.Shown().empty() ? "" : script.Shown()[0].text);
    QApplication::processEvents();
  }
  EXPECT_EQ(list->Table().RecordCount(), before + 1);
  EXPECT_EQ(list->Table().FieldByName("PurchaseOrderNo").AsString(), order_no) << "the list stands on it";
  auto orders = OpenTable("POrder");
  ASSERT_TRUE(orders->Locate("OrderID", Variant(std::stoi(order_id)), {}));
  // A set, because a receipt names the order on each of its lines: four lines of one receipt must
  // count once in NumberOfReceipts.
  std::set<std::string> naming;  // the receipts whose lines name the order, the new one among them
  for (const auto& row : Rows("IRecDet", {"ReceiptID", "OrderID"})) {
    if (row.at("OrderID") == order_id) naming.insert(row.at("ReceiptID"));
  }
  EXPECT_EQ(orders->FieldByName("NumberOfReceipts").AsInteger(), static_cast<int>(naming.size()));
  list->Show();
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(list->Grid(), "receipts list");
  EXPECT_TRUE(list->grab().toImage().save("receipts_list.png"));
  ModalScript closing;
  // The receipt just saved is unposted, so closing the list offers the posting, and Cancel
  // declines it.
  closing.Answer(mrCancel);
  list->Close();
}

}  // namespace
}  // namespace kestal
