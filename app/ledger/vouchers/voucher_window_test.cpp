// The journal voucher window offscreen, with scripted answers, in a scratch company.
#include "app/ledger/vouchers/voucher_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include "app/kit/core/posting_run.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/vouchers/vouchers_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::vouchers_testing {
namespace {

using kit_testing::ShowActive;

using platform::ModalScript;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;
using testing_support::MessageOf;
using Lines = std::vector<std::pair<int32_t, platform::Currency>>;

// Gives the messages in the order they appeared, so a comparison checks their number and sequence
// along with the wording.
std::vector<std::string> Texts(const ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

// Each key to whichever control has the focus then, as a keyboard sends it.
void TypeKeys(const char* keys) {
  // The focus is looked up again for every character, because handling one key may move it, and
  // the events are processed so that the move is done before the next key.
  for (const char* key = keys; *key != '\0'; ++key) {
    QTest::keyClicks(QApplication::focusWidget(), QString(QChar(*key)));
    QApplication::processEvents();
  }
}

// For keys without a character, such as Enter or Page Down; the focus may be on another control
// when it returns.
void PressKey(Qt::Key key) {
  QTest::keyClick(QApplication::focusWidget(), key);
  QApplication::processEvents();
}

// The account picker, when it comes, picks `account`.
void PickAccount(ModalScript& script, int32_t account) {
  script.Respond([account](QDialog& dialog) {
    // The cast to a reference throws if some other dialog appears, so a wrong dialog cannot pass
    // for the picker.
    dynamic_cast<AccountPicker&>(dialog).SetGLAccountID(account);
    return mrOk;
  });
}

// Gives each test two usable accounts and a suspended one, and helpers that reach the window
// through the registry instead of constructing it.
class VoucherWindowTest : public VouchersTest {
 protected:
  VoucherWindowTest() {
    WriteAccount(1, "1000", "Cash");
    WriteAccount(2, "4000", "Sales");
    WriteAccount(3, "4900", "Old sales", /*suspended=*/true);
  }

  // The window as the list makes it: through the window registry, by its form name.
  VoucherWindow& Make() { return dynamic_cast<VoucherWindow&>(MakeEntryWindow(*context_, "frmJV")); }
  // The window is put into insert before it is shown, so the OnShow handler finds a new voucher
  // and does not recount.
  VoucherWindow& New() {
    VoucherWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    return entry;
  }
  // Locates before showing, the case for which the window's OnShow recounts the totals.
  VoucherWindow& Open(int32_t jv_id) {
    VoucherWindow& entry = Make();
    EXPECT_TRUE(entry.LocateKey(platform::Variant(jv_id)));
    ShowActive(entry);
    return entry;
  }
  // Writes through the lines table and not the grid, so no account picker has to be answered. The
  // line is stored by Post, while the voucher itself is still unsaved.
  static void AddLine(VoucherWindow& entry, int32_t account, platform::Currency amount) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("GLAccountID").SetAsInteger(account);
    lines.FieldByName("GLAmount").SetAsCurrency(amount);
    lines.Post();
  }
  bool WindowExists() { return platform::Application::Instance().FindForm("frmJV") != nullptr; }
};

// Each refusal of a save, with the voucher left in edit mode for correction.
TEST_F(VoucherWindowTest, EachHeaderCheckRefusesTheSaveWithItsMessage) {
  // Each case fails one check. "credits ahead" has 1,234.50 against -2,234.50, which gives
  // -1,000.00 and shows that the sign is kept in the message; two zero amounts balance, so they
  // get as far as the check for missing amounts.
  struct Case {
    const char* name;
    std::string description;
    int year;
    Lines lines;
    std::string message;
  } const cases[] = {
      {"no description", "", 2026, {{1, Money(10)}, {2, Money(-10)}}, "Field 'Description' must have a value"},
      {"before the fiscal year",
       "x",
       2025,
       {{1, Money(10)}, {2, Money(-10)}},
       "GL Period is prior to current fiscal year \ras defined by \"Your Company\""},
      {"out of balance",
       "x",
       2026,
       {{1, Money(100)}, {2, Money(-60)}},
       "Debits and Credits are out of balance by 40.00"},
      {"credits ahead",
       "x",
       2026,
       {{1, Money(1234.5)}, {2, Money(-2234.5)}},
       "Debits and Credits are out of balance by -1,000.00"},
      {"only zero amounts", "x", 2026, {{1, 0}, {2, 0}}, "GL Amounts have not been entered"},
      {"no lines", "x", 2026, {}, "GL Amounts have not been entered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoucherWindow& entry = New();
    entry.Header().FieldByName("TransDescription").SetAsString(c.description);
    entry.Header().FieldByName("GLYear").SetAsInteger(c.year);
    for (const auto& [account, amount] : c.lines) AddLine(entry, account, amount);
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    // Exactly one message: the first failing check ends the save, and later ones add nothing.
    EXPECT_EQ(Texts(script), std::vector<std::string>{c.message});
    EXPECT_TRUE(entry.Editing());
    EXPECT_TRUE(WindowExists());
    // The edits are dropped before the window is released, and the messages are processed so that
    // it is gone before the next case makes another under the same name.
    entry.CancelEdits();
    entry.Release();
    platform::Application::ProcessMessages();
  }
}

// A line needs an existing account that is not suspended; the messages say how to go on.
TEST_F(VoucherWindowTest, LinesNeedAnAccountThatExistsAndIsNotSuspended) {
  VoucherWindow& entry = New();
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  // The amount is set and the account left empty, so the refusal can come only from the missing
  // account.
  lines.FieldByName("GLAmount").SetAsCurrency(Money(5));
  EXPECT_EQ(MessageOf([&] { lines.Post(); }),
            "Field 'GL Account' must have a value...\rMake changes or press Esc to undo");
  // The refusal also moves the grid to the column that needs correcting.
  EXPECT_EQ(entry.DBGrid1->SelectedIndex(), VoucherWindow::kAccountColumn);
  // An unknown or suspended account is refused when the field is set, before any Post.
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAccountID").SetAsInteger(77); }),
            "GL Account not found...\rPress Esc or enter a different account no");
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAccountID").SetAsInteger(3); }), "GL Account has been suspended");
  // With the name column selected, the same suspended account is refused in words that give its
  // number and name, and the grid goes to the account column.
  entry.DBGrid1->SetSelectedIndex(VoucherWindow::kNameColumn);
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAccountID").SetAsInteger(3); }),
            "GL Account '4900: Old sales' has been suspended");
  EXPECT_EQ(entry.DBGrid1->SelectedIndex(), VoucherWindow::kAccountColumn);
  // The line that was refused several times is still open and can be completed; it is then
  // numbered 1, so the failed attempts used up no sequence number.
  lines.FieldByName("GLAccountID").SetAsInteger(2);
  lines.Post();
  EXPECT_EQ(lines.FieldByName("GLAccount").AsString(), "4000");
  EXPECT_EQ(lines.FieldByName("AccountName").AsString(), "Sales");
  EXPECT_EQ(lines.FieldByName("Seq").AsInteger(), 1);
  EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 5.00   Credits: 0.00");
}

