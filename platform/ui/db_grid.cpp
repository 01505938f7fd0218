/*
 * Shows the records held by a dataset link as rows of a table view and edits one cell at a time
 * through a single line editor laid over it. The dataset owns data and position: a user action
 * first writes pending editor text through CommitEditor, then moves or edits the dataset, and the
 * link's notifications lead back to Sync, which sets the model, current index, scroll bar and
 * editor from the dataset again. The vectors columns_ and fields_ share their indexes, so a change
 * of columns goes through BindColumns before Sync. User actions call the dataset inside
 * RunHandler, whose false result stops the steps that depend on it.
 */
#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/application.h"
#include "platform/ui/edit_mask.h"
#include "platform/ui/grid_view.h"
#include "platform/ui/qt_text.h"

namespace platform {

// The grid's link to its data source. Pending editor text is written before the dataset
// posts or moves (update data, check browse mode); a refused text stops that operation.
class DBGrid::Link : public TDataLink {
 public:
  explicit Link(DBGrid& grid) : grid_(grid) {}

 protected:
  // The fields are looked up again before Sync, which may reload an open editor from the current
  // field.
  void ActiveChanged() override {
    grid_.BindColumns();
    grid_.Sync();
  }
  void DataSetChanged() override { grid_.Sync(); }
  void DataSetScrolled(int distance) override {
    (void)distance;
    grid_.Sync();
  }
  void LayoutChanged() override {
    grid_.BindColumns();
    grid_.Sync();
  }
  void EditingChanged() override { grid_.model_->RefreshRow(grid_.Row()); }
  void RecordChanged(TField* field) override {
    (void)field;  // any field: a look-up or calculated column changes with the fields it reads
    grid_.model_->RefreshRow(grid_.Row());
    GridEditor& editor = *grid_.editor_;
    // Text the user has changed is left alone; an untouched editor follows the field, for instance
    // when a handler sets its value.
    if (editor.isVisible() && !editor.isModified()) {
      TField* shown = grid_.SelectedField();
      editor.Reload(shown != nullptr ? shown->Text() : std::string());
    }
  }
  // Called without RunHandler, so that the exception for a refused text passes on to the dataset
  // operation that asked for the data.
  void UpdateData() override { grid_.WritePending(); }
  void CheckBrowseMode() override { grid_.WritePending(); }
  // When two columns show the same field, the first visible one is taken. A field without a
  // visible column leaves column and focus as they are.
  void FocusControl(TField* field) override {
    for (int i = 0; i < grid_.ColumnCount(); ++i) {
      if (grid_.ColumnField(i) == field && grid_.columns_[static_cast<size_t>(i)].visible) {
        grid_.column_ = i;
        grid_.Sync();
        grid_.view_->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }

 private:
  DBGrid& grid_;
};

namespace {

// Makes a row of the grid the dataset's active record for a moment.
class RowReader {
 public:
  // Members initialise in the order they are declared, so active_ holds the old record before
  // moved_ compares it with row. Asking for the record that is already active moves nothing, then
  // or in the destructor.
  RowReader(TDataLink& link, int row) : link_(link), active_(link.ActiveRecord()), moved_(row != active_) {
    if (moved_) link_.SetActiveRecord(row);
  }
  // Restoring here also covers a field read that throws; otherwise the link would stay on the row
  // that was only being painted.
  ~RowReader() {
    if (moved_) link_.SetActiveRecord(active_);
  }
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

 private:
  TDataLink& link_;
  int active_;
  bool moved_;
};

// ShowEditor passes Size() as the text length for these types only and 0 for others.
bool IsTextField(const TField* field) {
  return field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftWideString;
}

}  // namespace

// The editor is made after the views. Sync, UpdateBufferCount and PlaceEditor return while editor_
// is null, so size events that come in during construction have no effect.
DBGrid::DBGrid(QWidget* parent) : QFrame(parent), link_(std::make_unique<Link>(*this)) {
  setFrameShape(QFrame::NoFrame);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  model_ = new GridModel(*this);
  model_->setParent(this);
  view_ = new GridView(*this, this);
  view_->setModel(model_);
  view_->setItemDelegate(new GridDelegate(*this, view_));
  layout->addWidget(view_);
  scroll_bar_ = new QScrollBar(Qt::Vertical, this);
  scroll_bar_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroll_bar_);
  setFocusProxy(view_);

  // A second view on the same model, laid over the left columns. Its rows need the main view's
  // height, or the two halves of a record would not line up.
  frozen_ = new FrozenGridView(*this, view_);
  frozen_->setModel(model_);
  frozen_->setItemDelegate(new GridDelegate(*this, frozen_));
  frozen_->verticalHeader()->setDefaultSectionSize(view_->verticalHeader()->defaultSectionSize());
  frozen_->hide();

  editor_ = new GridEditor(view_->viewport());
  editor_->installEventFilter(this);
  editor_->OnUserChange = [this] {
    if (link_->Editing()) return;
    // Changed without the dataset editing (a key the editor handles itself, a paste, a choice
    // from the list): the dataset edits first. The change is no pending text of the record the
    // dataset leaves browsing: it goes into the record being edited.
    QString typed = editor_->text();
    int cursor = editor_->cursorPosition();
    editor_->setModified(false);
    // Edit can return without an error and still leave the dataset browsing, so the state is
    // tested as well as the result. On failure the field's own text replaces what was typed.
    if (!RunHandler([this] { link_->Edit(); }) || !link_->Editing()) {
      Application::Beep();
      TField* field = SelectedField();
      editor_->Reload(field != nullptr ? field->Text() : std::string());
      return;
    }
    // While the modified flag is off, notifications raised by Edit reload the editor from the
    // field. Text and caret are therefore put back from the copies, and the flag is set last so
    // that WritePending will write the text.
    editor_->setText(typed);
    editor_->setCursorPosition(cursor);
    editor_->setModified(true);
  };
  editor_->OnButtonClick = [this] { RunHandler(OnEditButtonClick); };
  editor_->OnDropDownRequest = [this] { editor_->DropDown(DropDownItems(column_)); };

  // Qt emits actionTriggered with sliderPosition already moved but value still the old one, so
  // target is the place asked for. The dataset does the moving; UpdateScrollBar then sets the bar
  // from the record really reached, which takes the slider back when the editor text was refused.
  connect(scroll_bar_, &QScrollBar::actionTriggered, this, [this](int action) {
    TDataSet* dataset = DataSet();
    if (dataset == nullptr || !link_->Active()) return;
    int target = scroll_bar_->sliderPosition();
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        MoveBy(1);
        break;
      case QAbstractSlider::SliderSingleStepSub:
        MoveBy(-1);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        MoveBy(visible_rows_);
        break;
      case QAbstractSlider::SliderPageStepSub:
        MoveBy(-visible_rows_);
        break;
      case QAbstractSlider::SliderToMinimum:
        if (CommitEditor()) RunHandler([dataset] { dataset->First(); });
        break;
      case QAbstractSlider::SliderToMaximum:
        if (CommitEditor()) RunHandler([dataset] { dataset->Last(); });
        break;
      case QAbstractSlider::SliderMove:
        if (!CommitEditor()) break;
        // For a sequenced dataset the range is 1 to the record count, so target is a record
        // number. Otherwise the range is 0 to 2: 0 goes to the first record, 2 to the last, and 1
        // moves nothing.
        if (dataset->IsSequenced()) {
          RunHandler([dataset, target] { dataset->SetRecNo(target); });
        } else if (target <= scroll_bar_->minimum()) {
          RunHandler([dataset] { dataset->First(); });
        } else if (target >= scroll_bar_->maximum()) {
          RunHandler([dataset] { dataset->Last(); });
        }
        break;
      default:
        break;
    }
    UpdateScrollBar();
  });
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget* old_focus, QWidget* new_focus) { FocusMoved(old_focus, new_focus); });
  // The width the user drags is stored in columns_, where the next ApplyColumnLayout takes it
  // from; the frozen copy of the column and the open editor follow at once.
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
    if (index >= 0 && index < ColumnCount()) columns_[static_cast<size_t>(index)].width = size;
    if (index < frozen_columns_) frozen_->setColumnWidth(index, size);
    PlaceEditor();
  });
  ApplyColumnLayout();
}

