/*
 * Runs a modal chooser over one read-only table, steered by typed searches and an optional filter
 * list. The constructor opens the table and wires the grid; AddSearch, SetFilterList or
 * SetFilterLookup and SetColumns then complete the window before its first show, when
 * SizeForScreen measures it. Keys go through SearchKey, which moves the table's cursor, while both
 * kinds of filter list end in ApplyFilter, which joins the choice to the base filter. Choose ties
 * it together: position, show, and hand back a field of the row the cursor stands on.
 */
#include "app/kit/lists/picker.h"

#include <QApplication>
#include <QHBoxLayout>

#include "app/kit/controls/dialog_buttons.h"
#include "app/kit/controls/screen_scale.h"
#include "app/kit/core/filter_text.h"
#include "platform/ui/application.h"

namespace kestal {

Picker::Picker(ApplicationContext& context, std::string_view form_name, std::string_view caption,
               std::string_view table_name, const FieldList* fields, std::string key_field, std::string initial_index)
    : platform::Form(form_name, platform::FormKind::kDialog),
      context_(context),
      read_(context),
      table_(context.NewTable(table_name)),
      key_field_(std::move(key_field)) {
  SetCaption(caption);
  UseDialogMargins(*this);
  ApplyFieldList(*table_, fields, context_, read_);
  // Read-only mode and the index are set ahead of Open, so the table opens with both already in
  // force.
  table_->SetReadOnly(true);
  table_->SetIndexName(initial_index);
  table_->Open();
  source_.SetDataSet(table_.get());
  search_row_ = new QHBoxLayout;
  ContentLayout()->addLayout(search_row_);
  grid_ = new platform::DBGrid(this);
  grid_->SetDataSource(&source_);
  grid_->OnDblClick = [this] { SetModalResult(platform::mrOk); };
  ContentLayout()->addWidget(grid_);
  AddOkCancelRow(*this, OkCancelRow{.ok_caption = "&OK", .cancel_caption = "&Cancel"});
  OnFirstShow.Add([this] { SizeForScreen(); });
  OnShow.Add([this] {
    // choice_on_ tells a filter still in force from one that ApplyFilter has dropped. After
    // ReadAfresh it is false, so the control is blanked here to match the rows shown; a choice
    // still in force keeps its caption.
    if (filter_ != nullptr && !choice_on_) filter_->SetItemIndex(-1);
    if (filter_lookup_ != nullptr) {
      if (!choice_on_) filter_lookup_->SetKeyValue(platform::Variant::Null());
      filter_lookup_->SetHint(filter_table_->IsEmpty() ? filter_hint_ : std::string());
    }
    if (!searches_.empty()) searches_.front().edit->setFocus();
    for (const Search& search : searches_) search.edit->SetText("");
  });
  // Entering the filter look-up empties the search edits.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (filter_lookup_ != nullptr && now != nullptr && (now == filter_lookup_ || filter_lookup_->isAncestorOf(now))) {
      ClearSearches(nullptr);
    }
  });
}

Picker::~Picker() {
  // The child controls are destroyed by the base class, after this class's members. So whatever
  // could reach a member goes first: the focus handler, which reads filter_lookup_ and searches_,
  // then the links from the controls to the data sources, then the source's link to the table, and
  // only then is the table closed.
  disconnect(focus_watch_);
  if (filter_lookup_ != nullptr) {
    filter_lookup_->OnClick = nullptr;
    filter_lookup_->SetListSource(nullptr);
  }
  grid_->SetDataSource(nullptr);
  source_.SetDataSet(nullptr);
  table_->Close();
}

platform::Edit& Picker::AddSearch(std::string field, std::string index, bool ignore_case, int width,
                                  std::string placeholder) {
  auto* edit = new platform::Edit(this);
  if (!placeholder.empty()) edit->setPlaceholderText(QString::fromStdString(placeholder));
  // Inserting at the count of edits so far keeps them in the order added and ahead of the filter
  // list, even when that was added earlier.
  search_row_->insertWidget(static_cast<int>(searches_.size()), edit);
  searches_.push_back({edit, std::move(field), std::move(index), ignore_case, width});
  const size_t at = searches_.size() - 1;
  // The handlers keep a position, not a reference: a later AddSearch may make the vector move its
  // elements.
  edit->OnKeyPress = [this, at](platform::KeyEvent& key) { SearchKey(searches_[at], key); };
  edit->OnEnter = [this, at] { ClearSearches(searches_[at].edit); };
  edit->OnKeyDown = [this](platform::KeyEvent& key) {
    if (key.key != Qt::Key_Down) return;
    grid_->setFocus();
    key.handled = true;
  };
  return *edit;
}

