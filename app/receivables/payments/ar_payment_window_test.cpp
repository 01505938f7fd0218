// The customer payment window offscreen, with scripted answers, in a scratch company.
#include "app/receivables/payments/ar_payment_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>

#include "app/kit/entry/detail_lines.h"
#include "app/receivables/payments/payments_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::payments_testing {
namespace {

using platform::ModalScript;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;
using testing_support::MessageOf;

// An amount as the row shows it ("<null>" when empty).
std::string AmountText(const platform::TField& field) {
  // CurrToStr drops trailing zeros, so the expected texts read "98" or "9.5", while the window's
  // messages show the same amounts as 98.00 and 9.50.
  return field.IsNull() ? "<null>" : platform::CurrToStr(field.AsCurrency());
}

class PaymentWindowTest : public PaymentsTest {
 protected:
  // The cast is to a reference, so it throws if the registry makes another type of window under
  // this name.
  ARPaymentWindow& Make() { return dynamic_cast<ARPaymentWindow&>(MakeEntryWindow(*context_, "frmARPayment")); }
  // A new payment of Acme, dated 5 March 2026.
  ARPaymentWindow& New(int32_t customer = 10) {
    ARPaymentWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    // The customer comes first because it decides the bank and the invoices offered. The fixed
    // date lies within the discount period of 10001, so a row picking that invoice gets its
    // discount unless a test changes the date.
    entry.Header().FieldByName("CustomerID").SetAsInteger(customer);
    entry.Header().FieldByName("PaymentDate").SetAsDateTime(platform::EncodeDate(2026, 3, 5));
    return entry;
  }
  ARPaymentWindow& Open(int32_t payment_id) {
    ARPaymentWindow& entry = Make();
    EXPECT_TRUE(entry.LocateKey(platform::Variant(payment_id)));
    ShowActive(entry);
    return entry;
  }
  // A row picking `invoice`, filled as picking fills it, then the amounts given (nullopt: kept).
  static void AddRow(ARPaymentWindow& entry, int32_t invoice, std::optional<double> payment = {}) {
    // Only the payment is replaced; the discount that picking filled in stays. Invoice 102 has
    // none and can be given a part payment, but 101 with a payment other than 98 would keep its
    // 2.00 discount and be refused at Post.
    cairn::TCairnTable& rows = *entry.Lines();
    rows.Append();
    rows.FieldByName("ARInvoiceID").SetAsInteger(invoice);
    if (payment) rows.FieldByName("PaymentAmount").SetAsCurrency(Money(*payment));
    rows.Post();
  }
  // Reads the company's table and not the window's rows, so it shows what Post has stored even
  // while the payment itself is still unsaved.
  std::vector<ScratchCompany::Row> StoredRows(int32_t payment_id) {
    std::vector<Row> rows;
    for (Row& row : Rows("ARInvPmt", {"PaymentID", "ARInvoiceID", "Seq", "PaymentAmount", "DiscTakenAmount",
                                      "WriteOffAmount", "WriteOffGLAccountID"})) {
      if (row["PaymentID"] == std::to_string(payment_id)) rows.push_back(row);
    }
    return rows;
  }
  // Cancelling first takes the payment's rows out of the table. A row left there would hold its
  // invoice on an unposted payment, and the next window would no longer offer it.
  static void Discard(ARPaymentWindow& entry) {
    entry.CancelEdits();
    entry.Release();
    platform::Application::ProcessMessages();
  }
};

// The four ways of filling a row against the invoice's discount date: 10001 offers 2.00 until
// 11 March, 10002 offers none.
TEST_F(PaymentWindowTest, TheFourModesFillTheRowAgainstTheDiscountDate) {
  struct Case {
    const char* name;
    int32_t invoice;
    int day;
    ApplicationMode mode;
    // Texts and not numbers, so that a case can tell an empty amount, "<null>", from one of 0.
    std::string payment, discount, write_off;
  } const cases[] = {
      {"if eligible, on the date", 101, 11, ApplicationMode::kDiscountIfEligible, "98", "2", "<null>"},
      {"if eligible, a day later", 101, 12, ApplicationMode::kDiscountIfEligible, "100", "<null>", "<null>"},
      {"if eligible, no discount", 102, 5, ApplicationMode::kDiscountIfEligible, "60", "<null>", "<null>"},
      {"take, a day later", 101, 12, ApplicationMode::kTakeDiscount, "98", "2", "<null>"},
      {"take, no discount", 102, 5, ApplicationMode::kTakeDiscount, "60", "<null>", "<null>"},
      {"no discount, on the date", 101, 11, ApplicationMode::kNoDiscount, "100", "<null>", "<null>"},
      {"write-off", 101, 11, ApplicationMode::kWriteOff, "<null>", "<null>", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ARPaymentWindow& entry = New();
    // The date is set before the invoice is picked because picking already computes the discount
    // from it.
    entry.Header().FieldByName("PaymentDate").SetAsDateTime(platform::EncodeDate(2026, 3, c.day));
    cairn::TCairnTable& rows = *entry.Lines();
    rows.Append();
    rows.FieldByName("ARInvoiceID").SetAsInteger(c.invoice);
    // Picking has filled the row as "if eligible", so each mode must also clear what it does not
    // use: the write-off case starts from 98 and 2 and has to empty both. The row is still
    // unsaved, which ApplyToRow must accept.
    entry.ApplyToRow(c.mode);
    EXPECT_EQ(AmountText(rows.FieldByName("PaymentAmount")), c.payment);
    EXPECT_EQ(AmountText(rows.FieldByName("DiscTakenAmount")), c.discount);
    EXPECT_EQ(AmountText(rows.FieldByName("WriteOffAmount")), c.write_off);
    // The account must be there exactly when the mode wrote something off, since WriteOffChanged
    // sets or clears it along with the amount.
    EXPECT_EQ(rows.FieldByName("WriteOffGLAccountID").IsNull(), c.write_off == "<null>")
        << "a write-off takes the currency's default account";
    Discard(entry);
  }
  // Picking an invoice fills the row as "if eligible".
  ARPaymentWindow& entry = New();
  // The last day of the discount again, this time with no mode applied, so the 2.00 can only come
  // from picking the invoice.
  entry.Header().FieldByName("PaymentDate").SetAsDateTime(platform::EncodeDate(2026, 3, 11));
  AddRow(entry, 101);
  EXPECT_EQ(StoredRows(entry.Header().FieldByName("PaymentID").AsInteger()).at(0)["DiscTakenAmount"], "2");
  EXPECT_EQ(entry.Lines()->FieldByName("DiscountDate").AsDateTime(), platform::EncodeDate(2026, 3, 11));
  EXPECT_EQ(entry.Lines()->FieldByName("InvoiceNo").AsString(), "10001");
}

// The invoices offered: the customer's that still owe, never one another unposted payment
// applies to; an unposted invoice or one already on the payment is refused.
TEST_F(PaymentWindowTest, TheInvoiceChoicesLeaveOutWhatIsPaidOrOnAnotherUnpostedPayment) {
  ARPaymentWindow& entry = New();
  EXPECT_EQ(entry.InvoiceChoices(), (std::vector<std::string>{"10001", "10002", "10003", "10004"}));
  // Without the "Outstanding" tick 10005 joins the list, but 10006 still does not: being on
  // another unposted payment keeps an invoice out whatever the tick says.
  entry.SetOutstandingOnly(false);
  EXPECT_EQ(entry.InvoiceChoices(), (std::vector<std::string>{"10001", "10002", "10003", "10004", "10005"}))
      << "10006 stays on payment U-1 alone";
  entry.SetOutstandingOnly(true);

  cairn::TCairnTable& rows = *entry.Lines();
  rows.Append();
  // 10004 is in the list of choices although it is unposted; it is refused only when a row picks
  // it. The row stays open after the refusal, so the next line can pick another invoice in it.
  EXPECT_EQ(MessageOf([&] { rows.FieldByName("ARInvoiceID").SetAsInteger(104); }),
            "Invoice '10004' has not been posted");
  rows.FieldByName("ARInvoiceID").SetAsInteger(102);
  rows.Post();
  rows.Append();
  EXPECT_EQ(MessageOf([&] { rows.FieldByName("ARInvoiceID").SetAsInteger(102); }),
            "Invoice '10002' is already on this payment");
  // The row with the refused invoice is dropped here; only the stored row of 10002 remains until
  // Discard removes that too.
  rows.Cancel();
  // Payment U-1 still offers its own invoice.
  Discard(entry);
  ARPaymentWindow& first = Open(1);
  // 10002 is back in the list because the cancelled payment no longer holds it. 10006 is offered
  // here since this is the payment it is on.
  EXPECT_EQ(first.InvoiceChoices(), (std::vector<std::string>{"10001", "10002", "10003", "10004", "10006"}));
  EXPECT_EQ(first.Lines()->FieldByName("InvoiceNo").AsString(), "10006");
}

// The row checks in their order, each refusing with its column selected; the write-off question
// both ways.
TEST_F(PaymentWindowTest, RowChecksRefuseInOrder) {
  // An empty amount clears what picking filled in, while an empty account leaves the field alone.
  // Some cases break several rules to show which check comes first: 50, 2 and 10 on an invoice of
  // 100.00 leave 38.00, which breaks the discount and write-off rules too, yet the missing account
  // is reported.
  struct Case {
    const char* name;
    int32_t invoice;  // 101 owes 100.00 (2.00 discount), 102 owes 60.00
    std::optional<double> payment, discount, write_off;
    std::optional<int32_t> account;  // 0: cleared
    std::string message;
    int column;
  } const cases[] = {
      {"write-off without account",
       102,
       50,
       {},
       10,
       0,
       "Field 'Write-off GL Account' must have a value...\rMake changes or press Esc to undo",
       ARPaymentWindow::kAccountColumn},
      {"the account is checked before the discount", 101, 50, 2, 10, 0,
       "Field 'Write-off GL Account' must have a value...\rMake changes or press Esc to undo",
       ARPaymentWindow::kAccountColumn},
      {"discount on a part payment",
       101,
       50,
       2,
       {},
       {},
       "Discount can only be taken if invoice is fully paid...\rMake changes or press Esc to undo",
       ARPaymentWindow::kDiscountColumn},
      {"write-off short of the balance",
       102,
       50,
       {},
       5,
       51,
       "Write-off must equal balance of invoice: 10.00\rMake changes or press Esc to undo",
       ARPaymentWindow::kWriteOffColumn},
      {"write-off past the balance",
       102,
       50,
       {},
       20,
       51,
       "Write-off must equal balance of invoice: 10.00\rMake changes or press Esc to undo",
       ARPaymentWindow::kWriteOffColumn},
      {"overpayment", 102, 70, {}, {}, {}, "Payment exceeds amount owing", ARPaymentWindow::kPaymentColumn},
      {"overpayment with a discount",
       101,
       99,
       2,
       {},
       {},
       "Discount can only be taken if invoice is fully paid...\rMake changes or press Esc to undo",
       ARPaymentWindow::kDiscountColumn},
  };
  auto set = [](platform::TField& field, const std::optional<double>& amount) {
    if (amount) {
      field.SetAsCurrency(Money(*amount));
    } else {
      field.Clear();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ARPaymentWindow& entry = New();
    cairn::TCairnTable& rows = *entry.Lines();
    rows.Append();
    // The pick must come before the amounts, because it fills them itself and would overwrite what
    // the case sets.
    rows.FieldByName("ARInvoiceID").SetAsInteger(c.invoice);
    set(rows.FieldByName("PaymentAmount"), c.payment);
    set(rows.FieldByName("DiscTakenAmount"), c.discount);
    set(rows.FieldByName("WriteOffAmount"), c.write_off);
    // The account is set last because a write-off brings the default account 50 with it. Clearing
    // it afterwards is the only way to reach the check for a missing account, and 51 shows that a
    // chosen account replaces the default.
    if (c.account) {
      if (*c.account == 0) {
        rows.FieldByName("WriteOffGLAccountID").Clear();
      } else {
        rows.FieldByName("WriteOffGLAccountID").SetAsInteger(*c.account);
      }
    }
    ModalScript script;
    EXPECT_EQ(MessageOf([&] { rows.Post(); }), c.message);
    EXPECT_EQ(entry.DBGrid1->SelectedIndex(), c.column);
    // No answer was scripted, so an empty list shows that the row was refused without first asking
    // about a write-off.
    EXPECT_TRUE(script.Shown().empty()) << "no question on the way";
    Discard(entry);
  }
}

// An account with no write-off asks to write off what is left: Yes fills it and stops that save,
// the next one stores the row; No stores the row as it stands.
TEST_F(PaymentWindowTest, AnAccountWithoutWriteOffAsksToWriteOffTheRest) {
  // Both answers start from the same row: 60.00 owing less 50.50 paid leaves 9.50, with an account
  // but an empty write-off, which is the one state that raises the question.
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    ARPaymentWindow& entry = New();
    const int32_t payment_id = entry.Header().FieldByName("PaymentID").AsInteger();
    cairn::TCairnTable& rows = *entry.Lines();
    rows.Append();
    rows.FieldByName("ARInvoiceID").SetAsInteger(102);
    rows.FieldByName("PaymentAmount").SetAsCurrency(Money(50.5));
    rows.FieldByName("WriteOffGLAccountID").SetAsInteger(51);
    ModalScript script;
    // A single answer serves both rounds. After Yes the second Post finds the write-off filled and
    // does not ask again; after No there is only one Post.
    script.Answer(yes ? mrYes : mrNo);
    if (yes) {
      // EAbort is the silent stop. A refused row would throw a runtime_error with a message
      // instead.
      EXPECT_THROW(rows.Post(), platform::EAbort);
      EXPECT_EQ(AmountText(rows.FieldByName("WriteOffAmount")), "9.5");
      EXPECT_EQ(entry.DBGrid1->SelectedIndex(), ARPaymentWindow::kWriteOffColumn);
      EXPECT_TRUE(StoredRows(payment_id).empty()) << "the question stops that save";
    }
    // After Yes this is the second attempt, with 50.50 and 9.50 now settling the 60.00. After No
    // it is the first, and it stores a part payment that keeps its account.
    rows.Post();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Do you want to write off the remaining 9.50?"});
    auto stored = StoredRows(payment_id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["WriteOffAmount"], yes ? "9.5" : "<null>");
    EXPECT_EQ(stored[0]["WriteOffGLAccountID"], "51");
    EXPECT_EQ(stored[0]["Seq"], "1") << "a new row takes the next number";
    Discard(entry);
  }
  // A write-off taking the currency's default account, and cleared with its amount.
  ARPaymentWindow& entry = New();
  cairn::TCairnTable& rows = *entry.Lines();
  rows.Append();
  rows.FieldByName("ARInvoiceID").SetAsInteger(102);
  // Setting the amount is enough: the account is looked up through the customer's currency, and
  // the account number shown follows the key. This row is never stored; picking left a payment of
  // 60 in it, so it would not pass the row checks.
  rows.FieldByName("WriteOffAmount").SetAsCurrency(Money(60));
  EXPECT_EQ(rows.FieldByName("WriteOffGLAccountID").AsInteger(), 50);
  EXPECT_EQ(rows.FieldByName("WriteOffGLAccount").AsString(), "5900");
  // Writes 0 rather than clearing the field, because a write-off of 0 must drop the account just
  // as an empty one does.
  rows.FieldByName("WriteOffAmount").SetAsCurrency(0);
  EXPECT_TRUE(rows.FieldByName("WriteOffGLAccountID").IsNull());
  // Globex's currency names no account: it must be typed.
  Discard(entry);
  ARPaymentWindow& globex = New(11);
  cairn::TCairnTable& euro_rows = *globex.Lines();
  euro_rows.Append();
  euro_rows.FieldByName("ARInvoiceID").SetAsInteger(201);
  // The write-off fills in normally, but with no default account to take, the key stays empty and
  // the first row check stops the Post.
  globex.ApplyToRow(ApplicationMode::kWriteOff);
  EXPECT_TRUE(euro_rows.FieldByName("WriteOffGLAccountID").IsNull());
  EXPECT_EQ(MessageOf([&] { euro_rows.Post(); }),
            "Field 'Write-off GL Account' must have a value...\rMake changes or press Esc to undo");
}

// The header's checks in their order, then the cheque number; each leaves the payment in edit.
TEST_F(PaymentWindowTest, HeaderChecksRefuseTheSaveInOrder) {
  // Each case starts from a payment that would save and then breaks it with `change`. `rows` is
  // false where the customer is cleared, since a customer cannot change while rows exist, and
  // where the missing rows are the fault being tested.
  struct Case {
    const char* name;
    std::function<void(cairn::TCairnTable&)> change;
    bool rows;
    std::string message;
  } const cases[] = {
      {"no bank", [](cairn::TCairnTable& h) { h.FieldByName("BankID").Clear(); }, true,
       "Field 'Bank' must have a value"},
      {"no customer",
       [](cairn::TCairnTable& h) {
         h.FieldByName("CustomerID").Clear();
         // The date is cleared too, so the case also shows that the customer is checked before the
         // date.
         h.FieldByName("PaymentDate").Clear();
       },
       false, "Field 'Customer' must have a value"},
      {"bank gone", [](cairn::TCairnTable& h) { h.FieldByName("BankID").SetAsInteger(9); }, true,
       "Bank no longer exists"},
      {"bank of another currency",
       [](cairn::TCairnTable& h) {
         h.FieldByName("BankID").SetAsInteger(2);
         // As above, a second fault: the currency of the bank must be reported ahead of the
         // missing date.
         h.FieldByName("PaymentDate").Clear();
       },
       true, "Bank must be same currency as customer"},
      {"no date", [](cairn::TCairnTable& h) { h.FieldByName("PaymentDate").Clear(); }, true,
       "Field 'Cheque Date' must have a value"},
      {"no year", [](cairn::TCairnTable& h) { h.FieldByName("GLYear").Clear(); }, true,
       "Field 'Year of Period' must have a value"},
      {"no period", [](cairn::TCairnTable& h) { h.FieldByName("GLPeriod").Clear(); }, true,
       "Field 'Period' must have a value"},
      {"no rows", [](cairn::TCairnTable&) {}, false, "Invoices have not been entered"},
      {"not allocated", [](cairn::TCairnTable& h) { h.FieldByName("ChequeAmount").SetAsCurrency(Money(100)); }, true,
       "Payment total is 90.00\r10.00 has yet to be allocated"},
      {"no cheque number", [](cairn::TCairnTable& h) { h.FieldByName("ChequeNo").Clear(); }, true,
       "Field 'Cheque no.' must have a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ARPaymentWindow& entry = New();
    cairn::TCairnTable& header = entry.Header();
    EXPECT_EQ(header.FieldByName("BankID").AsInteger(), 3) << "the first bank by name in Acme's currency";
    header.FieldByName("ChequeNo").SetAsString("881");
    // Equals the two rows added below, 60 and 30, so the allocation check passes unless a case
    // changes the amount. Where no rows are added, 90.00 is unallocated as well, yet the missing
    // invoices are reported first.
    header.FieldByName("ChequeAmount").SetAsCurrency(Money(90));
    if (c.rows) {
      AddRow(entry, 102, 60);
      AddRow(entry, 103, 30);
    }
    c.change(header);
    ModalScript script;
    // Save reports a refusal in a message box and returns false instead of throwing, so the box
    // needs an answer.
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{c.message});
    EXPECT_TRUE(entry.Editing());
    Discard(entry);
  }
  // The two rows are those the scratch company starts with. Rows are stored as they are typed, so
  // a cancel that missed any of them would raise the count.
  EXPECT_EQ(RowCount("ARInvPmt"), 2) << "cancelled payments leave no rows";
}

// An empty cheque amount is proposed as the rows' total: Yes fills it and the next OK saves; No
// leaves it for typing.
TEST_F(PaymentWindowTest, AnEmptyChequeAmountIsFilledThenSaved) {
  ARPaymentWindow& entry = New();
  const int32_t payment_id = entry.Header().FieldByName("PaymentID").AsInteger();
  entry.Header().FieldByName("ChequeNo").SetAsString("882");
  AddRow(entry, 102, 60);
  AddRow(entry, 103, 30);
  {
    ModalScript script;
    // No must leave the field empty and not 0, because the proposal comes only for an empty amount
    // and the next Save has to make it again.
    script.Answer(mrNo);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Cheque amount is 90.00\rIs this correct?"});
    EXPECT_TRUE(entry.Header().FieldByName("ChequeAmount").IsNull());
  }
  {
    ModalScript script;
    script.Answer(mrYes);
    EXPECT_FALSE(entry.Save()) << "Yes fills the amount and stops that save";
    EXPECT_EQ(AmountText(entry.Header().FieldByName("ChequeAmount")), "90");
  }
  ModalScript script;
  // The amount now equals the rows' total, so this third Save passes without a question.
  EXPECT_TRUE(entry.Save());
  EXPECT_TRUE(script.Shown().empty());
  auto saved = Rows("ARPmt", {"PaymentID", "ChequeAmount", "ChequeNo", "BankID", "Posted", "GLPeriod"});
  // Two payments were there before, so exactly one was added despite three calls of Save. Its
  // Posted value stays False, since saving does not post.
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0], (Row{{"PaymentID", std::to_string(payment_id)},
                           {"ChequeAmount", "90"},
                           {"ChequeNo", "882"},
                           {"BankID", "3"},
                           {"Posted", "False"},
                           {"GLPeriod", "3"}}));
}