// The link is detached while the views and the editor its callbacks use still exist. The
// application outlives the grid, so its focus signal is cut before the child widgets go, when a
// focus change could still call FocusMoved.
DBGrid::~DBGrid() {
  link_->SetDataSource(nullptr);
  disconnect(qApp, nullptr, this, nullptr);
}

TDataSource* DBGrid::DataSource() const { return link_->DataSource(); }

void DBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  BindColumns();
  Sync();
}

TDataSet* DBGrid::DataSet() const { return link_->DataSet(); }

// An empty list means default columns, which BindColumns builds from the dataset's visible fields;
// the flag is read before the list is moved away. The editor closes first because its column
// number may mean another column afterwards.
void DBGrid::SetColumns(std::vector<GridColumn> columns) {
  HideEditor();
  default_columns_ = columns.empty();
  columns_ = std::move(columns);
  BindColumns();
  Sync();
}

void DBGrid::UpdateColumn(int index, const GridColumn& column) {
  if (index < 0 || index >= ColumnCount()) return;
  columns_[static_cast<size_t>(index)] = column;
  // With the flag still set, BindColumns would rebuild the list from the fields and lose this
  // column; the present list becomes the explicit one.
  default_columns_ = false;
  BindColumns();
  Sync();
}

// Null for an index out of range and for each column while the dataset is closed, so callers have
// to test the result.
TField* DBGrid::ColumnField(int index) const {
  return index >= 0 && static_cast<size_t>(index) < fields_.size() ? fields_[static_cast<size_t>(index)] : nullptr;
}

