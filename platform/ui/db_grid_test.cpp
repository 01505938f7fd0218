/*
 * Drives the grid with simulated keys and clicks over a small test dataset and checks both ends:
 * what the cells, editor and screen show, and which state, record and values the dataset is left
 * with. The fixture puts a grid on a form; Open then makes new lines, binds them through the
 * shared source, sets three columns and gives the grid the focus, which the key helpers rely on.
 * Amounts run 10, 20, 30 and so on, so a stored number shows which line it belongs to and what
 * typing did to it. Longer key sequences are tables of cases, each run on three new lines.
 */
#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/dataset/db_errors.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_test_support.h"

namespace platform {
namespace {

using ui_testing::Focus;
using ui_testing::ShowActive;
using ui_testing::VectorDataSet;

// Journal lines: Seq, GLAccountID, GLAmount, the look-up GLAccount (the account number) and
// the calculated Half.
std::unique_ptr<VectorDataSet> MakeLines(TDataSet& accounts, int count) {
  // Only these three columns are stored. GLAccount and Half exist as fields alone, so AppendRecord
  // below takes three values.
  auto lines = std::make_unique<VectorDataSet>(
      std::vector<VectorDataSet::Column>{{"Seq", ftInteger}, {"GLAccountID", ftInteger}, {"GLAmount", ftFloat}});
  lines->AddField<TIntegerField>("Seq");
  lines->AddField<TIntegerField>("GLAccountID");
  auto& amount = lines->AddField<TFloatField>("GLAmount");
  // The two formats differ on purpose: cells show -3 as "(3.00)", while the editor opens with
  // plain text such as "10.00" that can be typed over.
  amount.SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  amount.SetEditFormat("0.00#");
  amount.SetAlignment(taRightJustify);
  auto& account = lines->AddField<TStringField>("GLAccount", fkLookup);
  account.SetSize(10);
  account.SetDisplayLabel("GL Account");
  // The look-up field keeps a pointer to the accounts, so the accounts must outlive the lines.
  account.SetLookupDataSet(&accounts);
  account.SetKeyFields("GLAccountID");
  account.SetLookupKeyFields("GLAccountID");
  account.SetLookupResultField("GLAccount");
  lines->AddField<TFloatField>("Half", fkCalculated);
  lines->OnCalcFields = [](TDataSet& d) {
    TField& a = d.FieldByName("GLAmount");
    // A null amount is skipped, so a newly appended line gets no Half from a value that isn't
    // there.
    if (!a.IsNull()) d.FieldByName("Half").SetAsFloat(a.AsFloat() / 2);
  };
  lines->Open();
  for (int i = 1; i <= count; ++i) lines->AppendRecord({i, 1 + (i - 1) % 4, i * 10.0});
  // Appending leaves the last line current; the tests count their moves from the first.
  lines->First();
  return lines;
}

// An empty title makes the grid use the field's display label.
GridColumn Column(const char* field, const char* title = "", bool read_only = false) {
  GridColumn column;
  column.field_name = field;
  column.title = title;
  column.read_only = read_only;
  return column;
}

// Types into whatever has the focus, key by key, as a user does.
void Type(const char* text) {
  // The focused widget is looked up again for each character, since a key can move the focus, as
  // when the first one opens the in-place editor.
  for (const char* c = text; *c != '\0'; ++c) QTest::keyClick(QApplication::focusWidget(), *c);
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// The amounts of the lines, in order.
std::vector<double> Amounts(TDataSet& lines) {
  // Walks the dataset itself, so afterwards it stands past the last record; a caller that needs a
  // certain record has to move there again.
  std::vector<double> amounts;
  for (lines.First(); !lines.Eof(); lines.Next()) amounts.push_back(lines.FieldByName("GLAmount").AsFloat());
  return amounts;
}

// Holds what each test needs alive: accounts, lines, the source between lines and grid, and a form
// that owns the grid. A test calls Open first, as SetUp leaves the grid without data.
class DBGridTest : public testing::Test {
 protected:
  void SetUp() override {
    Application::Instance().SetTitle("KESTAL ERP");
    accounts_ = ui_testing::MakeAccounts();
    form_ = &Application::Instance().CreateForm<Form>("frmJV", FormKind::kEntry);
    // The form is the grid's parent and frees it, so the fixture keeps a bare pointer and never
    // deletes the grid.
    grid_ = new DBGrid(form_);
    form_->ContentLayout()->addWidget(grid_);
    form_->resize(520, 240);
  }
  void TearDown() override {
    // The source lets go of the dataset before the forms go, so the grid is no longer showing
    // records while it is destroyed.
    source_.SetDataSet(nullptr);
    Application::Instance().FreeAllForms();
    Application::ProcessMessages();
  }

  // May be called again within a test, but lines_ is replaced here, so the source must have been
  // detached from the old lines first.
  void Open(int count) {
    lines_ = MakeLines(*accounts_, count);
    source_.SetDataSet(lines_.get());
    grid_->SetDataSource(&source_);
    grid_->SetColumns({Column("GLAmount", "Amount"), Column("GLAccount"), Column("Half", "Half", true)});
    ShowActive(*form_);
    Focus(grid_);
  }
  // Gives the first table view found in the grid. The grid also holds one for frozen columns,
  // which the frozen column test picks out as the view that is not this one.
  QTableView& View() const { return *grid_->findChild<QTableView*>(); }

  // Keys typed over three lines of 10, 20 and 30, and the amounts they leave stored.
  struct KeysCase {
    const char* what;
    std::function<void()> keys;
    std::vector<double> amounts;
  };
  // Runs every case on its own new lines and names the failing one in the trace. A case has to end
  // with a key that leaves its line, because the lines are expected to be back in browse state.
  void ExpectAmountsAfter(std::span<const KeysCase> cases) {
    for (const KeysCase& c : cases) {
      SCOPED_TRACE(c.what);
      // Open destroys the previous case's dataset, so the source drops it beforehand.
      source_.SetDataSet(nullptr);
      Open(3);
      c.keys();
      // Checked before Amounts, which moves through the records and could itself change the state
      // the keys left.
      EXPECT_EQ(lines_->State(), dsBrowse);
      EXPECT_EQ(Amounts(*lines_), c.amounts);
      Press(Qt::Key_Escape);
    }
  }

  std::unique_ptr<VectorDataSet> accounts_;
  std::unique_ptr<VectorDataSet> lines_;
  TDataSource source_;
  Form* form_ = nullptr;
  DBGrid* grid_ = nullptr;
};

TEST_F(DBGridTest, ShowsTheWindowOfRecordsWithTitlesFormatsAndLookUps) {
  Open(30);
  ASSERT_GT(grid_->VisibleRowCount(), 3);
  // Thirty records more than fill the window, so every visible row holds one.
  EXPECT_EQ(grid_->RowCount(), grid_->VisibleRowCount());
  EXPECT_EQ(grid_->Row(), 0);
  EXPECT_EQ(grid_->CellText(0, 0), "10.00");
  EXPECT_EQ(grid_->CellText(1, 1), "1200");
  EXPECT_EQ(grid_->CellText(2, 2), "15");
  EXPECT_EQ(View().model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Amount"));
  // This column was given no title, so the text comes from the field's label.
  EXPECT_EQ(View().model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("GL Account"));
  EXPECT_TRUE(View().model()->index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);

  // Rows follow the dataset; the grid never holds a copy.
  lines_->Edit();
  // The value is changed but not posted, so a cell can only show it by reading the dataset at that
  // moment.
  lines_->FieldByName("GLAmount").SetAsFloat(-3);
  EXPECT_EQ(grid_->CellText(0, 0), "(3.00)");
  lines_->Cancel();

  // The height that shows a number of rows, for windows that size themselves by rows.
  EXPECT_EQ(grid_->HeightForRows(12) - grid_->HeightForRows(11), grid_->RowHeight());
  // SetOptions takes the whole set, so a test changes a copy of the current options to keep the
  // others.
  GridOptions options = grid_->Options();
  options.titles = false;
  grid_->SetOptions(options);
  EXPECT_FALSE(View().horizontalHeader()->isVisible());
  EXPECT_EQ(grid_->TitleHeight(), 0);
}

TEST_F(DBGridTest, KeysAndTheScrollBarMoveTheDatasetAndTheCurrentRowStaysOnItsRecord) {
  Open(30);
  int rows = grid_->VisibleRowCount();
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 3);
  EXPECT_EQ(grid_->Row(), 2);
  Press(Qt::Key_PageDown);
  // Page Down goes on by one windowful: from record 3 to 3 + rows. That lies below the old window,
  // so it comes to stand on the bottom row.
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 3 + rows);
  EXPECT_EQ(grid_->Row(), rows - 1);

  int row = grid_->Row();
  std::string shown = grid_->CellText(row, 0);
  lines_->Refresh();
  EXPECT_EQ(grid_->Row(), row);
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 3 + rows);
  EXPECT_EQ(grid_->CellText(row, 0), shown);

