/*
 * Edits a financial statement: a header in FStmt, its lines in FStmtLin and, for the line reached,
 * account ranges in FStmtLAc and links to total lines in FStmtLTo. The constructor opens the
 * tables, builds the controls and then wires the events that do the work. Reaching a line stores
 * what was typed under the previous one and shows the new line's rows. Changing a range or link
 * first puts the header into edit and takes a snapshot, so saving stores the rows and cancelling
 * puts them back. Seq ties rows to their line; LineNo gives the line's place.
 */
#include "app/ledger/statements/statement_designer.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/statement_amounts.h"
#include "platform/dataset/dataset_state.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"

namespace kestal {

namespace {

using platform::Variant;

// These texts are stored in LineType and compared literally in CheckLineType, LineReached,
// DeleteLineRows, TypeKey and the total lines' filter, so a changed spelling has to change there
// too.
const std::vector<std::string>& LineTypes() {
  static const std::vector<std::string> types = {"Heading", "Detail", "Total"};
  return types;
}

const FieldList& StatementFields() {
  static const FieldList fields{"FStmt",
                                {Labelled("StmtTitle", "Statement Title"), Labelled("ColumnFormat", "Column Format")}};
  return fields;
}

const FieldList& StatementLineFields() {
  static const FieldList fields{"FStmtLin",
                                {Labelled("LineHeading", "Line Heading"), Labelled("LineType", "Line Type")}};
  return fields;
}

const FieldList& RangeFields() {
  static const FieldList fields{"FStmtLAc", {Labelled("AccountFrom", "From"), Labelled("AccountTo", "To")}};
  return fields;
}

// A link shows the heading of its total line, looked up among the statement's lines (the window
// points the look-up at its view of the statement's total lines).
const FieldList& LinkFields() {
  static const FieldList fields = [] {
    // The link stores just TotalLineSeq. A link of statement 7 with TotalLineSeq 5 shows the
    // LineHeading of the line whose StmtID is 7 and Seq is 5; StmtID is in the key because Seq
    // starts again at 1 in each new statement.
    FieldFormat heading = LookUp("LineHeading", "Total", 40, "FStmtLin", "TotalLineSeq");
    heading.key_fields = "StmtID;TotalLineSeq";
    heading.lookup_key_fields = "StmtID;Seq";
    return FieldList{"FStmtLTo", {heading}};
  }();
  return fields;
}

bool EditingState(const platform::TDataSet& dataset) { return platform::IsEditing(dataset.State()); }

}  // namespace

TfrmFinancialStmt::TfrmFinancialStmt(ApplicationContext& context)
    : EntryWindow(context, "frmFinancialStmt", "Financial Statement", "FStmt", &StatementFields()) {
  // Lines are ordered by LineNo, which moving a line changes, while Seq is the identifier that
  // ranges and links refer to.
  DetailLines& lines = SetLines("FStmtLin", &StatementLineFields(), "StmtID", "StmtID;LineNo", "Seq");
  lines.AddRequired("LineType", "Line Type");

  // A second, read-only view of the lines, held to the header's statement and filtered to type
  // Total. It supplies the headings for the links and has to be open before the links' look-up is
  // pointed at it.
  total_lines_ = Context().NewTable("FStmtLin");
  total_lines_->SetReadOnly(true);
  total_lines_->SetIndexName("StmtIDLineNo");
  total_lines_->SetMasterSource(&HeaderSource());
  total_lines_->SetMasterFields("StmtID");
  total_lines_->SetFilterText(FilterTerm("LineType", Variant("Total")));
  total_lines_->SetFiltered(true);
  total_lines_->Open();

  ranges_ = std::make_unique<StatementRows>(Context(), Read(), "FStmtLAc", &RangeFields(), "",
                                            std::vector<std::string>{"StmtID", "Seq", "AccountFrom", "AccountTo"});
  links_ = std::make_unique<StatementRows>(Context(), Read(), "FStmtLTo", &LinkFields(), "SeqEntered1",
                                           std::vector<std::string>{"StmtID", "Seq", "TotalLineSeq"});
  // A look-up's dataset is set on a closed table.
  links_->Table().Close();
  links_->Table().FieldByName("LineHeading").SetLookupDataSet(total_lines_.get());
  links_->Table().Open();
  // No line has been reached yet, so the links start out on statement 0 with a null Seq.
  links_->ShowLine(0, Variant::Null());

  SetKey("StmtID", nullptr, "");
  // The order matters: BuildLines hands AddGrid the format box that BuildHeader makes, and
  // BuildProperties fills the group box that BuildLines makes and binds its grids to the ranges
  // and links opened above.
  BuildHeader();
  BuildLines();
  BuildProperties();
  BuildButtons();
  AddRequired(editStmtTitle, "StmtTitle", "Statement Title");
  AddRequired(cboColumnFormat, "ColumnFormat", "Column Format");

  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& header) { NewStatement(header); });
  // Editing a stored statement sets the counters from its lines before new ones can be numbered; a
  // new statement gets its counters in NewStatement.
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { CountStoredLines(); });
  // A null field means the record as a whole may have changed, so the format is shown again; for a
  // single field that is needed only when it is the format itself.
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    if (field == nullptr || field->FieldName() == "ColumnFormat") ShowFormat();
    ShowCaption();
  });
  HeaderSourceEvents().StateChange.Add([this] { ShowCaption(); });
  OnSaveChecks.Add([this] { StoreRows(); });
  OnCancelEdits.Add([this] { PutBackRows(); });

  lines.OnLineChecks.Add([this] { NumberLine(); });
  lines.OnLinesChanged.Add([this] {
    // The view of total lines is a separate table object, so it is refreshed to let the links see
    // totals that were added, renamed or deleted.
    total_lines_->Refresh();
    LineReached();
  });
  // CheckLineType needs the type the line had before the edit, because by then the field already
  // holds the new one. An inserted line has no earlier type.
  lines.Events().BeforeInsert.Add([this](platform::TDataSet&) { line_type_before_edit_.clear(); });
  lines.Events().BeforeEdit.Add(
      [this](platform::TDataSet& line) { line_type_before_edit_ = line.FieldByName("LineType").AsString(); });
  // The line's rows go while its Seq and LineType can still be read from the record.
  lines.Events().BeforeDelete.Add([this](platform::TDataSet&) { DeleteLineRows(); });
  lines.Events().Validate("LineType").Add([this](platform::TField& type) { CheckLineType(type); });
  // A data source of the window's own reports both moves to another line and changes of LineType,
  // since either can change which rows and properties are to be seen.
  line_watch_.SetDataSet(&LineTable());
  line_events_ = std::make_unique<DataSourceEvents>(line_watch_);
  line_events_->DataChange.Add([this](platform::TField* field) {
    if (field == nullptr || field->FieldName() == "LineType") LineReached();
  });

  for (StatementRows* rows : {ranges_.get(), links_.get()}) {
    // Only an insert passes true: a row added to a line still being entered needs that line posted
    // first, whereas edited or deleted rows already have their line.
    rows->Events().BeforeInsert.Add([this, rows](platform::TDataSet&) { BeforeRowChange(*rows, true); });
    rows->Events().BeforeEdit.Add([this, rows](platform::TDataSet&) { BeforeRowChange(*rows, false); });
    rows->Events().BeforeDelete.Add([this, rows](platform::TDataSet&) { BeforeRowChange(*rows, false); });
    rows->Events().OnNewRecord.Add([this](platform::TDataSet& row) { NewRow(row); });
  }
  // Posting is where duplicates are refused, so the checks also cover rows stored by LineReached
  // or StoreRows and not just those the user posts in the grid.
  ranges_->Events().BeforePost.Add([this](platform::TDataSet&) { CheckRange(); });
  links_->Events().BeforePost.Add([this](platform::TDataSet&) { CheckLink(); });

  OnFirstShow.Add([this] {
    DBGrid1->setMinimumHeight(DBGrid1->HeightForRows(16));
    RememberClientSize();
  });
  OnShow.Add([this] {
    ShowFormat();
    ShowCaption();
    LineReached();
    editStmtTitle->setFocus();
  });
}