void DBGrid::SetOptions(const GridOptions& options) {
  bool editor_was_needed = options_.always_show_editor;
  options_ = options;
  if (!GridEditable()) HideEditor();
  ApplyColumnLayout();
  // Opens the editor only on the change from off to on, and only if the view has the focus; other
  // option changes must not pull the focus into the grid.
  if (options_.always_show_editor && !editor_was_needed && view_->hasFocus()) ShowEditor(nullptr);
  Sync();
}

void DBGrid::SetReadOnly(bool read_only) {
  GridOptions options = options_;
  options.read_only = read_only;
  SetOptions(options);
}

// An index into the records the link buffers, not a record number of the dataset. It is -1 when
// the dataset is closed or empty, which callers test before they address a cell.
int DBGrid::Row() const { return link_->Active() && link_->RecordCount() > 0 ? link_->ActiveRecord() : -1; }

int DBGrid::RowCount() const { return link_->RecordCount(); }

// Returns start itself if that column is visible. With columns 0 to 2 and column 1 hidden, start 1
// gives 2 for step 1 and 0 for step -1; start 3 gives -1. A step of 0 would never end on a hidden
// column.
int DBGrid::VisibleColumnFrom(int start, int step) const {
  for (int i = start; i >= 0 && i < ColumnCount(); i += step) {
    if (columns_[static_cast<size_t>(i)].visible) return i;
  }
  return -1;
}

bool DBGrid::GridEditable() const {
  TDataSet* dataset = DataSet();
  return options_.editing && !options_.read_only && link_->Active() && dataset != nullptr && dataset->CanModify();
}

bool DBGrid::ColumnEditable(int index) const {
  TField* field = ColumnField(index);
  if (field == nullptr || columns_[static_cast<size_t>(index)].read_only) return false;
  // Editing a look-up column changes its key field, so the key decides whether it can be edited.
  // This case is settled before the calculated kinds are turned away.
  if (field->Lookup()) {
    TField* key = field->DataSet()->FindField(field->KeyFields());
    return key != nullptr && key->CanModify() && field->LookupDataSet() != nullptr;
  }
  if (field->Calculated() || field->FieldKind() == fkInternalCalc) return false;
  return field->CanModify();
}

// An explicit button kind wins over what the column contains; only kAuto looks at the pick list
// and the field. The index is used unchecked and has to be a valid column.
EditorButton DBGrid::ButtonOf(int index) const {
  const GridColumn& column = columns_[static_cast<size_t>(index)];
  TField* field = ColumnField(index);
  switch (column.button) {
    case ColumnButton::kEllipsis:
      return EditorButton::kEllipsis;
    case ColumnButton::kNone:
      return EditorButton::kNone;
    case ColumnButton::kAuto:
      break;
  }
  if (!column.pick_list.empty() || (field != nullptr && field->Lookup())) return EditorButton::kDropDown;
  return EditorButton::kNone;
}

// A fixed pick list takes precedence. Otherwise the look-up dataset is walked from first to last
// record and put back on its bookmark; if reading fails midway, the items collected so far are
// returned.
std::vector<std::string> DBGrid::DropDownItems(int index) const {
  const GridColumn& column = columns_[static_cast<size_t>(index)];
  if (!column.pick_list.empty()) return column.pick_list;
  std::vector<std::string> items;
  TField* field = ColumnField(index);
  TDataSet* list = field != nullptr && field->Lookup() ? field->LookupDataSet() : nullptr;
  if (list == nullptr || !list->Active()) return items;
  RunHandler([&] {
    TField& result = list->FieldByName(field->LookupResultField());
    TBookmark mark = list->GetBookmark();
    list->DisableControls();
    // DisableControls keeps other controls on the list from following the walk. It needs its
    // matching EnableControls on the failing path too, before the exception goes on to RunHandler,
    // or those controls would stay frozen.
    try {
      for (list->First(); !list->Eof(); list->Next()) items.push_back(result.DisplayText());
      if (!mark.empty() && list->BookmarkValid(mark)) list->GotoBookmark(mark);
    } catch (...) {
      list->EnableControls();
      throw;
    }
    list->EnableControls();
  });
  return items;
}