// An amount beyond what the currency type holds is refused as it is typed, so no line or total
// ever leaves that type; the largest amount it holds is taken.
TEST_F(VoucherWindowTest, AnAmountBeyondTheCurrencyRangeIsRefusedAsItIsTyped) {
  VoucherWindow& entry = New();
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  const std::string range =
      " is not a valid value for field 'Amount'. The allowed range is -922337203685477 to "
      "922337203685477";
  // The third value is one above the upper limit, the first two lie well outside on either side.
  // The message repeats the number in its own form, 1E15 for 1e15.
  for (auto [typed, shown] :
       {std::pair{"1e15", "1E15"}, std::pair{"-1e15", "-1E15"}, std::pair{"922337203685478", "922337203685478"}}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAmount").SetAsString(typed); }), shown + range);
    // The refused text leaves the field empty, not cut down to the limit.
    EXPECT_TRUE(lines.FieldByName("GLAmount").IsNull());
  }
  lines.FieldByName("GLAmount").SetAsString("922337203685477");
  lines.FieldByName("GLAccountID").SetAsInteger(2);
  lines.Post();
  // The amount is held in 1/10,000 units: 922,337,203,685,477 times 10,000 is
  // 9,223,372,036,854,770,000, which still fits a signed 64-bit integer with less than one whole
  // unit to spare.
  EXPECT_EQ(AmountOf(lines.FieldByName("GLAmount")), platform::Currency{9'223'372'036'854'770'000});
  EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 922,337,203,685,477.00   Credits: 0.00");
}

