// The parts of the kit that lists and entry windows of documents share: view marks, the find of a
// document by its master and its number, the follower window, the list report's title and
// summary, a master reference slot, fixed lines, the checks that run first, and the outside
// links, through the example windows (example_windows_fixture_test_support.h), offscreen, with scripted answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <string>
#include <vector>

#include "app/kit/controls/desktop_links.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/example_windows_test_support.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/follower_window.h"
#include "app/kit/reports/report_design.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"

namespace kestal::kit_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;

// Changes a copy of the shared description so that the number has a wording of its own. It shows
// in refusals of typed text, such as "Book no. 'Nowhere' not found", while refusals of a key say
// "Book".
LookupTable MasterBooks() {
  LookupTable books = Books();
  books.number_what = "Book no.";
  return books;
}

// The vouchers found by book and code ("Find Voucher").
class VoucherDocumentFind : public DocumentFindDialog {
 public:
  // The form name is the one the find test later passes to FindForm. The two words fill the
  // messages: the singular in "Voucher 'Z-999' not found", the plural in "No vouchers found for
  // 'Closed'".
  explicit VoucherDocumentFind(DataListWindow& list)
      : DocumentFindDialog(list, {.form_name = "frmMarkedVouchersFind",
                                  .caption = "Find Voucher",
                                  .master = MasterBooks(),
                                  .number_field = "Code",
                                  .words = {.document = "Voucher", .documents = "vouchers"},
                                  .master_label = "Book no.",
                                  .number_label = "Code"}) {}
};

// The vouchers with two exclusive marks, a find by book and code, the lines following the list,
// and a report with a summary.
class MarkedVouchersList : public ListWindow {
 public:
  explicit MarkedVouchersList(ApplicationContext& context)
      : ListWindow(context, "frmMarkedVouchers", "Marked Vouchers", "Voucher", &VoucherFields()) {
    SetColumns({Column("Number", 0), Column("Code", 0), Column("Description", 0), Column("Posted", 0)});
    // The list opens in the order of Number, which is why the tests can compare its rows with
    // ascending numbers such as 1001, 1003.
    SetSortOrders({{"&Number", "Number", ""}}, "Number");
    SetKeyFields("VoucherID");
    // The marks test different fields, so each can be combined with a BookID filter. Work Sheets
    // wants book 2 and so contradicts a filter on book 1, which a test uses to get an empty list.
    outstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", FilterTerm("Posted", false)});
    work_sheets = AddViewMark({"&Work Sheets", "Ctrl+W", "Work Sheets", FilterTerm("BookID", 2)});
    UseFindDialog<VoucherDocumentFind>();
    lines = AddFollower("&Lines", SourceAccess{"VoucherLines", "Voucher Lines"}, [this]() -> FollowerWindow& {
      // The list is passed as the follower's owner, and VoucherID ties the lines to the list's
      // current row.
      auto& follower = platform::Application::Instance().CreateForm<FollowerWindow>(
          *this, "frmVoucherLinesFollower", "VoucherLine", &VoucherLineFields(), "VoucherID", "VoucherID;Seq");
      follower.SetColumns({Column("Seq", 40), Column("Amount", 80)}, 3);
      // The caption is a function and not a fixed text: it reads the list's current row whenever
      // it is asked, so "Lines of 1001" becomes "Lines of 1003" when the row moves.
      follower.SetCaptionText([this] { return "Lines of " + Table().FieldByName("Number").AsString(); });
      return follower;
    });
    // Number is summed only to give a total that is easy to check: the outstanding vouchers 1001
    // and 1003 add up to 2004.
    SetReport([] {
      return ReportDesign{
          .title = "Marked Vouchers",
          .table = "Voucher",
          .fields = &VoucherFields(),
          .columns = {{.field = "Description", .width = 200},
                      {.field = "Number", .width = 100, .alignment = platform::ReportAlignment::kRight, .sum = true}},
          .totals = true,
          .totals_caption = "All vouchers"};
    });
  }