// ---- Layout.

void TfrmFinancialStmt::BuildHeader() {
  auto* row = new QHBoxLayout;
  row->addWidget(new platform::Label("Title:", this));
  editStmtTitle = BoundEdit(this, "StmtTitle");
  row->addWidget(editStmtTitle, 2);
  row->addSpacing(12);
  row->addWidget(new platform::Label("Format:", this));
  cboColumnFormat = new platform::ComboBox(this);
  cboColumnFormat->SetItems(ColumnFormatNames());
  cboColumnFormat->SetItemIndex(-1);
  cboColumnFormat->OnChange = [this] { FormatChosen(); };
  row->addWidget(cboColumnFormat, 1);
  ContentLayout()->addLayout(row);
}

void TfrmFinancialStmt::BuildLines() {
  auto* body = new QHBoxLayout;
  ContentLayout()->addLayout(body, 1);
  // Page Down in the ranges or totals grid appends a statement line as in the lines grid.
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    if (key.handled || key.key != Qt::Key_PageDown) return;
    QWidget* focus = QApplication::focusWidget();
    for (platform::DBGrid* grid : {gridAccounts, gridTotals}) {
      // While a cell is being edited the focus may be on a child widget of the grid, so
      // descendants count as the grid too.
      if (focus != nullptr && (focus == grid || grid->isAncestorOf(focus))) {
        key.handled = true;
        NewLine();
        return;
      }
    }
  });
  DBGrid1 = &Detail()->AddGrid(body,
                               {{.field = "LineHeading", .width = 230, .title = "Line Heading"},
                                {.field = "LineType", .width = 70, .title = "Type"}},
                               cboColumnFormat);
  // The column is changed in a local copy, and UpdateColumn hands it back to the grid.
  platform::GridColumn type = DBGrid1->Columns()[kTypeColumn];
  type.pick_list = LineTypes();
  DBGrid1->UpdateColumn(kTypeColumn, type);
  hooks_.On(DBGrid1, &platform::DBGrid::OnKeyPress, [this](platform::KeyEvent& key) { TypeKey(key); });
  auto* popup = DBGrid1->findChild<platform::PopupMenu*>();
  if (popup != nullptr) {
    popup->AddItem(
        "Move Up", [this] { MoveUp(); }, "Ctrl+U");
    popup->AddItem(
        "Move Down", [this] { MoveDown(); }, "Ctrl+D");
  }
  grpDetail = new QGroupBox("Detail Line Properties", this);
  body->addWidget(grpDetail, 1);
}

