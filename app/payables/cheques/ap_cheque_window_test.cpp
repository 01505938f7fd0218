// The AP cheque window offscreen, with scripted answers, in a scratch company.
#include "app/payables/cheques/ap_cheque_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>
#include <optional>

#include "app/kit/entry/detail_lines.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/payables/cheques/cheques_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::cheques_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;
using testing_support::MessageOf;

// Turns a plain number into ten-thousandths. The half, added away from zero, keeps the cast from
// cutting a product that falls just short: 98 becomes 980000 and -50 becomes -500000.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

class ChequeWindowTest : public ChequesTest {
 protected:
  // The cast to a reference throws if the registry makes some other window under this name, so a
  // wrong registration fails at once.
  APChequeWindow& Make() { return dynamic_cast<APChequeWindow&>(MakeEntryWindow(*context_, "frmAPCheque")); }
  // A new cheque to `vendor` dated `day` March 2026.
  APChequeWindow& New(int32_t vendor = 10, int day = 5) {
    APChequeWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    // Vendor 0 leaves the field untouched, for tests that need a cheque without one. Otherwise
    // setting the vendor also brings a bank, which the save cases rely on.
    if (vendor != 0) entry.Header().FieldByName("VendorID").SetAsInteger(vendor);
    entry.Header().FieldByName("ChequeDate").SetAsDateTime(platform::EncodeDate(2026, 3, day));
    return entry;
  }
  APChequeWindow& Open(int32_t cheque_id) {
    APChequeWindow& entry = Make();
    EXPECT_TRUE(entry.LocateKey(platform::Variant(cheque_id)));
    ShowActive(entry);
    return entry;
  }
  // A line picking `invoice` (its payment proposed), then the payment given.
  static void AddLine(APChequeWindow& entry, int32_t invoice, std::optional<double> payment = {}) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    // Setting the invoice proposes a payment, so a given payment has to be written after it or it
    // would be overwritten. Post then runs the line check and the recount of the amount.
    lines.FieldByName("APInvoiceID").SetAsInteger(invoice);
    if (payment) lines.FieldByName("PaymentAmount").SetAsCurrency(Money(*payment));
    lines.Post();
  }
  // Reads the lines from the database rather than from the window, each as
  // "Seq:APInvoiceID=PaymentAmount", so that tests can compare what is really stored before and
  // after.
  std::vector<std::string> StoredLines(int32_t cheque_id) {
    std::vector<std::string> lines;
    for (Row& row : Rows("APInvChq", {"ChequeID", "APInvoiceID", "Seq", "PaymentAmount"})) {
      if (row["ChequeID"] == std::to_string(cheque_id)) {
        lines.push_back(row["Seq"] + ":" + row["APInvoiceID"] + "=" + row["PaymentAmount"]);
      }
    }
    return lines;
  }
  static std::string Amount(APChequeWindow& entry) {
    // Empty is spelled out, since a cheque without lines must be told apart from one whose lines
    // sum to 0.
    const platform::TField& amount = entry.Header().FieldByName("ChequeAmount");
    return amount.IsNull() ? "<null>" : platform::CurrToStr(amount.AsCurrency());
  }
  // Cancelling first leaves no unsaved change for the closing window to deal with. Processing
  // messages lets the release finish, so the reference must not be used afterwards.
  static void Discard(APChequeWindow& entry) {
    entry.CancelEdits();
    entry.Release();
    platform::Application::ProcessMessages();
  }
};

// Picking an invoice proposes what it owes, less its discount while that is open; a typed payment
// lies between 0 and the amount due, with its sign.
TEST_F(ChequeWindowTest, ProposalFollowsTheDiscountDateAndPaymentsKeepTheirBounds) {
  const struct {
    int day;
    // Invoice 101 owes 100 with a discount of 2. A cheque dated 11 March still earns it and
    // proposes 98; a day later the full 100 is due.
    double proposed;
  } proposals[] = {{11, 98}, {12, 100}};
  for (const auto& p : proposals) {
    APChequeWindow& entry = New(10, p.day);
    AddLine(entry, 101);
    EXPECT_EQ(entry.Lines()->FieldByName("PaymentAmount").AsCurrency(), Money(p.proposed)) << "day " << p.day;
    EXPECT_EQ(Amount(entry), platform::CurrToStr(Money(p.proposed)));
    Discard(entry);
  }
  const struct {
    double payment;
    // Each payment is tried on invoice 106, a credit owing -50. An empty message means that the
    // line is accepted.
    std::string message;
  } credits[] = {{-60, kPaymentExceedsDue}, {10, kPaymentOppositeSign}, {-40, ""}};
  for (const auto& c : credits) {
    APChequeWindow& entry = New();
    AddLine(entry, 106);
    EXPECT_EQ(entry.Lines()->FieldByName("PaymentAmount").AsCurrency(), Money(-50));
    // AddLine has already stored the proposed -50, so the line is reopened to try another payment
    // through the same check.
    entry.Lines()->Edit();
    entry.Lines()->FieldByName("PaymentAmount").SetAsCurrency(Money(c.payment));
    EXPECT_EQ(MessageOf([&] { entry.Lines()->Post(); }), c.message) << c.payment;
    if (!c.message.empty()) {
      EXPECT_EQ(entry.DBGrid1->SelectedIndex(), APChequeWindow::kPaymentColumn);
      // A refused Post leaves the line in edit; it is dropped here before the window is discarded.
      entry.Lines()->Cancel();
    }
    Discard(entry);
  }
}