  platform::MenuItem* outstanding = nullptr;
  platform::MenuItem* work_sheets = nullptr;
  platform::MenuItem* lines = nullptr;
};

class DocumentListsTest : public ExampleWindowsTest {
 protected:
  // The command names an opening view, so each test that opens the list through it starts with
  // Outstanding ticked; tests that need all the vouchers trigger that mark once to untick it. Book
  // 3 is suspended and serves the refusals.
  DocumentListsTest() {
    registry_.AddList<MarkedVouchersList>("frmMarkedVouchers");
    Command marked;
    marked.menu_path = "&File|&GL";
    marked.caption = "&Marked Vouchers";
    marked.form = "frmMarkedVouchers";
    marked.opening_view = "Outstanding";
    commands_.Add(marked);
    AddRow("Book", {{"BookID", 1}, {"BookName", "Main"}});
    AddRow("Book", {{"BookID", 2}, {"BookName", "Annex"}});
    AddRow("Book", {{"BookID", 3}, {"BookName", "Closed"}, {"Suspended", true}});
  }

  MarkedVouchersList& Marked() {
    return dynamic_cast<MarkedVouchersList&>(*OpenWindow(*context_, "frmMarkedVouchers"));
  }

  // Walks the whole list and goes back to the first row, so a row located beforehand is no longer
  // current after this call.
  static std::vector<int> Numbers(DataListWindow& list) {
    std::vector<int> numbers;
    platform::TDataSet& rows = list.Data();
    for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("Number").AsInteger());
    rows.First();
    return numbers;
  }

  // Prints through the list's own Print, but catches the preview and writes the report to a PDF,
  // whose first page is read back as text. Each print in a test takes its own name and so its own
  // file.
  std::string PrintedText(DataListWindow& list, const std::string& name) {
    const std::string pdf = folder() + "/" + name + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      // ASSERT_TRUE returns without a value, which this void lambda allows and PrintedText would
      // not. It leaves only the lambda, so the reading of the PDF is still tried after a failure.
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    list.Print();
    return platform::testing_support::PdfPageText(pdf, 1);
  }
};