platform::ComboBox& Picker::SetFilterList(std::vector<FilterChoice> choices, int width) {
  filter_ = new platform::ComboBox(this);
  std::vector<std::string> captions;
  // The captions are copied out before choices is moved away. Both lists keep the same order, so
  // ChooseFilter can use the item index as an index into filter_choices_.
  for (const FilterChoice& choice : choices) captions.push_back(choice.caption);
  filter_->SetItems(captions);
  filter_->SetDeleteClears(true);
  filter_choices_ = std::move(choices);
  filter_width_ = width;
  search_row_->addWidget(filter_);
  filter_->OnChange = [this] { ChooseFilter(); };
  return *filter_;
}

platform::DBLookupComboBox& Picker::SetFilterLookup(std::string field, const LookupTable& table, int width,
                                                    std::string hint) {
  filter_field_ = std::move(field);
  filter_hint_ = std::move(hint);
  filter_table_ = &read_.Get(table.table, table.name_index);
  filter_source_.SetDataSet(filter_table_);
  filter_lookup_ = new platform::DBLookupComboBox(this);
  filter_lookup_->SetListSource(&filter_source_);
  filter_lookup_->SetKeyField(table.key_field);
  filter_lookup_->SetListField(table.list_fields);
  filter_width_ = width;
  // Appended at the end of the row, so edits added afterwards still land before it.
  search_row_->addWidget(filter_lookup_);
  filter_lookup_->OnClick = [this] { ChooseFilterLookup(); };
  return *filter_lookup_;
}

void Picker::ClearSearches(const platform::Edit* kept) {
  for (const Search& search : searches_) {
    if (search.edit != kept) search.edit->SetText("");
  }
}

void Picker::SetColumns(std::vector<platform::GridColumn> columns) { grid_->SetColumns(std::move(columns)); }

void Picker::SearchesOverColumns() {
  over_columns_ = true;
  platform::GridOptions options = grid_->Options();
  options.indicator = false;
  grid_->SetOptions(options);
}

void Picker::SearchKey(const Search& search, platform::KeyEvent& key) {
  // Backspace and keys that carry no text, such as the arrows, pass through without a search.
  if (key.key == Qt::Key_Backspace || key.text.isEmpty()) return;
  // The search runs before the edit takes the key. With "10" in the edit and "4" typed, "104" is
  // sought as the start of the field; if no record has it, marking the key handled leaves "10" in
  // place.
  const std::string prefix = search.edit->Text() + key.text.toStdString();
  // The index is switched only when it differs, and it is not put back afterwards, so the rows
  // stay sorted by the last search.
  if (table_->IndexName() != search.index) table_->SetIndexName(search.index);
  platform::TLocateOptions options{platform::loPartialKey};
  if (search.ignore_case) options.Include(platform::loCaseInsensitive);
  if (!table_->Locate(search.field, platform::Variant(prefix), options)) {
    platform::Application::Beep();
    key.handled = true;
  }
}

void Picker::ChooseFilter() {
  const int index = filter_->ItemIndex();
  // An index of -1, meaning nothing is chosen, falls back to the base filter alone.
  if (index < 0 || index >= static_cast<int>(filter_choices_.size())) {
    ApplyFilter({});
    return;
  }
  ApplyFilter(filter_choices_[static_cast<size_t>(index)].condition);
  table_->First();
}

void Picker::SetBaseFilter(std::string condition) {
  base_filter_ = std::move(condition);
  // Setting a base filter also drops a choice in force, since the empty choice is applied with it.
  ApplyFilter({});
}

