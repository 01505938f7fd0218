#include "app/kit/entry/detail_lines.h"

#include <QApplication>
#include <QBoxLayout>
#include <stdexcept>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/controls/screen_scale.h"
#include "app/kit/entry/entry_record.h"
#include "app/kit/registry/window_opener.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

bool DataSetEditing(const platform::TDataSet& dataset) {
  return dataset.State() == platform::dsEdit || dataset.State() == platform::dsInsert;
}

bool FieldBlank(const platform::TField& field) { return field.IsNull() || field.AsString().empty(); }

std::vector<std::string> Names(const std::string& fields) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= fields.size()) {
    const size_t end = std::min(fields.find(';', start), fields.size());
    if (end > start) names.push_back(fields.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The line holds a key in that field (an empty text or 0 is none).
bool KeyChosen(const platform::TField& key) {
  if (key.IsNull()) return false;
  const std::string text = key.AsString();
  return !text.empty() && text != "0";
}

}  // namespace

DetailLines::DetailLines(EntryRecord& window, std::string_view table_name, const FieldList* fields,
                         std::string master_fields, std::string order, std::string line_field)
    : window_(window),
      table_(window.Context().NewTable(table_name)),
      master_fields_(std::move(master_fields)),
      line_field_(std::move(line_field)) {
  ApplicationContext& context = window_.Context();
  ApplyFieldList(*table_, fields, context, window_.Read());
  table_->SetIndexFieldNames(order);
  table_->SetMasterSource(&window_.HeaderSource());
  table_->SetMasterFields(master_fields_);
  context.AttachEditError(*table_, true);
  table_->Open();
  if (!context.Session().StrictChangeDetection()) table_->Refresh();
  source_.SetDataSet(table_.get());
  stored_ = context.NewTable(table_name);
  stored_->SetReadOnly(true);
  // Ranged by the master fields, so read in the lines' order: a table whose primary index does
  // not start with them (an application row keyed by invoice, then payment) has another.
  stored_->SetIndexFieldNames(order);
  stored_->Open();

  events_ = std::make_unique<DataSetEvents>(*table_);
  events_->BeforeEdit.Add([this](platform::TDataSet&) { BeforeChange(); });
  for (auto* before : {&events_->BeforeInsert, &events_->BeforeDelete}) {
    before->Add([this](platform::TDataSet&) {
      // Fixed lines are neither added nor deleted: nothing of the document changes.
      if (fixed_) platform::Abort();
      BeforeChange();
    });
  }
  events_->BeforePost.Add([this](platform::TDataSet&) { CheckLine(); });
  events_->OnNewRecord.Add([this](platform::TDataSet& line) {
    for (const std::string& name : Names(master_fields_)) {
      line.FieldByName(name).SetValue(window_.Header().FieldByName(name).Value());
    }
  });
  events_->AfterPost.Add([this](platform::TDataSet&) { OnLinesChanged(); });
  events_->AfterDelete.Add([this](platform::TDataSet&) { OnLinesChanged(); });
}

DetailLines::~DetailLines() {
  OnLineChecks.Clear();
  OnLinesChanged.Clear();
  events_->Clear();
  if (grid_ != nullptr) {
    // The grid goes with the window's children, after the lines.
    grid_->OnKeyDown = nullptr;
    grid_->OnEditButtonClick = nullptr;
    grid_->OnDblClick = nullptr;
    grid_->OnColEnter = nullptr;
    grid_->SetDataSource(nullptr);
  }
  if (popup_ != nullptr) popup_->OnPopup = nullptr;
  events_.reset();
  source_.SetDataSet(nullptr);
  table_->Close();
  stored_->Close();
}

platform::DBGrid& DetailLines::AddGrid(QBoxLayout* layout, std::vector<LineColumn> columns, QWidget* back_to) {
  columns_ = std::move(columns);
  back_to_ = back_to;
  grid_ = new platform::DBGrid(&window_.EntryForm());
  grid_->SetDataSource(&source_);
  std::vector<platform::GridColumn> grid_columns;
  for (const LineColumn& line_column : columns_) {
    platform::GridColumn column;
    column.field_name = line_column.field;
    column.width = line_column.width;
    column.title = line_column.title;
    column.read_only = line_column.read_only;
    if (!line_column.picker.empty()) column.button = platform::ColumnButton::kEllipsis;
    grid_columns.push_back(std::move(column));
  }
  grid_->SetColumns(std::move(grid_columns));
  grid_->SetOptions({.enter_moves_to_next_column = true});
  grid_->OnEditButtonClick = [this] { PickInColumn(grid_->SelectedIndex()); };
  grid_->OnDblClick = [this] {
    const int column = grid_->SelectedIndex();
    if (column >= 0 && column < static_cast<int>(columns_.size()) && !columns_[column].picker.empty()) {
      PickInColumn(column);
    }
  };
  grid_->OnKeyDown = [this](platform::KeyEvent& key) { KeyDown(key); };
  grid_->OnColEnter = [this] {
    // Reaching a picker column by keys or clicks offers the picker; a column chosen by the
    // window (a refused line) does not.
    const int column = grid_->SelectedIndex();
    if (!choosing_column_ && GridHasFocus() && column >= 0 && column < static_cast<int>(columns_.size()) &&
        !columns_[column].picker.empty()) {
      PickInColumn(column);
    }
  };
  window_.EntryForm().OnKeyDown.Add([this](platform::KeyEvent& key) {
    if (key.handled || key.key != Qt::Key_PageDown || GridHasFocus()) return;
    key.handled = true;
    grid_->setFocus();
    platform::RunHandler([this] { table_->First(); });
    SelectColumn(0);
  });
  layout->addWidget(grid_, 1);
  popup_ = new platform::PopupMenu(grid_);
  popup_->AddItem(
      "New", [this] { Append(); }, "Ctrl+Insert");
  popup_->AddItem(
      "Delete", [this] { DeleteLine(); }, "Ctrl+Delete");
  popup_->OnPopup = [this](bool& show) { show = !window_.Posted() && !fixed_; };
  if (fixed_) SetFixed();
  window_.EntryForm().OnFirstShow.Add([this] {
    FitColumns(*grid_, window_.Context().ScreenScale());
    // The window is at least wide enough to show every column whole.
    grid_->setMinimumWidth(grid_->WidthForColumns());
    grid_->setMinimumHeight(grid_->HeightForRows(10));
    window_.EntryForm().RememberClientSize();
  });
  return *grid_;
}

void DetailLines::AddRequired(std::string field_name, std::string label) {
  required_.push_back({std::move(field_name), std::move(label)});
}

void DetailLines::SetFixed() {
  fixed_ = true;
  if (popup_ != nullptr) {
    for (QAction* item : popup_->actions()) item->setVisible(false);
  }
}

void DetailLines::ReplaceLines(const std::function<void(cairn::TCairnTable& lines)>& write) {
  if (DataSetEditing(*table_)) table_->Cancel();
  BeforeChange();
  // The kit's own deletes and appends pass the guards of fixed lines.
  DataSetEvents::Pause pause(*events_);
  while (!table_->IsEmpty()) {
    table_->First();
    table_->Delete();
  }
  write(*table_);
  table_->First();
}

void DetailLines::KeyDown(platform::KeyEvent& key) {
  const int column = grid_->SelectedIndex();
  const bool picker_column =
      column >= 0 && column < static_cast<int>(columns_.size()) && !columns_[column].picker.empty();
  if (key.key == Qt::Key_PageDown) {
    key.handled = true;
    Append();
  } else if (IsEnterKey(key) && picker_column && !grid_->EditorMode() &&
             !KeyChosen(table_->FieldByName(columns_[column].picked_key))) {
    // A line without its key offers the picker; once chosen, Enter goes on along the line.
    key.handled = true;
    PickInColumn(column);
  } else if (key.key == Qt::Key_Backtab && column == 0 && grid_->Row() <= 0 && back_to_ != nullptr) {
    key.handled = true;
    back_to_->setFocus(Qt::BacktabFocusReason);
  }
}

void DetailLines::BeforeChange() {
  // A line change is a change of the document: the header's checks (posted) apply to it.
  cairn::TCairnTable& header = window_.Header();
  if (!DataSetEditing(header)) header.Edit();
  if (!snapshot_.Taken()) {
    if (!window_.Context().Session().StrictChangeDetection()) table_->Refresh();
    snapshot_.Take(*table_);
  }
}

int DetailLines::ColumnOf(std::string_view field) const {
  for (size_t n = 0; n < columns_.size(); ++n) {
    if (columns_[n].field == field || columns_[n].picked_key == field) return static_cast<int>(n);
  }
  return -1;
}

void DetailLines::CheckLine() {
  for (const Required& required : required_) {
    platform::TField& field = table_->FieldByName(required.field_name);
    if (FieldBlank(field)) {
      if (grid_ != nullptr && ColumnOf(required.field_name) >= 0) SelectColumn(ColumnOf(required.field_name));
      const std::string& label = required.label.empty() ? field.DisplayLabel() : required.label;
      throw std::runtime_error("Field '" + label + "' must have a value" + kLineUndo);
    }
  }
  OnLineChecks();
  if (!line_field_.empty() && table_->FieldByName(line_field_).IsNull()) {
    table_->FieldByName(line_field_).SetAsInteger(LastLineNumber() + 1);
  }
}

void DetailLines::RangeStored() {
  std::vector<platform::Variant> key;
  for (const std::string& name : Names(master_fields_)) key.push_back(window_.Header().FieldByName(name).Value());
  // A range sent again reads the lines anew.
  stored_->CancelRange();
  stored_->SetRange(key, key);
}

int32_t DetailLines::LastLineNumber() {
  RangeStored();
  if (stored_->IsEmpty()) return 0;
  stored_->Last();
  const platform::TField& number = stored_->FieldByName(line_field_);
  return number.IsNull() ? 0 : number.AsInteger();
}

int32_t DetailLines::UnusedKey(ControlRecord& control, std::string_view next_field,
                               std::optional<NumberFamily> family) {
  auto used = [this](const std::string& table_name, int32_t key) {
    auto table = window_.Context().NewTable(table_name);
    table->SetReadOnly(true);
    table->Open();
    table->SetRange({platform::Variant(key)}, {platform::Variant(key)});
    return !table->IsEmpty();
  };
  int32_t key = control.Next(next_field, family);
  while (used(window_.Header().TableName(), key) || used(table_->TableName(), key)) {
    key = control.Next(next_field, family);
  }
  return key;
}

void DetailLines::ForEachStored(const std::function<void(platform::TDataSet& line)>& visit) {
  RangeStored();
  for (stored_->First(); !stored_->Eof(); stored_->Next()) visit(*stored_);
}

void DetailLines::Append() {
  platform::RunHandler([this] {
    table_->Append();
    SelectColumn(0);
    grid_->setFocus();
  });
}

void DetailLines::DeleteLine() {
  try {
    table_->Delete();
  } catch (const std::exception&) {
    // A line that cannot go (a posted document said why already) stays.
  }
}

bool DetailLines::GridHasFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  return grid_ != nullptr && focus != nullptr && (focus == grid_ || grid_->isAncestorOf(focus));
}