// Goes through the combinations in one window, so every step builds on the state left by the one
// before: mark alone, filter with mark, another mark, filter alone, mark alone, and neither.
TEST_F(DocumentListsTest, ViewMarksExcludeEachOtherAndTheFilterIsRebuiltWholeFromFilterAndMark) {
  MarkedVouchersList& list = Marked();
  EXPECT_EQ(list.ViewMarkOn(), "Outstanding") << "the command opens the list in its view";
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Outstanding)");
  EXPECT_EQ(list.Table().Filter(), "Posted = false") << "a mark alone stands without its parentheses";
  EXPECT_EQ(Numbers(list), (std::vector<int>{1001, 1003}));
  EXPECT_EQ(list.outstanding->shortcut().toString().toStdString(), "Ctrl+O");
  EXPECT_EQ(list.work_sheets->shortcut().toString().toStdString(), "Ctrl+W");

  // FilterTerm wraps its comparison in parentheses, which is what lets two terms be joined by AND
  // without changing their meaning.
  list.SetFilterOn(FilterTerm("BookID", 1));
  EXPECT_EQ(list.Table().Filter(), "(BookID = 1) AND (Posted = false)") << "the filter's terms, then the mark's";
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Outstanding, Filtered)");

  // Triggering the second mark unticks the first, but the filter on book 1 stays. No voucher can
  // be in books 1 and 2 at once, so the list is empty.
  list.work_sheets->trigger();
  EXPECT_FALSE(list.outstanding->Checked()) << "one mark at a time";
  EXPECT_EQ(list.Table().Filter(), "(BookID = 1) AND (BookID = 2)");
  EXPECT_TRUE(Numbers(list).empty());
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Work Sheets, Filtered)");

  // A second trigger of the same item unticks it, which leaves no mark at all and does not bring
  // Outstanding back.
  list.work_sheets->trigger();
  EXPECT_EQ(list.ViewMarkOn(), "");
  EXPECT_EQ(list.Table().Filter(), "(BookID = 1)") << "unticking the mark leaves the filter alone";
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Filtered)");

  list.outstanding->trigger();
  list.ApplyView(ListView{});  // the filter dialog's OK with no choice
  EXPECT_EQ(list.Table().Filter(), "Posted = false") << "the filter goes, the mark stays";
  EXPECT_TRUE(list.Table().Filtered());
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Outstanding)");
  // With the filter already gone, unticking the last mark leaves no text to filter by, so
  // filtering itself goes off and the posted voucher 1002 is listed again.
  list.outstanding->trigger();
  EXPECT_FALSE(list.Table().Filtered());
  EXPECT_EQ(Numbers(list), (std::vector<int>{1001, 1002, 1003}));
  EXPECT_EQ(list.Caption(), "Marked Vouchers");
  // No mark has this name. It is a field of the table, and marks are known by their own names
  // only.
  EXPECT_THROW(list.SetViewMark("Posted"), std::logic_error);

  // Opened again, whatever the view was: the command's mark, the filter off.
  list.work_sheets->trigger();
  list.SetFilterOn(FilterTerm("BookID", 2));
  // Closing keeps the window object: the same reference is used after the list is opened again, so
  // the reset seen below comes from opening and not from a new window.
  list.Close();
  OpenWindow(*context_, "frmMarkedVouchers");
  EXPECT_EQ(list.ViewMarkOn(), "Outstanding");
  EXPECT_EQ(list.Caption(), "Marked Vouchers (Outstanding)");
  EXPECT_EQ(list.Table().Filter(), "Posted = false");

  // A list opened by a command that names no mark opens with every mark unticked.
  commands_ = CommandTable();
  // The command table has just been replaced by an empty one, so opening finds no command for the
  // form and therefore no view to start with.
  list.Close();
  OpenWindow(*context_, "frmMarkedVouchers");
  EXPECT_EQ(list.ViewMarkOn(), "");
  EXPECT_FALSE(list.Table().Filtered());
}

TEST_F(DocumentListsTest, TheListReportNamesTheMarkInItsTitleAndLeavesOutAnEmptySummary) {
  MarkedVouchersList& list = Marked();
  std::string text = PrintedText(list, "outstanding");
  EXPECT_NE(text.find("Marked Vouchers (Outstanding)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bank fees"), std::string::npos) << "the mark's filter goes with it:\n" << text;
  EXPECT_NE(text.find("All vouchers"), std::string::npos) << text;
  // The total is accepted with or without a thousands separator.
  EXPECT_TRUE(text.find("2,004") != std::string::npos || text.find("2004") != std::string::npos) << "1001 + 1003:\n"
                                                                                                 << text;

  // Unticks the mark before the filter is set, so this print has a filter and no mark.
  list.outstanding->trigger();
  list.SetFilterOn(FilterTerm("BookID", 1));
  text = PrintedText(list, "filtered");
  EXPECT_NE(text.find("Marked Vouchers"), std::string::npos) << text;
  EXPECT_EQ(text.find("(Filtered)"), std::string::npos) << "the filter alone leaves the title:\n" << text;
  EXPECT_EQ(text.find("(Outstanding)"), std::string::npos) << text;

  // No voucher is in book 9. The design still asks for totals, so the missing caption shows that
  // an empty report drops its summary.
  list.SetFilterOn(FilterTerm("BookID", 9));
  text = PrintedText(list, "empty");
  EXPECT_EQ(text.find("All vouchers"), std::string::npos) << "no record, no summary:\n" << text;
}