// Makes the grid for ranges or for links. The two member pointers let both share one menu with the
// same shortcuts, each calling its own New and Delete methods.
platform::DBGrid& TfrmFinancialStmt::RowsGrid(QWidget* parent, StatementRows& rows,
                                              std::vector<platform::GridColumn> columns, bool titles,
                                              void (TfrmFinancialStmt::*append)(),
                                              void (TfrmFinancialStmt::*remove)()) {
  auto* grid = new platform::DBGrid(parent);
  grid->SetDataSource(&rows.Source());
  grid->SetColumns(std::move(columns));
  grid->SetOptions({.titles = titles, .enter_moves_to_next_column = true});
  auto* popup = new platform::PopupMenu(grid);
  popup->AddItem(
      "New", [this, append] { (this->*append)(); }, "Ctrl+Insert");
  popup->AddItem(
      "Delete", [this, remove] { (this->*remove)(); }, "Ctrl+Delete");
  return *grid;
}

void TfrmFinancialStmt::BuildProperties() {
  auto* column = new QVBoxLayout(grpDetail);
  txtLineHeading = new platform::DBText(grpDetail);
  txtLineHeading->SetDataSource(&Detail()->Source());
  txtLineHeading->SetDataField("LineHeading");
  column->addWidget(txtLineHeading);
  PageControl1 = new QTabWidget(grpDetail);
  column->addWidget(PageControl1, 1);

  auto* accounts = new QWidget(PageControl1);
  auto* accounts_column = new QVBoxLayout(accounts);
  accounts_column->addWidget(new platform::Label("Accounts to include in this detail line... ", accounts));
  platform::GridColumn from{.field_name = "AccountFrom", .title = "From", .width = 90};
  from.button = platform::ColumnButton::kEllipsis;
  platform::GridColumn to{.field_name = "AccountTo", .title = "To", .width = 90};
  to.button = platform::ColumnButton::kEllipsis;
  // The column order is relied on elsewhere: PickRangeAccount takes index 0 as AccountFrom and 1
  // as AccountTo, and CheckRange selects index 0 to show the refused account.
  gridAccounts =
      &RowsGrid(accounts, *ranges_, {from, to}, true, &TfrmFinancialStmt::NewRange, &TfrmFinancialStmt::DeleteRange);
  hooks_.On(gridAccounts, &platform::DBGrid::OnEditButtonClick,
            [this] { PickRangeAccount(gridAccounts->SelectedIndex()); });
  hooks_.On(gridAccounts, &platform::DBGrid::OnDblClick, [this] { PickRangeAccount(gridAccounts->SelectedIndex()); });
  hooks_.On(gridAccounts, &platform::DBGrid::OnKeyDown, [this](platform::KeyEvent& key) {
    if (key.OnlyCtrl() && IsEnterKey(key)) {
      key.handled = true;
      try {
        PickRangeAccount(gridAccounts->SelectedIndex());
      } catch (const std::exception&) {
        // The picker that cannot open leaves the range as it is.
      }
    }
  });
  hooks_.On(gridAccounts, &platform::DBGrid::OnExit, [this] { gridAccounts->SetSelectedIndex(0); });
  accounts_column->addWidget(gridAccounts, 1);
  // Accounts has to stay tab 0 and Totals tab 1, because CheckRange and CheckLink open the tab of
  // a refused row by its number.
  PageControl1->addTab(accounts, "Accounts");

  auto* totals = new QWidget(PageControl1);
  auto* totals_column = new QVBoxLayout(totals);
  totals_column->addWidget(new platform::Label("Add this detail line to these totals... ", totals));
  gridTotals = &RowsGrid(totals, *links_, {platform::GridColumn{.field_name = "LineHeading", .width = 200}}, false,
                         &TfrmFinancialStmt::NewLink, &TfrmFinancialStmt::DeleteLink);
  // Leaving the grid with a new link that names no total cancels it, so no blank row stays behind.
  hooks_.On(gridTotals, &platform::DBGrid::OnExit, [this] { DropEmptyLink(); });
  totals_column->addWidget(gridTotals, 1);
  PageControl1->addTab(totals, "Totals");
}

