// The journal voucher list, its filter, find and report, and the posting dialog, offscreen with
// scripted answers, in a scratch company. The voucher window is a stand-in registered as "frmJV",
// so the tests see what the list asks of it.
#include "app/ledger/vouchers/voucher_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <map>

#include "app/kit/documents/document_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/vouchers/voucher_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using kit_testing::ShowActive;

using ledger_testing::Money;
using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::Variant;

// The voucher window as the list sees it: an entry window on `JV` that can copy.
class VoucherWindowDouble : public EntryWindow, public DocumentCopyTarget {
 public:
  explicit VoucherWindowDouble(ApplicationContext& context)
      : EntryWindow(context, "frmJV", "Journal Voucher", "JV", &VoucherFields()) {
    // The double uses the voucher table's key, so the list can open it on a given voucher by JVID.
    SetKey("JVID", nullptr, "JV no. already exists for this period");
  }
  // Notes which voucher the list asked for and starts a new record without copying any lines; the
  // copying itself is tested with the real window further down.
  void CopyDocument(int32_t jv_id) override {
    copied_from = jv_id;
    Insert();
  }
  int32_t copied_from = 0;
};

// Debits are positive amounts and credits negative, so the lines of a balanced voucher add up to
// zero.
struct ListedLine {
  int32_t account;
  double amount;
};

// One voucher to be written with its lines. Its date and amount are not given, since Write derives
// them.
struct ListedVoucher {
  int32_t jv_id;
  int32_t year;
  int32_t period;
  int32_t number;
  std::string source;
  std::string trans_type;
  bool posted;
  std::vector<ListedLine> lines;
};

// Opens the real list and posting dialog over five small vouchers, with a double in place of the
// voucher window. The tests act through List() and check the stored result through tables they
// open themselves, so the list's filter, order and position do not affect those checks.
class VoucherListTest : public kit_testing::WindowTest {
 protected:
  VoucherListTest() : WindowTest({{"FiscalYear", 2024}}) {
    // Every window made adds an entry to windows_made_, so a test can tell whether a command
    // opened one.
    windows_.Add("frmJV", WindowKind::kEntry, [this](ApplicationContext& context) -> platform::Form& {
      windows_made_.push_back("frmJV");
      last_window_ = &platform::Application::Instance().CreateForm<VoucherWindowDouble>(context);
      return *last_window_;
    });
    RegisterVoucherListWindows(windows_);
    context_->windows = &windows_;
    // Accounts 1, 2 and 3 get the numbers 1000, 2000 and 3000; the voucher lines below refer to
    // them by id.
    for (int32_t account : {1, 2, 3}) {
      auto accounts = Table("GLAccnt");
      accounts->Open();
      accounts->Append();
      accounts->FieldByName("GLAccountID").SetAsInteger(account);
      accounts->FieldByName("GLAccount").SetAsString(std::to_string(1000 * account));
      accounts->FieldByName("AccountName").SetAsString("Account " + std::to_string(account));
      accounts->FieldByName("AccountType").SetAsInteger(1);
      accounts->Post();
    }
    // The JVID is the voucher number less 1000, which several tests rely on. Voucher 1002 is the
    // only posted one, leaving four to post; 1003 and 1004 come from other sources than GL. All
    // five balance, and their periods make the orders by period and by number differ.
    Write({1, 2024, 2, 1001, "GL", "JV", false, {{1, 1234.5}, {2, -1234.5}}});
    Write({2, 2024, 3, 1002, "GL", "JV", true, {{1, 50}, {3, -50}}});
    Write({3, 2024, 3, 1003, "AP", "Inv", false, {{2, 75}, {3, -75}}});
    Write({4, 2024, 3, 1004, "AR", "Pmt", false, {{1, 20}, {2, -20}}});
    Write({5, 2023, 12, 1005, "GL", "JV", false, {{3, 10}, {1, -10}}});
  }
  ~VoucherListTest() override { FreeWindows(); }  // before the registry the windows use

