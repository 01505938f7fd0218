// The AP invoice window offscreen, with scripted answers, in a scratch company.
#include "app/payables/invoices/ap_invoice_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <functional>

#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/invoices/ap_invoices_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::ap_invoices_testing {
namespace {

using kit_testing::ShowActive;

using platform::ModalScript;
using platform::mrNo;
using platform::mrOk;
using testing_support::MessageOf;
using InvoiceLines = std::vector<std::pair<int32_t, platform::Currency>>;

// Keeps the texts in the order shown. Comparing the result with a one-element vector therefore
// checks the wording and also that no second message followed.
std::vector<std::string> ShownTexts(const ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

// The fixture seeds the same rows before each test, and later counts rest on them: two invoices,
// with three lines on 50 and one on 51. Adding an invoice or a line here changes the expected row
// counts of 2 and 4 in the tests below.
class APInvoiceWindowTest : public APInvoicesTest {
 protected:
  APInvoiceWindowTest() {
    WriteAccount(1, "5000", "Purchases");
    WriteAccount(2, "5100", "Freight");
    WriteAccount(3, "5900", "Old purchases", /*suspended=*/true);
    WriteCurrency(1, "Dollars");
    // No delay days or description are given for this vendor, yet a later test expects 30 days and
    // "Supplies" from it.
    WriteVendor({.id = 10001, .number = "1001", .name = "Acme Supplies", .discount = 2, .discount_days = 10});
    // The counterpart of 10001: it has no discount percentage or discount days, so choosing it
    // must leave the discount fields empty. Its 15 delay days give due dates that can't be
    // mistaken for those of 10001.
    WriteVendor({.id = 10002, .number = "1002", .name = "Brook Freight", .delay_days = 15, .description = "Freight"});
    WriteVendor({.id = 10003, .number = "1003", .name = "Closed Ltd", .suspended = true});
    // The lines add up to the amount, 100 + 150 + 50 = 300, and account 1 appears twice, so
    // merging or reordering lines would show. The 3% and the description differ from the vendor's
    // own 2% and "Supplies", which lets the copy test tell copied values from vendor defaults.
    WriteInvoice({.id = 50,
                  .vendor = 10001,
                  .number = "A-7",
                  .amount = Money(300),
                  .owing = Money(300),
                  .lines = {{1, Money(100)}, {2, Money(150)}, {1, Money(50)}},
                  .discount = 3,
                  .description = "Paper and toner"});
    WriteInvoice(
        {.id = 51, .vendor = 10002, .number = "F-1", .amount = Money(10), .lines = {{2, Money(10)}}, .posted = true});
    // The first new invoice of a test gets key 60 and the next one 61; tests name both numbers.
    AddRow("APInvCtl", {{"NextInvoiceID", 60}});
  }

  // The cast to a reference throws if the registry makes another type under this name, so a wrong
  // registration can't pass unnoticed. The window is neither shown nor placed on a record yet.
  APInvoiceWindow& Make() { return dynamic_cast<APInvoiceWindow&>(MakeEntryWindow(*context_, "frmAPInvoice")); }
  // The insert comes before showing, so the window appears with a new record already in edit and
  // its key can be read straight away.
  APInvoiceWindow& New() {
    APInvoiceWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    return entry;
  }
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void and
  // this one returns the window.
  APInvoiceWindow& Open(int32_t id) {
    APInvoiceWindow& entry = Make();
    EXPECT_TRUE(entry.LocateKey(platform::Variant(id)));
    ShowActive(entry);
    return entry;
  }
  // Goes through the window's own line dataset rather than the table, so the window's checks and
  // its recount of the total run as they do for typed lines. The header must accept edit mode,
  // which a posted invoice refuses.
  static void AddLine(APInvoiceWindow& entry, int32_t account, platform::Currency amount) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("GLAccountID").SetAsInteger(account);
    lines.FieldByName("GLAmount").SetAsCurrency(amount);
    lines.Post();
  }
  // Looks the window up by its form name. Callers let pending events run first, since a closed
  // window may not be gone until then.
  bool WindowExists() { return platform::Application::Instance().FindForm("frmAPInvoice") != nullptr; }
};

// The save checks in their order: each case lacks what a later check tests too, so the message
// shows which check comes first; the record stays in edit with the offending control focused.
TEST_F(APInvoiceWindowTest, TheSaveChecksRunInOrderAndFocusWhatIsWrong) {
  using Focus = std::function<QWidget*(APInvoiceWindow&)>;
  // The expected control is given as a function of the window because each case makes a new
  // window, which doesn't exist yet when the table is built.
  const Focus vendor = [](APInvoiceWindow& w) -> QWidget* { return w.editPartyNo; };
  const Focus period = [](APInvoiceWindow& w) -> QWidget* { return w.editGLPeriod; };
  const Focus grid = [](APInvoiceWindow& w) -> QWidget* { return w.DBGrid1; };
  const Focus number = [](APInvoiceWindow& w) -> QWidget* { return w.editInvoiceNo; };
  // A vendor of 0 leaves the field empty. The remainder in the message is amount minus GL total:
  // 100 - 99.99 leaves 0.01, and for the credit -100 - (-100.50) leaves 0.50, positive although
  // both figures are negative.
  struct Case {
    const char* name;
    int32_t vendor;
    std::string number;
    double amount;
    int32_t year;
    InvoiceLines lines;
    bool vendor_deleted;
    std::string message;
    Focus focus;
  } const cases[] = {
      {"no vendor", 0, "", 100, 2025, {}, false, "Field 'Vendor' must have a value", vendor},
      {"before the fiscal year",
       10002,
       "",
       100,
       2025,
       {},
       false,
       "GL Period is prior to current fiscal year \ras defined by \"Your Company\"",
       period},
      {"no lines", 10002, "", 100, 2026, {}, false, "GL Amounts have not been entered", grid},
      {"40.00 left",
       10002,
       "",
       100,
       2026,
       {{1, Money(60)}},
       false,
       "GL total is 60.00\r40.00 has yet to be allocated",
       grid},
      {"a cent left",
       10002,
       "",
       100,
       2026,
       {{1, Money(60)}, {2, Money(39.99)}},
       false,
       "GL total is 99.99\r0.01 has yet to be allocated",
       grid},
      {"a credit over-allocated",
       10002,
       "",
       -100,
       2026,
       {{1, Money(-60)}, {2, Money(-40.5)}},
       false,
       "GL total is -100.50\r0.50 has yet to be allocated",
       grid},
      {"vendor deleted meanwhile",
       10002,
       "",
       100,
       2026,
       {{1, Money(60)}, {2, Money(40)}},
       true,
       "Vendor no longer exists",
       vendor},
      {"no invoice number",
       10002,
       "",
       100,
       2026,
       {{1, Money(100)}},
       false,
       "Field 'Invoice no.' must have a value",
       number},
      {"the vendor's number again",
       10001,
       "A-7",
       100,
       2026,
       {{1, Money(100)}},
       false,
       "Invoice no. already exists for this vendor",
       number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A vendor made for this case alone, so that deleting it doesn't take away one the following
    // cases use. It must exist before the window can accept it.
    if (c.vendor_deleted) WriteVendor({.id = 10009, .number = "1009", .name = "Gone"});
    APInvoiceWindow& entry = New();
    cairn::TCairnTable& header = entry.Header();
    // In the deleted case 10009 replaces the vendor number given in the table row.
    if (c.vendor != 0) header.FieldByName("VendorID").SetAsInteger(c.vendor_deleted ? 10009 : c.vendor);
    header.FieldByName("InvoiceNo").SetAsString(c.number);
    header.FieldByName("InvoiceAmount").SetAsCurrency(Money(c.amount));
    header.FieldByName("GLYear").SetAsInteger(c.year);
    for (const auto& [account, amount] : c.lines) AddLine(entry, account, amount);
    // The vendor is deleted after it was chosen, because choosing a missing one is refused at once
    // with "Vendor not found" and the save check would never be reached.
    if (c.vendor_deleted) {
      auto vendors = OpenTable("Vendor");
      ASSERT_TRUE(vendors->Locate("VendorID", platform::Variant(10009), {}));
      vendors->Delete();
    }
    ModalScript script;
    script.Answer(mrOk);
    // A refused save reports through a message and returns false; the script supplies the OK that
    // dismisses it.
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(ShownTexts(script), std::vector<std::string>{c.message});
    QWidget* const focused = entry.focusWidget();
    // The focus may sit on a child inside the expected control, as an editor within a grid would,
    // so an ancestor of the focused widget counts too.
    EXPECT_TRUE(focused == c.focus(entry) || c.focus(entry)->isAncestorOf(focused));
    EXPECT_TRUE(entry.Editing());
    // Cancelling has to come before the release: it removes the lines already stored for this
    // case, which the count after the loop depends on. The window must not be used once the
    // messages have been processed.
    entry.CancelEdits();
    entry.Release();
    platform::Application::ProcessMessages();
  }
  // The two invoices are the fixture's 50 and 51, and the four lines are their 3 + 1.
  EXPECT_EQ(RowCount("APInv"), 2) << "nothing refused was written";
  EXPECT_EQ(RowCount("APInvDet"), 4) << "cancelling took the typed lines away again";
}

// Lines that add up save, a credit as well as a debt, and another vendor may use a number one
// vendor used already.
TEST_F(APInvoiceWindowTest, AnInvoiceWhoseLinesAddUpIsSaved) {
  // The first pair is a debt split over two accounts, the second a credit on a single one. Both
  // sums match the amount exactly, so no save check may object.
  for (const auto& [amount, lines] : {std::pair{Money(100), InvoiceLines{{1, Money(60)}, {2, Money(40)}}},
                                      std::pair{Money(-200), InvoiceLines{{1, Money(-200)}}}}) {
    APInvoiceWindow& entry = New();
    // The key is read now because a successful save closes the window, and the stored rows are
    // looked up by it afterwards.
    const int32_t id = entry.Header().FieldByName("APInvoiceID").AsInteger();
    entry.Header().FieldByName("VendorID").SetAsInteger(10002);
    // "A-7" is already used by invoice 50, but for vendor 10001; here the vendor is 10002, so the
    // number is free.
    entry.Header().FieldByName("InvoiceNo").SetAsString(amount > 0 ? "A-7" : "CR-1");
    entry.Header().FieldByName("InvoiceAmount").SetAsCurrency(amount);
    for (const auto& [account, line] : lines) AddLine(entry, account, line);
    EXPECT_EQ(entry.GLTotal(), amount);
    ModalScript none;
    EXPECT_TRUE(entry.Save());
    // The streamed text is evaluated when the expectation fails, that is when a message was shown,
    // so front() is not called on an empty list.
    EXPECT_TRUE(none.Shown().empty()) << ShownTexts(none).front();
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowExists());
    EXPECT_EQ(StoredLines(id), lines);
    auto invoices = OpenTable("APInv");
    ASSERT_TRUE(invoices->Locate("APInvoiceID", platform::Variant(id), {}));
    // Nothing has been paid on a fresh invoice, so the owing amount equals the invoice amount,
    // negative for the credit.
    EXPECT_EQ(AmountOf(invoices->FieldByName("Owing")), amount);
    EXPECT_FALSE(invoices->FieldByName("Posted").AsBoolean());
    // The test never sets a currency; the window has to fill in the one the fixture wrote.
    EXPECT_EQ(invoices->FieldByName("CurrencyID").AsInteger(), 1);
  }
}

// Choosing a vendor brings its defaults; the discount follows the amount and the percentage,
// rounded to the cent, halves away from zero.
TEST_F(APInvoiceWindowTest, TheVendorBringsItsDefaultsAndTheDiscountFollowsTheAmount) {
  APInvoiceWindow& entry = New();
  cairn::TCairnTable& header = entry.Header();
  EXPECT_EQ(entry.Caption(), "New Invoice");
  EXPECT_EQ(header.FieldByName("APInvoiceID").AsInteger(), 60);
  EXPECT_EQ(header.FieldByName("InvoiceDate").AsDateTime(), platform::Date());
  EXPECT_EQ(header.FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(header.FieldByName("GLYear").AsInteger(), 2026);
  header.FieldByName("Description").SetAsString("typed first");
  header.FieldByName("VendorID").SetAsInteger(10001);
  EXPECT_EQ(header.FieldByName("Description").AsString(), "Supplies") << "the vendor's description replaces it";
  EXPECT_EQ(header.FieldByName("DiscPC").AsFloat(), 2);
  // Both dates count from the invoice date, which is today on a new invoice: 30 delay days for the
  // due date and 10 discount days for the discount date.
  EXPECT_EQ(header.FieldByName("DueDate").AsDateTime(), platform::Date() + 30);
  EXPECT_EQ(header.FieldByName("DiscountDate").AsDateTime(), platform::Date() + 10);
  EXPECT_EQ(entry.editPartyNo->Text(), "1001");
  EXPECT_EQ(entry.txtTerms->Caption(), "Terms: 2% 10   Net 30   Delay 30");
  EXPECT_TRUE(entry.editDiscPC->isEnabled());

  struct Case {
    double amount;
    double percent;  // 0: none
    const char* discount;
  } const cases[] = {{123.45, 2, "2.47"}, {-123.45, 2, "-2.47"}, {123.45, 0, ""}, {0, 2, ""}, {10.25, 2, "0.21"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount) + " at " + std::to_string(c.percent));
    // No percentage means an empty field, not a stored zero, so the case clears it.
    if (c.percent > 0) {
      header.FieldByName("DiscPC").SetAsFloat(c.percent);
    } else {
      header.FieldByName("DiscPC").Clear();
    }
    header.FieldByName("InvoiceAmount").SetAsCurrency(Money(c.amount));
    const platform::TField& discount = header.FieldByName("DiscountAmount");
    // A null discount is turned into an empty text, which keeps it apart from a discount of
    // "0.00".
    EXPECT_EQ(discount.IsNull() ? "" : platform::FormatFloat("0.00", discount.AsFloat()), c.discount);
    EXPECT_EQ(AmountOf(header.FieldByName("Owing")), Money(c.amount));
  }

  // Enter on a typed vendor number takes the vendor and goes on to the invoice number.
  entry.editPartyNo->setFocus();
  // Sets the text of the box without committing it; the Return that follows is what looks the
  // number up and writes the vendor's key.
  entry.editPartyNo->SetText("1002");
  QTest::keyClick(entry.editPartyNo, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), entry.editInvoiceNo);
  EXPECT_EQ(header.FieldByName("VendorID").AsInteger(), 10002);
  // Back to the vendor with discount days, since 10002 would leave no discount date for the "+"
  // key to move.
  header.FieldByName("VendorID").SetAsInteger(10001);

