// The customer payment list offscreen, with scripted answers: its view, filter, find, delete,
// reconciled flag and report.
#include "app/receivables/payments/ar_payments_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/receivables/payments/payments_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::payments_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;
using testing_support::MessageOf;

// A poster standing in for the payments' own: it counts the unposted payments and posts nothing.
class NoPaymentPoster : public DocumentPoster {
 public:
  explicit NoPaymentPoster(ApplicationContext& context) : context_(context) {}
  std::vector<std::string> TablesWritten() const override { return {}; }
  std::vector<TableLocks::Entry> RunLocks() override { return {}; }
  // Scans ARPmt through a table of its own, so the list's filter and current row play no part in
  // the count. With the rows of this fixture it returns payments 1 and 4.
  std::vector<int32_t> Unposted() override {
    std::vector<int32_t> unposted;
    auto payments = context_.NewTable("ARPmt");
    payments->Open();
    for (payments->First(); !payments->Eof(); payments->Next()) {
      if (!payments->FieldByName("Posted").AsBoolean())
        unposted.push_back(payments->FieldByName("PaymentID").AsInteger());
    }
    return unposted;
  }
  // A fixed answer that reads nothing; the test that uses this poster cancels the dialog.
  DocumentState ReadAgain(int32_t) override { return DocumentState::kUnposted; }
  void Post(int32_t) override {}
  std::string DocumentNumber(int32_t) override { return {}; }

 private:
  ApplicationContext& context_;
};

// Adds two payments to the two of the base fixture, so each test starts with U-1 (40), P-2 (25),
// E-3 (80) and U-4 (12.50). P-2 and E-3 are posted, only E-3 is reconciled, and only E-3 belongs
// to Globex, whose currency is 2. The row counts and totals expected below rest on this set, so a
// payment added here changes them.
class PaymentsListTest : public PaymentsTest {
 protected:
  PaymentsListTest() {
    // A third payment, of Globex, reconciled and posted; a fourth of Acme, 12.50, unposted.
    WritePayment(3, 11, "E-3", true, {{201, 80}}, /*reconciled=*/true);
    WritePayment(4, 10, "U-4", false, {{102, 12.5}});
  }

  // Opens the list by its form name, as the program does, so the registration is tested too; a
  // window of another class would throw at the cast.
  ARPaymentsList& List() { return dynamic_cast<ARPaymentsList&>(*OpenWindow(*context_, "frmARPayments")); }
  FilterDialog& Filter(ARPaymentsList& list) { return *list.MakeFilterDialog(); }
  // Walks the list's own table, so it sees just the rows that pass the current filter, in the
  // current order. It moves the cursor and leaves it on the first row: a test that needs a certain
  // payment must locate it afterwards.
  static std::vector<std::string> Cheques(ARPaymentsList& list) {
    std::vector<std::string> cheques;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) cheques.push_back(rows.FieldByName("ChequeNo").AsString());
    rows.First();
    return cheques;
  }
  // Prints through the list's own Print, with the preview replaced by a PDF writer, and returns
  // the text of page 1 only.
  std::string PrintedText(ARPaymentsList& list, const std::string& name) {
    const std::string pdf = folder() + "/" + name + ".pdf";
    // ASSERT_TRUE needs a function that returns void, which this callback does and PrintedText
    // does not.
    context_->on_preview = [&](platform::Report& report) {
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    list.Print();
    return platform::testing_support::PdfPageText(pdf, 1);
  }
};

// The filter text is rebuilt whole from the dialog and "&Outstanding" (not reconciled), and the
// caption follows both.
TEST_F(PaymentsListTest, FilterTextsAndCaptions) {
  ARPaymentsList& list = List();
  EXPECT_EQ(list.Caption(), "AR Payments");
  EXPECT_FALSE(list.Table().Filtered());
  EXPECT_EQ(Cheques(list).size(), 4u);

  // The menu item toggles: this turns the outstanding view on, and it stays on through all the
  // cases below, so each expected text ends with the Reconciled test.
  list.mnuOutstanding->trigger();
  EXPECT_EQ(list.Table().Filter(), "Reconciled <> true");
  EXPECT_EQ(list.Caption(), "AR Payments (Outstanding)");
  EXPECT_EQ(Cheques(list).size(), 3u) << "posted or not, only E-3 is reconciled";

  struct Case {
    const char* name;
    int32_t customer;
    int posted;  // 0 Yes, 1 No, 2 All
    std::string filter;
    std::string caption;
    size_t rows;
  } const cases[] = {
      {"customer and No", 10, 1, "(CustomerID = 10) AND (Posted <> true) AND (Reconciled <> true)",
       "AR Payments (Outstanding, Filtered)", 2},
      {"posted only", 0, 0, "(Posted = true) AND (Reconciled <> true)", "AR Payments (Outstanding, Filtered)", 1},
      {"nothing chosen", 0, 2, "Reconciled <> true", "AR Payments (Outstanding)", 3},
  };
  // Customer 10 with No leaves U-1 and U-4; posted only leaves P-2, because E-3 is reconciled;
  // nothing chosen leaves everything but E-3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterDialog& filter = Filter(list);
    // Clears what a case does not set itself, such as the currency.
    filter.Reset();
    // A key of 0 means no customer: the cases that pass it expect no CustomerID test in the text.
    filter.SetKey("CustomerID", c.customer);
    // Relies on the posted choice being the first radio group in the dialog.
    filter.findChildren<platform::RadioGroup*>().front()->SetItemIndex(c.posted);
    filter.Apply();
    EXPECT_EQ(list.Table().Filter(), c.filter);
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Cheques(list).size(), c.rows);
  }
  // The last case left the dialog empty, so with the outstanding view off no filter remains at
  // all.
  list.mnuOutstanding->trigger();
  EXPECT_FALSE(list.Table().Filtered());
  EXPECT_EQ(list.Caption(), "AR Payments");
}