void DetailLines::SelectColumn(int column) {
  choosing_column_ = true;
  grid_->SetSelectedIndex(column);
  choosing_column_ = false;
}

void DetailLines::PickInColumn(int column) {
  platform::RunHandler([this, column] {
    if (window_.Posted() || column < 0 || column >= static_cast<int>(columns_.size())) return;
    const LineColumn& picked = columns_[column];
    if (picked.picker.empty()) return;
    platform::Variant key = table_->FieldByName(picked.picked_key).Value();
    const bool chosen = picked.picker_arguments
                            ? Pick(window_.Context(), picked.picker, key, {}, picked.picker_arguments())
                            : Pick(window_.Context(), picked.picker, key);
    if (!chosen) return;
    if (!DataSetEditing(*table_)) {
      if (table_->IsEmpty()) {
        table_->Append();
      } else {
        table_->Edit();
      }
    }
    table_->FieldByName(picked.picked_key).SetValue(key);
  });
}

bool DetailLines::Editing() const { return DataSetEditing(*table_) || snapshot_.Taken(); }

void DetailLines::PostEdited() {
  // What the grid's editor holds is typed: it goes into the line first (a refusal, shown
  // already, stops the save).
  if (grid_ != nullptr && grid_->EditorMode() && !grid_->CommitEditor()) platform::Abort();
  // A line appended (by Enter past the last line, say) and left untouched is no line: it goes
  // instead of refusing the save for the values nobody typed.
  if (table_->State() == platform::dsInsert && !table_->Modified()) {
    table_->Cancel();
  } else if (DataSetEditing(*table_)) {
    table_->Post();
  }
}

void DetailLines::Saved() {
  table_->FlushBuffers();
  snapshot_.Forget();
}

void DetailLines::PutBack() {
  if (DataSetEditing(*table_)) table_->Cancel();
  if (!snapshot_.Taken()) return;
  // The restore's own deletes and inserts are no user's changes.
  DataSetEvents::Pause pause(*events_);
  snapshot_.Restore(*table_, line_field_);
}

void DetailLines::ShowState(bool posted) {
  if (grid_ != nullptr) grid_->SetReadOnly(posted);
}

}  // namespace kestal