  // "+" moves the discount date, which is not typed; a key typed over the discount amount empties
  // the percentage and with it the discount.
  header.FieldByName("InvoiceAmount").SetAsCurrency(Money(500));
  header.FieldByName("DiscPC").SetAsFloat(2);
  entry.editDiscountDate->setFocus();
  QTest::keyClick(entry.editDiscountDate, '+');
  // The date was 10 days after today and moves on by one. The discount stays at 2% of 500 = 10, so
  // moving the date must not touch the amounts.
  EXPECT_EQ(header.FieldByName("DiscountDate").AsDateTime(), platform::Date() + 11);
  EXPECT_EQ(AmountOf(header.FieldByName("DiscountAmount")), Money(10));
  // Enter, the main one or the keypad's, with Shift or without, only moves on from the discount.
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } enters[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
                {"Shift+keypad Enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier}};
  for (const auto& enter : enters) {
    SCOPED_TRACE(enter.what);
    // Focus is set again on every pass because the previous Enter moved it away.
    entry.editDiscountAmount->setFocus();
    QTest::keyClick(entry.editDiscountAmount, enter.key, enter.modifiers);
    // The test doesn't name the control that gets the focus; it just requires that the box is
    // left, and then that percentage and amount are as before.
    EXPECT_NE(QApplication::focusWidget(), entry.editDiscountAmount);
    EXPECT_EQ(header.FieldByName("DiscPC").AsFloat(), 2);
    EXPECT_EQ(AmountOf(header.FieldByName("DiscountAmount")), Money(10));
  }
  entry.editDiscountAmount->setFocus();
  // Unlike Enter, a digit counts as typing over the amount. The 7 itself isn't kept as a discount:
  // both fields end up null.
  QTest::keyClick(entry.editDiscountAmount, '7');
  EXPECT_TRUE(header.FieldByName("DiscPC").IsNull());
  EXPECT_TRUE(header.FieldByName("DiscountAmount").IsNull());

  // A vendor without discount days leaves the discount date empty, also when the date changes,
  // and the percentage box has nothing to offer.
  header.FieldByName("VendorID").SetAsInteger(10002);
  // The date left by the previous vendor must be cleared, not carried over to a vendor that grants
  // no discount days.
  EXPECT_TRUE(header.FieldByName("DiscountDate").IsNull());
  EXPECT_TRUE(header.FieldByName("DiscPC").IsNull());
  EXPECT_FALSE(entry.editDiscPC->isEnabled());
  header.FieldByName("InvoiceDate").SetAsDateTime(platform::EncodeDate(2026, 3, 1));
  // 1 March plus the vendor's 15 delay days is 16 March, so changing the invoice date recomputes
  // the due date as well.
  EXPECT_EQ(header.FieldByName("DueDate").AsDateTime(), platform::EncodeDate(2026, 3, 16));
  EXPECT_TRUE(header.FieldByName("DiscountDate").IsNull());
  header.FieldByName("InvoiceNo").SetAsString("B-9");
  EXPECT_EQ(entry.Caption(), "Invoice B-9");

  // A suspended vendor is refused, by number and by key.
  entry.editPartyNo->SetText("1003");
  // Leaving the box with a typed number quotes just that number, while setting the key, as below,
  // quotes number and name together. Both refusals arrive as exceptions, whose text MessageOf
  // returns.
  EXPECT_EQ(MessageOf([&] { entry.Vendors().ExitBox("VendorID"); }), "Vendor no. '1003' has been suspended");
  EXPECT_EQ(MessageOf([&] { header.FieldByName("VendorID").SetAsInteger(10003); }),
            "Vendor '1003: Closed Ltd' has been suspended");
  EXPECT_EQ(MessageOf([&] { header.FieldByName("VendorID").SetAsInteger(777); }), "Vendor not found");
  // Clearing the vendor also takes away what came from it: the due date is emptied and the address
  // hidden.
  header.FieldByName("VendorID").Clear();
  EXPECT_TRUE(header.FieldByName("DueDate").IsNull());
  EXPECT_FALSE(entry.txtAddress->isVisible());
  entry.CancelEdits();
}

// A copy is a new invoice with the copied vendor, description, amount, percentage and lines and
// no invoice number; cancelling it deletes the lines it wrote.
TEST_F(APInvoiceWindowTest, ACopyIsANewInvoiceAndCancelLeavesNoLines) {
  APInvoiceWindow& entry = Make();
  // Called on a window that has no record yet, since the copy starts the new invoice itself;
  // Insert is not needed before it.
  entry.CopyDocument(50);
  platform::Application::ProcessMessages();
  cairn::TCairnTable& header = entry.Header();
  const int32_t id = header.FieldByName("APInvoiceID").AsInteger();
  EXPECT_EQ(id, 60);
  EXPECT_EQ(entry.Caption(), "New (copied) Invoice");
  EXPECT_EQ(header.FieldByName("VendorID").AsInteger(), 10001);
  EXPECT_EQ(header.FieldByName("Description").AsString(), "Paper and toner");
  EXPECT_EQ(AmountOf(header.FieldByName("InvoiceAmount")), Money(300));
  // The source's 3% must win over the vendor's default of 2%, so it has to be set after the
  // vendor. The discount is then 3% of 300 = 9.
  EXPECT_EQ(header.FieldByName("DiscPC").AsFloat(), 3);
  EXPECT_EQ(AmountOf(header.FieldByName("DiscountAmount")), Money(9));
  EXPECT_EQ(header.FieldByName("InvoiceNo").AsString(), "");
  EXPECT_EQ(header.FieldByName("InvoiceDate").AsDateTime(), platform::Date());
  // The copied lines are already stored under the new key before any save, in the source's order
  // and with account 1 still on two separate lines.
  EXPECT_EQ(StoredLines(id), (InvoiceLines{{1, Money(100)}, {2, Money(150)}, {1, Money(50)}}));
  EXPECT_EQ(entry.GLTotal(), Money(300));
  entry.btnCancel->click();
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowExists());
  EXPECT_TRUE(StoredLines(id).empty()) << "no line of the cancelled copy is left behind";
  // Cancelling must delete by the new key alone; the three lines of the source invoice stay.
  EXPECT_EQ(StoredLines(50).size(), 3u);
  EXPECT_EQ(RowCount("APInv"), 2);

  // Typed an invoice number, the copy saves as it stands.
  APInvoiceWindow& again = Make();
  again.CopyDocument(50);
  again.Header().FieldByName("InvoiceNo").SetAsString("A-8");
  EXPECT_EQ(again.Caption(), "Invoice A-8");
  ModalScript none;
  EXPECT_TRUE(again.Save());
  EXPECT_TRUE(none.Shown().empty()) << ShownTexts(none).front();
  // The cancelled copy above used up key 60 and it isn't handed out again, so this copy is stored
  // under 61.
  EXPECT_EQ(StoredLines(61).size(), 3u);
}

