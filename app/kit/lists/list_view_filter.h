// ListViewFilter: the view of a list window, the filter's view, the view marks and the record
// test, and the filter text and caption they make.
//
// The filter dialog sets the list's view (ListView): the Filter item, the filter text and, for a
// table list, the index and the range read; a record test of the module may stand beside the
// filter text while the filter is on. View marks are views of the list's own beside the filter
// ("&Outstanding": the invoices still owing), each a menu item that ticks and unticks it; the
// marks of one list exclude each other. The filter text is always rebuilt whole from the filter
// and the mark: with the Filter item ticked, the filter's terms and then the mark's term, joined
// by " AND "; with only a mark, the mark's term alone, without its parentheses ("Owing <> 0");
// with neither, no filter.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"
#include "platform/ui/menus.h"

namespace kestal {

// What a filter sets on its list.
struct ListView {
  bool filter_on = false;  // the Filter item ticked (the caption says "(Filtered)")
  // Table lists only: the index the rows are read in (empty: the list's own) and the range on
  // it: the rows whose first index fields hold these values (empty: every row).
  std::string index = {};
  std::vector<platform::Variant> range = {};
  std::string filter_text = {};  // empty: no filter text
};

// A view mark of a list: its menu item, the word the caption and the report's title show while it
// is ticked, and the term it adds to the filter (core/filter_text.h).
struct ViewMark {
  std::string caption;   // "&Outstanding"
  std::string shortcut;  // "Ctrl+O"; empty: none
  std::string name;      // "Outstanding"
  std::string term;      // "(Owing <> 0)"
};

// A test of one row beside the filter text (true: the row shows).
using RecordTest = std::function<bool(platform::TDataSet& row)>;

// What a filter dialog sets its view on (DataListWindow is one).
class FilteredList {
 public:
  virtual ~FilteredList() = default;
  virtual ApplicationContext& Context() const = 0;
  // The record test applied with the next view while its filter is on (empty: none).
  virtual void SetRecordFilter(RecordTest test) = 0;
  // Sets the view and shows the list again.
  virtual void ApplyView(const ListView& view) = 0;
};

class ListViewFilter {
 public:
  // `filter_item`: the list's "&Filter..." item, ticked while the filter is on.
  explicit ListViewFilter(platform::MenuItem& filter_item) : filter_item_(filter_item) {}

  bool FilterOn() const;
  // The filter's view, the Filter item ticked as it says.
  void SetView(const ListView& view);
  // The module's record test, applied beside the filter text while the filter is on.
  void SetRecordTest(RecordTest test) { record_test_ = std::move(test); }

  // A mark with its menu item.
  void AddMark(ViewMark mark, platform::MenuItem& item);
  // The mark ticked ("" when none).
  std::string MarkOn() const;
  // Ticks the mark of that name and unticks the others ("": all of them); std::logic_error for a
  // name the list has no mark of.
  void TickMark(std::string_view name);

  // The filter text and switch of the view and the mark, and the record test, set on `rows`.
  void Apply(platform::TDataSet& rows) const;
  // The Filter item and the marks unticked, no view.
  void Reset();
  // `rows` shown unfiltered, without the record test.
  static void Unfilter(platform::TDataSet& rows);
  // What the caption shows after the title: the mark, "Filtered", both ("Outstanding,
  // Filtered"), or "" for neither.
  std::string CaptionMarks() const;

 private:
  platform::MenuItem& filter_item_;
  ListView view_;  // the filter's view, the marks apart
  RecordTest record_test_;
  std::vector<std::pair<ViewMark, platform::MenuItem*>> marks_;
};

}  // namespace kestal