// Numbers come from JVCtl: the internal id and the visible number, which restarts at 1001 outside
// its range. A saved voucher is balanced, carries its debit total and closes the window.
TEST_F(VoucherWindowTest, NewVouchersAreNumberedFromTheControlTableAndSavedBalanced) {
  // The id is usable as it stands, but the visible number is out of range, so the voucher gets id
  // 41 and number 1001.
  SetNumbers(41, 10'000'001);
  VoucherWindow& entry = New();
  EXPECT_EQ(entry.Caption(), "New Journal Voucher");
  EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 0.00   Credits: 0.00");
  cairn::TCairnTable& header = entry.Header();
  EXPECT_EQ(header.FieldByName("JVID").AsInteger(), 41);
  EXPECT_EQ(header.FieldByName("JVNumber").AsInteger(), 1001);
  EXPECT_EQ(header.FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(header.FieldByName("GLYear").AsInteger(), 2026);
  EXPECT_EQ(header.FieldByName("Source").AsString(), "GL");
  EXPECT_EQ(header.FieldByName("TransType").AsString(), "JV");
  EXPECT_FALSE(header.FieldByName("Posted").AsBoolean());
  header.FieldByName("TransDescription").SetAsString("Rent");
  // The caption gives the number once a field has been changed; until then it says that the
  // voucher is new.
  EXPECT_EQ(entry.Caption(), "JV 1001");
  // Four decimals on purpose: -1,000.0078 and -234.56 add up to exactly -1,234.5678, so the
  // voucher balances only if no amount is rounded on the way.
  AddLine(entry, 1, Money(1234.5678));
  AddLine(entry, 2, Money(-1000.0078));
  AddLine(entry, 2, Money(-234.56));
  EXPECT_EQ(entry.Totals().debit, Money(1234.5678));
  EXPECT_EQ(entry.Totals().credit, -Money(1234.5678));
  // The label shows three decimals, 1,234.568, while the totals checked above keep all four.
  EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 1,234.568   Credits: (1,234.568)");
  platform::Variant saved;
  entry.OnSaved.Add([&](const platform::Variant& key) { saved = key; });
  EXPECT_TRUE(entry.Save());
  // The saved window goes away only when the pending messages are processed, so the check that it
  // is gone has to follow.
  platform::Application::ProcessMessages();
  EXPECT_FALSE(WindowExists());
  EXPECT_EQ(saved.AsInteger(), 41);
  EXPECT_EQ(StoredLines(41), (Lines{{1, Money(1234.5678)}, {2, Money(-1000.0078)}, {2, Money(-234.56)}}));
  auto jv = Table("JV");
  jv->Open();
  ASSERT_TRUE(jv->Locate("JVID", platform::Variant(41), {}));
  // The debit total reached the header through the recounts; the test never sets the field itself.
  EXPECT_EQ(jv->FieldByName("JVAmount").AsCurrency(), Money(1234.5678));
  auto control = Table("JVCtl");
  control->Open();
  // Both counters stand one past what was used: 42 after id 41, and 1002 after the restarted 1001.
  EXPECT_EQ(control->FieldByName("NextJVID").AsInteger(), 42);
  EXPECT_EQ(control->FieldByName("NextJVNumber").AsInteger(), 1002);
}

// A control row set back does not hand out a JVID in use: the new voucher's typed lines would
// join the other voucher. JVNumber has no unique index, so the key violation on saving can come
// only from a JVID written behind the window's back; it is reported as the JV number.
TEST_F(VoucherWindowTest, UsedJVIDsAreSkippedAndAKeyViolationIsReportedAsTheJVNumber) {
  WriteVoucher({.jv_id = 7, .lines = {{1, Money(1)}, {2, Money(-1)}}});
  WriteVoucher({.jv_id = 8, .lines = {}});
  {
    // A line with no voucher of its own. Id 9 must count as used all the same, or a new voucher
    // numbered 9 would take this line over.
    auto orphan = Table("JVDet");
    orphan->Open();
    orphan->Append();
    orphan->FieldByName("JVID").SetAsInteger(9);
    orphan->FieldByName("Seq").SetAsInteger(1);
    orphan->Post();
  }
  SetNumbers(7, 1500);
  VoucherWindow& entry = New();
  // Counting starts at 7: ids 7 and 8 have vouchers and 9 has a line, so the first free one is 10.
  // The visible number is not affected and stays 1500.
  EXPECT_EQ(entry.Header().FieldByName("JVID").AsInteger(), 10);
  EXPECT_EQ(entry.Header().FieldByName("JVNumber").AsInteger(), 1500);
  // Takes id 10 after the window has already been given it, so the clash shows only when the
  // header is saved.
  WriteVoucher({.jv_id = 10, .lines = {}, .description = "Written by another program"});
  entry.Header().FieldByName("TransDescription").SetAsString("Clash");
  // The lines balance, so the save gets past the balance check and reaches the key violation.
  AddLine(entry, 1, Money(3));
  AddLine(entry, 2, Money(-3));
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(entry.Save());
  EXPECT_EQ(Texts(script), std::vector<std::string>{"JV no. already exists for this period"});
  // The focus goes to the number box, the field the message speaks of.
  EXPECT_EQ(QApplication::focusWidget(), entry.editJVNumber);
  EXPECT_EQ(StoredLines(7), (Lines{{1, Money(1)}, {2, Money(-1)}})) << "the other voucher keeps its lines";
}

// The century changes between 49 and 50: 49 is stored as 2049, 50 as 1950 and 0 as 2000. Three
// digits are refused, and the field keeps the last accepted year, shown as "00".
TEST_F(VoucherWindowTest, TwoDigitYearsAndTheirRefusal) {
  VoucherWindow& entry = New();
  platform::TField& year = entry.Header().FieldByName("GLYear");
  EXPECT_EQ(year.DisplayLabel(), "Year of Period");
  for (const auto& [typed, expected] :
       std::vector<std::pair<std::string, int>>{{"49", 2049}, {"50", 1950}, {"0", 2000}}) {
    year.SetText(typed);
    EXPECT_EQ(year.AsInteger(), expected) << typed;
  }
  EXPECT_EQ(MessageOf([&] { year.SetText("100"); }), "Period invalid...\rEnter year as 2 digits");
  EXPECT_EQ(year.Text(), "00");
}

// The date moves by keys and takes the calendar's pick; Page Down goes to the lines; the period
// is checked before the balance, and a declined warning stops the save without a word more.
TEST_F(VoucherWindowTest, DateKeysCalendarPageDownAndThePeriodCheckedBeforeTheBalance) {
  // With these company values the save below raises the period warning, which asks for
  // confirmation instead of refusing outright.
  SetCompany({{"WPeriodToYYYY", 2026}, {"WPeriodToPP", 2}});
  VoucherWindow& entry = New();
  platform::TField& date = entry.Header().FieldByName("TransDate");
  date.SetAsDateTime(platform::EncodeDate(2026, 2, 28));
  entry.editDate->setFocus();
  QApplication::processEvents();
  // One day past 28 February 2026 is 1 March, since 2026 is not a leap year, so the key must step
  // the date and not just the day number.
  QTest::keyClick(entry.editDate, '+');
  EXPECT_EQ(date.DisplayText(), "01 Mar 26");
  // The test context stands in for the calendar: it hands back this date and records the title it
  // was asked with.
  context_->picked_date = platform::EncodeDate(2026, 3, 20);
  entry.btnDate->click();
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Transaction Date"});
  EXPECT_EQ(date.AsDateTime(), platform::EncodeDate(2026, 3, 20));

  entry.editTransDescription->setFocus();
  QApplication::processEvents();
  QTest::keyClick(entry.editTransDescription, Qt::Key_PageDown);
  EXPECT_TRUE(entry.DBGrid1->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == entry.DBGrid1);

  entry.Header().FieldByName("TransDescription").SetAsString("Late");
  // A single line leaves the voucher out of balance by 5, so both the period and the balance have
  // something to report, and the order of the two can be seen.
  AddLine(entry, 1, Money(5));
  const std::string warning = "GL Period is not within expected range \ras defined by \"Your Company\".";
  {
    ModalScript script;
    // Cancel ends the save at the warning. The balance is not mentioned, and the focus goes to the
    // period for correction.
    script.Answer(platform::mrCancel);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{warning});
    EXPECT_EQ(QApplication::focusWidget(), entry.editGLPeriod);
  }
  {
    ModalScript script;
    // The first OK accepts the period, and the second closes the balance message that can now
    // appear.
    script.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), (std::vector<std::string>{warning, "Debits and Credits are out of balance by 5.00"}));
  }
  // Now balanced, so the one answer left is for the period warning, which comes again on every
  // save.
  AddLine(entry, 2, Money(-5));
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_TRUE(entry.Save());
}

