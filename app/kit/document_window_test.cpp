// The kit's document window over the example's vouchers (example_windows_fixture_test_support.h): its header of
// cells, a new document's defaults and caption, the posted state, and the copy a list asks for.
#include "app/kit/documents/document_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/entry/detail_lines.h"
#include "app/kit/example_windows_test_support.h"
#include "app/kit/lists/list_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"

namespace kestal::kit_testing {
namespace {

using platform::Variant;

// One description drives the window, its header table, its lines and its copying. The static is
// built on the first call and lives until the program ends, so a reference to it never dangles.
const DocumentKind& VoucherDocumentKind() {
  static const DocumentKind kind{.form = "frmVoucherDocument",
                                 .caption = "Voucher",
                                 .table = "Voucher",
                                 .fields = &VoucherFields(),
                                 .key_field = "VoucherID",
                                 .lines_table = "VoucherLine",
                                 .line_fields = &VoucherLineFields(),
                                 .control_table = "VoucherCtl",
                                 .next_key = "NextID",
                                 .number_field = "Number",
                                 .next_number = "NextNumber",
                                 .date_field = "VoucherDate",
                                 .new_values = {{"Code", Variant("NEW")}},
                                 .new_caption = "New Voucher",
                                 .copied_caption = "New (copied) Voucher",
                                 .shown_prefix = "Voucher ",
                                 .shown_field = "Number",
                                 .named_by = "Number;Description",
                                 .posted_message = "This voucher has been posted and cannot be changed.",
                                 .key_box = "Number",
                                 .key_violation = "Voucher no. already exists",
                                 .copied_fields = {"Description", "BookID"},
                                 .copied_line_fields = {"Seq", "Amount"},
                                 .copy_gone = "The voucher no longer exists"};
  return kind;
}

// A voucher as a module would write its document window: its cells, columns and checks.
class VoucherDocument : public DocumentWindow {
 public:
  // The order of the steps matters: BuildHeader fills the control pointers, and AddGrid and
  // AddRequired then take `description` by value, so either one called earlier would get null. The
  // members' null initializers have already run when this body starts and cannot wipe what
  // BuildHeader stores.
  explicit VoucherDocument(ApplicationContext& context) : DocumentWindow(context, VoucherDocumentKind()) {
    BuildHeader(
        {{HeaderCell::Field("Voucher no.", "Number", 70, &number),
          HeaderCell::Date("Date", "VoucherDate", &date, &calendar), HeaderCell::Period(), HeaderCell::Posted()},
         {HeaderCell::Field("Description", "Description", 0, &description, 3), HeaderCell::Shown("Code", 60, &code)}});
    lines = &Detail()->AddGrid(ContentLayout(), {{.field = "Seq", .width = 50}, {.field = "Amount", .width = 100}},
                               description);
    cancel = AddOkCancelRow().cancel;
    AddRequired(description, "Description");
    // Runs after the window's own period check: with no lines and a period of 2023, the test below
    // gets the period's refusal, and this one only once the year is 2024 again.
    OnSaveChecks.Add([this] { RequireLines("Amounts have not been entered"); });
    // Throwing is how a check turns a copy down; the text reaches the user in a message box and no
    // document window stays open.
    OnCopyChecks.Add([](platform::TDataSet& source) {
      if (source.FieldByName("Posted").AsBoolean()) throw std::runtime_error("A posted voucher is not copied");
    });
    // Code is a plain Edit, not a DBEdit bound to its field, so its text has to be set again for
    // each record shown; otherwise it would keep the previous voucher's code.
    OnRecordShown.Add([this] { code->SetText(Header().FieldByName("Code").AsString()); });
  }