// Lines typed in a new invoice are a change: closing asks, and No takes them away; an untouched
// new invoice closes without a question.
TEST_F(APInvoiceWindowTest, LinesTypedInANewInvoiceAskTheSaveQuestion) {
  {
    // This part needs a scope of its own, so that its window is closed and its script gone before
    // the second half starts.
    APInvoiceWindow& entry = New();
    ModalScript script;
    entry.Close();
    platform::Application::ProcessMessages();
    EXPECT_TRUE(script.Shown().empty());
    EXPECT_FALSE(WindowExists());
  }
  APInvoiceWindow& entry = New();
  const int32_t id = entry.Header().FieldByName("APInvoiceID").AsInteger();
  // No header field is touched here, so the line by itself has to mark the invoice as changed. It
  // is in the table before any save, which is why answering No must delete it.
  AddLine(entry, 1, Money(12.5));
  EXPECT_EQ(StoredLines(id).size(), 1u);
  ModalScript script;
  script.Answer(mrNo);
  entry.Close();
  platform::Application::ProcessMessages();
  EXPECT_EQ(ShownTexts(script), std::vector<std::string>{"Do you want to save changes?"});
  EXPECT_FALSE(WindowExists());
  EXPECT_TRUE(StoredLines(id).empty());
}

// A posted invoice cannot be changed, nor its lines; it shows why.
TEST_F(APInvoiceWindowTest, APostedInvoiceRefusesChanges) {
  APInvoiceWindow& entry = Open(51);
  EXPECT_TRUE(entry.lblPosted->isVisible());
  EXPECT_EQ(entry.Caption(), "Invoice F-1");
  // Three ways into a change: editing the header, editing an existing line and appending a line.
  // The two line changes must be stopped by the header's refusal and show the same message.
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { entry.HeaderSource().Edit(); }, [&] { entry.Lines()->Edit(); }, [&] { entry.Lines()->Append(); }}) {
    ModalScript script;
    script.Answer(mrOk);
    // RunHandler runs the change as an event handler of the application would, so the refusal ends
    // up as a shown message instead of an exception that leaves the test.
    platform::RunHandler(change);
    EXPECT_EQ(ShownTexts(script), std::vector<std::string>{kAPInvoicePostedMessage});
    EXPECT_FALSE(entry.Editing());
  }
  EXPECT_EQ(StoredLines(51), (InvoiceLines{{2, Money(10)}}));
}