void DBGrid::BindColumns() {
  TDataSet* dataset = DataSet();
  bool active = link_->Active() && dataset != nullptr;
  if (default_columns_) {
    columns_.clear();
    if (active) {
      for (const auto& field : dataset->Fields()) {
        if (!field->Visible()) continue;
        GridColumn column;
        column.field_name = field->FieldName();
        columns_.push_back(std::move(column));
      }
    }
  }
  // One entry is pushed per column, null while the dataset is closed, so that an index means the
  // same column in both vectors.
  fields_.clear();
  for (const GridColumn& column : columns_) fields_.push_back(active ? dataset->FindField(column.field_name) : nullptr);
  model_->Reset();
  ApplyColumnLayout();
  // The call gives column_ back only if it is in range and visible. With column_ 4 and three
  // visible columns left it gives -1, so column_ becomes 0. Without any visible column it is 0
  // too, so it need not name an existing column.
  if (VisibleColumnFrom(column_, 1) != column_) column_ = std::max(0, VisibleColumnFrom(0, 1));
}

void DBGrid::ApplyColumnLayout() {
  view_->horizontalHeader()->setVisible(options_.titles);
  frozen_->horizontalHeader()->setVisible(options_.titles);
  view_->verticalHeader()->setVisible(options_.indicator);
  int average = view_->fontMetrics().averageCharWidth();
  for (int i = 0; i < ColumnCount(); ++i) {
    const GridColumn& column = columns_[static_cast<size_t>(i)];
    TField* field = ColumnField(i);
    int width = column.width;
    if (width <= 0) {
      // As wide as the field's display width, and the title fits.
      width = std::max(field != nullptr ? field->DisplayWidth() * average + 4 : 64, TitleWidth(i));
    }
    view_->setColumnHidden(i, !column.visible);
    frozen_->setColumnHidden(i, !column.visible || i >= frozen_columns_);
    // Keeps the sectionResized handler from running for each column set here; a single PlaceEditor
    // after the loop is enough.
    QSignalBlocker quiet(view_->horizontalHeader());
    view_->setColumnWidth(i, width);
    frozen_->setColumnWidth(i, width);
    // The computed width is kept, so the next call takes it as given. With a display width of 10
    // and an average character of 7 pixels the field needs 74; a title needing 58 does not widen
    // it. Default columns are made anew by BindColumns and measured again.
    columns_[static_cast<size_t>(i)].width = width;
  }
  frozen_->setVisible(frozen_columns_ > 0);
  PlaceEditor();
}

void DBGrid::SetFrozenColumns(int count) {
  frozen_columns_ = std::max(0, count);
  ApplyColumnLayout();
}

int DBGrid::RowHeight() const { return view_->verticalHeader()->defaultSectionSize(); }

int DBGrid::TitleHeight() const { return options_.titles ? view_->horizontalHeader()->sizeHint().height() : 0; }

// With a frame of 1, titles of 24 and rows of 20 pixels, ten rows need 2 + 24 + 200 = 226, plus
// the horizontal scroll bar if it is showing.
int DBGrid::HeightForRows(int rows) const {
  int scroll = view_->horizontalScrollBar()->isVisible() ? view_->horizontalScrollBar()->height() : 0;
  return 2 * view_->frameWidth() + TitleHeight() + rows * RowHeight() + scroll;
}

int DBGrid::WidthForColumns() const {
  int width = 2 * view_->frameWidth() + (options_.indicator ? view_->verticalHeader()->width() : 0) +
              scroll_bar_->sizeHint().width();
  for (int i = 0; i < ColumnCount(); ++i) {
    if (columns_[static_cast<size_t>(i)].visible) width += view_->columnWidth(i);
  }
  return width;
}

int DBGrid::TitleWidth(int index) const {
  QString title = model_->headerData(index, Qt::Horizontal, Qt::DisplayRole).toString();
  return view_->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 8;
}

std::string DBGrid::CellText(int row, int column) const {
  TField* field = ColumnField(column);
  if (field == nullptr || row < 0 || row >= link_->RecordCount()) return {};
  try {
    // The result is built before the reader's destructor runs, so it is the text of the row asked
    // for although the active record is put back on return.
    RowReader reader(*link_, row);
    return field->DisplayText();
  } catch (const std::exception&) {
    return {};  // a cell that cannot be read shows nothing
  }
}