TEST_F(DocumentListsTest, TheDocumentFindLocatesByMasterAndNumberAndNamesWhatItCannotFind) {
  MarkedVouchersList& list = Marked();
  // Starts from the full list, because b-200 belongs to a posted voucher that the outstanding view
  // would hide.
  list.outstanding->trigger();
  ShowActive(list);
  // The cases run in order on one list and depend on it: a refused find leaves the list where it
  // was, so its expected number is that of the case before. R-100 in Annex keeps 1003, found by
  // the first case. Reordering the cases changes these numbers.
  struct Case {
    const char* book;  // typed into the book's number box
    const char* code;
    const char* message;  // "" when found
    int number;           // the voucher the list stands on afterwards
  } cases[] = {
      {"Main", "A-300", "", 1003},
      {"Annex", "R-100", "Voucher 'R-100' not found for 'Annex'", 1003},
      {"", "b-200", "", 1002},
      {"", "Z-999", "Voucher 'Z-999' not found", 1002},
      {"", "r-100", "Voucher 'r-100' not found", 1002},  // exact: letter case counts
      {"Main", "", "", 1001},
      {"Closed", "", "No vouchers found for 'Closed'", 1001},
      {"Nowhere", "R-100", "Book no. 'Nowhere' not found", 1001},
      {"", "", "", 1001},
  };
  for (const Case& c : cases) {
    ModalScript script;
    std::string refused;
    // The response runs while the modal dialog is open. It types the case, runs the find and notes
    // the refusal, then answers mrOk, so the dialog also closes after a find that failed.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<VoucherDocumentFind&>(dialog);
      find.Master().Box().SetText(c.book);
      find.Number().SetText(c.code);
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    // ShowFind does not return before the dialog is answered, so the script has to be ready by
    // now.
    list.ShowFind();
    EXPECT_EQ(refused, c.message) << c.book << "/" << c.code;
    EXPECT_EQ(list.Table().FieldByName("Number").AsInteger(), c.number) << c.book << "/" << c.code;
    // The dialog outlives its closing and is used again for the next case. A text or key left in
    // it would change what that case looks for.
    auto* find =
        dynamic_cast<VoucherDocumentFind*>(platform::Application::Instance().FindForm("frmMarkedVouchersFind"));
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->Master().Box().Text(), "") << "closing clears the master";
    EXPECT_EQ(find->Number().Text(), "");
    EXPECT_EQ(find->Master().Key(), 0);
  }

  // The list's own filter applies: a posted voucher is not found in the outstanding view.
  list.outstanding->trigger();
  // The same code was found above in the full list, so only the mark, ticked again, can be the
  // cause of the refusal.
  ModalScript script;
  std::string refused;
  script.Respond([&](QDialog& dialog) {
    auto& find = dynamic_cast<VoucherDocumentFind&>(dialog);
    find.Number().SetText("b-200");
    refused = MessageOf([&] { find.FindTyped(); });
    // Either sign is enough: the box has the focus, or all 5 characters of "b-200" are selected.
    EXPECT_TRUE(find.Number().hasFocus() || find.Number().SelLength() == 5) << "the number selected to type again";
    return mrOk;
  });
  list.ShowFind();
  EXPECT_EQ(refused, "Voucher 'b-200' not found");
}