  // Writes the header first and then its lines, tied together by JVID. Nothing is added to
  // GLActual, even for a voucher written as posted.
  void Write(const ListedVoucher& voucher) {
    auto jv = Table("JV");
    jv->Open();
    jv->Append();
    jv->FieldByName("JVID").SetAsInteger(voucher.jv_id);
    jv->FieldByName("GLYear").SetAsInteger(voucher.year);
    jv->FieldByName("GLPeriod").SetAsInteger(voucher.period);
    jv->FieldByName("JVNumber").SetAsInteger(voucher.number);
    jv->FieldByName("Source").SetAsString(voucher.source);
    jv->FieldByName("TransType").SetAsString(voucher.trans_type);
    // The 15th of the period's month, so period 3 of 2024 shows as "15 Mar 24".
    jv->FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(voucher.year, voucher.period, 15));
    jv->FieldByName("TransDescription").SetAsString("Voucher " + std::to_string(voucher.number));
    double debits = 0;
    // The amount is the sum of the debits alone, as the whole of a balanced voucher would be zero:
    // 1234.50 and -1234.50 give 1234.50.
    for (const ListedLine& line : voucher.lines) debits += line.amount > 0 ? line.amount : 0;
    jv->FieldByName("JVAmount").SetAsCurrency(Money(debits));
    jv->FieldByName("Posted").SetAsBoolean(voucher.posted);
    jv->FieldByName("AutoReverse").SetAsBoolean(false);
    jv->Post();
    auto lines = Table("JVDet");
    lines->Open();
    int seq = 0;
    for (const ListedLine& line : voucher.lines) {
      lines->Append();
      lines->FieldByName("JVID").SetAsInteger(voucher.jv_id);
      // Lines are numbered from 1 within their voucher; the posting test finds a line by JVID and
      // Seq.
      lines->FieldByName("Seq").SetAsInteger(++seq);
      lines->FieldByName("GLAccountID").SetAsInteger(line.account);
      lines->FieldByName("GLAmount").SetAsCurrency(Money(line.amount));
      lines->Post();
    }
  }

  // Opens the list on first use and returns the same window afterwards, also once it has been
  // closed. The vouchers must therefore be written before the first call if the list is to read
  // them on opening.
  VoucherList& List() {
    if (list_ == nullptr) {
      list_ = static_cast<VoucherList*>(&windows_.Window("frmJVs", *context_));
      ShowActive(*list_);
    }
    return *list_;
  }
  int32_t CurrentNumber() { return List().Table().FieldByName("JVNumber").AsInteger(); }
  // A failed assertion here leaves only GoTo; the test that called it runs on with the failure
  // recorded.
  void GoTo(int32_t number) { ASSERT_TRUE(List().Table().Locate("JVNumber", Variant(number), {})); }
  // The row's texts as the grid shows them.
  std::vector<std::string> RowTexts(int row) {
    std::vector<std::string> texts;
    for (int column = 0; column < List().Grid().ColumnCount(); ++column) {
      texts.push_back(List().Grid().CellText(row, column));
    }
    return texts;
  }
  // Counts stored rows of either table by their JVID; the comparison adds 1 for a match and 0
  // otherwise.
  int CountRows(const std::string& table_name, int32_t jv_id) {
    auto table = Table(table_name);
    table->Open();
    int count = 0;
    for (table->First(); !table->Eof(); table->Next()) count += table->FieldByName("JVID").AsInteger() == jv_id;
    return count;
  }
  // The posted flag of each stored voucher by its JVID. Comparing whole maps also shows a voucher
  // that was added or lost.
  std::map<int32_t, bool> Posted() {
    auto jv = Table("JV");
    jv->Open();
    std::map<int32_t, bool> posted;
    for (jv->First(); !jv->Eof(); jv->Next()) {
      posted[jv->FieldByName("JVID").AsInteger()] = jv->FieldByName("Posted").AsBoolean();
    }
    return posted;
  }
  // The period total of an account in `GLActual` (0 when there is no row).
  platform::Currency Total(int32_t account, int32_t year, int32_t period) {
    auto totals = Table("GLActual");
    totals->Open();
    // A row of totals belongs to one account and one year; the period then selects the amount
    // field within it.
    if (!totals->Locate("GLAccountID;GLYear", platform::VarArrayOf({Variant(account), Variant(year)}), {})) return 0;
    return AmountOf(totals->FieldByName(PeriodAmountField(period)));
  }

  WindowRegistry windows_;
  std::vector<std::string> windows_made_;
  // Points to the latest double and does not own it. It must not be used after that window has
  // been released.
  VoucherWindowDouble* last_window_ = nullptr;
  VoucherList* list_ = nullptr;
};