  platform::DBEdit* number = nullptr;
  platform::DBEdit* date = nullptr;
  platform::SpeedButton* calendar = nullptr;
  platform::DBEdit* description = nullptr;
  platform::Edit* code = nullptr;
  platform::DBGrid* lines = nullptr;
  platform::Button* cancel = nullptr;
};

// The list's copy, as a module's list runs it.
class VoucherDocuments : public ListWindow {
 public:
  explicit VoucherDocuments(ApplicationContext& context)
      : ListWindow(context, "frmVoucherDocuments", "Vouchers", "Voucher", &VoucherFields()) {
    SetColumns({Column("Number", 0), Column("Description", 0)});
    SetKeyFields("VoucherID");
    // Must be the name the document window is registered under, since the copy opens its window by
    // it.
    SetEntryForm("frmVoucherDocument");
  }
  // Starts the copy from a VoucherID, so a test can also ask for a voucher that does not exist.
  void Copy(int32_t key) { CopyIntoNewWindow(key); }
};

class DocumentWindowTest : public ExampleWindowsTest {
 protected:
  DocumentWindowTest() {
    registry_.AddEntry<VoucherDocument>("frmVoucherDocument");
    registry_.AddList<VoucherDocuments>("frmVoucherDocuments");
  }
  // Casting to a reference throws when the registry makes some other class, so a wrong
  // registration fails here and not at a later null pointer.
  VoucherDocument& Make() { return dynamic_cast<VoucherDocument&>(MakeEntryWindow(*context_, "frmVoucherDocument")); }
  // Moves to the voucher before the window is shown, so the tests see it as a user opening that
  // record would.
  VoucherDocument& Open(int id) {
    VoucherDocument& entry = Make();
    EXPECT_TRUE(entry.LocateKey(Variant(id)));
    ShowActive(entry);
    return entry;
  }
  // Pending messages are run first, so that an opening or closing still queued has taken effect;
  // null means that no such window is open.
  VoucherDocument* Shown() {
    platform::Application::ProcessMessages();
    return dynamic_cast<VoucherDocument*>(platform::Application::Instance().FindForm("frmVoucherDocument"));
  }
  // Collects what a user can read: hidden labels are left out, and so is the slash between period
  // and year.
  std::vector<std::string> Captions(const VoucherDocument& entry) {
    std::vector<std::string> captions;
    for (auto* label : entry.findChildren<platform::Label*>()) {
      if (label->isVisible() && label->Caption() != "/") captions.push_back(label->Caption());
    }
    return captions;
  }
};

// A new document: its key past the keys its lines hold already, its number, today, its period, the
// kind's own values; "New Voucher" until its number and description name it; the header's cells
// captioned with colons, the year beside its period however wide the window; the period and the
// lines checked before the save.
TEST_F(DocumentWindowTest, ANewDocumentTakesItsDefaultsCaptionAndChecks) {
  AddRow("VoucherLine", {{"VoucherID", 4}, {"Seq", 1}, {"Amount", 5}});  // lines of a voucher never saved
  VoucherDocument& entry = Make();
  entry.Insert();
  ShowActive(entry);
  cairn::TCairnTable& header = entry.Header();
  // In the copy test, without the stray line, the next key is 4; here a line holds 4, so the
  // header takes 5. The number comes from its own counter and is 1004 in both.
  EXPECT_EQ(header.FieldByName("VoucherID").AsInteger(), 5) << "the key skips one lines hold";
  EXPECT_EQ(header.FieldByName("Number").AsInteger(), 1004);
  EXPECT_EQ(header.FieldByName("VoucherDate").AsDateTime(), platform::Date());
  EXPECT_FALSE(header.FieldByName("Posted").AsBoolean());
  // Period 3 of 2024 is expected whatever day the test runs, although the voucher's date is today:
  // the period is not worked out from the date.
  EXPECT_EQ(header.FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(header.FieldByName("GLYear").AsInteger(), 2024);
  EXPECT_EQ(entry.code->Text(), "NEW");
  EXPECT_EQ(entry.Caption(), "New Voucher");
  // The cells were declared without colons; the window adds them.
  EXPECT_EQ(Captions(entry), (std::vector<std::string>{"Voucher no.:", "Date:", "Period:", "Description:", "Code:"}));
  EXPECT_FALSE(entry.lblPosted->isVisible());
  // The layout settles only when events are processed, so the positions are measured after that.
  entry.resize(entry.width() + 300, entry.height());
  QApplication::processEvents();
  ExpectYearBesideItsPeriod(entry, *entry.editGLYear, "a wide voucher");
  ExpectCaptionsBesideTheirBoxes(entry, "a wide voucher");
  entry.calendar->click();
  // The calendar is asked under "Voucher Date", not under the cell's shorter label "Date".
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Voucher Date"});

  // The number was there from the start, yet the caption stayed "New Voucher" because `named_by`
  // wants the description too. With both filled it becomes the prefix and the number: "Voucher "
  // and 1004.
  header.FieldByName("Description").SetAsString("Petty cash");
  EXPECT_EQ(entry.Caption(), "Voucher 1004");
  header.FieldByName("GLYear").SetAsInteger(2023);
  EXPECT_EQ(SaveRefusal(entry), "GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
  // The focus goes to the period box even though it was the year that was wrong.
  EXPECT_EQ(QApplication::focusWidget(), entry.editGLPeriod);
  header.FieldByName("GLYear").SetAsInteger(2024);
  EXPECT_EQ(SaveRefusal(entry), "Amounts have not been entered");
  // The focus may sit on the grid itself or on a widget inside it, and isAncestorOf does not count
  // the grid as its own ancestor, hence the two tests.
  EXPECT_TRUE(entry.lines->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == entry.lines);
  cairn::TCairnTable& lines = *entry.Lines();
  // The line is posted while the header is still unsaved. Seq is not set here, yet the stored line
  // has 1, so the window numbers it.
  lines.Append();
  lines.FieldByName("Amount").SetAsInteger(40);
  lines.Post();
  // An empty refusal means the save went through; the stored rows are then read under key 5.
  EXPECT_EQ(SaveRefusal(entry), "");
  EXPECT_EQ(StoredDescription(5), "Petty cash");
  EXPECT_EQ(StoredLines(5), (std::vector<LineValue>{{1, 40}}));
}

// A posted document shows its mark, refuses every change with the kind's words, and its lines
// are read-only; another document shown in the same window goes back to editable.
TEST_F(DocumentWindowTest, APostedDocumentShowsItsMarkAndItsLinesStayAsTheyAre) {
  VoucherDocument& entry = Open(2);
  EXPECT_TRUE(entry.lblPosted->isVisible());
  EXPECT_EQ(entry.Caption(), "Voucher 1002");
  EXPECT_TRUE(entry.lines->Options().read_only);
  // Comparing the whole list also proves that the message appears once, not twice.
  EXPECT_EQ(ShownBy({platform::mrOk}, [&] { entry.Header().Edit(); }),
            std::vector<std::string>{"This voucher has been posted and cannot be changed."});
  EXPECT_EQ(ShownBy({platform::mrOk}, [&] { entry.Lines()->Append(); }),
            std::vector<std::string>{"This voucher has been posted and cannot be changed."});
  EXPECT_EQ(StoredLines(2), (std::vector<LineValue>{{1, 25}, {2, -25}}));
  // The same window moves from the posted voucher 2 to the unposted voucher 1, which shows that
  // the read-only state is lifted again and not only set.
  ASSERT_TRUE(entry.LocateKey(Variant(1)));
  EXPECT_FALSE(entry.lblPosted->isVisible());
  EXPECT_FALSE(entry.lines->Options().read_only);
  EXPECT_EQ(entry.Caption(), "Voucher 1001");
  ASSERT_TRUE(entry.grab().toImage().save("kit_document_window.png"));
}

// The list's Copy: a new document with its own key and number, the copied fields and lines; the
// copy's caption until a field is typed; Cancel takes the lines written back. A refused or missing
// source leaves no window.
TEST_F(DocumentWindowTest, ACopyIsANewDocumentThatCancelTakesBack) {
  auto& list = dynamic_cast<VoucherDocuments&>(registry_.Window("frmVoucherDocuments", *context_));
  list.Copy(1);
  VoucherDocument* copy = Shown();
  ASSERT_NE(copy, nullptr);
  cairn::TCairnTable& header = copy->Header();
  // The header is still being inserted, while the copied lines are already stored under key 4.
  // That is why Cancel has lines to remove but no header.
  EXPECT_EQ(header.State(), platform::dsInsert);
  EXPECT_EQ(header.FieldByName("VoucherID").AsInteger(), 4);
  EXPECT_EQ(header.FieldByName("Number").AsInteger(), 1004);
  EXPECT_EQ(header.FieldByName("Description").AsString(), "Rent");
  EXPECT_EQ(header.FieldByName("BookID").AsInteger(), 1);
  EXPECT_EQ(header.FieldByName("Code").AsString(), "NEW") << "what the kind does not copy keeps its default";
  EXPECT_EQ(StoredLines(4), (std::vector<LineValue>{{1, 100}, {2, -100}}));
  // Number and description are both filled, which would name an ordinary new voucher; the copy
  // keeps its own caption until a field changes.
  EXPECT_EQ(copy->Caption(), "New (copied) Voucher");
  header.FieldByName("Description").SetAsString("Rent, April");
  EXPECT_EQ(copy->Caption(), "Voucher 1004");
  copy->cancel->click();
  // Shown runs the pending messages, so the closed window is gone before the tables are read.
  EXPECT_EQ(Shown(), nullptr);
  EXPECT_TRUE(StoredLines(4).empty());
  EXPECT_EQ(StoredDescription(4), "<none>");

  // Two ways to fail: voucher 2 exists but is posted, so the copy check throws; voucher 77 does
  // not exist, so the kind's `copy_gone` text is shown.
  for (const auto& [source, refusal] : std::vector<std::pair<int, std::string>>{{2, "A posted voucher is not copied"},
                                                                                {77, "The voucher no longer exists"}}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(ShownBy({platform::mrOk}, [&] { list.Copy(source); }), std::vector<std::string>{refusal});
    EXPECT_EQ(Shown(), nullptr);
  }
}

}  // namespace
}  // namespace kestal::kit_testing