  Press(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 30);
  EXPECT_EQ(grid_->Row(), rows - 1);
  auto* bar = grid_->findChild<QScrollBar*>();
  // The bar counts records, not rows: its value is 30 on the last one, and its minimum brings back
  // record 1.
  EXPECT_EQ(bar->value(), 30);
  // triggerAction emits the signal that a user's action on the bar does, which a plain setValue
  // would not.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 1);
  EXPECT_EQ(grid_->Row(), 0);

  // A click makes the row current.
  QRect cell = View().visualRect(View().model()->index(3, 1));
  QTest::mouseClick(View().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 4);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
}

TEST_F(DBGridTest, EnterMovesToTheNextColumnAndFromTheLastAppendsARecord) {
  Open(2);
  GridOptions options = grid_->Options();
  options.enter_moves_to_next_column = true;
  grid_->SetOptions(options);
  grid_->SetColumns({Column("GLAmount", "Amount"), Column("GLAccount")});
  int entered = 0;
  grid_->OnColEnter = [&] { ++entered; };
  Focus(grid_);

  Type("12.5");
  EXPECT_EQ(lines_->State(), dsEdit);
  EXPECT_TRUE(grid_->EditorMode());
  Press(Qt::Key_Return);
  EXPECT_DOUBLE_EQ(lines_->FieldByName("GLAmount").AsFloat(), 12.5);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  EXPECT_EQ(entered, 1);
  Type("4000");  // the account number sets the key of the look-up
  Press(Qt::Key_Return);
  EXPECT_EQ(lines_->State(), dsBrowse) << "the line was posted on the way to the next";
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 2);
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  lines_->First();
  EXPECT_EQ(lines_->FieldByName("GLAccountID").AsInteger(), 4);
  EXPECT_DOUBLE_EQ(lines_->FieldByName("GLAmount").AsFloat(), 12.5);