// Newest first, the rows are 1004, 1003, 1002, 1001 and 1005, so row 2 is the posted voucher and
// row 4 the one from 2023.
TEST_F(VoucherListTest, ShowsCalculatedColumnsNewestPeriodFirstAndSortsByTheChosenOrder) {
  EXPECT_EQ(List().Caption(), "Journal Vouchers");
  EXPECT_EQ(List().Table().RecordCount(), 5);
  EXPECT_EQ(RowTexts(0),
            (std::vector<std::string>{"3/2024", "1004", "AR Pmt", "15 Mar 24", "Voucher 1004", "20.00", "No"}));
  EXPECT_EQ(RowTexts(2),
            (std::vector<std::string>{"3/2024", "1002", "GL JV", "15 Mar 24", "Voucher 1002", "50.00", "Yes"}));
  EXPECT_EQ(RowTexts(3)[5], "1,234.50");
  EXPECT_EQ(RowTexts(4)[0], "12/2023");
  EXPECT_TRUE(List().SortItem("PeriodJVNumberDESC")->Checked());
  std::vector<std::string> records;
  // Reads the second menu of the bar and compares it whole, so a missing, extra or reordered
  // command fails.
  for (QAction* action : List().MenuBar()->actions().at(1)->menu()->actions()) {
    records.push_back(action->text().toStdString());
  }
  EXPECT_EQ(records, (std::vector<std::string>{"&New", "&Edit", "&Delete", "&Copy", "&Post...", "&Find..."}));

  // Ascending order starts with 12/2023, which puts 1005 first and 1001 second.
  List().SortBy({"&Ascending", "PeriodJVNumber", "&Period"});
  EXPECT_EQ(CurrentNumber(), 1005);
  EXPECT_EQ(RowTexts(1)[1], "1001");
  // Leaves the first row on purpose; otherwise the next check could not tell that sorting moves to
  // the first row.
  GoTo(1003);
  List().SortBy({"&JV no.", "JVNumber", ""});
  EXPECT_EQ(CurrentNumber(), 1001) << "a sort goes to the first row";
  EXPECT_TRUE(List().SortItem("JVNumber")->Checked());
  EXPECT_FALSE(List().SortItem("PeriodJVNumber")->Checked());
  EXPECT_FALSE(List().SortItem("PeriodJVNumberDESC")->Checked());
}

// Edit must open the voucher of the current row and New an inserting one, each in a window of its
// own, which makes two.
TEST_F(VoucherListTest, NewEditAndCopyOpenTheVoucherWindowThroughTheCommandTable) {
  GoTo(1002);
  List().Edit();
  ASSERT_NE(last_window_, nullptr);
  EXPECT_EQ(last_window_->Header().FieldByName("JVID").AsInteger(), 2);
  List().New();
  EXPECT_EQ(last_window_->Header().State(), platform::dsInsert);
  EXPECT_EQ(windows_made_.size(), 2u);

  // Copy: only a voucher of source "GL" (posted or not) is copied.
  for (auto [number, refusal] :
       std::vector<std::pair<int32_t, std::string>>{{1003, "Unable to copy JV '1003'...\rIts source is not GL"},
                                                    {1004, "Unable to copy JV '1004'...\rIts source is not GL"},
                                                    {1002, ""},
                                                    {1001, ""}}) {
    GoTo(number);
    // Taken before the command, so the check below counts only what this copy made.
    const size_t made = windows_made_.size();
    ModalScript script;
    // Only a refusal shows a message, so only then is an answer queued.
    if (!refusal.empty()) script.Answer(mrOk);
    EXPECT_EQ(platform::RunHandler([&] { List().Copy(); }), refusal.empty()) << number;
    if (refusal.empty()) {
      EXPECT_EQ(windows_made_.size(), made + 1);
      // The list hands over the JVID and not the visible number: copying 1002 must pass 2.
      EXPECT_EQ(last_window_->copied_from, number - 1000);
      EXPECT_TRUE(last_window_->isVisible());
    } else {
      EXPECT_EQ(script.Shown().at(0).text, refusal);
      EXPECT_EQ(windows_made_.size(), made) << "a refused copy makes no window";
    }
  }
}