// The invoices offered are the vendor's still owing and on no other unposted cheque; an unposted
// invoice, one twice on the cheque and one on another unposted cheque are refused.
TEST_F(ChequeWindowTest, InvoicesOnOtherUnpostedChequesAreNeitherOfferedNorTaken) {
  APChequeWindow& entry = New();
  // A-5 is missing because cheque 1, still unposted, pays it. A-3 is listed although it is
  // unposted, and is refused only when picked.
  EXPECT_EQ(entry.InvoiceChoices(), (std::vector<std::string>{"A-1", "A-2", "A-3", "A-6"}));
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  // Both refusals happen on one appended line, which stays open, so the same line can then take
  // invoice 102.
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("APInvoiceID").SetAsInteger(103); }),
            "Invoice 'A-3' has not been posted");
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("APInvoiceID").SetAsInteger(105); }),
            "Invoice 'A-5' is already on another unposted cheque");
  lines.FieldByName("APInvoiceID").SetAsInteger(102);
  lines.Post();
  lines.Append();
  // The first line with 102 is already stored, so this second pick is the duplicate.
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("APInvoiceID").SetAsInteger(102); }),
            "Invoice 'A-2' is already on this cheque");
  lines.Cancel();
  Discard(entry);
  // Cheque 1 still offers its own invoice.
  APChequeWindow& first = Open(1);
  EXPECT_EQ(first.InvoiceChoices(), (std::vector<std::string>{"A-1", "A-2", "A-3", "A-5", "A-6"}));
}