TEST_F(DocumentListsTest, TheFollowerShowsTheRowsOfTheListsRowAtTheScreensTopRightAndClosesWithTheList) {
  MarkedVouchersList& list = Marked();
  list.outstanding->trigger();
  ShowActive(list);
  // The flag matches the one in the follower's SourceAccess, while the message below is worded
  // with the caption, "Voucher Lines".
  context_->refused_flags = {"VoucherLines"};
  {
    ModalScript script;
    script.Answer(mrOk);
    list.lines->trigger();
    EXPECT_EQ(script.Shown().at(0).text, "tester is not allowed access to Voucher Lines.");
  }
  // Access is tested before the follower is made, so a refusal leaves no hidden form behind.
  EXPECT_EQ(platform::Application::Instance().FindForm("frmVoucherLinesFollower"), nullptr);
  context_->refused_flags.clear();

  ASSERT_TRUE(list.Table().Locate("Number", platform::Variant(1001), {}));
  list.lines->trigger();
  // Lets the pending show and move events be handled before the window's position is read.
  QApplication::processEvents();
  auto* follower = dynamic_cast<FollowerWindow*>(platform::Application::Instance().FindForm("frmVoucherLinesFollower"));
  ASSERT_NE(follower, nullptr);
  EXPECT_TRUE(follower->isVisible());
  EXPECT_TRUE(follower->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(follower->windowFlags() & Qt::WindowMinimizeButtonHint) << "only a close button";
  // This is the whole screen, not the part left free by panels. QRect's right() is the last column
  // inside the rectangle, on both sides of the comparison, so equal values mean that the edges
  // touch.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(follower->frameGeometry().right(), screen.right());
  EXPECT_EQ(follower->frameGeometry().top(), screen.top());
  EXPECT_EQ(follower->Table().RecordCount(), 2);
  EXPECT_EQ(follower->Caption(), "Lines of 1001");
  const QImage shot = follower->grab().toImage();
  ASSERT_TRUE(shot.save("kit_follower.png"));
  ExpectColumnsShownWhole(follower->Grid(), "follower");

  // Voucher 1003 has no lines. The command is not triggered again, so the empty follower and its
  // new caption come from the move of the list's row alone.
  list.Table().Locate("Number", platform::Variant(1003), {});
  EXPECT_EQ(follower->Table().RecordCount(), 0) << "it follows the list's row";
  EXPECT_EQ(follower->Caption(), "Lines of 1003");
  // Triggering the command again must show the existing form; the same address proves that no
  // second one was made.
  list.lines->trigger();
  EXPECT_EQ(dynamic_cast<FollowerWindow*>(platform::Application::Instance().FindForm("frmVoucherLinesFollower")),
            follower)
      << "one follower, found again";

  list.Close();
  EXPECT_FALSE(Alive("frmVoucherLinesFollower")) << "closing the list closes its follower";
}

TEST_F(DocumentListsTest, AMasterSlotRefusesUnknownSuspendedAndFixedMastersInItsBox) {
  ShowActive(List());
  const SlotRules rules{.fixed_while_lines = "Book cannot be changed unless lines are removed first",
                        .suspended_field = "Suspended"};
  // The slot is added to an entry window that is already open, with the rules under test, and
  // returned so that the test can work its box.
  auto add_slot = [&](VoucherWindow& entry) -> LookupSlots& {
    LookupSlots& books = entry.AddLookupSlots(MasterBooks());
    entry.ContentLayout()->addWidget(books.Add(&entry, "BookID", "editBook", rules));
    return books;
  };
  // Leaves the box by calling its exit handler directly, so the result does not depend on real
  // focus changes. The script stands ready because a refusal opens a message; an empty result
  // means that none was shown.
  auto leave = [](LookupSlots& books, const std::string& text) {
    books.Box("BookID").SetText(text);
    ModalScript script;
    script.Answer(mrOk);
    books.Box("BookID").OnExit();
    return script.Shown().empty() ? std::string() : script.Shown().at(0).text;
  };

  VoucherWindow& accruals = EditVoucher(1003);  // no lines
  LookupSlots& books = add_slot(accruals);
  EXPECT_EQ(books.Box("BookID").Text(), "Main");
  EXPECT_EQ(leave(books, "Nowhere"), "Book no. 'Nowhere' not found");
  EXPECT_EQ(leave(books, "Closed"), "Book no. 'Closed' has been suspended");
  // Both refused books must leave the field at 1. The next step, a valid book, shows that the box
  // still takes a change after them.
  EXPECT_EQ(accruals.Header().FieldByName("BookID").AsInteger(), 1) << "refused, the key stays";
  EXPECT_EQ(leave(books, "Annex"), "");
  EXPECT_EQ(accruals.Header().FieldByName("BookID").AsInteger(), 2);
  // Writes the field without going through the box, so there is no typed text to quote and the
  // message has to describe the record itself.
  EXPECT_EQ(MessageOf([&] { accruals.Header().FieldByName("BookID").SetAsInteger(3); }),
            "Book 'Closed: Closed' has been suspended")
      << "set otherwise (the list), the record is named";
  // No book has key 77, so there is no record to name either and the message stays general.
  EXPECT_EQ(MessageOf([&] { accruals.Header().FieldByName("BookID").SetAsInteger(77); }), "Book not found");
  accruals.CancelEdits();
  accruals.Close();

  VoucherWindow& rent = EditVoucher(1001);  // two lines
  LookupSlots& rent_books = add_slot(rent);
  // Annex was accepted for the voucher without lines, so it is the two lines that cause the
  // refusal here.
  EXPECT_EQ(leave(rent_books, "Annex"), "Book cannot be changed unless lines are removed first");
  rent.HeaderSource().Edit();
  // Emptying the field counts as a change of book too, and is refused even when it does not come
  // from the box.
  EXPECT_EQ(MessageOf([&] { rent.Header().FieldByName("BookID").Clear(); }),
            "Book cannot be changed unless lines are removed first");
  // The voucher is in Main already, so typing that again changes nothing and the rule about lines
  // does not apply.
  EXPECT_EQ(leave(rent_books, "Main"), "") << "its own number passes";
  rent.CancelEdits();
  rent.Close();

  VoucherWindow& posted = EditVoucher(1002);
  LookupSlots& posted_books = add_slot(posted);
  QApplication::processEvents();
  // The slot joined after the window had loaded its record, so the header is read again before the
  // look of the box is tested.
  posted.Header().Refresh();
  EXPECT_TRUE(posted_books.Box("BookID").ReadOnlyLook()) << "a posted document's master is read-only";
}

TEST_F(DocumentListsTest, FixedLinesAreChangedButNeitherAddedNorDeletedExceptByTheWindow) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  DetailLines& detail = *entry.Detail();
  detail.SetFixed();
  cairn::TCairnTable& lines = detail.Table();
  // Adding to fixed lines is ignored without a message; that nothing happened can only be seen
  // from the two states, which are still browsing.
  detail.Append();
  EXPECT_EQ(lines.State(), platform::dsBrowse) << "no line appended";
  EXPECT_EQ(entry.Header().State(), platform::dsBrowse) << "and the document not put into edit mode";
  lines.First();
  detail.DeleteLine();
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}}));
  // Editing goes straight to the table: fixed lines bar adding and deleting but not new values, so
  // 100 may become 90.
  lines.Edit();
  lines.FieldByName("Amount").SetAsInteger(90);
  lines.Post();
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 90}, {2, -100}})) << "a line is changed";

  // The window's own way past the fixed lines: two lines become three, with amounts of 10 times
  // their Seq, although Append and DeleteLine had no effect.
  detail.ReplaceLines([](cairn::TCairnTable& table) {
    for (int seq : {1, 2, 3}) {
      table.Append();
      table.FieldByName("Seq").SetAsInteger(seq);
      table.FieldByName("Amount").SetAsInteger(seq * 10);
      table.Post();
    }
  });
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 10}, {2, 20}, {3, 30}}));
  // After the replacement the table stands on the first line, not on the last one appended.
  EXPECT_EQ(lines.FieldByName("Seq").AsInteger(), 1);
  entry.CancelEdits();
  // Cancel goes back past both changes, the three new lines and the earlier edit to 90, to the
  // amounts stored when the window was opened.
  EXPECT_EQ(StoredLines(1), (std::vector<LineValue>{{1, 100}, {2, -100}})) << "Cancel puts the lines back";
}