// Cancel puts back the lines as they were before the first change; a new voucher's lines go.
TEST_F(VoucherWindowTest, CancelRestoresTheLinesAndANewVouchersLinesAreDeleted) {
  WriteVoucher({.jv_id = 5, .lines = {{1, Money(100)}, {2, Money(-100)}}});
  // A second voucher on the same accounts, to show that restoring the lines of voucher 5 touches
  // no others.
  WriteVoucher({.jv_id = 6, .lines = {{1, Money(25)}, {2, Money(-25)}}});
  {
    VoucherWindow& entry = Open(5);
    EXPECT_EQ(entry.Caption(), "JV 1005");
    EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 100.00   Credits: (100.00)");
    cairn::TCairnTable& lines = *entry.Lines();
    lines.First();
    // The three kinds of change are made together: a line edited, one deleted and one added. The
    // result is 150 against -60, hence the 90.00 in the refusal, and Cancel has to take back all
    // three.
    lines.Edit();
    lines.FieldByName("GLAmount").SetAsCurrency(Money(150));
    lines.Post();
    lines.Last();
    lines.Delete();
    AddLine(entry, 2, Money(-60));
    // Read from the table while the window is still editing: Cancel has stored lines to undo, not
    // just typing to forget.
    EXPECT_EQ(StoredLines(5), (Lines{{1, Money(150)}, {2, Money(-60)}})) << "lines are stored as typed";
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_FALSE(entry.Save());
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Debits and Credits are out of balance by 90.00"});
    entry.btnCancel->click();
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowExists());
    EXPECT_EQ(StoredLines(5), (Lines{{1, Money(100)}, {2, Money(-100)}}));
    EXPECT_EQ(StoredLines(6), (Lines{{1, Money(25)}, {2, Money(-25)}})) << "other vouchers keep theirs";
  }
  SetNumbers(20, 2000);
  VoucherWindow& entry = New();
  AddLine(entry, 1, Money(9));
  AddLine(entry, 2, Money(-9));
  // Both lines are in the table although the voucher's header has not been saved.
  EXPECT_EQ(StoredLines(20).size(), 2u);
  ModalScript script;
  // Closing a changed voucher asks first; No must clean up the stored lines just as the Cancel
  // button does.
  script.Answer(mrNo);
  entry.Close();
  platform::Application::ProcessMessages();
  EXPECT_EQ(Texts(script), std::vector<std::string>{"Do you want to save changes?"});
  EXPECT_FALSE(WindowExists());
  EXPECT_TRUE(StoredLines(20).empty()) << "no line of an unsaved voucher is left behind";
}