// The list's Copy with the real voucher window: a new voucher with the copied lines, and Cancel
// leaves nothing of it behind.
TEST_F(VoucherListTest, CopyWithTheVoucherWindowWritesANewVoucherThatCancelTakesBack) {
  // Registers the real window under "frmJV", the name the double already has; the cast below fails
  // if the double is still the one made.
  RegisterVoucherWindow(windows_);
  const std::map<int32_t, bool> before = Posted();
  GoTo(1001);
  List().Copy();
  QApplication::processEvents();
  auto* entry = dynamic_cast<VoucherWindow*>(platform::Application::Instance().FindForm("frmJV"));
  ASSERT_NE(entry, nullptr);
  // Read now, because the window's record is no longer there to ask once Cancel has run.
  const int32_t id = entry->Header().FieldByName("JVID").AsInteger();
  EXPECT_FALSE(before.contains(id)) << "a new voucher";
  // The copied lines are already stored while the window is open, so Cancel has to remove them and
  // not merely drop unsaved input.
  EXPECT_EQ(CountRows("JVDet", id), 2);
  EXPECT_EQ(CountRows("JVDet", 1), 2) << "the copied voucher keeps its lines";
  entry->btnCancel->click();
  // Lets the work that the click left pending finish before the tables are checked.
  platform::Application::ProcessMessages();
  EXPECT_EQ(CountRows("JVDet", id), 0);
  // Equal maps mean that the new header is gone and the earlier vouchers kept their posted flags.
  EXPECT_EQ(Posted(), before);
}

// Covers both refusals, the user's Cancel and a real delete, then a voucher whose posting happens
// behind the list's back.
TEST_F(VoucherListTest, DeleteRefusesOtherSourcesAndPostedVouchersAndRemovesTheLinesOfTheOthers) {
  struct Case {
    int32_t number;
    platform::ModalResult answer;
    std::string refusal;  // empty: deleted (when answered OK)
  };
  const std::string posted_reason =
      "...\rIt has already been posted.\r(Posted JVs can be unposted from the \"Edit\" screen).";
  // The order matters for 1001: it is cancelled first and must still be there to be deleted by the
  // last case.
  for (const Case& c : {Case{1003, mrOk, "Unable to delete JV '1003'...\rIts source is not GL"},
                        Case{1004, mrOk, "Unable to delete JV '1004'...\rIts source is not GL"},
                        Case{1002, mrOk, "Unable to delete JV '1002'" + posted_reason}, Case{1001, mrCancel, ""},
                        Case{1001, mrOk, ""}}) {
    GoTo(c.number);
    const int32_t jv_id = c.number - 1000;
    ModalScript script;
    script.Answer(c.answer);
    // The question is always shown first. A refusal adds a second message, which needs an answer
    // of its own.
    if (!c.refusal.empty()) script.Answer(mrOk);
    // Neither a refusal nor Cancel counts as a completed command, so RunHandler is expected to
    // return false for both.
    const bool deleted = c.refusal.empty() && c.answer == mrOk;
    EXPECT_EQ(platform::RunHandler([&] { List().Delete(); }), deleted) << c.number;
    EXPECT_EQ(script.Shown().at(0).text, "Delete JV '" + std::to_string(c.number) + "'?");
    if (!c.refusal.empty()) {
      EXPECT_EQ(script.Shown().at(1).text, c.refusal);
    }
    EXPECT_EQ(script.Shown().size(), c.refusal.empty() ? 1u : 2u) << c.number;
    EXPECT_EQ(CountRows("JV", jv_id), deleted ? 0 : 1) << c.number;
    // Every voucher was written with two lines; they must go together with the header or both
    // stay.
    EXPECT_EQ(CountRows("JVDet", jv_id), deleted ? 0 : 2) << c.number;
  }
  EXPECT_EQ(CountRows("JVDet", 5), 2) << "other vouchers keep their lines";

  // A voucher another copy posted after the list read it is refused: the row is read again.
  GoTo(1005);
  {
    // A second table marks voucher 1005 as posted while the list still holds the row as it read it
    // before.
    auto other = Table("JV");
    other->Open();
    ASSERT_TRUE(other->Locate("JVID", Variant(5), {}));
    other->Edit();
    other->FieldByName("Posted").SetAsBoolean(true);
    other->Post();
  }
  {
    ModalScript script;
    script.Answer(mrOk).Answer(mrOk);
    EXPECT_FALSE(platform::RunHandler([&] { List().Delete(); }));
    // The first try ends at the engine's error on the changed record, before the posted check can
    // speak; only the start of the message is compared.
    EXPECT_EQ(script.Shown().at(1).text.rfind("Cairn Engine Error # 8708 ", 0), 0u) << "the changed record is met";
  }
  EXPECT_EQ(CountRows("JV", 5), 1);
  EXPECT_EQ(CountRows("JVDet", 5), 2);
  // After the refresh the list holds the new flag, so the same command now reaches CheckDelete and
  // gives its reason.
  List().Refresh();
  ModalScript script;
  script.Answer(mrOk).Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { List().Delete(); }));
  EXPECT_EQ(script.Shown().at(1).text, "Unable to delete JV '1005'" + posted_reason);
  EXPECT_EQ(CountRows("JVDet", 5), 2);
}