void Picker::ApplyFilter(const std::string& choice) {
  // Recorded before the early returns below, so OnShow sees the right state even when the filter
  // text does not change.
  choice_on_ = !choice.empty();
  std::string text = choice;
  // With base "OrderStatus = 2" and choice "(CustomerID = 7)" the text becomes "(OrderStatus = 2)
  // AND (CustomerID = 7)". Only the base gets brackets here, so a choice that contains OR must
  // bring its own.
  if (!base_filter_.empty()) text = choice.empty() ? base_filter_ : "(" + base_filter_ + ") AND " + choice;
  if (text.empty()) {
    if (table_->Filtered()) table_->SetFiltered(false);
    return;
  }
  // The same filter already in force is left alone, so it is not applied a second time.
  if (table_->Filtered() && table_->Filter() == text) return;
  table_->SetFilterText(text);
  table_->SetFiltered(true);
}

void Picker::ChooseFilterLookup() {
  const platform::Variant key = filter_lookup_->KeyValue();
  if (key.IsNullOrEmpty()) {
    ApplyFilter({});
    return;
  }
  ApplyFilter(FilterTerm(filter_field_, key));
  table_->First();
}

// Each search edit as wide as the column under it, the filter list over the rest; the row starts
// where the grid's first column does.
void Picker::PlaceOverColumns(double scale) {
  const std::vector<platform::GridColumn>& columns = grid_->Columns();
  const int line = grid_->GridLineWidth();
  search_row_->setSpacing(0);
  search_row_->setContentsMargins(grid_->frameWidth(), 0, 0, Scaled(2, scale));
  for (size_t i = 0; i < searches_.size() && i < columns.size(); ++i) {
    // The column's grid line is added so that each edit ends where the next column begins. With
    // columns of 64 and 220, one search and a line of 1, the edit is 65 wide and the filter list
    // 221.
    searches_[i].edit->setFixedWidth(columns[i].width + line);
  }
  QWidget* filter = filter_lookup_ != nullptr ? static_cast<QWidget*>(filter_lookup_) : filter_;
  // The filter list takes the columns left over by the edits; when there are none, its width is
  // left alone.
  if (filter != nullptr && searches_.size() < columns.size()) {
    int rest = 0;
    for (size_t i = searches_.size(); i < columns.size(); ++i) rest += columns[i].width + line;
    filter->setFixedWidth(rest);
  }
  // The grid's scroll bar leaves the row wider than its boxes: the rest goes after the last one,
  // not between them, so no box drifts off its column.
  search_row_->addStretch(1);
}

void Picker::SizeForScreen() {
  const double scale = context_.ScreenScale();
  // Columns are fitted first because PlaceOverColumns copies their widths.
  FitColumns(*grid_, scale);
  grid_->setFixedHeight(grid_->HeightForRows(kRows));
  if (over_columns_) {
    PlaceOverColumns(scale);
  } else if (scale != 1.0) {
    for (const Search& search : searches_) search.edit->setFixedWidth(Scaled(search.width, scale));
    if (filter_ != nullptr) filter_->setMaximumWidth(Scaled(filter_width_, scale));
    if (filter_lookup_ != nullptr) filter_lookup_->setMaximumWidth(Scaled(filter_width_, scale));
    search_row_->setSpacing(Scaled(2, scale));
    search_row_->setContentsMargins(0, 0, 0, 2);
  }
  // The grid's width decides the window's; the search row may need a little more, which the
  // layout then gives it.
  SetClientSize(QSize(GridClientWidth(*grid_, scale, 3, *ContentLayout()), height()));
}

void Picker::LocateOn(std::string_view field, const platform::Variant& value) {
  // The empty options ask for a match on the whole value, unlike the partial match in SearchKey. A
  // record hidden by the filter in force is not found either, and the first row is taken.
  if (value.IsNullOrEmpty() || !table_->Locate(field, value, {})) table_->First();
}

bool Picker::Choose(std::string_view field, platform::Variant& value) {
  LocateOn(field, value);
  // value is written only after OK on a row, so Cancel or an empty list leaves the caller's value
  // untouched.
  if (ShowModal() != platform::mrOk || table_->IsEmpty()) return false;
  value = table_->FieldByName(field).Value();
  return true;
}

void Picker::ReadAfresh() {
  // Dropping the choice also clears choice_on_, which makes the next OnShow blank the filter
  // control.
  ApplyFilter({});
  table_->Refresh();
  if (filter_table_ != nullptr) filter_table_->Refresh();
}

bool Picker::ChooseAgain(std::string_view field, platform::Variant& key, bool used_before) {
  if (used_before) ReadAfresh();
  return Choose(field.empty() ? std::string_view(KeyField()) : field, key);
}

}  // namespace kestal