// A copy is a new voucher with the copied lines; cancelling it deletes the lines it wrote.
TEST_F(VoucherWindowTest, ACopyIsANewVoucherAndCancelDeletesItsLines) {
  WriteVoucher({.jv_id = 5,
                .period = 1,
                .lines = {{1, Money(70)}, {2, Money(-30)}, {2, Money(-40)}},
                .auto_reverse = true,
                .description = "Month-end accrual"});
  // Balanced and not posted, so its source is the only reason for the refusal to copy.
  WriteVoucher({.jv_id = 6, .lines = {{1, Money(1)}, {2, Money(-1)}}, .source = "AP"});
  SetNumbers(30, 3000);
  {
    VoucherWindow& refused = Make();
    EXPECT_EQ(MessageOf([&] { refused.CopyDocument(6); }), "Unable to copy JV '1006'...\rIts source is not GL");
    // The check runs before the new voucher is begun, so the window is left out of edit mode with
    // nothing to take back.
    EXPECT_FALSE(refused.Editing());
    refused.Release();
    platform::Application::ProcessMessages();
  }
  // The cancelled copy comes first, so the saved one also shows that the original could still be
  // copied after a cancel.
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "cancelled");
    VoucherWindow& entry = Make();
    entry.CopyDocument(5);
    QApplication::processEvents();
    // The id is read from the window, because each pass copies into a new voucher with a number of
    // its own.
    const int32_t id = entry.Header().FieldByName("JVID").AsInteger();
    EXPECT_EQ(entry.Caption(), "New (copied) Journal Voucher");
    EXPECT_EQ(entry.Header().FieldByName("TransDescription").AsString(), "Month-end accrual");
    EXPECT_TRUE(entry.Header().FieldByName("AutoReverse").AsBoolean());
    // The copied voucher is in period 1; the period is not among the copied fields, so the new one
    // keeps its default of 3.
    EXPECT_EQ(entry.Header().FieldByName("GLPeriod").AsInteger(), 3) << "the new voucher's own period";
    EXPECT_EQ(entry.lblTotals->Caption(), "Debits: 70.00   Credits: (70.00)");
    // The copied lines are stored at once, before any save, so the cancelled pass has three lines
    // to delete.
    EXPECT_EQ(StoredLines(id), (Lines{{1, Money(70)}, {2, Money(-30)}, {2, Money(-40)}}));
    if (save) {
      // Two balanced lines on top of the copy bring it to 75 on each side and let the save
      // through.
      AddLine(entry, 1, Money(5));
      AddLine(entry, 2, Money(-5));
      auto stored = StoredLines(id);
      EXPECT_EQ(stored.size(), 5u) << "new lines continue after the copied ones";
      EXPECT_TRUE(entry.Save());
    } else {
      entry.btnCancel->click();
      platform::Application::ProcessMessages();
      EXPECT_TRUE(StoredLines(id).empty());
    }
    platform::Application::ProcessMessages();
    EXPECT_FALSE(WindowExists());
  }
  EXPECT_EQ(StoredLines(5).size(), 3u) << "the copied voucher keeps its lines";
}

// A posted voucher, and one of payables, cannot be changed, neither its header nor its lines.
TEST_F(VoucherWindowTest, PostedAndPayablesVouchersAreReadOnly) {
  // The posted flag is written directly, without running the poster, since only the window's
  // reaction to it is tested.
  WriteVoucher({.jv_id = 5, .lines = {{1, Money(10)}, {2, Money(-10)}}, .posted = true});
  WriteVoucher({.jv_id = 6, .lines = {{1, Money(10)}, {2, Money(-10)}}, .source = "AP"});
  struct Case {
    int32_t jv_id;
    std::string message;
    bool unpost_shown;
  } const cases[] = {
      {5,
       "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the button at the top right "
       "(not available for JVs created by AP or AR, or JVs from a prior closed year).",
       true},
      {6, "JVs created by AP or AR cannot be changed.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jv_id);
    VoucherWindow& entry = Open(c.jv_id);
    // One flag serves both checks, because the posted label and the Unpost button appear together
    // for voucher 5 and neither appears for the unposted payables voucher.
    EXPECT_EQ(entry.lblPosted->isVisible(), c.unpost_shown);
    EXPECT_EQ(entry.btnUnpost->isVisible(), c.unpost_shown);
    ModalScript script;
    // One answer for each attempt: editing the header, editing a line and appending a line.
    script.Answer(mrOk).Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { entry.Header().Edit(); }));
    entry.Lines()->First();
    // The lines have no refusal of their own here: the change asks the header for edit mode first,
    // so the same message comes from there.
    EXPECT_FALSE(platform::RunHandler([&] { entry.Lines()->Edit(); }));
    EXPECT_FALSE(platform::RunHandler([&] { entry.Lines()->Append(); }));
    EXPECT_EQ(Texts(script), (std::vector<std::string>{c.message, c.message, c.message}));
    // Neither table may be left half way into an edit or an insert after the refusals.
    EXPECT_EQ(entry.Header().State(), platform::dsBrowse);
    EXPECT_EQ(entry.Lines()->State(), platform::dsBrowse);
    EXPECT_FALSE(entry.Editing());
    entry.Release();
    platform::Application::ProcessMessages();
  }
  EXPECT_EQ(StoredLines(5), (Lines{{1, Money(10)}, {2, Money(-10)}}));
}