// Cancel puts back the rows as they were: a row added, one changed and one deleted.
TEST_F(PaymentWindowTest, CancelPutsBackTheRows) {
  // Written straight to the tables before the window opens, so the payment has saved rows to go
  // back to, unlike a new one whose rows would simply vanish.
  WritePayment(3, 10, "U-3", false, {{102, 60}, {103, 30}});
  const auto before = StoredRows(3);
  ARPaymentWindow& entry = Open(3);
  cairn::TCairnTable& rows = *entry.Lines();
  rows.First();
  rows.Edit();
  // A part payment: 55 of 60 owing breaks no row rule, so the Post stores it.
  rows.FieldByName("PaymentAmount").SetAsCurrency(Money(55));
  rows.Post();
  rows.Last();
  rows.Delete();
  AddRow(entry, 101);
  // Makes sure the changes did reach the table; otherwise the comparison after the cancel would
  // hold without anything having been put back.
  EXPECT_NE(StoredRows(3), before);
  entry.CancelEdits();
  EXPECT_EQ(StoredRows(3), before);
}

// A posted payment cannot change, nor can its rows; the customer stays while rows exist.
TEST_F(PaymentWindowTest, APostedPaymentIsReadOnlyAndTheCustomerStaysWhileRowsExist) {
  ARPaymentWindow& posted = Open(2);
  EXPECT_TRUE(posted.lblPosted->isVisible());
  EXPECT_EQ(posted.Caption(), "Payment Cheque P-2");
  {
    // The calendar is captioned with the date's name; a posted payment takes no date from it.
    ModalScript script;
    script.Answer(mrOk);
    // Stands in for the day picked in the calendar. The button still opens the calendar on a
    // posted payment, but the date must stay at 5 March.
    context_->picked_date = platform::EncodeDate(2026, 3, 9);
    posted.btnDate->click();
    EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Payment Date"});
    EXPECT_EQ(posted.Header().FieldByName("PaymentDate").AsDateTime(), platform::EncodeDate(2026, 3, 5));
  }
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_THROW(posted.Header().Edit(), platform::EAbort);
    // Each refused change shows its own message and uses up one answer, so a new one is queued
    // before the second attempt. Header and rows are tried separately because both must refuse.
    script.Answer(mrOk);
    EXPECT_THROW(posted.Lines()->Append(), platform::EAbort);
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[0].text,
              "Posted payments cannot be changed...\r\rTo undo a payment after posting, you must \"reverse\" it "
              "(enter it again with the opposite amount).");
  }
  EXPECT_FALSE(posted.Editing());
  posted.Release();
  platform::Application::ProcessMessages();

  ARPaymentWindow& entry = Open(1);
  EXPECT_EQ(entry.txtAddress->Caption(), "12 Mill Road, Kingston");
  // Typing alone changes nothing; the number is taken up when the box is left, so ExitBox is where
  // the refusal appears and the customer's key stays 10.
  entry.editPartyNo->SetText("1002");
  EXPECT_EQ(MessageOf([&] { entry.Customers().ExitBox("CustomerID"); }),
            "Customer cannot be changed unless invoices are removed first");
  EXPECT_EQ(entry.Header().FieldByName("CustomerID").AsInteger(), 10);
  entry.editPartyNo->SetText("1001");
  Discard(entry);
  // Without rows, the customer changes and the bank follows its currency.
  ARPaymentWindow& fresh = New();
  // New already chose Acme and with it bank 3, so a bank of 2 here shows that the bank is chosen
  // again at a later change of customer.
  fresh.Header().FieldByName("CustomerID").SetAsInteger(11);
  EXPECT_EQ(fresh.Header().FieldByName("BankID").AsInteger(), 2);
}

