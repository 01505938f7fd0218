// FilterDialog: the modal dialog that filters a list by its selections.
//
// Made once, on first use, by the list's filter command. Showing it remembers the selections;
// Cancel (or Escape, or the close box) puts them back. A filter the main menu shows without a
// modal loop, before its list exists, is closed by OK and Cancel either way (SetClosesModeless).
// "&Reset" clears every selection (and focuses the first one while the dialog shows); the list's
// command calls it when it opens the list.
//
// OK closes a dropped-down list (taking its highlighted entry), then runs each selection's own
// check (a typed number no record has, a year that is no whole number: the message, the dialog
// open, the box focused). Then it sets the list's view: with nothing selected the Filter item is
// unticked and every row shows; otherwise the item is ticked and the list filtered by the
// selections' terms joined by " AND ", in the dialog's order unless the module gives another
// (SetTermOrder). A module may add a record test beside the terms (SetRecordFilter), or turn the
// selections into an index, a range and a filter text itself (SetViewBuilder). The list shows
// its first row again and the dialog closes, focus back on its first selection.
//
// Selections and the terms they stand for (terms are written by core/filter_text.h from the
// values chosen, never from typed text):
//   drop-down, radio group   the chosen item's condition; a radio group's "All" item, or an
//                            empty drop-down (Delete empties it), stands for none;
//   number box + name list   a record of another table (number_name_box.h): "(<name> = key)";
//   look-up list             a record of another table by its name (Delete empties it);
//   up-down box + "All"      a whole number between bounds (a year, a period); "All" ticked
//                            shows "<All>" and stands for none; unticking it puts the module's
//                            number in, and the arrows untick it; a text that is no whole number
//                            within the bounds is refused on OK ("Year must be a whole number
//                            from 0 to 2050"); "(<name> = number)";
//   check box                ticked: "(<name> = value)";
//   text box                 not empty: "(<name> = 'text')", quoted.
// Drill-downs and openers reach the keys by name (Key, SetKey), as the selections' own getters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/lists/list_view_filter.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/form.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class NumberNameBox;

// One choice of a selection and the condition it stands for ("" for none): a term of
// core/filter_text.h, or several joined.
struct FilterChoice {
  std::string caption;
  std::string condition;
};

// An up-down box's numbers: its bounds, the name its refusal starts with, and the number
// unticking "All" puts in.
struct UpDownChoice {
  std::string what;  // "Year"
  int32_t min = 0;
  int32_t max = 0;
  std::function<int32_t()> unticked;
  // false: the box starts, and Reset puts it back, with "All" unticked and the module's number
  // in (a history that opens on the company's year).
  bool all_at_reset = true;
};

class FilterDialog : public platform::Form {
  Q_OBJECT

 public:
  FilterDialog(FilteredList& list, std::string_view form_name, std::string_view caption);
  ~FilterDialog() override;

  FilteredList& List() const { return list_; }

  // ---- The selections, in the order they show. Each is named (the drop-down and the radio
  // group by their label) for the term order and the key getters.
  // A drop-down list of choices (empty: nothing selected); Delete clears it.
  platform::ComboBox& AddDropDown(std::string_view label, std::vector<FilterChoice> choices);
  // A radio group whose item `all_index` selects nothing.
  platform::RadioGroup& AddRadioGroup(std::string_view caption, std::vector<FilterChoice> choices, int all_index);
  // A number box and a name list over `table`, for the key field `name` of the list's rows;
  // `not_found` words a typed number no record has.
  NumberNameBox& AddNumberNameBox(std::string_view label, std::string name, LookupTable table,
                                  std::function<std::string(const std::string& typed)> not_found);
  // A look-up list over `table` (its names), for the key field `name`.
  platform::DBLookupComboBox& AddLookupList(std::string_view label, std::string name, LookupTable table);
  // An up-down box with its "All" check box (ticked at first), for the field `name`.
  platform::UpDownEdit& AddUpDownBox(std::string_view label, std::string name, UpDownChoice numbers);
  // A check box: ticked, the field `name` must hold `value`.
  platform::CheckBox& AddCheckBox(std::string_view caption, std::string name, platform::Variant value);
  // A text box: not empty, the field `name` must hold its text.
  platform::Edit& AddTextBox(std::string_view label, std::string name, int max_length = 0);

  // ---- What else the module says.
  // The order of the terms in the filter text, by selection name (the others follow in the
  // dialog's order).
  void SetTermOrder(std::vector<std::string> names) { term_order_ = std::move(names); }
  // A test of each row beside the terms, made from the selections on OK (an empty test: none);
  // a test counts as a selection.
  void SetRecordFilter(std::function<RecordTest()> make) { make_record_test_ = std::move(make); }
  // Turns the selections into the list's view (index, range, filter text, Filter item) in place
  // of the terms joined: a list read by ranges on its indexes (a history browsed by account,
  // year and period, newest first) keeps those conditions out of the filter text.
  void SetViewBuilder(std::function<ListView(const FilterDialog&)> build) { build_view_ = std::move(build); }
  // OK and Cancel close the dialog also when it shows without a modal loop.
  void SetClosesModeless() { closes_modeless_ = true; }

  // ---- The selections' values.
  // The key chosen in the number box or look-up list `name` (0 when none).
  int32_t Key(std::string_view name) const;
  // Chooses that key (a number box shows its number too).
  void SetKey(std::string_view name, int32_t key);
  // The number of the up-down box `name`, none while "All" is ticked (or the text is no number).
  std::optional<int32_t> Number(std::string_view name) const;
  // The item chosen in the drop-down or radio group `name` (-1 when none).
  int ChoiceIndex(std::string_view name) const;
  // The term of the selection `name` ("" when it selects nothing).
  std::string Term(std::string_view name) const;
  // The filter text of the current selections ("" when nothing is selected).
  std::string FilterText() const;
  // The view OK would set.
  ListView View() const;
  bool BuildsView() const { return static_cast<bool>(build_view_); }
  // The record test of the selections (empty: none).
  RecordTest RecordFilter() const { return make_record_test_ ? make_record_test_() : RecordTest{}; }

  void Reset();
  // The OK button's work: the checks, the list's view set, the list reloaded.
  void Apply();

  struct Selection;

 private:
  Selection& Add(std::unique_ptr<Selection> selection, std::string_view label);
  Selection* Find(std::string_view name) const;
  void Finish();

  FilteredList& list_;
  ReadTables read_;
  QWidget* body_ = nullptr;
  std::vector<std::unique_ptr<Selection>> selections_;
  std::vector<std::string> term_order_;
  std::function<RecordTest()> make_record_test_;
  std::function<ListView(const FilterDialog&)> build_view_;
  bool closes_modeless_ = false;
};

}  // namespace kestal