// Every case sets both choices, so each filter replaces the one before. The row counts follow from
// the five vouchers: four are unposted, one is a posted GL voucher and none is an AP cheque.
TEST_F(VoucherListTest, TheFilterBuildsItsTextFromTheSourceAndPostedChoices) {
  struct Case {
    int source;  // -1: none
    int posted;  // 0 Yes, 1 No, 2 All
    std::string text;
    int rows;
  };
  for (const Case& c :
       {Case{3, 1, "(Source = 'AR') AND (TransType = 'Pmt') AND (Posted = false)", 1},
        Case{1, 2, "(Source = 'AP') AND (TransType = 'Chq')", 0},
        Case{0, 1, "(Source = 'AP') AND (TransType = 'Inv') AND (Posted = false)", 1},
        Case{4, 0, "(Source = 'GL') AND (Posted = true)", 1}, Case{-1, 1, "(Posted = false)", 4}, Case{-1, 2, "", 5}}) {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& filter = static_cast<FilterDialog&>(dialog);
      // The filter has one drop-down and one radio group, so looking them up by type is enough.
      // Index -1 leaves the source unchosen, and the text then holds the posted condition alone.
      filter.findChild<platform::ComboBox*>()->SetItemIndex(c.source);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(c.posted);
      filter.Apply();
      return mrOk;
    });
    List().ShowFilter();
    // With no source and "All" the text is empty, which must turn the filter off and restore the
    // plain caption and all five rows.
    EXPECT_EQ(List().FilterOn(), !c.text.empty()) << c.text;
    if (!c.text.empty()) {
      EXPECT_EQ(List().Table().Filter(), c.text);
    }
    EXPECT_EQ(List().Table().RecordCount(), c.rows) << c.text;
    EXPECT_EQ(List().Caption(), c.text.empty() ? "Journal Vouchers" : "Journal Vouchers (Filtered)");
  }
}