void DBGrid::Sync() {
  // The view reports its size while the grid is still being made.
  if (syncing_ || editor_ == nullptr) return;
  // Moving the current index and scrolling below can raise view events that ask for another Sync;
  // while the flag is set those calls return at once.
  syncing_ = true;
  int rows = link_->RecordCount();
  if (rows != model_->rowCount()) {
    model_->Reset();
  } else {
    model_->Refresh();
  }
  int row = Row();
  if (row >= 0 && row < rows && column_ >= 0 && column_ < ColumnCount()) {
    QModelIndex current = model_->index(row, column_);
    // NoUpdate moves the current index without touching the selection.
    view_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    view_->scrollTo(current);
  }
  UpdateScrollBar();
  if (editor_->isVisible()) {
    if (!editor_->isModified()) {
      TField* field = SelectedField();
      editor_->Reload(field != nullptr ? field->Text() : std::string());
      // The open editor reached another cell: typing there replaces the cell's text.
      if (EditorCell cell = CurrentCell(); cell != editor_cell_) {
        editor_cell_ = std::move(cell);
        editor_->selectAll();
      }
    }
    PlaceEditor();
  }
  view_->viewport()->update();
  frozen_->viewport()->update();
  syncing_ = false;
}

// Makes the bar follow the dataset. Qt answers a new slider position with a SliderMove action,
// which without the blocker would come back to the constructor's handler as a request to move the
// dataset.
void DBGrid::UpdateScrollBar() {
  TDataSet* dataset = DataSet();
  QSignalBlocker quiet(scroll_bar_);
  if (dataset == nullptr || !link_->Active()) {
    scroll_bar_->setRange(0, 0);
    return;
  }
  if (dataset->IsSequenced()) {
    // An empty dataset still gets the range 1 to 1, and the clamp keeps a record number of 0 or
    // less inside it.
    int count = std::max(1, dataset->RecordCount());
    scroll_bar_->setRange(1, count);
    scroll_bar_->setPageStep(std::max(1, visible_rows_));
    scroll_bar_->setSliderPosition(std::clamp(dataset->RecNo(), 1, count));
  } else {
    // Without record numbers the bar knows three places: 0 at the beginning, 2 at the end and 1
    // anywhere between.
    scroll_bar_->setRange(0, 2);
    scroll_bar_->setPageStep(1);
    scroll_bar_->setSliderPosition(dataset->Bof() ? 0 : (dataset->Eof() ? 2 : 1));
  }
  scroll_bar_->setValue(scroll_bar_->sliderPosition());
}

void DBGrid::UpdateBufferCount() {
  if (editor_ == nullptr) return;
  // Only whole rows count: a viewport of 205 pixels with rows of 20 buffers 10 records. Both lower
  // limits matter, one against dividing by zero, the other so that the link buffers at least one
  // record.
  int rows = std::max(1, view_->viewport()->height() / std::max(1, RowHeight()));
  if (rows != visible_rows_) {
    visible_rows_ = rows;
    link_->SetBufferCount(rows);
  }
  if (frozen_columns_ > 0) {
    int width = 0;
    for (int i = 0; i < frozen_columns_ && i < ColumnCount(); ++i) {
      if (columns_[static_cast<size_t>(i)].visible) width += view_->columnWidth(i);
    }
    int left = view_->frameWidth() + (options_.indicator ? view_->verticalHeader()->width() : 0);
    // The overlay starts to the right of the indicator and also covers the titles, hence the title
    // height on top of the viewport's.
    frozen_->setGeometry(left, view_->frameWidth(), width + 1, view_->viewport()->height() + TitleHeight());
  }
  Sync();
}

void DBGrid::PlaceEditor() {
  if (editor_ == nullptr || !editor_->isVisible()) return;
  int row = Row();
  if (row < 0 || column_ < 0 || column_ >= ColumnCount()) return;
  QRect cell = view_->visualRect(model_->index(row, column_));
  // An invalid rectangle, as for a hidden column, leaves the editor where it was. The last pixel
  // on the right and at the bottom of the cell stays uncovered.
  if (cell.isValid()) editor_->setGeometry(cell.adjusted(0, 0, -1, -1));
}

// Identifies the cell by record rather than by place on screen: after scrolling, the same row can
// hold another record. The row is filled in only when there is no bookmark, so the same record in
// a different row still compares equal.
DBGrid::EditorCell DBGrid::CurrentCell() const {
  EditorCell cell{.column = column_};
  TDataSet* dataset = DataSet();
  if (dataset != nullptr && link_->Active()) cell.record = dataset->GetBookmark();
  if (cell.record.empty()) cell.row = Row();
  return cell;
}

bool DBGrid::EditorMode() const { return editor_->isVisible(); }

void DBGrid::SetEditorMode(bool show) {
  if (show) {
    ShowEditor(nullptr);
  } else if (CommitEditor()) {
    HideEditor();
  }
}