  lines_->Last();
  // From the first column of the last line, one Enter reaches the account column and the next one
  // appends.
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);
  EXPECT_EQ(lines_->State(), dsInsert) << "Enter on the last column of the last record appends";
  EXPECT_EQ(grid_->SelectedIndex(), 0);
  Type("-7");
  Press(Qt::Key_Return);
  Type("1200");
  Press(Qt::Key_Return);
  // Two lines plus the posted one make 3; the line being inserted is not counted until it is
  // posted.
  EXPECT_EQ(lines_->RecordCount(), 3) << "the appended record was posted";
  EXPECT_EQ(lines_->State(), dsInsert) << "and the next one appended";
  Press(Qt::Key_Escape);
  EXPECT_EQ(lines_->State(), dsBrowse);
  EXPECT_EQ(lines_->RecordCount(), 3);
  lines_->Last();
  EXPECT_DOUBLE_EQ(lines_->FieldByName("GLAmount").AsFloat(), -7);
  EXPECT_EQ(lines_->FieldByName("GLAccount").AsString(), "1200");
}

// A grid without records: the first key typed starts a record and every key reaches it.
TEST_F(DBGridTest, TypingIntoAnEmptyGridStartsTheFirstRecord) {
  Open(0);
  ASSERT_EQ(grid_->Row(), -1);
  Type("150.25");
  EXPECT_EQ(lines_->State(), dsInsert);
  EXPECT_EQ(grid_->Row(), 0);
  EXPECT_EQ(grid_->InplaceEditor().text(), QStringLiteral("150.25"));
  // Leaving the record by Down posts it, which is why one record is counted although the dataset
  // began empty.
  Press(Qt::Key_Down);
  EXPECT_EQ(lines_->RecordCount(), 1);
  lines_->First();
  EXPECT_DOUBLE_EQ(lines_->FieldByName("GLAmount").AsFloat(), 150.25);
}

// The context menu of the cell's editor opened over what was typed in it and closed with Escape
// leaves the text in the editor; it goes into the field as the row is left.
TEST_F(DBGridTest, TypedTextStaysWhileTheEditorsContextMenuOpensAndCloses) {
  Open(3);
  Type("12.5");
  ASSERT_TRUE(ui_testing::OpenAndEscapeContextMenu(&grid_->InplaceEditor()));
  EXPECT_EQ(grid_->InplaceEditor().text(), QStringLiteral("12.5"));
  Press(Qt::Key_Down);
  // Only the first line changed, so the menu neither lost the typed text nor wrote it elsewhere.
  EXPECT_EQ(Amounts(*lines_), (std::vector<double>{12.5, 20, 30}));
}

