/*
 * Combines a filter view, the ticked mark and a record test into the settings of a dataset.
 * SetView and TickMark change just the stored view and the menu items; rows follow when Apply is
 * next called on them. Apply goes by view_.filter_on, while the caption goes by the item's tick,
 * so SetView and Reset change both together.
 */
#include "app/kit/lists/list_view_filter.h"

#include <stdexcept>

#include "app/kit/core/filter_text.h"

namespace kestal {

bool ListViewFilter::FilterOn() const { return filter_item_.isChecked(); }

void ListViewFilter::SetView(const ListView& view) {
  filter_item_.setChecked(view.filter_on);
  view_ = view;
}

void ListViewFilter::AddMark(ViewMark mark, platform::MenuItem& item) { marks_.emplace_back(std::move(mark), &item); }

std::string ListViewFilter::MarkOn() const {
  for (const auto& [mark, item] : marks_) {
    if (item->Checked()) return mark.name;
  }
  return {};
}

// The name is checked before an item is touched, so an unknown one throws and leaves the ticks as
// they were.
void ListViewFilter::TickMark(std::string_view name) {
  bool known = name.empty();
  for (const auto& [mark, item] : marks_) known = known || mark.name == name;
  if (!known) throw std::logic_error("the list has no view mark '" + std::string(name) + "'");
  for (const auto& [mark, item] : marks_) item->SetChecked(mark.name == name);
}

void ListViewFilter::Apply(platform::TDataSet& rows) const {
  std::string mark_term;
  for (const auto& [mark, item] : marks_) {
    if (item->Checked()) mark_term = mark.term;
  }
  const bool test = view_.filter_on && static_cast<bool>(record_test_);
  std::string text;
  // With no mark ticked the term is empty; the size check keeps substr(1, ...) from throwing on
  // it.
  if (view_.filter_on) {
    text = JoinFilterTerms({view_.filter_text, mark_term});
  } else if (mark_term.size() >= 2) {
    // A mark alone stands without the parentheses of its term.
    text = mark_term.substr(1, mark_term.size() - 2);
  }
  const bool filtered = !text.empty() || test;
  // Filtering goes off before the old text and test are cleared, and comes on last, once both are
  // in place.
  if (!filtered) rows.SetFiltered(false);
  rows.SetFilterText(text);
  if (test) {
    // The lambda holds its own copy of the test, so a later SetRecordTest takes effect at the next
    // Apply.
    rows.SetOnFilterRecord([test = record_test_](platform::TDataSet& row, bool& accept) {
      try {
        accept = test(row);
      } catch (const std::exception&) {
        // A row the test cannot judge stays listed.
      }
    });
  } else if (rows.OnFilterRecord()) {
    rows.SetOnFilterRecord(nullptr);
  }
  rows.SetFiltered(filtered);
}

// The record test is kept, but Apply ignores it while filter_on is false.
void ListViewFilter::Reset() {
  filter_item_.setChecked(false);
  for (const auto& [mark, item] : marks_) item->SetChecked(false);
  view_ = {};
}

void ListViewFilter::Unfilter(platform::TDataSet& rows) {
  rows.SetFiltered(false);
  if (rows.OnFilterRecord()) rows.SetOnFilterRecord(nullptr);
}

std::string ListViewFilter::CaptionMarks() const {
  std::string marks = MarkOn();
  if (FilterOn()) marks += marks.empty() ? "Filtered" : ", Filtered";
  return marks;
}

}  // namespace kestal
