// The plain controls and the menus.
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/menus.h"
#include "platform/ui/range_controls.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/ui_test_support.h"

namespace platform {
namespace {

// Gives each test a list form of its own. Controls added to it are its Qt children, so the tests
// hold plain pointers and delete nothing.
class ControlsTest : public testing::Test {
 protected:
  void SetUp() override { form_ = &Application::Instance().CreateForm<Form>("frmTest", FormKind::kList); }
  void TearDown() override {
    Application::Instance().FreeAllForms();
    // Pending events get their turn here, before the next test creates a form with the same name.
    Application::ProcessMessages();
  }
  template <class C, class... A>
  C* Add(A&&... args) {
    // The form goes last because the controls take their parent as the last constructor argument;
    // what the caller passes, such as a caption, comes before it.
    auto* control = new C(std::forward<A>(args)..., form_);
    form_->ContentLayout()->addWidget(control);
    return control;
  }
  Form* form_ = nullptr;
};

TEST_F(ControlsTest, TheUpDownEditStepsWithinItsBoundsAndReplacesOtherText) {
  auto* year = Add<UpDownEdit>();
  year->SetRange(0, 2050);
  std::vector<bool> clicks;
  year->OnClick = [&](bool up) { clicks.push_back(up); };
  year->SetText("<All>");
  EXPECT_EQ(year->Text(), "<All>");
  year->SetPosition(2049);
  // The first step goes from 2049 to 2050, the second meets the upper bound and changes nothing.
  year->ClickUp();
  year->ClickUp();
  EXPECT_EQ(year->Text(), "2050") << "no wrap at the end";
  year->SetText("<All>");
  // The position was still 2050 behind "<All>", so one step down gives 2049.
  year->ClickDown();
  EXPECT_EQ(year->Text(), "2049") << "the arrows replace text that is no number";
  year->SetText("1997");
  year->ClickUp();
  EXPECT_EQ(year->Position(), 1998) << "a typed number is where the arrows start";
  // Four steps, four reports: the second up counts although the bound held the number at 2050.
  EXPECT_EQ(clicks, (std::vector<bool>{true, true, false, true}));
}

TEST_F(ControlsTest, ChoicesReportEveryChangeAndDeleteClearsAFixedList) {
  auto* all = Add<CheckBox>("All");
  int all_clicks = 0;
  all->OnClick = [&] { ++all_clicks; };
  all->SetChecked(true);
  all->SetChecked(false);
  EXPECT_EQ(all_clicks, 2) << "a program's change counts as a click";

  auto* posted = Add<RadioGroup>("Posted");
  posted->SetItems({"Yes", "No", "All"});
  posted->SetColumns(3);
  int posted_clicks = 0;
  posted->OnClick = [&] { ++posted_clicks; };
  // Sets off the same signal path as the click on the next line, so it counts as one change.
  posted->SetItemIndex(2);
  posted->ItemButton(0)->click();
  EXPECT_EQ(posted->ItemIndex(), 0);
  // Any index outside the items means no choice. It takes the path that clears the buttons
  // silently and then runs OnClick once.
  posted->SetItemIndex(-1);
  EXPECT_EQ(posted->ItemIndex(), -1);
  EXPECT_FALSE(posted->ItemButton(0)->isChecked());
  // One run each for choosing 2, clicking 0 and clearing. The click toggles two buttons, yet only
  // the one going on is reported.
  EXPECT_EQ(posted_clicks, 3);

  auto* source = Add<ComboBox>();
  source->SetItems({"AP Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs"});
  source->SetDeleteClears(true);
  source->SetItemIndex(4);
  EXPECT_EQ(source->Text(), "GL JVs");
  ui_testing::ShowActive(*form_);
  ui_testing::Focus(source);
  // Delete without a modifier on a fixed list sets the index to -1, and the shown text becomes
  // empty with it.
  QTest::keyClick(source, Qt::Key_Delete);
  EXPECT_EQ(source->ItemIndex(), -1);
  EXPECT_EQ(source->Text(), "");
}

TEST_F(ControlsTest, SortedListBoxesIgnoreLetterCase) {
  auto* companies = Add<ListBox>();
  // Set before the items arrive, so SetItems does the sorting.
  companies->SetSorted(true);
  companies->SetItems({"sample Data", "Acme Ltd", "beta Co", "Zeta"});
  // Sorting by character code would put "Zeta" before "beta Co", as capitals come first there.
  EXPECT_EQ(companies->Items(), (std::vector<std::string>{"Acme Ltd", "beta Co", "sample Data", "Zeta"}));
  // The index is that of the sorted list: the text was given first and is found at 2.
  EXPECT_EQ(companies->IndexOf("SAMPLE DATA"), 2);
  EXPECT_EQ(companies->IndexOf("Omega"), -1);
}

TEST_F(ControlsTest, LabelsShowTheirAccessKeyOnlyWithAControl) {
  auto* label = Add<Label>("&Name:");
  // No buddy yet, so the access key mark is taken out of the shown text.
  EXPECT_EQ(label->text(), QStringLiteral("Name:"));
  auto* name = Add<Edit>();
  // The label has been showing "Name:" so far; the "&" comes back from the caption it kept.
  label->SetFocusControl(name);
  EXPECT_EQ(label->text(), QStringLiteral("&Name:"));
  auto* ampersand = Add<Label>("Smith && Sons");
  EXPECT_EQ(ampersand->text(), QStringLiteral("Smith & Sons"));
}

TEST_F(ControlsTest, EditsOfferTheReadOnlyLookTheSelectionAndTheirKeyEvents) {
  auto* edit = Add<Edit>();
  edit->SetMaxLength(10);
  std::vector<std::string> released;
  edit->OnKeyPress = [](KeyEvent& key) {
    if (key.text == QStringLiteral("9")) key.handled = true;
  };
  // Reads the text at the release, when the key has already been typed or dropped.
  edit->OnKeyUp = [&](KeyEvent&) { released.push_back(edit->Text()); };
  ui_testing::ShowActive(*form_);
  ui_testing::Focus(edit);
  // The "9" is refused in OnKeyPress, which leaves "102"; its release still reaches OnKeyUp.
  QTest::keyClicks(edit, "1092");
  EXPECT_EQ(edit->Text(), "102");
  EXPECT_EQ(released.back(), "102");
  // Eight of these nine keys pass, as the "9" is dropped again. With "102" that would be 11
  // characters, so the limit of 10 cuts off the last one.
  QTest::keyClicks(edit, "345678901");
  EXPECT_EQ(edit->Text().size(), 10u);
  edit->SetSelection(1, 2);
  EXPECT_EQ(edit->SelStart(), 1);
  EXPECT_EQ(edit->SelLength(), 2);
  edit->SetReadOnlyLook(true);
  EXPECT_TRUE(edit->isReadOnly());
  // Out of the tab order, but a click can still focus it.
  EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette(edit).color(QPalette::Button));
}

TEST_F(ControlsTest, StatusBarsProgressBarsPagesCalendarsAndTrackBars) {
  auto* status = Add<StatusBar>();
  int text_panel = status->AddPanel(200);
  int progress_panel = status->AddPanel(0);
  status->SetPanelText(text_panel, "Packing GLAccnt.DAT");
  EXPECT_EQ(status->PanelText(text_panel), "Packing GLAccnt.DAT");
  ProgressBar& progress = status->PanelProgressBar(progress_panel);
  // Asking again for the same panel returns the bar made before, not a second one.
  EXPECT_EQ(&status->PanelProgressBar(progress_panel), &progress);
  progress.SetMax(59);
  progress.SetStep(1);
  // One step more than the maximum of 59, to show that the position stops there.
  for (int i = 0; i < 60; ++i) progress.StepIt();
  EXPECT_EQ(progress.Position(), 59);

  auto* pages = Add<PageControl>();
  pages->AddPage("General");
  pages->AddPage("Notes");
  int changes = 0;
  // Attached after the pages are added, as a tab widget already reports a change when its first
  // page becomes current.
  pages->OnChange = [&] { ++changes; };
  pages->SetActivePageIndex(1);
  pages->SetTabWidth(80);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  // Setting the tab width afterwards does not count as a change of page.
  EXPECT_EQ(changes, 1);

  auto* calendar = Add<MonthCalendar>();
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Sunday);
  int calendar_changes = 0;
  calendar->OnChange = [&] { ++calendar_changes; };
  calendar->SetDate(EncodeDate(2024, 3, 31));
  EXPECT_EQ(calendar->Date(), EncodeDate(2024, 3, 31));
  EXPECT_EQ(calendar->monthShown(), 3);
  // Moving the selection and the month shown together gives one report.
  EXPECT_EQ(calendar_changes, 1);