TEST_F(DBGridTest, ARefusedTextKeepsTheCellAndEscapeTakesItBackThenCancels) {
  Open(3);
  Type("abc");
  // The script has to be in place before Down, because the refused text opens a modal box that
  // would otherwise wait for an answer.
  ModalScript script;
  script.Answer(mrOk);
  Press(Qt::Key_Down);
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "'abc' is not a valid floating point value");
  EXPECT_EQ(lines_->FieldByName("Seq").AsInteger(), 1) << "the record did not move";
  EXPECT_TRUE(grid_->EditorMode());
  // The first Escape only restores the cell's text, and the record goes on editing; the second
  // finds no changed text and cancels the record.
  Press(Qt::Key_Escape);
  EXPECT_EQ(grid_->InplaceEditor().text(), QStringLiteral("10.00"));
  EXPECT_EQ(lines_->State(), dsEdit);
  Press(Qt::Key_Escape);
  EXPECT_EQ(lines_->State(), dsBrowse);
  EXPECT_FALSE(grid_->EditorMode());
}

// A key the editor handles itself (Backspace) changes its text before the record edits: the text
// goes into the record once, and the grid goes on.
TEST_F(DBGridTest, AnEditorChangedBeforeItsRecordEditsWritesItsTextOnce) {
  const KeysCase cases[] = {
      {"F2, then Backspace",
       [] {
         // F2 puts the caret after "10.00"; three Backspaces leave "10", and the 7 makes it 107.
         Press(Qt::Key_F2);
         for (int n = 0; n < 3; ++n) Press(Qt::Key_Backspace);
         Type("7");
         Press(Qt::Key_Down);
       },
       {107, 20, 30}},
      {"a line typed, Down, then Backspace",
       [] {
         // Down selects the whole "20.00", so a single Backspace empties the cell and the 8 stands
         // alone.
         Type("5");
         Press(Qt::Key_Down);
         Press(Qt::Key_Backspace);
         Type("8");
         Press(Qt::Key_Up);
       },
       {5, 8, 30}},
  };
  ExpectAmountsAfter(cases);
}

// The open editor reaching a cell by keys or a click selects its whole text, so that typing
// replaces it; F2 (also in the open editor), or a click on the current cell, puts the caret in it,
// so that typing changes it.
TEST_F(DBGridTest, TypingReplacesACellReachedByKeysOrAClickAndChangesOneOpenedByF2OrASecondClick) {
  // With at_left the click lands 2 pixels inside the left edge, before right-aligned text, so the
  // caret goes to its start; otherwise it lands in the middle of the cell.
  auto click = [](QWidget& widget, QRect cell, bool at_left) {
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier,
                      at_left ? QPoint(cell.left() + 2, cell.center().y()) : cell.center());
  };
  auto cell = [this](int row) { return View().visualRect(View().model()->index(row, 0)); };
  const KeysCase cases[] = {
      {"Down to another line",
       [] {
         Type("5");
         Press(Qt::Key_Down);
         Type("1");
         Press(Qt::Key_Up);
       },
       {5, 1, 30}},
      {"Up to another line",
       [] {
         Press(Qt::Key_Down);
         Type("5");
         Press(Qt::Key_Up);
         Type("1");
         Press(Qt::Key_Down);
       },
       {1, 5, 30}},
      {"a click on a cell of another line",
       [&] {
         Type("5");
         click(*View().viewport(), cell(2), false);
         Type("9");
         Press(Qt::Key_Up);
       },
       {5, 20, 9}},
      {"a click into the editor, then Ctrl+A",
       [&] {
         Type("5");
         Press(Qt::Key_Down);
         // The click gives up the selection that Down made and sets the caret; Ctrl+A selects the
         // text again, so 3 replaces it.
         click(grid_->InplaceEditor(), grid_->InplaceEditor().rect(), true);
         Press(Qt::Key_A, Qt::ControlModifier);
         Type("3");
         Press(Qt::Key_Up);
       },
       {5, 3, 30}},
      {"F2",
       [] {
         // The caret stands at the end, so "10.00" becomes "10.001", whose third decimal the edit
         // format allows.
         Press(Qt::Key_F2);
         Type("1");
         Press(Qt::Key_Down);
       },
       {10.001, 20, 30}},
      {"F2 in the open editor, its text selected",
       [] {
         Type("5");
         Press(Qt::Key_Down);
         Press(Qt::Key_F2);
         Type("1");
         Press(Qt::Key_Up);
       },
       {5, 20.001, 30}},
      {"a second click, at the left of the right-aligned text",
       [&] {
         // Row 0 and column 0 are current already, so this click opens the editor with the caret
         // at the left, and the 1 turns "10.00" into "110.00".
         click(*View().viewport(), cell(0), true);
         Type("1");
         Press(Qt::Key_Down);
       },
       {110, 20, 30}},
  };
  ExpectAmountsAfter(cases);
}