// With typed null the editor opens on the present text, all selected, and the dataset is not put
// into edit mode. With a typed key the dataset edits first and the key starts the new text.
void DBGrid::ShowEditor(const QString* typed) {
  // A key typed into a grid without records starts the first one (the dataset's edit inserts
  // there), so the typed text is not lost.
  if (!GridEditable() || !ColumnEditable(column_) || (typed == nullptr && Row() < 0)) {
    if (typed != nullptr) Application::Beep();
    return;
  }
  // Row is tested again after Edit, because only an insert made by it gives an empty grid a row
  // for the editor.
  if (typed != nullptr && (!RunHandler([this] { link_->Edit(); }) || !link_->Editing() || Row() < 0)) {
    Application::Beep();
    return;
  }
  TField* field = SelectedField();
  const GridColumn& column = columns_[static_cast<size_t>(column_)];
  TAlignment alignment = column.alignment.value_or(field->Alignment());
  std::string mask = field->Lookup() ? std::string() : field->EditMask();
  int length = IsTextField(field) ? field->Size() : 0;
  editor_->Prepare(ButtonOf(column_), mask, length, QtAlignment(alignment), field->Text());
  // Recorded before the editor shows, so that a later Sync selects the text again only if the
  // editor has reached another cell.
  editor_cell_ = CurrentCell();
  editor_->show();
  PlaceEditor();
  editor_->setFocus(Qt::OtherFocusReason);
  if (typed == nullptr) {
    editor_->selectAll();
    return;
  }
  // Without a mask the typed key replaces the old text. With a mask the text stays and typing
  // starts at its first position.
  if (mask.empty()) {
    editor_->clear();
  } else {
    editor_->setCursorPosition(0);
  }
  // Sent as a key press, the text enters the editor the way typing does. The modified flag is then
  // set explicitly, since WritePending skips an editor without it.
  QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, *typed);
  QCoreApplication::sendEvent(editor_, &key);
  editor_->setModified(true);
}

// Writes nothing, so a caller that wants to keep the text calls CommitEditor first. The focus is
// read before hiding, because Qt takes it away from a hidden widget.
void DBGrid::HideEditor() {
  if (!editor_->isVisible()) return;
  bool had_focus = editor_->hasFocus();
  editor_->CloseUp(false);
  editor_->hide();
  if (had_focus) view_->setFocus(Qt::OtherFocusReason);
}

void DBGrid::WritePending() {
  // The write may put the dataset into edit mode, whose browse-mode check asks for the pending
  // text again: it is being written already.
  if (writing_ || !editor_->isVisible() || !editor_->isModified()) return;
  // The rollback clears writing_ even when the text is refused by an exception; a flag left set
  // would make each later write do nothing.
  QScopedValueRollback writing(writing_, true);
  if (!editor_->MaskComplete()) DatabaseError(kInvalidMaskInput);
  WriteCell(column_, editor_->FieldText());
  // Reached only after a successful write. A refused text stays marked as modified and is tried
  // again at the next commit.
  editor_->setModified(false);
}

void DBGrid::WriteCell(int column, const std::string& text) {
  TField* field = ColumnField(column);
  if (field == nullptr) return;
  if (!link_->Editing()) link_->Edit();
  if (!field->Lookup()) {
    field->SetText(text);
    return;
  }
  // A look-up column sets the key of the record whose result field reads the text; an empty text
  // clears it. A text no record reads is refused, the key kept: it is no choice from the list.
  TField& key = field->DataSet()->FieldByName(field->KeyFields());
  Variant found = Variant::Null();
  if (!text.empty()) {
    // If the typed name belongs to a list record with key 7, found is 7 and the key field is set
    // to 7; the look-up field itself is not written.
    found = field->LookupDataSet()->Lookup(field->LookupResultField(), Variant(text), field->LookupKeyFields());
    if (found.IsNullOrEmpty()) DatabaseErrorFmt(messages::kInvalidLookupValue, {text, field->DisplayName()});
  }
  key.SetValue(found);
}

// Returns true also when nothing was pending. On false the text was refused and the focus is back
// in the editor, so the caller must not move on.
bool DBGrid::CommitEditor() {
  bool written = RunHandler([this] { WritePending(); });
  if (!written && editor_->isVisible()) editor_->setFocus(Qt::OtherFocusReason);
  return written;
}

// True means the text was accepted and the move raised no error, not that the record changed: at
// either end the dataset may have nowhere to go.
bool DBGrid::MoveBy(int distance) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_->Active() || !CommitEditor()) return false;
  return RunHandler([dataset, distance] { dataset->MoveBy(distance); });
}

// An index of -1 is ignored, so results of VisibleColumnFrom can be passed straight in. The commit
// comes before column_ changes because WritePending writes to column_; OnColEnter runs last and
// sees the new column.
void DBGrid::SetSelectedIndex(int index) {
  if (index < 0 || index >= ColumnCount() || index == column_) return;
  bool editing = editor_->isVisible();
  if (editing && !CommitEditor()) return;
  HideEditor();
  column_ = index;
  Sync();
  if (options_.always_show_editor && view_->hasFocus()) ShowEditor(nullptr);
  RunHandler(OnColEnter);
}