// The steps share one list and build on each other: each miss is followed by a check of the row
// the last hit left behind.
TEST_F(VoucherListTest, FindLocatesByNumberAndPeriodByNumberOrTheFirstOfAPeriod) {
  // Fills in the dialog, runs its search and returns the refusal text, or an empty string when the
  // search succeeded.
  auto find = [&](const std::string& period, const std::string& number) -> std::string {
    ModalScript script;
    std::string message;
    script.Respond([&](QDialog& dialog) {
      auto& finder = static_cast<VoucherFindDialog&>(dialog);
      finder.editPeriod->SetText(period);
      finder.editJV->SetText(number);
      // A miss opens a message box while the find dialog is still being answered, so its answer is
      // queued on the script already installed. On a hit that answer is left over and ends with
      // the script.
      ModalScript* inner = ModalScript::Installed();
      inner->Answer(mrOk);
      if (platform::RunHandler([&] { finder.FindVoucher(); })) return mrOk;
      message = inner->Shown().back().text;
      EXPECT_TRUE(finder.isVisible()) << "a miss keeps the dialog open";
      return mrCancel;
    });
    List().ShowFind();
    return message;
  };
  EXPECT_EQ(find("03/2024", "1003"), "");
  EXPECT_EQ(CurrentNumber(), 1003);
  EXPECT_EQ(find("", "1005"), "");
  EXPECT_EQ(CurrentNumber(), 1005);
  // Both parts must match: 1003 exists, but in period 3 and not in 2.
  EXPECT_EQ(find("02/2024", "1003"), "JV '1003' not found in period '02/2024'");
  EXPECT_EQ(find("", "999"), "JV '999' not found");
  // "x1" reads as 0, which is refused without a lookup, and the message repeats the text as typed.
  EXPECT_EQ(find("", "x1"), "JV 'x1' not found");
  // The scan runs through the whole table before it gives up, so the next check shows that the old
  // row was restored.
  EXPECT_EQ(find("07/2024", ""), "No JVs found in period '07/2024'");
  EXPECT_EQ(CurrentNumber(), 1005) << "a miss does not move";
  // The period alone finds the first voucher of the period in the list's order.
  EXPECT_EQ(find("03/2024", ""), "");
  // Period 3 holds 1002, 1003 and 1004. Newest first meets 1004 first, while the ascending order
  // below meets 1002.
  EXPECT_EQ(CurrentNumber(), 1004);
  List().SortBy({"&Ascending", "PeriodJVNumber", "&Period"});
  // The leading space is how the mask holds a month of one digit; it must be read as 3.
  EXPECT_EQ(find(" 3/2024", ""), "");
  EXPECT_EQ(CurrentNumber(), 1002);
  // Nothing typed: the dialog closes without moving.
  EXPECT_EQ(find("", ""), "");
  EXPECT_EQ(CurrentNumber(), 1002);
  // The dialog is still found by name after closing, so what it keeps between uses matters.
  auto* dialog = static_cast<VoucherFindDialog*>(platform::Application::Instance().FindForm("frmJVsFind"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->editJV->Text(), "") << "closing empties the inputs";
  EXPECT_EQ(dialog->Caption(), "Find Journal Voucher");
}

// The report has to follow the list's filter and order, which leaves 1002, 1001 and 1005 in that
// sequence.
TEST_F(VoucherListTest, TheReportListsTheVouchersAsTheListShowsThem) {
  List().SetFilterOn("(Source = 'GL')");
  std::vector<std::string> texts;
  // Takes the place of the preview window and gathers the texts of the only page.
  context_->on_preview = [&](platform::Report& report) {
    std::shared_ptr<const platform::ReportPages> pages = report.Prepare();
    ASSERT_EQ(pages->Count(), 1);
    for (const platform::ReportTextRun& run : pages->TextRuns(0)) texts.push_back(run.text);
  };
  List().Print();
  // Gives the position of a text, or the size of the list when it is absent. Below the size
  // therefore means printed, equal to it means left out, and two positions can be compared for
  // order.
  auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  for (const char* text : {"Journal Vouchers", "JV no.", "Source", "Type", "Period", "Date", "Description", "Amount",
                           "Posted", "1,234.50", "2/2024", "12/2023", "15 Feb 24", "Yes"}) {
    EXPECT_LT(at(text), static_cast<long>(texts.size())) << text;
  }
  EXPECT_EQ(at("1003"), static_cast<long>(texts.size())) << "the list's filter is copied";
  EXPECT_LT(at("1002"), at("1001")) << "newest period first, as the list";
  EXPECT_LT(at("1001"), at("1005"));

  // Without a printer, Print must fail with its message instead of making the report.
  context_->printer_defined = false;
  ModalScript script;
  script.Answer(mrOk);
  EXPECT_FALSE(platform::RunHandler([&] { List().Print(); }));
  EXPECT_EQ(script.Shown().at(0).text, kNoDefaultPrinter);
}

// One voucher is put out of balance to show that its refusal does not hold up the other three.
TEST_F(VoucherListTest, PostFromTheListPostsTheBalancedVouchersAndNamesTheOthers) {
  // Voucher 1001 no longer balances: the poster refuses it by number and leaves it unposted.
  {
    auto lines = Table("JVDet");
    lines->Open();
    ASSERT_TRUE(lines->Locate("JVID;Seq", platform::VarArrayOf({Variant(1), Variant(2)}), {}));
    lines->Edit();
    // The debit stays 1234.50 against a credit of 1000, which gives the 234.50 named in the
    // closing message.
    lines->FieldByName("GLAmount").SetAsCurrency(Money(-1000));
    lines->Post();
  }
  GoTo(1003);
  // Row 1 is voucher 1003, still unposted here; the same cell is read again after posting.
  EXPECT_EQ(RowTexts(1)[6], "No");
  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto& posting = static_cast<PostingDialog&>(dialog);
    // The count takes in 1001 as well, since balance is only examined when the voucher is posted.
    EXPECT_EQ(posting.CountText(), "4 JV(s) to be posted");
    EXPECT_EQ(posting.Caption(), "Post Journal Vouchers");
    posting.Run();
    return mrOk;
  });
  // Answers the closing message, which appears after the dialog's own response and is therefore
  // second in Shown().
  script.Answer(mrOk);
  List().RunPosting();
  EXPECT_EQ(script.Shown().at(1).text,
            "3 JV(s) posted.\rJV(s) 1001 not posted: Debits and Credits are out of balance by 234.50");
  EXPECT_EQ(Posted(), (std::map<int32_t, bool>{{1, false}, {2, true}, {3, true}, {4, true}, {5, true}}));
  // In period 3 of 2024 account 2 gets 75 from voucher 1003 and -20 from 1004, so 55. Voucher 1002
  // does not touch this account.
  EXPECT_EQ(Total(2, 2024, 3), Money(75 - 20));
  EXPECT_EQ(Total(3, 2023, 12), Money(10));
  EXPECT_EQ(RowTexts(1)[6], "Yes") << "the list is refreshed";
}