TEST_F(DocumentListsTest, FirstChecksRunBeforeTheRequiredFieldsAndTheOtherChecksAfterThem) {
  ShowActive(List());
  VoucherWindow& entry = EditVoucher(1001);
  // The names pile up over both posts. The first post stops at the empty Description after
  // "first"; the second, with the field filled, adds "first" and "save", which makes three
  // entries.
  std::vector<std::string> order;
  entry.OnFirstChecks.Add([&] { order.push_back("first"); });
  entry.OnSaveChecks.Add([&] { order.push_back("save"); });
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("Description").Clear();
  EXPECT_EQ(MessageOf([&] { entry.Header().Post(); }), "Field 'Description' must have a value");
  EXPECT_EQ(order, std::vector<std::string>{"first"}) << "the first checks before the required fields";
  entry.Header().FieldByName("Description").SetAsString("Rent");
  entry.Header().Post();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first", "save"}));

  // A window that refuses an empty period names it, after the first checks and the required
  // fields, and focuses its box.
  entry.CheckPeriodOnSave("GLYear", "GLPeriod", entry.period, EntryWindow::EmptyPeriod::kRefused);
  entry.HeaderSource().Edit();
  entry.Header().FieldByName("GLPeriod").Clear();
  EXPECT_EQ(MessageOf([&] { entry.Header().Post(); }), "Field 'Period' must have a value");
  // A last entry of "first" shows that the refused period ended the post before the save check
  // ran.
  EXPECT_EQ(order.back(), "first");
  // The period is filled again before the year is cleared, so one field is empty at a time and the
  // message can only be about that one.
  entry.Header().FieldByName("GLPeriod").SetAsInteger(3);
  entry.Header().FieldByName("GLYear").Clear();
  EXPECT_EQ(MessageOf([&] { entry.Header().Post(); }), "Field 'Year' must have a value");
  entry.CancelEdits();
}