void TfrmFinancialStmt::BuildButtons() {
  auto* row = new QHBoxLayout;
  btnUp = new platform::Button("Up", this);
  btnUp->SetHint("Move selected line up");
  btnUp->OnClick = [this] { MoveUp(); };
  btnDown = new platform::Button("Down", this);
  btnDown->SetHint("Move selected line down");
  btnDown->OnClick = [this] { MoveDown(); };
  row->addWidget(btnUp);
  row->addWidget(btnDown);
  row->addStretch();
  ContentLayout()->addLayout(row);
  buttons = AddOkCancelRow(row);
  btnHelp = new platform::Button("&Help", this);
  row->addWidget(btnHelp);
}

// ---- The statement.

int32_t TfrmFinancialStmt::StmtID() const { return IntegerOf(Header().FieldByName("StmtID")); }

// Looks in the line, range and link tables as well as the header table, so an identifier counts as
// used even if only detail rows carry it.
bool TfrmFinancialStmt::StatementIdUsed(int32_t stmt_id) {
  for (const char* table_name : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"}) {
    if (!ReadOnlyRange(Context(), table_name, {}, {Variant(stmt_id)})->IsEmpty()) return true;
  }
  return false;
}

// Takes identifiers from the control record until one has no rows in the four tables: if 7 is
// given out but a range still carries 7, the next number is tried. The control record is posted
// before the header gets its StmtID, and numbering of lines starts at 1.
void TfrmFinancialStmt::NewStatement(platform::TDataSet& header) {
  {
    ControlRecord control(Context().Database(), "FStmtCtl");
    int32_t stmt_id = control.Next("NextStmtID");
    // Rows of a statement whose identifier the control row gave out again would join this one.
    while (StatementIdUsed(stmt_id)) stmt_id = control.Next("NextStmtID");
    control.Post();
    header.FieldByName("StmtID").SetAsInteger(stmt_id);
  }
  next_line_seq_ = 1;
  next_line_no_ = 1;
}