TEST_F(DBGridTest, ReadOnlyColumnsAndGridsRefuseEdits) {
  Open(3);
  grid_->SetSelectedIndex(2);  // the calculated column, read-only as well
  Type("5");
  EXPECT_EQ(lines_->State(), dsBrowse);
  EXPECT_FALSE(grid_->EditorMode());

  // The amount field itself can be written, so here the refusal comes from the column's read-only
  // flag alone.
  grid_->SetColumns({Column("GLAmount", "Amount", true), Column("Seq")});
  grid_->SetSelectedIndex(0);
  Type("5");
  EXPECT_EQ(lines_->State(), dsBrowse);
  Press(Qt::Key_F2);
  EXPECT_FALSE(grid_->EditorMode());

  grid_->SetSelectedIndex(1);
  // The current column has no read-only flag of its own, so only the grid's setting stops the
  // typing.
  grid_->SetReadOnly(true);
  Type("5");
  // From record 1, two Downs reach record 3. The third would append a record in a grid that allows
  // editing.
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  EXPECT_EQ(lines_->State(), dsBrowse) << "no record appended in a read-only grid";
  EXPECT_EQ(lines_->RecordCount(), 3);
}

TEST_F(DBGridTest, DownOnTheLastRecordAppendsAndLeavingCancelsTheUntouchedRecord) {
  Open(2);
  auto* other = new Edit(form_);
  form_->ContentLayout()->addWidget(other);
  Press(Qt::Key_Down);
  Press(Qt::Key_Down);
  EXPECT_EQ(lines_->State(), dsInsert);
  EXPECT_EQ(grid_->Row(), 2);
  // Moving the focus off the grid cancels the inserted record because nothing was typed in it;
  // cancel_on_exit is on by default.
  Focus(other);
  EXPECT_EQ(lines_->State(), dsBrowse);
  EXPECT_EQ(lines_->RecordCount(), 2);
}

TEST_F(DBGridTest, KeyEventsEllipsisButtonsAndOwnerDrawnCells) {
  Open(3);
  std::vector<GridColumn> columns = {Column("GLAmount", "Amount"), Column("GLAccount")};
  columns[1].button = ColumnButton::kEllipsis;
  grid_->SetColumns(columns);
  int buttons = 0;
  grid_->OnEditButtonClick = [&] {
    ++buttons;
    // Key 3 belongs to account 2000, the text the open editor has to show after the button is
    // clicked.
    lines_->FieldByName("GLAccountID").SetAsInteger(3);
  };
  grid_->OnKeyPress = [](KeyEvent& key) {
    if (key.text == QStringLiteral("x")) key.handled = true;              // dropped
    if (key.text == QStringLiteral(",")) key.text = QStringLiteral(".");  // replaced
  };
  std::vector<int> drawn_columns;
  grid_->OnDrawColumnCell = [&](DrawCell& cell) {
    drawn_columns.push_back(cell.column);
    if (cell.column == 1 && !cell.selected) cell.background = QColor(Qt::lightGray);
  };
  Focus(grid_);
  // The x is dropped and the comma becomes a point, so four keys leave "1.5".
  Type("1x,5");
  EXPECT_EQ(grid_->InplaceEditor().text(), QStringLiteral("1.5"));
  Press(Qt::Key_Tab);
  EXPECT_EQ(grid_->SelectedIndex(), 1);
  // Tab writes the cell into the field but stays on the record, so the record goes on editing
  // until it is posted below.
  EXPECT_DOUBLE_EQ(lines_->FieldByName("GLAmount").AsFloat(), 1.5);
  Press(Qt::Key_F2);
  ASSERT_TRUE(grid_->EditorMode());
  auto* ellipsis = grid_->InplaceEditor().findChild<QToolButton*>();
  ASSERT_NE(ellipsis, nullptr);
  EXPECT_TRUE(ellipsis->isVisible());
  ellipsis->click();
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(grid_->InplaceEditor().text(), QStringLiteral("2000")) << "the editor follows the key set by the button";
  lines_->Post();

  QImage image(form_->size(), QImage::Format_ARGB32);
  form_->render(&image);
  EXPECT_NE(std::find(drawn_columns.begin(), drawn_columns.end(), 1), drawn_columns.end());
  QRect cell = View().visualRect(View().model()->index(1, 1));
  // The point is 3 pixels inside the right edge, away from the account number's text. Row 1 is not
  // the current row, so its cell was given the gray background.
  QPoint inside = View().viewport()->mapTo(form_, cell.center() + QPoint(cell.width() / 2 - 3, 0));
  EXPECT_EQ(image.pixelColor(inside), QColor(Qt::lightGray));
}