// A currency chosen alone ticks the filter with no text: the payments of customers in it.
TEST_F(PaymentsListTest, TheCurrencyFiltersByTheCustomersCurrency) {
  ARPaymentsList& list = List();
  FilterDialog& filter = Filter(list);
  // The fixture writes every payment with bank 1, which is in currency 1, so E-3 can only match
  // through its customer.
  filter.SetKey("CurrencyID", 2);
  filter.Apply();
  EXPECT_EQ(list.Caption(), "AR Payments (Filtered)");
  EXPECT_EQ(list.Table().Filter(), "");
  EXPECT_EQ(Cheques(list), std::vector<std::string>{"E-3"});
  filter.SetKey("CurrencyID", 1);
  filter.Apply();
  EXPECT_EQ(Cheques(list).size(), 3u);
  const std::string text = PrintedText(list, "dollar");
  EXPECT_EQ(text.find("E-3"), std::string::npos) << "the report tests the currency too:\n" << text;
  filter.Reset();
  filter.Apply();
  EXPECT_EQ(list.Caption(), "AR Payments");
  EXPECT_EQ(Cheques(list).size(), 4u);
}

// "&Reconciled" flips the flag of posted and unposted payments alike, and the list follows.
TEST_F(PaymentsListTest, ReconciledFlipsTheFlag) {
  ARPaymentsList& list = List();
  list.mnuOutstanding->trigger();
  ASSERT_TRUE(list.Table().Locate("ChequeNo", platform::Variant("P-2"), {}));
  list.ToggleReconciled();
  // Reads ARPmt itself rather than the list, where P-2 is the second payment written, hence index
  // 1.
  EXPECT_EQ(Rows("ARPmt", {"ChequeNo", "Reconciled"})[1], (Row{{"ChequeNo", "P-2"}, {"Reconciled", "True"}}));
  // Of the three outstanding payments, U-1 and U-4 remain once P-2 is reconciled.
  list.Refresh();
  EXPECT_EQ(Cheques(list).size(), 2u) << "a reconciled payment leaves the outstanding view";
  // The outstanding view hides P-2 now, so it must be turned off before the payment can be located
  // and flipped back.
  list.mnuOutstanding->trigger();
  ASSERT_TRUE(list.Table().Locate("ChequeNo", platform::Variant("P-2"), {}));
  list.ToggleReconciled();
  EXPECT_EQ(Rows("ARPmt", {"ChequeNo", "Reconciled"})[1], (Row{{"ChequeNo", "P-2"}, {"Reconciled", "False"}}));
}

// A posted payment is not deleted; an unposted one goes with its applications.
TEST_F(PaymentsListTest, DeleteRefusesAPostedPaymentAndTakesTheRowsOfAnother) {
  ARPaymentsList& list = List();
  ASSERT_TRUE(list.Table().Locate("ChequeNo", platform::Variant("P-2"), {}));
  {
    ModalScript script;
    script.Answer(mrOk);
    // The question comes first and is answered with OK; the refusal follows as a message of its
    // own. Both are checked, so a change in their order or wording shows up here.
    EXPECT_EQ(MessageOf([&] { list.Delete(); }), "Unable to delete cheque 'P-2'...\rIt has already been posted");
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Delete cheque 'P-2'?"});
  }
  // Nothing has gone yet: four payments, each with one application.
  EXPECT_EQ(RowCount("ARPmt"), 4);
  EXPECT_EQ(RowCount("ARInvPmt"), 4);
  ASSERT_TRUE(list.Table().Locate("ChequeNo", platform::Variant("U-4"), {}));
  {
    ModalScript script;
    script.Answer(mrOk);
    list.Delete();
  }
  EXPECT_EQ(RowCount("ARPmt"), 3);
  EXPECT_EQ(RowCount("ARInvPmt"), 3);
  for (const Row& row : Rows("ARInvPmt", {"PaymentID"})) EXPECT_NE(row.at("PaymentID"), "4");
}