// Seq and LineNo are counted apart because lines can be moved or deleted. Stored lines with Seq 1,
// 2, 5 and LineNo 1, 3, 2 give 6 for the next Seq and 4 for the next LineNo; a statement without
// lines gives 1 for both.
void TfrmFinancialStmt::CountStoredLines() {
  int32_t last_seq = 0;
  int32_t last_no = 0;
  Detail()->ForEachStored([&](platform::TDataSet& line) {
    last_seq = std::max(last_seq, IntegerOf(line.FieldByName("Seq")));
    last_no = std::max(last_no, IntegerOf(line.FieldByName("LineNo")));
  });
  next_line_seq_ = last_seq + 1;
  next_line_no_ = last_no + 1;
}

// Fills in only what is null, so a line posted again keeps its Seq, and with it its ranges and
// links, and keeps its place.
void TfrmFinancialStmt::NumberLine() {
  cairn::TCairnTable& line = LineTable();
  if (line.FieldByName("Seq").IsNull()) line.FieldByName("Seq").SetAsInteger(next_line_seq_++);
  if (line.FieldByName("LineNo").IsNull()) line.FieldByName("LineNo").SetAsInteger(next_line_no_++);
}

bool TfrmFinancialStmt::LineHasRows() {
  const Variant seq = LineTable().FieldByName("Seq").Value();
  return ranges_->LineHasRows(StmtID(), seq) || links_->LineHasRows(StmtID(), seq);
}

// Refuses a text that is not in the list, and refuses turning a stored Detail line into another
// type while it has ranges or links, since LineReached shows those only for Detail and they would
// stay behind unseen.
void TfrmFinancialStmt::CheckLineType(platform::TField& type) {
  const std::string value = type.AsString();
  const std::vector<std::string>& types = LineTypes();
  if (std::find(types.begin(), types.end(), value) == types.end()) {
    throw std::runtime_error("Choose an item from the list");
  }
  // A new line has no ranges or links; a line being put back is no one's change.
  if (LineTable().State() == platform::dsEdit && line_type_before_edit_ == "Detail" && value != "Detail" &&
      LineHasRows()) {
    throw std::runtime_error(
        "Cannot change from line type Detail...\rPlease undo Detail Properties (accounts and "
        "totals) first");
  }
}

// Brings the range and link grids to the current line. It does nothing while MoveLine is
// renumbering, because the cursor then passes over lines the user did not choose, nor before the
// ranges exist.
void TfrmFinancialStmt::LineReached() {
  if (moving_ || ranges_ == nullptr) return;
  // What was typed in the previous line's rows is stored (or dropped) before they go.
  DropEmptyLink();
  ranges_->EndEdit();
  links_->EndEdit();
  cairn::TCairnTable& line = LineTable();
  // The first line of a statement may still be in insert with nothing stored, and it counts as a
  // line too. Without one, the null Seq leaves the grids with no line to show.
  const bool any = !line.IsEmpty() || line.State() == platform::dsInsert;
  const Variant seq = any ? line.FieldByName("Seq").Value() : Variant::Null();
  ranges_->ShowLine(StmtID(), seq);
  links_->ShowLine(StmtID(), seq);
  const bool detail = any && line.FieldByName("LineType").AsString() == "Detail";
  txtLineHeading->setVisible(detail);
  PageControl1->setVisible(detail);
}

// ---- Ranges and links.

void TfrmFinancialStmt::BeforeRowChange(StatementRows& rows, bool inserting) {
  if (inserting && EditingState(LineTable())) LineTable().Post();
  if (!EditingState(Header())) Header().Edit();
  rows.TakeSnapshot(StmtID());
}

void TfrmFinancialStmt::NewRow(platform::TDataSet& row) {
  row.FieldByName("StmtID").SetAsInteger(StmtID());
  row.FieldByName("Seq").SetValue(LineTable().FieldByName("Seq").Value());
}

// Compares the From account with those of the same line's other ranges: a second range starting at
// 4000 is refused even if its To account differs. The focus goes to the range before the throw, so
// the user sees which one is meant.
void TfrmFinancialStmt::CheckRange() {
  cairn::TCairnTable& range = ranges_->Table();
  const Variant from = range.FieldByName("AccountFrom").Value();
  if (from.IsNullOrEmpty()) return;  // the required field's own refusal follows
  if (!ranges_->Duplicate(StmtID(), IntegerOf(range.FieldByName("Seq")), "AccountFrom", from)) return;
  PageControl1->setCurrentIndex(0);
  gridAccounts->setFocus();
  gridAccounts->SetSelectedIndex(0);
  throw std::runtime_error("'From Account' has already been specified");
}