void DBGrid::SelectNextColumn(bool forward) {
  int step = forward ? 1 : -1;
  if (int next = VisibleColumnFrom(column_ + step, step); next >= 0) {
    SetSelectedIndex(next);
    return;
  }
  // Past the last (first) column: the first (last) column of the next (previous) record.
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !MoveBy(step)) return;
  // The move ran into the end of the data, so Tab leaves the grid for the next or previous control
  // instead of wrapping to another column.
  if (forward ? dataset->Eof() : dataset->Bof()) {
    focusNextPrevChild(forward);
    return;
  }
  SetSelectedIndex(forward ? VisibleColumnFrom(0, 1) : VisibleColumnFrom(ColumnCount() - 1, -1));
}

void DBGrid::EnterKey() {
  if (!CommitEditor()) return;
  if (int next = VisibleColumnFrom(column_ + 1, 1); next >= 0) {
    SetSelectedIndex(next);
    return;
  }
  // From the last column to the first column of the next record, appending after the last.
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  bool moved = RunHandler([this, dataset] {
    dataset->Next();
    // Next on the last record sets Eof, and only then is a record appended; in a grid that cannot
    // be edited the position stays on the last record.
    if (dataset->Eof() && GridEditable()) dataset->Append();
  });
  if (!moved) return;
  SetSelectedIndex(VisibleColumnFrom(0, 1));
}

// Returns true when the key is used up, even if a refused text kept the record from moving. False
// hands the key back to the view or the open editor.
bool DBGrid::Navigate(QKeyEvent& event) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || !link_->Active()) return false;
  bool ctrl = event.modifiers() & Qt::ControlModifier;
  switch (event.key()) {
    case Qt::Key_Up:
      MoveBy(-1);
      return true;
    case Qt::Key_Down:
      if (!CommitEditor()) return true;
      RunHandler([this, dataset] {
        // A new record that is still untouched is not left with Down; otherwise each press would
        // go on to append another empty one.
        if (dataset->State() == dsInsert && !dataset->Modified()) return;
        if (dataset->MoveBy(1) == 0 && dataset->Eof() && GridEditable()) dataset->Append();
      });
      return true;
    case Qt::Key_PageUp:
      MoveBy(-visible_rows_);
      return true;
    case Qt::Key_PageDown:
      MoveBy(visible_rows_);
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (ctrl) {
        if (CommitEditor())
          RunHandler([dataset, &event] {
            if (event.key() == Qt::Key_Home) {
              dataset->First();
            } else {
              dataset->Last();
            }
          });
        return true;
      }
      // In an open editor Home, End and the arrow keys belong to the caret; without one they
      // change the column.
      if (editor_->isVisible()) return false;
      SetSelectedIndex(event.key() == Qt::Key_Home ? VisibleColumnFrom(0, 1)
                                                   : VisibleColumnFrom(ColumnCount() - 1, -1));
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (editor_->isVisible()) return false;
      if (int step = event.key() == Qt::Key_Right ? 1 : -1; VisibleColumnFrom(column_ + step, step) >= 0) {
        SetSelectedIndex(VisibleColumnFrom(column_ + step, step));
      }
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (!options_.tabs) return false;
      // Going backwards can arrive as Backtab or as Tab with Shift, so both are taken as backward.
      SelectNextColumn(event.key() == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier));
      return true;
    default:
      return false;
  }
}

