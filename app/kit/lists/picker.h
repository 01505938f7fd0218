// Picker: the modal window a record of one table is chosen in, by a key.
//
// A row of search edits, each over one field and the index ordered by it: a key typed into an
// edit must leave a text that begins that field of some record (letter case counts, or is
// ignored where the edit says so), and the picker moves to the first such record; a key that
// matches nothing is dropped with a beep, and Backspace edits without searching. The index of the
// last search stays in force, also for the next showing. Entering an edit empties the others;
// Down moves into the grid. An optional filter list beside them shows only the records of one
// choice: fixed choices, or the records of another table (a look-up list, whose entering empties
// the edits; its hint shows only while that table has no records); Delete empties it, and every
// record shows again. Below them the grid of the records (read-only, whole rows), then OK (also a
// double-click on a row) and Cancel. A base filter (SetBaseFilter) holds beside any choice. A picker may stand each
// search edit over its column of the grid, naming the column while empty; the grid keeps its column titles, since a
// search typed hides that name.
//
// Made once and kept (its kind in the window registry); used again, it forgets its filter and
// reads its table anew. Choose shows it on a key (or on the first record when none has it) and,
// after OK on a table that has records, answers the chosen record's key; OK over no records
// answers nothing, and the caller's key stays as it was. The grid shows ten
// rows, and its columns are fitted to the screen (screen_scale.h); on a screen scaled other
// than 1 the edits and the filter list are widened by the scale too.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/window_registry.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form.h"

class QHBoxLayout;

namespace kestal {

class Picker : public platform::Form, public WindowChoice {
  Q_OBJECT

 public:
  // The company table `table_name`, presented by `fields`, is opened read-only on
  // `initial_index`; its records are told apart by `key_field`.
  Picker(ApplicationContext& context, std::string_view form_name, std::string_view caption, std::string_view table_name,
         const FieldList* fields, std::string key_field, std::string initial_index);
  ~Picker() override;

  ApplicationContext& Context() const { return context_; }
  cairn::TCairnTable& Table() const { return *table_; }
  platform::DBGrid& Grid() const { return *grid_; }

  // ---- What the picker says.
  // A search edit over `field` on `index`, `width` pixels wide at scale 1; `placeholder` shows
  // while it is empty (the column it stands over, where the grid has no titles).
  platform::Edit& AddSearch(std::string field, std::string index, bool ignore_case, int width,
                            std::string placeholder = {});
  // The filter list: its choices and their conditions.
  platform::ComboBox& SetFilterList(std::vector<FilterChoice> choices, int width);
  // The filter list as a look-up over the records of `table` (shown by its names): choosing one
  // shows only the rows whose `field` holds its key. `hint` shows while that table is empty.
  platform::DBLookupComboBox& SetFilterLookup(std::string field, const LookupTable& table, int width,
                                              std::string hint = {});
  void SetColumns(std::vector<platform::GridColumn> columns);
  // A condition every listed record meets, the filter list's choice or none ("OrderStatus = 2":
  // with a choice, "(OrderStatus = 2) AND (CustomerID = 7)").
  void SetBaseFilter(std::string condition);
  // Each search edit (and the filter list) standing over its column of the grid.
  void SearchesOverColumns();

  // ---- Choosing.
  // Positions on the record whose `field` holds `value`; the first record when none does.
  void LocateOn(std::string_view field, const platform::Variant& value);
  // Shows the picker on the record whose `field` holds `value` (see the file comment); true with
  // the chosen record's `field` in `value` after OK.
  bool Choose(std::string_view field, platform::Variant& value);
  const std::string& KeyField() const { return key_field_; }
  // A picker used again: no filter, the table read anew.
  void ReadAfresh();
  // Choose on `field` (empty: the key field), read afresh first when `used_before`.
  bool ChooseAgain(std::string_view field, platform::Variant& key, bool used_before) override;

 private:
  struct Search {
    platform::Edit* edit;
    std::string field;
    std::string index;
    bool ignore_case;
    int width;
  };
  void SearchKey(const Search& search, platform::KeyEvent& key);
  void ChooseFilter();
  void ChooseFilterLookup();
  // Filters by the base filter and `choice` (empty: the base filter alone).
  void ApplyFilter(const std::string& choice);
  void ClearSearches(const platform::Edit* kept);
  void SizeForScreen();
  void PlaceOverColumns(double scale);

  static constexpr int kRows = 10;
  ApplicationContext& context_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
  std::string key_field_;
  QHBoxLayout* search_row_ = nullptr;
  std::vector<Search> searches_;
  platform::ComboBox* filter_ = nullptr;
  int filter_width_ = 0;
  std::vector<FilterChoice> filter_choices_;
  // The filter look-up: the field it filters, the table it lists, its hint.
  platform::DBLookupComboBox* filter_lookup_ = nullptr;
  std::string filter_field_;
  cairn::TCairnTable* filter_table_ = nullptr;
  platform::TDataSource filter_source_;
  std::string filter_hint_;
  bool over_columns_ = false;
  std::string base_filter_;
  bool choice_on_ = false;  // a choice of the filter list is in force
  QMetaObject::Connection focus_watch_;
  platform::DBGrid* grid_ = nullptr;
};

}  // namespace kestal