void TfrmFinancialStmt::CheckLink() {
  cairn::TCairnTable& link = links_->Table();
  const Variant total = link.FieldByName("TotalLineSeq").Value();
  // A link without a total is no link: it is not stored.
  if (total.IsNullOrEmpty()) platform::Abort();
  if (!links_->Duplicate(StmtID(), IntegerOf(link.FieldByName("Seq")), "TotalLineSeq", total)) return;
  PageControl1->setCurrentIndex(1);
  gridTotals->setFocus();
  gridTotals->SetSelectedIndex(0);
  throw std::runtime_error("'Total' has already been specified");
}

// Touches only a link being inserted; a stored link whose total was emptied is left for CheckLink
// to stop.
void TfrmFinancialStmt::DropEmptyLink() {
  cairn::TCairnTable& link = links_->Table();
  if (link.State() == platform::dsInsert && link.FieldByName("TotalLineSeq").IsNull()) link.Cancel();
}

void TfrmFinancialStmt::NewRange() {
  platform::RunHandler([this] {
    ranges_->Table().Append();
    gridAccounts->SetSelectedIndex(0);
  });
}

void TfrmFinancialStmt::DeleteRange() {
  platform::RunHandler([this] {
    if (!ranges_->Table().IsEmpty()) ranges_->Table().Delete();
  });
}

// The account is picked before the range is put into edit, so closing the search without a choice
// leaves range and header unchanged. With no range yet, the choice starts a new one.
void TfrmFinancialStmt::PickRangeAccount(int column) {
  platform::RunHandler([this, column] {
    if (column < 0 || column > 1) return;
    const char* field = column == 0 ? "AccountFrom" : "AccountTo";
    cairn::TCairnTable& range = ranges_->Table();
    Variant account(range.FieldByName(field).AsString());
    if (!Pick(Context(), "frmGLAccountSearch", account, "GLAccount")) return;
    if (!EditingState(range)) {
      if (range.IsEmpty()) {
        range.Append();
      } else {
        range.Edit();
      }
    }
    range.FieldByName(field).SetAsString(account.AsString());
  });
}

void TfrmFinancialStmt::NewLink() {
  platform::RunHandler([this] {
    links_->Table().Append();
    gridTotals->SetSelectedIndex(0);
  });
}

void TfrmFinancialStmt::DeleteLink() {
  platform::RunHandler([this] {
    if (!links_->Table().IsEmpty()) links_->Table().Delete();
  });
}

// Pending row edits are cancelled, not stored, as their line is going, and the snapshots are taken
// before the deletes so that cancelling the statement can bring the rows back.
void TfrmFinancialStmt::DeleteLineRows() {
  cairn::TCairnTable& line = LineTable();
  ranges_->CancelEdit();
  links_->CancelEdit();
  ranges_->TakeSnapshot(StmtID());
  links_->TakeSnapshot(StmtID());
  const Variant seq = line.FieldByName("Seq").Value();
  if (seq.IsNullOrEmpty()) return;
  ranges_->DeleteWhere(StmtID(), "Seq", seq);
  links_->DeleteWhere(StmtID(), "Seq", seq);
  if (line.FieldByName("LineType").AsString() == "Total") links_->DeleteWhere(StmtID(), "TotalLineSeq", seq);
}

void TfrmFinancialStmt::StoreRows() {
  ranges_->EndEdit();
  DropEmptyLink();
  links_->EndEdit();
  ranges_->Table().FlushBuffers();
  links_->Table().FlushBuffers();
}

void TfrmFinancialStmt::PutBackRows() {
  ranges_->PutBack();
  links_->PutBack();
}

// ---- Lines.

void TfrmFinancialStmt::NewLine() { Detail()->Append(); }