// The grid's key handling for view and editor alike; true means the key is used up. The user's
// handlers may destroy the grid, so alive is tested before members are touched again.
bool DBGrid::KeyPress(QKeyEvent& event, bool in_editor) {
  QPointer<DBGrid> alive(this);
  KeyEvent key{event.key(), event.modifiers(), event.text(), false};
  if (OnKeyDown) {
    RunHandler([&] { OnKeyDown(key); });
    if (alive.isNull() || key.handled) return true;
  }
  bool printable =
      !key.text.isEmpty() && key.text.front().isPrint() && !(key.modifiers & (Qt::ControlModifier | Qt::AltModifier));
  if (printable) {
    QString typed = key.text;
    if (OnKeyPress) {
      RunHandler([&] { OnKeyPress(key); });
      if (alive.isNull() || key.handled || key.text.isEmpty()) return true;
    }
    if (!in_editor) {
      if (!GridEditable() || !ColumnEditable(column_)) return false;
      ShowEditor(&key.text);
      return true;
    }
    if (!link_->Editing() && (!RunHandler([this] { link_->Edit(); }) || !link_->Editing())) {
      Application::Beep();
      return true;
    }
    // If OnKeyPress left the text alone, the editor handles the original event. If it changed it,
    // say a comma into a point, the new text is inserted here and the original key is dropped.
    if (key.text == typed) return false;  // the editor types it
    editor_->insert(key.text);
    editor_->setModified(true);
    return true;
  }
  TDataSet* dataset = DataSet();
  switch (key.key) {
    case Qt::Key_Escape:
      // Each Escape undoes one level: first the changed editor text, then the edit or insert of
      // the record, and last the open editor itself.
      if (in_editor && editor_->isModified()) {
        TField* field = SelectedField();
        editor_->Reload(field != nullptr ? field->Text() : std::string());
        editor_->selectAll();
        return true;
      }
      if (dataset != nullptr && (dataset->State() == dsEdit || dataset->State() == dsInsert)) {
        RunHandler([dataset] { dataset->Cancel(); });
        if (!options_.always_show_editor) HideEditor();
        return true;
      }
      if (in_editor && !options_.always_show_editor) {
        HideEditor();
        return true;
      }
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (key.modifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
      if (options_.enter_moves_to_next_column) {
        EnterKey();
        return true;
      }
      if (in_editor) {
        if (CommitEditor() && !options_.always_show_editor) HideEditor();
        return true;
      }
      return false;
    case Qt::Key_F2:
      // Opened or already open with its text selected: the caret goes to the end, so that typing
      // changes the text instead of replacing it.
      if (!in_editor) ShowEditor(nullptr);
      editor_->end(false);
      return true;
    case Qt::Key_F4:
      if (in_editor && ButtonOf(column_) == EditorButton::kDropDown) {
        editor_->DropDown(DropDownItems(column_));
        return true;
      }
      return false;
    default:
      break;
  }
  if (in_editor && key.key == Qt::Key_Down && key.modifiers == Qt::AltModifier &&
      ButtonOf(column_) == EditorButton::kDropDown) {
    editor_->DropDown(DropDownItems(column_));
    return true;
  }
  return Navigate(event);
}

void DBGrid::ClickCell(int row, int column, QPoint at, bool double_click) {
  QPointer<DBGrid> alive(this);
  bool other_row = row >= 0 && row != Row();
  // Rows are relative to the current one: a click on row 5 with row 2 active moves by 3. If the
  // editor text is refused, the click does nothing more.
  if (other_row && !MoveBy(row - Row())) return;
  if (alive.isNull()) return;
  bool same_cell = column == column_;
  if (column >= 0 && column != column_) SetSelectedIndex(column);
  view_->setFocus(Qt::MouseFocusReason);
  // The same column is enough here, so a click in that column of another row also opens the
  // editor, with all its text selected. A click into a different column only selects it, unless
  // the editor is always shown.
  if (!double_click && same_cell && row >= 0 && !editor_->isVisible() && GridEditable() && ColumnEditable(column_)) {
    ShowEditor(nullptr);
    // A second click on the current cell puts the caret where it was.
    if (!other_row && editor_->isVisible()) {
      editor_->setCursorPosition(editor_->cursorPositionAt(editor_->mapFromGlobal(at)));
    }
  }
  if (row >= 0) RunHandler(OnCellClick);
  if (double_click && !alive.isNull()) RunHandler(OnDblClick);
}

bool DBGrid::Contains(const QWidget* widget) const {
  return widget != nullptr && (widget == this || isAncestorOf(widget));
}

// Moves between the view and the editor stay inside the grid; inside_ remembers the last state, so
// OnEnter and OnExit fire only when the border is crossed.
void DBGrid::FocusMoved(QWidget* old_focus, QWidget* new_focus) {
  (void)old_focus;
  bool now_inside = Contains(new_focus);
  if (now_inside && !inside_) {
    inside_ = true;
    RunHandler(OnEnter);
    return;
  }
  // Only a move to another control of the same window leaves the grid: a message box or
  // another window taking the focus for a while does not.
  if (now_inside || !inside_ || new_focus == nullptr || new_focus->window() != window()) return;
  // Cleared before the commit, because a refused text puts the focus back into the editor. That
  // arrives here as a new entry, sets inside_ again, and OnExit is not called.
  inside_ = false;
  if (!CommitEditor()) return;
  TDataSet* dataset = DataSet();
  if (options_.cancel_on_exit && dataset != nullptr && dataset->State() == dsInsert && !dataset->Modified()) {
    RunHandler([dataset] { dataset->Cancel(); });
  }
  if (!options_.always_show_editor) HideEditor();
  RunHandler(OnExit);
}

// The grid sees the editor's keys first, and only those KeyPress does not use reach the line edit.
// Its event method is called directly, since sending the event would run this filter again; true
// then keeps Qt from delivering the key twice.
bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress) {
    RunHandler([&] {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!KeyPress(*key, true)) static_cast<QLineEdit*>(editor_)->event(event);
    });
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace platform