// Unposting takes back what posting wrote: the totals and the history are as they were before.
TEST_F(VoucherWindowTest, UnpostingBringsTheLedgerBackToBeforePosting) {
  // Totals of earlier postings, which must come back unchanged.
  {
    // An amount already present for period 12, the period both vouchers use. Without it, an
    // unposting that simply cleared the totals would pass.
    auto totals = Table("GLActual");
    totals->Open();
    totals->Append();
    totals->FieldByName("GLAccountID").SetAsInteger(1);
    totals->FieldByName("GLYear").SetAsInteger(2026);
    totals->FieldByName("ActualBudget").SetAsString("A");
    totals->FieldByName("Amount12").SetAsCurrency(Money(500));
    totals->Post();
  }
  // One voucher with auto-reverse and one without, so both kinds are posted and taken back.
  WriteVoucher({.jv_id = 5, .period = 12, .lines = {{1, Money(80)}, {2, Money(-80)}}, .auto_reverse = true});
  WriteVoucher({.jv_id = 6, .period = 12, .lines = {{1, Money(3)}, {2, Money(-3)}}});
  // Taken before posting, as the state that the end of the test has to match.
  const auto totals_before = Rows("GLActual");
  const auto history_before = Rows("GLHist");
  VoucherPoster poster(*database_);
  EXPECT_EQ(PostDocuments(*database_, poster, {5, 6}).posted, 2);
  // Makes sure that posting did change the history; otherwise the comparison at the end would
  // prove nothing.
  ASSERT_NE(Rows("GLHist"), history_before);

  VoucherWindow& entry = Open(5);
  ASSERT_TRUE(entry.btnUnpost->isVisible());
  ASSERT_TRUE(entry.btnUnpost->isEnabled());
  {
    ModalScript script;
    // Declining the question must leave the posted flag set, and no further message may follow.
    script.Answer(mrNo);
    entry.btnUnpost->click();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Unpost this JV?"});
    EXPECT_TRUE(entry.Header().FieldByName("Posted").AsBoolean()) << "No leaves it posted";
  }
  platform::Variant shown;
  // Added after the declined attempt, so the key received can come only from the real unposting.
  entry.OnSaved.Add([&](const platform::Variant& key) { shown = key; });
  {
    ModalScript script;
    script.Answer(mrYes);
    entry.btnUnpost->click();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Unpost this JV?"});
  }
  EXPECT_FALSE(entry.Header().FieldByName("Posted").AsBoolean());
  EXPECT_FALSE(entry.lblPosted->isVisible());
  EXPECT_FALSE(entry.btnUnpost->isVisible());
  EXPECT_EQ(shown.AsInteger(), 5) << "the list is positioned on the voucher";
  // Voucher 6 is still posted, and its own window is used for the failures that follow.
  VoucherWindow& other = Open(6);
  {
    // Another copy of the program holds the totals: Cancel at the lock prompt unposts nothing.
    auto totals = Table("GLActual");
    totals->Open();
    // The lock is held through a separate table object. The answers are Yes to the question,
    // Cancel at the lock prompt and OK to the message that ends the attempt, hence three texts.
    totals->LockTable();
    ModalScript script;
    script.Answer(mrYes).Answer(platform::mrCancel).Answer(mrOk);
    other.btnUnpost->click();
    const auto texts = Texts(script);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "Unable to lock GL Actual table... this table is being updated by another job.");
    EXPECT_TRUE(other.Header().FieldByName("Posted").AsBoolean());
    // Released here, or the attempts below would meet the lock prompt as well.
    totals->UnlockTable();
  }
  {
    // Another copy unposted it meanwhile: refused, nothing taken back twice.
    auto jv = Table("JV");
    jv->Open();
    ASSERT_TRUE(jv->Locate("JVID", platform::Variant(6), {}));
    jv->Edit();
    // Changed behind the window, which still shows the voucher as posted and its button enabled.
    // The refusal therefore has to come from the flag read again during unposting.
    jv->FieldByName("Posted").SetAsBoolean(false);
    jv->Post();
    ModalScript script;
    script.Answer(mrYes).Answer(mrOk);
    other.btnUnpost->click();
    EXPECT_EQ(Texts(script),
              (std::vector<std::string>{"Unpost this JV?", "JV has already been unposted by another user."}));
    // The flag goes back so that the last attempt can unpost the voucher; its history and totals
    // have been there all along.
    jv->Edit();
    jv->FieldByName("Posted").SetAsBoolean(true);
    jv->Post();
  }
  {
    ModalScript script;
    script.Answer(mrYes);
    other.btnUnpost->click();
    // Only the question appears, so nothing went wrong on the way.
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(Rows("GLHist"), history_before);
  // Posting inserted the rows it needed; unposting leaves them with their amounts back at 0.
  auto totals_after = Rows("GLActual");
  // Drops the rows whose columns from the fourth on are all null or 0. A row with any other value
  // there is kept whole, including its first three columns.
  auto nonzero = [](std::vector<std::vector<std::string>> rows) {
    std::erase_if(rows, [](const std::vector<std::string>& row) {
      for (size_t i = 3; i < row.size(); ++i) {
        if (row[i] != "<null>" && row[i] != "0") return false;
      }
      return true;
    });
    return rows;
  };
  // Filtered on both sides, so rows left at zero are ignored while the earlier 500 in period 12
  // must be found again unchanged.
  EXPECT_EQ(nonzero(totals_after), nonzero(totals_before));
}