// The report prints the rows the list shows with the total of their amounts.
TEST_F(PaymentsListTest, TheReportTotalsTheListedPayments) {
  ARPaymentsList& list = List();
  std::string text = PrintedText(list, "all");
  EXPECT_NE(text.find("AR Payments"), std::string::npos) << text;
  EXPECT_NE(text.find("Report Total:"), std::string::npos) << text;
  EXPECT_NE(text.find("157.50"), std::string::npos) << "40 + 25 + 80 + 12.50:\n" << text;
  list.mnuOutstanding->trigger();
  text = PrintedText(list, "outstanding");
  EXPECT_NE(text.find("AR Payments (Outstanding)"), std::string::npos) << text;
  // Without E-3 the total is 40 + 25 + 12.50.
  EXPECT_NE(text.find("77.50"), std::string::npos) << text;
}

// "Find Payment" finds by customer and cheque among the rows the list shows.
TEST_F(PaymentsListTest, TheFindNamesWhatItCannotFind) {
  ARPaymentsList& list = List();
  ShowActive(list);
  struct Case {
    const char* name;
    const char* customer;  // typed into the customer's number box
    std::string cheque;
    std::string message;  // empty: found
  } const cases[] = {
      {"cheque and customer", "1001", "U-4", ""},
      {"cheque of another customer", "1002", "U-4", "Cheque 'U-4' not found for 'Globex Europe'"},
      {"cheque only", "", "X-9", "Cheque 'X-9' not found"},
      {"customer without cheques", "1002", "", "No cheques found for 'Globex Europe'"},
      {"no such customer", "1009", "U-4", "Customer no. '1009' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalScript script;
    std::string refused;
    // Runs while ShowFind has the dialog open: it types the case's values, searches, and keeps the
    // refusal for the check after the dialog has closed. The text stays empty when the payment is
    // found.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
      find.Master().Box().SetText(c.customer);
      find.Number().SetText(c.cheque);
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    // Globex does have a cheque, E-3. Limiting the list to customer 10 hides it, which shows that
    // the search keeps to the listed rows. The filter stays on for the last case, which fails on
    // the customer number anyway.
    if (std::string(c.name) == "customer without cheques") list.SetFilterOn("(CustomerID = 10)");
    list.ShowFind();
    EXPECT_EQ(refused, c.message);
    if (c.message.empty()) {
      // A successful find leaves the list's table on the payment it found.
      EXPECT_EQ(list.Table().FieldByName("ChequeNo").AsString(), c.cheque);
    }
  }
}

// Closing the list offers the posting while unposted payments exist, and closes without a word
// when there are none.
TEST_F(PaymentsListTest, ClosingOffersThePostingOfUnpostedPayments) {
  // Must come before the list is closed, since closing opens the posting dialog by its form name.
  RegisterPostingDialog(windows_, kARPaymentPosting,
                        [](ApplicationContext& context) -> std::unique_ptr<DocumentPoster> {
                          return std::make_unique<NoPaymentPoster>(context);
                        });
  ARPaymentsList& list = List();
  ShowActive(list);
  {
    ModalScript script;
    std::string counted;
    script.Respond([&](QDialog& dialog) {
      counted = dynamic_cast<PostingDialog&>(dialog).CountText();
      // Cancelling the posting does not keep the list open: it is expected to be hidden
      // afterwards.
      return platform::mrCancel;
    });
    list.Close();
    EXPECT_EQ(counted, "2 payment(s) to be posted");
    EXPECT_FALSE(list.isVisible());
  }
  // Marks all payments posted directly in the table, which leaves nothing for the second close to
  // offer.
  auto payments = OpenTable("ARPmt");
  for (payments->First(); !payments->Eof(); payments->Next()) {
    payments->Edit();
    payments->FieldByName("Posted").SetAsBoolean(true);
    payments->Post();
  }
  ShowActive(List());
  // No answer is scripted, and the check below expects that no dialog was shown.
  ModalScript script;
  list.Close();
  EXPECT_TRUE(script.Shown().empty());
}

TEST_F(PaymentsListTest, Screenshot) {
  ARPaymentsList& list = List();
  ShowActive(list);
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "AR Payments");
  // All four payments share one date, so the cheque number decides, in descending order: U-4 comes
  // first, and column 2 is its amount.
  EXPECT_EQ(list.Grid().CellText(0, 2), "12.50");
  ASSERT_TRUE(list.grab().toImage().save("receivables_ar_payments_list.png"));
}

}  // namespace
}  // namespace kestal::payments_testing