// The save checks in their order, each with its message and the control it focuses; a void
// cheque with a number and a bank and nothing else saves.
TEST_F(ChequeWindowTest, SaveChecksAndVoidRulesRefuseInOrder) {
  // One broken rule: `change` spoils a cheque that is otherwise in order, `line` says whether
  // invoice 102 is put on it first, and `focus` names the control that must hold the cursor after
  // the refusal.
  struct Case {
    const char* name;
    std::function<void(APChequeWindow&)> change;
    bool line;
    std::string message;
    std::function<QWidget*(APChequeWindow&)> focus;
  };
  auto no_bank = [](APChequeWindow& w) { w.Header().FieldByName("BankID").Clear(); };
  // Builds a void cheque that would pass: ticking Void empties the date and period, then the
  // vendor goes and a number is given. The bank stays, as a void cheque needs one.
  auto make_void = [](APChequeWindow& w) {
    w.SetVoid(true);
    w.Header().FieldByName("VendorID").Clear();
    w.Header().FieldByName("ChequeNo").SetAsInteger(1234);
  };
  // Some cases break two rules at once to pin the order: voiding a cheque with a line and a vendor
  // must complain about the line. Cases that clear the vendor have no line, because the vendor is
  // fixed while lines exist.
  const std::vector<Case> cases = {
      {"no bank", no_bank, true, "Field 'Bank' must have a value", [](auto& w) { return w.cboBank; }},
      {"void with a line", [](APChequeWindow& w) { w.SetVoid(true); }, true,
       "Invoices must not be entered if \"Void\" selected", [](auto& w) { return w.DBGrid1; }},
      {"void with a vendor", [](APChequeWindow& w) { w.SetVoid(true); }, false,
       "Vendor must not be entered if \"Void\" selected", [](auto& w) { return w.editPartyNo; }},
      {"void without a number",
       [&](APChequeWindow& w) {
         make_void(w);
         // Undoes only the number from make_void, so the missing number is the one rule left to
         // break.
         w.Header().FieldByName("ChequeNo").Clear();
       },
       false, "Cheque no. must be entered if \"Void\" selected", [](auto& w) { return w.editChequeNo; }},
      {"void with a date",
       [&](APChequeWindow& w) {
         make_void(w);
         w.Header().FieldByName("ChequeDate").SetAsDateTime(platform::EncodeDate(2026, 3, 5));
       },
       false, "Cheque Date must not be entered if \"Void\" selected", [](auto& w) { return w.editDate; }},
      {"void with a period",
       [&](APChequeWindow& w) {
         make_void(w);
         // The year stays empty: a period alone is enough for the refusal.
         w.Header().FieldByName("GLPeriod").SetAsInteger(3);
       },
       false, "GL Period must not be entered if \"Void\" selected", [](auto& w) { return w.editGLPeriod; }},
      {"void with a number the bank used",
       [&](APChequeWindow& w) {
         make_void(w);
         w.Header().FieldByName("BankID").SetAsInteger(1);
         // Number 500 is taken at bank 1, so both bank and number have to be set to meet the
         // clash.
         w.Header().FieldByName("ChequeNo").SetAsInteger(500);
       },
       false, "Cheque no. '500' has already been used for this bank", [](auto& w) { return w.editChequeNo; }},
      {"no vendor", [](APChequeWindow& w) { w.Header().FieldByName("VendorID").Clear(); }, false,
       "Field 'Vendor' must have a value", [](auto& w) { return w.editPartyNo; }},
      {"bank gone", [](APChequeWindow& w) { w.Header().FieldByName("BankID").SetAsInteger(9); }, true,
       "Bank no longer exists", [](auto& w) { return w.cboBank; }},
      {"bank of another currency", [](APChequeWindow& w) { w.Header().FieldByName("BankID").SetAsInteger(2); }, true,
       "Bank must be same currency as vendor", [](auto& w) { return w.cboBank; }},
      {"no date", [](APChequeWindow& w) { w.Header().FieldByName("ChequeDate").Clear(); }, true,
       "Field 'Cheque Date' must have a value", [](auto& w) { return w.editDate; }},
      {"no year", [](APChequeWindow& w) { w.Header().FieldByName("GLYear").Clear(); }, true,
       "Field 'Year of Period' must have a value", [](auto& w) { return w.editGLPeriod; }},
      {"no period", [](APChequeWindow& w) { w.Header().FieldByName("GLPeriod").Clear(); }, true,
       "Field 'Period' must have a value", [](auto& w) { return w.editGLPeriod; }},
      {"no line", [](APChequeWindow&) {}, false, "Invoices have not been entered", [](auto& w) { return w.DBGrid1; }},
      {"below zero", [](APChequeWindow& w) { AddLine(w, 106); }, false, "Cheque Amount cannot be less than zero",
       [](auto& w) { return w.DBGrid1; }},
      {"a number the bank used",
       [](APChequeWindow& w) {
         w.Header().FieldByName("BankID").SetAsInteger(1);
         w.Header().FieldByName("ChequeNo").SetAsInteger(500);
       },
       true, "Cheque no. '500' has already been used for this bank", [](auto& w) { return w.editChequeNo; }},
      {"a number of 0", [](APChequeWindow& w) { w.Header().FieldByName("ChequeNo").SetAsInteger(0); }, true,
       "Cheque no. must be greater than 0", [](auto& w) { return w.editChequeNo; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    APChequeWindow& entry = New();
    EXPECT_EQ(entry.Header().FieldByName("BankID").AsInteger(), 3) << "the first bank by name in Acme's currency";
    // The line goes in before the change, while the vendor, bank and date it depends on are still
    // in order.
    if (c.line) AddLine(entry, 102);
    c.change(entry);
    ModalScript script;
    // The answer must be ready before Save, which shows its refusal in a message box and would
    // otherwise wait for a user.
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{c.message});
    QWidget* focused = QApplication::focusWidget();
    // A combo box or grid may pass the focus to a widget inside it, so a descendant of the
    // expected control counts as well.
    EXPECT_TRUE(focused != nullptr && (focused == c.focus(entry) || c.focus(entry)->isAncestorOf(focused)));
    Discard(entry);
  }
  // The same number on another bank, a void cheque, and a cheque whose lines sum to 0.00 save.
  APChequeWindow& spoiled = New();
  make_void(spoiled);
  spoiled.Header().FieldByName("ChequeNo").SetAsInteger(500);
  // Bank 3 has not used number 500, so the number that was refused at bank 1 is accepted here.
  spoiled.Header().FieldByName("BankID").SetAsInteger(3);
  EXPECT_TRUE(spoiled.Save());
  APChequeWindow& zero = New();
  AddLine(zero, 102, 50);
  // Paying 50 on invoice 102 and -50 on the credit 106 gives 0.00, the lowest amount SaveChecks
  // lets through.
  AddLine(zero, 106, -50);
  EXPECT_TRUE(zero.Save());
  // Counts the two cheques just saved along with those there before; a refused case that left its
  // row behind would raise the number.
  EXPECT_EQ(RowCount("APCheq"), 5);
}

// Ticking Void empties the date and period; clearing it puts back today and the company's defaults.
TEST_F(ChequeWindowTest, VoidEmptiesTheDateAndPeriodAndClearingItRestoresThem) {
  // Starts with 5 March as the date, so the test can see it being emptied.
  APChequeWindow& entry = New(0);
  entry.SetVoid(true);
  cairn::TCairnTable& header = entry.Header();
  for (const char* field : {"ChequeDate", "GLPeriod", "GLYear"})
    EXPECT_TRUE(header.FieldByName(field).IsNull()) << field;
  entry.SetVoid(false);
  // The date comes back as today, not as the 5 March typed before: clearing Void does not remember
  // the old value.
  EXPECT_EQ(header.FieldByName("ChequeDate").AsDateTime(), platform::Date());
  EXPECT_EQ(header.FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(header.FieldByName("GLYear").AsInteger(), 2026);
}

// The amount is the sum of the stored lines, empty without one; Cancel puts back the lines as
// they were before the first change.
TEST_F(ChequeWindowTest, TheAmountFollowsTheLinesAndCancelRestoresThem) {
  APChequeWindow& entry = New();
  AddLine(entry, 102);
  // No payment was given, so the line holds the proposal, the full 60 that invoice 102 owes.
  EXPECT_EQ(Amount(entry), "60");
  entry.Lines()->Delete();
  EXPECT_EQ(Amount(entry), "<null>");
  AddLine(entry, 102, 25);
  EXPECT_EQ(Amount(entry), "25");
  Discard(entry);

  APChequeWindow& first = Open(1);
  // Taken before the first edit, since lines are stored as they are typed and the table changes at
  // once.
  const std::vector<std::string> before = StoredLines(1);
  AddLine(first, 102, 10);
  first.Lines()->First();
  first.Lines()->Edit();
  first.Lines()->FieldByName("PaymentAmount").SetAsCurrency(Money(30));
  first.Lines()->Post();
  // The cheque's first line, now 30, and the added line of 10 make 40.
  EXPECT_EQ(Amount(first), "40");
  first.Lines()->Last();
  first.Lines()->Delete();
  // With the added line gone, the changed payment on the first line still differs. This proves
  // that the cancel below has something to undo.
  EXPECT_NE(StoredLines(1), before);
  first.CancelEdits();
  EXPECT_EQ(StoredLines(1), before);
}

// A posted cheque cannot change; its caption names its number. The vendor stays while lines exist.
TEST_F(ChequeWindowTest, APostedChequeIsReadOnlyAndTheVendorStaysWhileLinesExist) {
  APChequeWindow& posted = Open(2);
  EXPECT_TRUE(posted.lblPosted->isVisible());
  EXPECT_EQ(posted.Caption(), "Cheque 500");
  {
    ModalScript script;
    script.Answer(mrOk);
    // The advice is shown first and then the edit is given up with EAbort, so the test expects
    // both the box and the exception.
    EXPECT_THROW(posted.Header().Edit(), platform::EAbort);
    EXPECT_EQ(Texts(script), std::vector<std::string>{kChequePostedMessage});
  }
  EXPECT_FALSE(posted.Editing());
  posted.Release();
  platform::Application::ProcessMessages();

  APChequeWindow& entry = Open(1);
  // Cheque 1 has a vendor but no number, the case that falls through to this caption.
  EXPECT_EQ(entry.Caption(), "Cheque (Not Printed)");
  EXPECT_EQ(entry.txtAddress->Caption(), "12 Mill Road, Kingston");
  entry.editPartyNo->SetText("1002");
  // Text in the box alone changes nothing; leaving the box looks the vendor up and meets the
  // refusal, as cheque 1 has a line.
  EXPECT_EQ(MessageOf([&] { entry.Vendors().ExitBox("VendorID"); }),
            "Vendor cannot be changed unless invoices are removed first");
  // Puts the original number back so that the box agrees with the record again before the window
  // is discarded.
  entry.editPartyNo->SetText("1001");
  Discard(entry);
  APChequeWindow& fresh = New(0);
  EXPECT_EQ(fresh.Caption(), "New Cheque");
  fresh.Header().FieldByName("VendorID").SetAsInteger(11);
  EXPECT_EQ(fresh.Header().FieldByName("BankID").AsInteger(), 2) << "the bank follows the vendor's currency";
}

TEST_F(ChequeWindowTest, Screenshot) {
  APChequeWindow& entry = Open(1);
  AddLine(entry, 101);
  AddLine(entry, 106, -20);
  // Lets pending layout and painting finish before the column widths are measured and the picture
  // is taken.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*entry.DBGrid1, "AP Cheque");
  ASSERT_TRUE(entry.grab().toImage().save("payables_ap_cheque_window.png"));
}

}  // namespace
}  // namespace kestal::cheques_testing