TEST_F(DocumentListsTest, LinksLeaveThroughTheContextWithAFixedSchemeAndRefusedTextsOpenNothing) {
  SendMail(*context_, "ap@example.com");
  OpenWebPage(*context_, "HTTPS://www.example.com/prices");
  OpenWebPage(*context_, "www.example.com");
  // The context records scheme and target joined by a colon, without the slashes of a web address.
  // A scheme typed in capitals is put into lower case, and an address without one gets http.
  EXPECT_EQ(context_->links_opened, (std::vector<std::string>{"mailto:ap@example.com", "https:www.example.com/prices",
                                                              "http:www.example.com"}));
  // In a mailto link a question mark begins header fields such as bcc, so an address containing
  // one is refused and not passed on.
  EXPECT_THROW(SendMail(*context_, "ap@example.com?bcc=x@y.com"), LinkRefused);
  EXPECT_THROW(OpenWebPage(*context_, "file:///etc/passwd"), LinkRefused);
  // Still the three links from above: a refusal throws before anything reaches the context.
  EXPECT_EQ(context_->links_opened.size(), 3u);

  EXPECT_EQ(LinkUrl(MailLink("ap@example.com")).toString().toStdString(), "mailto:ap@example.com");
  // Port, path and query have to come through the conversion unchanged, and the two slashes are
  // added here.
  EXPECT_EQ(LinkUrl(WebPageLink("example.com:8080/a?b=1")).toString().toStdString(), "http://example.com:8080/a?b=1");
  // Parts that were not checked here cannot be smuggled into a URL either.
  EXPECT_THROW(LinkUrl(OutsideLink{.scheme = "http", .target = "evil.com@good.com", .host = "good.com"}), LinkRefused);
  EXPECT_THROW(LinkUrl(OutsideLink{.scheme = "file", .target = "/etc/passwd", .host = ""}), LinkRefused);

  // Only the part before the semicolon is dialled. The second text holds no digit, so nothing is
  // dialled for it and the list keeps its single entry.
  DialPhone(*context_, "Acme Supplies", "(604) 555-1234;ATH");
  DialPhone(*context_, "Nobody", "n/a");
  EXPECT_EQ(context_->dialed, std::vector<std::string>{"Acme Supplies: (604) 555-1234"});
}

}  // namespace
}  // namespace kestal::kit_testing
