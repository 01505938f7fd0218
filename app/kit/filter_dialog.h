// FilterDialog: the modal dialog that filters a list by its selections.
//
// Made once, on first use, by the list's filter command. Showing it remembers the selections;
// Cancel puts them back. OK with nothing selected (every drop-down empty, every radio group on its
// "All" item) switches the list's filter off; otherwise it joins the selections' conditions,
// each in parentheses, with " AND ", switches the filter on with that text, and reloads the list.
// "&Reset" clears every selection; the list's command calls it when it opens the list.
//
// Conditions are built from the items' fixed texts, never from typed text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

class ListWindow;

// One choice of a selection and the condition it stands for ("" for none).
struct FilterChoice {
  std::string caption;
  std::string condition;
};

class FilterDialog : public platform::Form {
  Q_OBJECT

 public:
  FilterDialog(ListWindow& list, std::string_view form_name, std::string_view caption);

  // A drop-down list of choices (empty: nothing selected); Delete clears it.
  platform::ComboBox& AddDropDown(std::string_view label, std::vector<FilterChoice> choices);
  // A radio group whose item `all_index` selects nothing.
  platform::RadioGroup& AddRadioGroup(std::string_view caption, std::vector<FilterChoice> choices, int all_index);

  // The filter text of the current selections ("" when nothing is selected).
  std::string FilterText() const;
  void Reset();
  // The OK button's work: the list's filter switched by the selections, the list reloaded.
  void Apply();

 private:
  struct Selection {
    platform::ComboBox* drop_down = nullptr;
    platform::RadioGroup* radio = nullptr;
    std::vector<FilterChoice> choices;
    int all_index = -1;
    int remembered = -1;
    int Chosen() const;
    void Choose(int index) const;
    QWidget* Control() const;
  };
  void Finish();

  ListWindow& list_;
  QWidget* body_ = nullptr;
  std::vector<Selection> selections_;
};

}  // namespace kestal