// The picker chooses a line's account (asked for when the account column is reached in the
// grid); a payables voucher names its vendor; a voucher of a closed year cannot be unposted.
TEST_F(VoucherWindowTest, ThePickerFillsALineAndTheHeaderShowsWhatTheVoucherIs) {
  VoucherWindow& entry = New();
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Append();
  lines.FieldByName("GLAmount").SetAsCurrency(Money(12));
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& picker = dynamic_cast<AccountPicker&>(dialog);
      picker.SetGLAccountID(2);
      return mrOk;
    });
    // The grid needs the focus before the column is selected, since it is arriving at the account
    // column in the grid that offers the picker.
    entry.DBGrid1->setFocus();
    QApplication::processEvents();
    entry.DBGrid1->SetSelectedIndex(VoucherWindow::kAccountColumn);
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(lines.FieldByName("GLAccountID").AsInteger(), 2);
  EXPECT_EQ(lines.FieldByName("AccountName").AsString(), "Sales");
  {
    ModalScript script;
    script.Answer(platform::mrCancel);
    // Opens the picker a second time, now on a line that already has account 2, to show that
    // Cancel keeps it.
    entry.PickLineAccount();
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(lines.FieldByName("GLAccountID").AsInteger(), 2) << "a cancelled picker changes nothing";
  entry.CancelEdits();
  entry.Release();
  platform::Application::ProcessMessages();

  {
    // The vendor whose name and number the header is to show with the description.
    auto vendors = Table("Vendor");
    vendors->Open();
    vendors->Append();
    vendors->FieldByName("VendorID").SetAsInteger(4);
    vendors->FieldByName("VendorNo").SetAsString("V100");
    vendors->FieldByName("VendorName").SetAsString("Acme Supply");
    vendors->Post();
  }
  WriteVoucher({.jv_id = 5, .lines = {{1, Money(1)}, {2, Money(-1)}}, .source = "AP", .description = "AP Invoice 12"});
  {
    // The vendor is entered in the voucher's row directly, before the window opens and looks it
    // up.
    auto jv = Table("JV");
    jv->Open();
    ASSERT_TRUE(jv->Locate("JVID", platform::Variant(5), {}));
    jv->Edit();
    jv->FieldByName("VendorID").SetAsInteger(4);
    jv->Post();
  }
  // Posted and of source GL, so the year is the only thing that can disable the button.
  WriteVoucher({.jv_id = 6, .year = 2025, .lines = {{1, Money(1)}, {2, Money(-1)}}, .posted = true});
  VoucherWindow& payables = Open(5);
  // The display text carries the vendor, while the stored description is still "AP Invoice 12".
  EXPECT_EQ(payables.Header().FieldByName("TransDescription").DisplayText(), "AP Invoice 12 for Acme Supply (V100)");
  VoucherWindow& closed_year = Open(6);
  EXPECT_TRUE(closed_year.btnUnpost->isVisible());
  // Visible but disabled: 2025 lies before the company's fiscal year.
  EXPECT_FALSE(closed_year.btnUnpost->isEnabled());
}