  auto* bar = Add<TrackBar>();
  // The range comes before the handler, so only the move to 2500 is counted.
  bar->setRange(0, 10000);
  int moves = 0;
  bar->OnChange = [&] { ++moves; };
  bar->SetPosition(2500);
  EXPECT_EQ(bar->Position(), 2500);
  EXPECT_EQ(bar->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(moves, 1);
}

TEST_F(ControlsTest, MenusHaveAccessKeysShortcutsChecksAndRadioItems) {
  QMenu* file = AddSubmenu(*form_->MenuBar(), "&File");
  int prints = 0;
  MenuItem* print = AddMenuItem(*file, "&Print...", [&] { ++prints; });
  // A caption of "-" gives no item to hold on to, so callers must not use the result.
  EXPECT_EQ(AddMenuItem(*file, "-"), nullptr);
  QMenu* records = AddSubmenu(*form_->MenuBar(), "&Records");
  int finds = 0;
  MenuItem* find = AddMenuItem(
      *records, "&Find...", [&] { ++finds; }, "Ctrl+F");
  QMenu* view = AddSubmenu(*form_->MenuBar(), "&View");
  QMenu* sort = AddSubmenu(*view, "&Sort by");
  QActionGroup* order = NewRadioGroup(form_);
  MenuItem* by_number = AddMenuItem(*sort, "&Account no.");
  MenuItem* by_name = AddMenuItem(*sort, "&Name");
  by_number->SetRadioGroup(order);
  by_name->SetRadioGroup(order);
  // Gives the group a starting choice, so that triggering the other item has one to take away.
  by_number->SetChecked(true);
  MenuItem* filter = AddMenuItem(*view, "&Filter...");
  // Setting a state, even false, is enough to make the item one that trigger() switches on and
  // off.
  filter->SetChecked(false);
  MenuItem* refresh = AddMenuItem(*view, "&Refresh", nullptr, "F5");
  MenuItem* post = AddMenuItem(*records, "Ctrl Enter", nullptr, "Ctrl+Enter");

  EXPECT_EQ(print->Caption(), "&Print...");
  EXPECT_EQ(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::Key_F5));
  // One name, two shortcuts: Qt has separate key codes for Return and for the Enter of the number
  // pad.
  EXPECT_EQ(post->shortcuts().size(), 2);
  EXPECT_EQ(AddMenuItem(*records, "x", nullptr, "Ctrl+Ins")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
  // Checking one item of the group unchecks the other, which nothing here does explicitly.
  by_name->trigger();
  EXPECT_TRUE(by_name->Checked());
  EXPECT_FALSE(by_number->Checked());
  filter->trigger();
  EXPECT_TRUE(filter->Checked());

  // A window shortcut fires only while its window is active, so the form is shown before Ctrl+F is
  // sent.
  ui_testing::ShowActive(*form_);
  QTest::keyClick(form_, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(finds, 1);
  print->trigger();
  EXPECT_EQ(prints, 1);
}

TEST_F(ControlsTest, PopupMenusAskBeforeTheyOpenAndTheirShortcutsWorkInTheirControl) {
  auto* grid_stand_in = Add<Edit>();
  auto* popup = new PopupMenu(grid_stand_in);
  int news = 0;
  MenuItem* add = popup->AddItem(
      "New", [&] { ++news; }, "Ctrl+Insert");
  MenuItem* remove = popup->AddItem("Delete", nullptr, "Ctrl+Delete");
  bool posted = true;
  popup->OnPopup = [&](bool& show) {
    // The handler decides through the reference: with posted true the menu stays closed, with
    // posted false it opens.
    show = !posted;
    // Items can be adjusted in the same call, before the menu is seen.
    remove->setEnabled(false);
  };
  ui_testing::ShowActive(*form_);
  popup->Popup(QPoint(5, 5));
  EXPECT_FALSE(popup->isVisible()) << "refused";
  posted = false;
  popup->Popup(QPoint(5, 5));
  EXPECT_TRUE(popup->isVisible());
  EXPECT_FALSE(remove->isEnabled());
  popup->hide();
  (void)add;
  // The popup had the keyboard while it was open; the form and the edit need it back for the
  // shortcut.
  ui_testing::ShowActive(*form_);
  ui_testing::Focus(grid_stand_in);
  ASSERT_TRUE(grid_stand_in->hasFocus());
  // Ctrl+Insert is also the copy key of a line edit. The count shows that Edit::event leaves it to
  // the menu.
  QTest::keyClick(grid_stand_in, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(news, 1);
}

TEST_F(ControlsTest, AButtonThatTakesNoFocusStillClicks) {
  auto* button = Add<Button>("Vendors");
  button->SetTakesFocus(false);
  button->SetHint("Vendors");
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  // Runs through the clicked signal, which does not depend on the button having the focus.
  button->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Vendors"));
  auto* calendar_button = Add<SpeedButton>("...");
  EXPECT_EQ(calendar_button->focusPolicy(), Qt::NoFocus);
}

// A box that refuses what it holds when it is left keeps the focus and says why, once: the
// message box that says so takes the focus for a while, and that is no leaving of the box.
TEST_F(ControlsTest, ABoxThatRefusesWhatItHoldsSaysSoOnceWhileItsMessageShows) {
  enum class Way { kTab, kEnterOnOk };
  // Tab leaves the box for the next control, while Return presses the default button without
  // moving the focus. Both must end in a single message.
  for (Way way : {Way::kTab, Way::kEnterOnOk}) {
    SCOPED_TRACE(way == Way::kTab ? "Tab" : "Enter");
    Form& dialog = Application::Instance().CreateForm<Form>("frmFind", FormKind::kDialog);
    auto* number = new Edit(&dialog);
    auto* name = new Edit(&dialog);
    auto* ok = new Button("OK", &dialog);
    ok->SetDefaultButton(true);
    // The tab order follows the creation of the controls, so Tab in number goes to name.
    for (QWidget* control : std::initializer_list<QWidget*>{number, name, ok})
      dialog.ContentLayout()->addWidget(control);
    int exits = 0;
    auto check = [number] {
      if (number->Text() != "zz") return;
      // The focus is taken back before the throw, so the box already has it when the message shows
      // and gets it again when the message closes.
      number->setFocus();
      number->SelectAll();
      throw std::runtime_error("Account no. 'zz' not found");
    };
    number->OnExit = [&] {
      ++exits;
      check();
    };
    // The same check serves both ways: as part of OnExit for Tab, and as the click of the default
    // button for Return.
    ok->OnClick = check;
    ui_testing::ShowActive(dialog);
    ui_testing::Focus(number);
    QTest::keyClicks(number, "zz");
    // Collects the messages that appear while the key is handled; processing events lets a late
    // second one show up as well.
    const std::vector<std::string> shown = ui_testing::ShownOnScreen([&] {
      QTest::keyClick(number, way == Way::kTab ? Qt::Key_Tab : Qt::Key_Return);
      QApplication::processEvents();
    });
    // With Tab, OnExit runs the check once. The message box then takes the focus by window
    // activation, which MovesBetweenControls does not count, so no second check follows.
    EXPECT_EQ(shown, std::vector<std::string>{"Account no. 'zz' not found"});
    EXPECT_EQ(exits, way == Way::kTab ? 1 : 0) << "only the move to another control leaves the box";
    EXPECT_EQ(number->Text(), "zz");
    // Both rounds create a form named "frmFind", so the first goes before the second is made.
    dialog.Release();
    Application::ProcessMessages();
  }
}

TEST_F(ControlsTest, AStringGridShowsItsLastRowsSelected) {
  auto* book = Add<StringGrid>();
  book->SetColumns({{"Date", 58},
                    {"Cheque no.", 67},
                    {"Description", 278},
                    {"Amount", 82, taRightJustify, taCenter},
                    {"Balance", 82, taRightJustify, taCenter}});
  book->SetDefaultRowHeight(17);
  // No row count was set: writing to a row beyond the end adds it, which gives the 40 rows checked
  // below.
  for (int r = 0; r < 40; ++r) book->SetCell(r, 3, std::to_string(r));
  EXPECT_EQ(book->RowCount(), 40);
  EXPECT_EQ(book->Cell(39, 3), "39");
  EXPECT_TRUE(book->item(39, 3)->textAlignment() & Qt::AlignRight);
  EXPECT_EQ(book->horizontalHeaderItem(4)->text(), QStringLiteral("Balance"));
  // 40 rows of 17 pixels need 680, far more than a form 200 high can show, so the last row has to
  // be scrolled into view.
  form_->resize(600, 200);
  ui_testing::ShowActive(*form_);
  book->ShowLastRow();
  EXPECT_EQ(book->SelectedRow(), 39);
  // Asks for the row two pixels above the lower edge of the visible area, where the last one must
  // lie.
  EXPECT_EQ(book->rowAt(book->viewport()->height() - 2), 39) << "the last row is in view";
  book->SetRowCount(1);
  // Empties the cells but keeps the row and its height.
  book->ClearRow(0);
  EXPECT_EQ(book->Cell(0, 3), "");
  EXPECT_EQ(book->DefaultRowHeight(), 17);

  // A text wider than its column widens it; the others keep their widths.
  const std::string wide = "Northern Office Supplies Limited of Greater Sudbury (V1007)";
  book->SetCell(0, 2, wide);
  book->SetCell(0, 3, "(1,234,567,890.12)");
  // Columns 2 and 3 now hold texts to be measured against their designed 278 and 82 pixels.
  book->WidenToTexts();
  EXPECT_GE(book->columnWidth(2), book->fontMetrics().horizontalAdvance(QString::fromStdString(wide)));
  EXPECT_GE(book->columnWidth(3), book->fontMetrics().horizontalAdvance(QStringLiteral("(1,234,567,890.12)")));
  EXPECT_GE(book->columnWidth(0), 58) << "never narrower than designed";
  int columns = 0;
  for (int c = 0; c < 5; ++c) columns += book->columnWidth(c);
  // Strictly more than the sum of the columns, since the grid needs some width besides them.
  EXPECT_GT(book->WidthForColumns(), columns);
  // Twelve rows of 17 pixels take 204; anything the grid needs besides its rows comes on top.
  EXPECT_GE(book->HeightForRows(12), 12 * 17);
}

}  // namespace
}  // namespace platform