TEST_F(DBGridTest, AFailingCellDrawingShowsItsErrorAfterThePaint) {
  Open(3);
  bool fail = true;
  grid_->OnDrawColumnCell = [&](DrawCell&) {
    // Only the first cell drawn fails; later paints succeed, so exactly one box is expected.
    if (std::exchange(fail, false)) DatabaseError("GL Account has been suspended");
  };
  ModalScript script;
  // Starts as true, so the test also fails when no box ever asks for an answer.
  bool box_inside_paint = true;
  script.Respond([&](QDialog&) {
    QWidget& cells = *View().viewport();
    box_inside_paint = cells.testAttribute(Qt::WA_WState_InPaintEvent) || cells.paintingActive();
    return mrOk;
  });
  // repaint draws at once, within the call; the error may only come up afterwards, when the
  // messages are processed.
  View().viewport()->repaint();
  Application::ProcessMessages();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "GL Account has been suspended");
  EXPECT_FALSE(box_inside_paint);
}

TEST_F(DBGridTest, AFailingCellDrawingWhoseErrorWaitsOnScreenLeavesTheGridAndLaterWindowsPainted) {
  Open(3);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
  bool fail = true;
  grid_->OnDrawColumnCell = [&](DrawCell&) {
    if (std::exchange(fail, false)) DatabaseError("GL Account has been suspended");
  };
  // The box stays up a while, as for a user, and the grid paints again behind it.
  const std::vector<std::string> shown = ui_testing::ShownOnScreen([&] {
    View().viewport()->update();
    QTest::qWait(200);
  });
  EXPECT_EQ(shown, std::vector<std::string>{"GL Account has been suspended"});

  Form& next = Application::Instance().CreateForm<Form>("frmNext", FormKind::kEntry);
  next.setAutoFillBackground(true);
  QPalette palette = next.palette();
  palette.setColor(QPalette::Window, Qt::darkCyan);
  next.setPalette(palette);
  next.resize(200, 100);
  ShowActive(next);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  Application::ProcessMessages();
  // Reads the pixels from the screen. Rendering the form into an image would paint it anew and
  // hide a window that had stopped painting.
  QImage image = next.screen()->grabWindow(next.winId()).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::darkCyan));
}

TEST_F(DBGridTest, FrozenColumnsStayAtTheLeft) {
  Open(5);
  std::vector<GridColumn> columns;
  for (const char* name : {"Seq", "GLAccount", "GLAmount", "Half", "GLAccountID"}) {
    columns.push_back(Column(name));
    // Five columns of 160 pixels make 800, twice the form's later width of 400, so the main view
    // has to scroll sideways.
    columns.back().width = 160;
  }
  grid_->SetColumns(columns);
  grid_->SetFrozenColumns(2);
  form_->resize(400, 240);
  QApplication::processEvents();
  auto views = grid_->findChildren<QTableView*>();
  ASSERT_EQ(views.size(), 2);
  QTableView* frozen = views[0] == &View() ? views[1] : views[0];
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_FALSE(frozen->isColumnHidden(1));
  EXPECT_TRUE(frozen->isColumnHidden(2));
  View().horizontalScrollBar()->setValue(View().horizontalScrollBar()->maximum());
  EXPECT_GT(View().horizontalScrollBar()->value(), 0);
  EXPECT_EQ(frozen->horizontalScrollBar()->value(), 0);
  // The second frozen column still begins where the first one's 160 pixels end, although the main
  // view is scrolled to its far right.
  EXPECT_EQ(frozen->columnViewportPosition(1), 160);
}

}  // namespace
}  // namespace platform