// Escape closes the window as Cancel does, from the vendor's number box where the window opens
// too; in a box whose typing is not taken yet it first takes the typing back.
TEST_F(APInvoiceWindowTest, EscapeClosesTheWindowAsCancelDoes) {
  // The key goes to whichever widget has the focus, as from a real keyboard, so the result depends
  // on that box handling or passing on Escape.
  auto escape = [] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QApplication::processEvents();
  };
  {
    APInvoiceWindow& entry = New();
    // A fatal check, because with the focus elsewhere the Escape below wouldn't test the vendor
    // box at all.
    ASSERT_EQ(QApplication::focusWidget(), entry.editPartyNo);
    escape();
    EXPECT_FALSE(WindowExists()) << "a new invoice nobody typed in closes without a question";
  }
  APInvoiceWindow& entry = Open(50);
  entry.editPartyNo->setFocus();
  // The typed "100" is not committed, so the record still holds vendor 10001. The first Escape
  // restores the box from it, and the second finds nothing pending and closes the window.
  QTest::keyClicks(entry.editPartyNo, "100");
  escape();
  EXPECT_TRUE(WindowExists());
  EXPECT_EQ(entry.editPartyNo->Text(), "1001") << "the number typed over is taken back first";
  escape();
  EXPECT_FALSE(WindowExists());
  EXPECT_EQ(StoredField("APInv", "APInvoiceID", 50, "VendorID"), "10001");
}

// Checks a few cells as text and leaves a picture of the window in the working directory. The
// picture isn't compared with another one; a file above 3000 bytes is enough to pass.
TEST_F(APInvoiceWindowTest, TheWindowIsDrawn) {
  APInvoiceWindow& entry = Open(50);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*entry.DBGrid1, "AP invoice window");
  // Rows count from 0, so row 1 is the second line of invoice 50: 150.00 on account 2, which is
  // number 5100, "Freight".
  EXPECT_EQ(entry.DBGrid1->CellText(1, APInvoiceWindow::kAmountColumn), "150.00");
  EXPECT_EQ(entry.DBGrid1->CellText(1, APInvoiceWindow::kAccountColumn), "5100");
  EXPECT_EQ(entry.DBGrid1->CellText(1, APInvoiceWindow::kNameColumn), "Freight");
  EXPECT_EQ(entry.editInvoiceAmount->text().toStdString(), "300.00");
  const char* file_name = "payables_ap_invoice_window.png";
  QImage image = entry.grab().toImage();
  ASSERT_TRUE(image.save(file_name));
  EXPECT_GT(QFileInfo(file_name).size(), 3000);
}

}  // namespace
}  // namespace kestal::ap_invoices_testing
