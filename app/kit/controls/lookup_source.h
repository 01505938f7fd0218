// LookupSource: a table a window's look-up list or grid shows, owned as one part with its data
// source and the controls bound to it.
//
// A window that held the table, the source and the binding apart had to undo them by hand in its
// destructor, in the one order that is safe: the controls (its children, which outlive its
// members) let go of the source, the source of the table, and the table closes. The part does
// that when it ends; a control already destroyed is skipped. Declared after anything its table
// is read through, it ends first.
//
// The usual table is another table's own read-only copy (OpenReadOnlyTable), so a list scrolling
// it never moves the copy a check reads; a window that also writes through the table it lists
// hands the part a table of its own, and one whose checks refresh the records it lists lends it
// one of its read tables.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

class LookupSource {
 public:
  // A read-only copy of `table` (on `index` when given), opened and read anew.
  LookupSource(ApplicationContext& context, std::string_view table, std::string_view index = {});
  // A table the window prepared (its fields, index and opening are the window's).
  explicit LookupSource(std::unique_ptr<cairn::TCairnTable> table);
  // One of the window's read tables (ReadTables), which its checks read and refresh too: the
  // part lets go of it and leaves it open.
  explicit LookupSource(cairn::TCairnTable& shared);
  ~LookupSource();
  LookupSource(const LookupSource&) = delete;
  LookupSource& operator=(const LookupSource&) = delete;

  cairn::TCairnTable& Table() const { return *table_; }
  platform::TDataSource& Source() { return source_; }

  // `list` offers the table's records by `list_fields` (";"-separated) and takes `key_field`.
  void Bind(platform::DBLookupComboBox& list, std::string key_field, std::string list_fields);
  // `grid` shows the table's records.
  void Show(platform::DBGrid& grid);

 private:
  std::unique_ptr<cairn::TCairnTable> owned_;
  cairn::TCairnTable* table_;
  platform::TDataSource source_;
  std::vector<QPointer<platform::DBLookupComboBox>> lists_;
  std::vector<QPointer<platform::DBGrid>> grids_;
};

}  // namespace kestal