// Two reasons for posting nothing: first an open voucher window, then no unposted voucher left.
TEST_F(VoucherListTest, PostingRefusesWhileTheVoucherWindowIsOpenAndCountsNothingWhenAllArePosted) {
  GoTo(1001);
  // Leaves a window named "frmJV" open, which is what the posting looks for.
  List().Edit();
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      EXPECT_FALSE(platform::RunHandler([&] { static_cast<PostingDialog&>(dialog).Run(); }));
      return mrCancel;
    });
    script.Answer(mrOk);
    List().RunPosting();
    EXPECT_EQ(script.Shown().at(1).text, "A conflicting program is running...\rPlease close 'Journal Voucher' form");
  }
  EXPECT_FALSE(Posted().at(1));
  // The window must really be gone before the second half, so the pending messages are processed
  // after the release.
  last_window_->Release();
  platform::Application::ProcessMessages();

  // Posts the four open vouchers directly, without the dialog, so that the dialog then starts from
  // a count of 0.
  EXPECT_EQ(PostUnposted<VoucherPoster>(*database_, [](const std::string&) { return false; }).posted, 4);
  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto& posting = static_cast<PostingDialog&>(dialog);
    EXPECT_EQ(posting.CountText(), "0 JV(s) to be posted");
    posting.Run();
    EXPECT_EQ(posting.GetModalResult(), mrCancel) << "nothing to post closes with Cancel";
    return mrCancel;
  });
  List().RunPosting();
  // Only the dialog itself was shown; with nothing to post there is no closing message.
  EXPECT_EQ(script.Shown().size(), 1u);
}

// Closes the list three times: with the offer declined, with it accepted, and with nothing left to
// post.
TEST_F(VoucherListTest, ClosingTheListOffersThePostingWhileUnpostedVouchersRemain) {
  List();
  {
    ModalScript script;
    script.Answer(mrCancel);
    List().Close();
    EXPECT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown().at(0).caption, "Post Journal Vouchers");
  }
  EXPECT_FALSE(List().isVisible()) << "the list closes anyway";
  EXPECT_EQ(Posted().at(1), false);

  // Closing only hid the list, so the same window can be shown and closed again.
  ShowActive(List());
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      static_cast<PostingDialog&>(dialog).Run();
      return mrOk;
    });
    script.Answer(mrOk);
    List().Close();
    // All five vouchers balance in this test, so the message ends after the count and names no
    // refused voucher.
    EXPECT_EQ(script.Shown().at(1).text, "4 JV(s) posted.");
  }
  EXPECT_EQ(Posted(), (std::map<int32_t, bool>{{1, true}, {2, true}, {3, true}, {4, true}, {5, true}}));

  // Nothing left: closing shows nothing.
  ShowActive(List());
  // No answer is queued, because this time closing must not open any dialog.
  ModalScript script;
  List().Close();
  EXPECT_TRUE(script.Shown().empty());
  EXPECT_FALSE(List().isVisible());
}

// Checks that the columns fit their contents and that the window draws. The picture is written to
// the working directory, and its file size serves as a rough sign that it is not blank.
TEST_F(VoucherListTest, TheListIsDrawnOffscreen) {
  ShowActive(List());
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(List().Grid(), "voucher list");
  QImage image = List().grab().toImage();
  ASSERT_TRUE(image.save("ledger_voucher_list.png"));
  EXPECT_GT(QFileInfo("ledger_voucher_list.png").size(), 3000);
}

}  // namespace
}  // namespace kestal