void TfrmFinancialStmt::MoveLine(int step) {
  platform::RunHandler([this, step] {
    cairn::TCairnTable& lines = LineTable();
    if (EditingState(lines)) lines.Post();
    if (lines.IsEmpty() || lines.FieldByName("LineNo").IsNull()) return;
    const int32_t a = lines.FieldByName("LineNo").AsInteger();
    if (step < 0) {
      lines.Prior();
    } else {
      lines.Next();
    }
    const int32_t b = IntegerOf(lines.FieldByName("LineNo"));
    // At the first or last line the cursor cannot go further, so the number is unchanged and there
    // is nothing to swap.
    if (b == a) return;
    const int32_t stmt_id = StmtID();
    auto locate = [&lines, stmt_id](int32_t line_no) {
      return lines.Locate("StmtID;LineNo", platform::VarArrayOf({Variant(stmt_id), Variant(line_no)}), {});
    };
    auto renumber = [&lines](int32_t line_no) {
      lines.Edit();
      lines.FieldByName("LineNo").SetAsInteger(line_no);
      lines.Post();
    };
    lines.DisableControls();
    moving_ = true;
    try {
      // Numbering starts at 1, so 0 is free as a parking place and the two lines do not share a
      // number at any step. Each line is located again because posting a new LineNo changes its
      // place in the order.
      renumber(0);
      if (!locate(a)) throw std::runtime_error("The line has gone");
      renumber(b);
      if (!locate(0)) throw std::runtime_error("The line has gone");
      renumber(a);
      // Ends on the moved line, now numbered b, so pressing Up or Down again moves the same line
      // on.
      locate(b);
    } catch (...) {
      moving_ = false;
      lines.EnableControls();
      LineReached();
      throw;
    }
    // The flag is cleared before LineReached, which would otherwise return at once and leave the
    // grids on the wrong line.
    moving_ = false;
    lines.EnableControls();
    LineReached();
  });
}

// Typing h, d or t in the type column sets the whole word, in either case: d gives Detail. Other
// keys are not marked as handled and go on to the grid.
void TfrmFinancialStmt::TypeKey(platform::KeyEvent& key) {
  if (DBGrid1->SelectedIndex() != kTypeColumn || key.text.size() != 1) return;
  const char typed = static_cast<char>(key.text.at(0).toUpper().toLatin1());
  const char* type = typed == 'H' ? "Heading" : typed == 'D' ? "Detail" : typed == 'T' ? "Total" : nullptr;
  if (type == nullptr) return;
  key.handled = true;
  platform::RunHandler([this, type] {
    if (DBGrid1->EditorMode()) DBGrid1->SetEditorMode(false);
    cairn::TCairnTable& lines = LineTable();
    if (!EditingState(lines)) {
      if (lines.IsEmpty()) {
        lines.Append();
      } else {
        lines.Edit();
      }
    }
    lines.FieldByName("LineType").SetAsString(type);
  });
}

// ---- The header.

void TfrmFinancialStmt::ShowCaption() {
  const platform::TField& title = Header().FieldByName("StmtTitle");
  if (Header().State() == platform::dsInsert && title.IsNull()) {
    SetCaption("New Financial Statement");
  } else {
    SetCaption(title.AsString());
  }
}

// The box is set by position, so ColumnFormatNames has to list the names in the order of the
// ColumnFormat values. A new header in an empty table still has a format to read, hence the test
// for insert.
void TfrmFinancialStmt::ShowFormat() {
  if (cboColumnFormat == nullptr) return;
  const std::string format = Header().IsEmpty() && Header().State() != platform::dsInsert
                                 ? std::string()
                                 : Header().FieldByName("ColumnFormat").AsString();
  // The box lists the formats in their order; a text that names none chooses nothing.
  const std::optional<ColumnFormat> shown = ColumnFormatOf(format);
  // Setting the index may call OnChange; the flag keeps FormatChosen from taking that as the
  // user's choice and putting the header into edit.
  showing_format_ = true;
  cboColumnFormat->SetItemIndex(shown ? static_cast<int>(*shown) : -1);
  showing_format_ = false;
}

void TfrmFinancialStmt::FormatChosen() {
  if (showing_format_) return;
  platform::RunHandler([this] {
    const int index = cboColumnFormat->ItemIndex();
    if (index < 0) return;
    if (!EditingState(Header())) HeaderSource().Edit();
    Header().FieldByName("ColumnFormat").SetAsString(ColumnFormatNames()[static_cast<size_t>(index)]);
  });
}

void RegisterStatementWindows(WindowRegistry& windows) { windows.AddEntry<TfrmFinancialStmt>("frmFinancialStmt"); }

}  // namespace kestal