// A voucher typed from the keyboard alone: Page Down from the description, an amount and Enter,
// which offers the picker; after the picker Enter goes on through the line to the next one. Every
// amount typed is kept with its account.
TEST_F(VoucherWindowTest, AVoucherTypedFromTheKeyboardKeepsEachAmountWithItsAccount) {
  VoucherWindow& entry = New();
  entry.editTransDescription->setFocus();
  QApplication::processEvents();
  TypeKeys("Rent");
  // Leaves the description for the grid, where the next keys typed go into the first line's
  // amount.
  PressKey(Qt::Key_PageDown);
  {
    ModalScript script;
    // The answer is set up before the keys are sent, because the picker opens while Enter is being
    // handled.
    PickAccount(script, 1);
    TypeKeys("150.25");
    PressKey(Qt::Key_Return);
    EXPECT_EQ(script.Shown().size(), 1u) << "the amount's Enter reaches the account and offers the picker";
  }
  cairn::TCairnTable& lines = *entry.Lines();
  // The amount must survive the picker, which opened while the line was still being typed.
  EXPECT_EQ(AmountOf(lines.FieldByName("GLAmount")), Money(150.25));
  EXPECT_EQ(lines.FieldByName("GLAccountID").AsInteger(), 1);
  EXPECT_TRUE(entry.DBGrid1->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == entry.DBGrid1)
      << "the grid has the keys again after the picker";
  {
    ModalScript script;
    PickAccount(script, 2);
    PressKey(Qt::Key_Return);  // to the name
    PressKey(Qt::Key_Return);  // to the next line's amount
    // Two Enters lead from the account over the name to the amount of a new line.
    EXPECT_EQ(entry.DBGrid1->SelectedIndex(), VoucherWindow::kAmountColumn);
    TypeKeys("-150.25");
    PressKey(Qt::Key_Return);
    // One picker for the second line as well: passing through the name column does not ask for
    // another.
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  const int32_t jv_id = entry.Header().FieldByName("JVID").AsInteger();
  // An empty script: the balanced voucher has to be saved without a single message.
  ModalScript none;
  EXPECT_TRUE(entry.Save());
  EXPECT_TRUE(none.Shown().empty());
  EXPECT_EQ(StoredLines(jv_id), (Lines{{1, Money(150.25)}, {2, Money(-150.25)}}));
}

// An amount typed by mistake into the name column after the picker names no account: it is
// refused there, and the line keeps its account and its amount.
TEST_F(VoucherWindowTest, TextTypedIntoTheNameColumnNeverEmptiesTheLinesAccount) {
  VoucherWindow& entry = New();
  entry.editTransDescription->setFocus();
  QApplication::processEvents();
  TypeKeys("Rent");
  PressKey(Qt::Key_PageDown);
  {
    ModalScript script;
    PickAccount(script, 2);
    TypeKeys("150.25");
    // Tab leaves the amount here where the test before used Enter; both lead to the account and
    // its picker.
    PressKey(Qt::Key_Tab);
    EXPECT_EQ(script.Shown().size(), 1u) << "the account column offers the picker";
  }
  PressKey(Qt::Key_Return);  // on to the name
  // Confirms where the next keys will land, since the whole test depends on typing into the name.
  ASSERT_EQ(entry.DBGrid1->SelectedIndex(), VoucherWindow::kNameColumn);
  ModalScript script;
  script.Answer(mrOk);
  TypeKeys("75.10");
  PressKey(Qt::Key_Tab);
  // The text is turned down as a name and is not taken for an amount, so the line's 150.25 is left
  // alone.
  EXPECT_EQ(Texts(script), std::vector<std::string>{"'75.10' is not a valid value for field 'Name'"});
  cairn::TCairnTable& lines = *entry.Lines();
  EXPECT_EQ(lines.FieldByName("GLAccountID").AsInteger(), 2);
  EXPECT_EQ(AmountOf(lines.FieldByName("GLAmount")), Money(150.25));
  // Escape undoes the typing in the cell and must not take the account with it.
  PressKey(Qt::Key_Escape);  // the typing taken back
  EXPECT_EQ(lines.FieldByName("GLAccountID").AsInteger(), 2);
  entry.CancelEdits();
}

// The year stays right after the "/" of its period whatever the header shows and however wide the
// window is: a posted voucher with its Unpost button, and the same voucher once the button went.
TEST_F(VoucherWindowTest, TheYearStaysBesideItsPeriodWhenUnpostGoes) {
  WriteVoucher({.jv_id = 5, .lines = {{1, Money(10)}, {2, Money(-10)}}});
  // Goes through the real poster, because the voucher is unposted further down and its postings
  // must exist by then.
  VoucherPoster poster(*database_);
  ASSERT_EQ(PostDocuments(*database_, poster, {5}).posted, 1);
  VoucherWindow& entry = Open(5);
  // Wider than the window needs, as a bookkeeper may make it: the width left goes past the year.
  entry.resize(entry.width() + 300, entry.height());
  QApplication::processEvents();
  ASSERT_TRUE(entry.btnUnpost->isVisible());
  // The value measured with the button shown is kept, to be compared once the button has gone.
  const int posted = kit_testing::ExpectYearBesideItsPeriod(entry, *entry.editGLYear, "posted");
  ModalScript script;
  script.Answer(mrYes);
  entry.btnUnpost->click();
  QApplication::processEvents();
  ASSERT_FALSE(entry.btnUnpost->isVisible());
  // An equal value means that hiding the button did not shift the year box.
  EXPECT_EQ(kit_testing::ExpectYearBesideItsPeriod(entry, *entry.editGLYear, "unposted"), posted);
  ASSERT_TRUE(entry.grab().toImage().save("ledger_voucher_window_unposted.png"));
}

// Draws a posted voucher with three lines, then checks the cells' text and saves the picture.
TEST_F(VoucherWindowTest, TheWindowIsDrawn) {
  WriteVoucher({.jv_id = 5,
                .lines = {{1, Money(1250)}, {2, Money(-1000)}, {2, Money(-250)}},
                .posted = true,
                .description = "Quarterly accrual"});
  VoucherWindow& entry = Open(5);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*entry.DBGrid1, "voucher window");
  EXPECT_EQ(entry.DBGrid1->CellText(0, VoucherWindow::kAccountColumn), "1000");
  EXPECT_EQ(entry.DBGrid1->CellText(1, VoucherWindow::kNameColumn), "Sales");
  // A credit is stored as -1,000 and shown in parentheses, as in the totals label.
  EXPECT_EQ(entry.DBGrid1->CellText(1, VoucherWindow::kAmountColumn), "(1,000.00)");
  const char* file_name = "ledger_voucher_window.png";
  QImage image = entry.grab().toImage();
  ASSERT_TRUE(image.save(file_name));
  // A rough check that the saved picture has content; it does not compare the picture with an
  // expected one.
  EXPECT_GT(QFileInfo(file_name).size(), 3000);
}

}  // namespace
}  // namespace kestal::vouchers_testing