// The header's captions end with a colon as every window's do, and the customer's number box is
// as wide as a number, its list taking the rest of the row.
TEST_F(PaymentWindowTest, TheHeadersCaptionsEndWithAColonAndTheNumberBoxFitsANumber) {
  ARPaymentWindow& entry = Open(1);
  // The extra width shows which control grows: the number box has to stay within 100 while the
  // list beside it takes up the space. Events are processed next so that the layout has settled
  // before anything is measured.
  entry.resize(entry.width() + 300, entry.height());
  QApplication::processEvents();
  std::vector<std::string> captions;
  for (auto* label : entry.findChildren<platform::Label*>()) {
    // Skips labels that caption no field: the address, the posted mark and the slash.
    if (!label->isVisible() || label == entry.txtAddress || label == entry.lblPosted || label->Caption() == "/") {
      continue;
    }
    captions.push_back(label->Caption());
  }
  // Sorted so that the comparison does not depend on the order in which the labels were created.
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Bank:", "Cheque Amount:", "Cheque no.:", "Customer:", "Date:", "Period:"}));
  EXPECT_LE(entry.editPartyNo->width(), 100);
  EXPECT_GT(entry.cboParty->width(), entry.editPartyNo->width());
  kit_testing::ExpectYearBesideItsPeriod(entry, *entry.editGLYear, "AR payment");
}

TEST_F(PaymentWindowTest, Screenshot) {
  ARPaymentWindow& entry = Open(1);
  AddRow(entry, 101);
  AddRow(entry, 102, 50);
  // AddRow sets only a payment, so the row is reopened for its write-off. 60.00 less 50.00 leaves
  // exactly the 10.00 written off, and the default account comes with the amount, so the Post
  // passes the row checks.
  entry.Lines()->Edit();
  entry.Lines()->FieldByName("WriteOffAmount").SetAsCurrency(Money(10));
  entry.Lines()->Post();
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*entry.DBGrid1, "AR Payment");
  // Row 1 is the second one: the payment already had 10006, and the 10001 added above follows it
  // with 98.00 after its discount.
  EXPECT_EQ(entry.DBGrid1->CellText(1, ARPaymentWindow::kPaymentColumn), "98.00");
  ASSERT_TRUE(entry.grab().toImage().save("receivables_ar_payment_window.png"));
}

}  // namespace
}  // namespace kestal::payments_testing
