// How the rows of a table of a previous version become rows of the current table.
//
// A row of the old table gives a row of the new one field by field, by name, as a variant (the
// field's own conversions apply; null stays null). Without a rule the default copy takes every
// old field the new table also has, leaving out auto-increment fields. A rule, chosen by the
// table and by what the old table has, names values for some fields (or leaves them unset) and
// copies every other field of the new table from the old field of that name, which must exist
// unless the rule copies others only when present. Lookups read the tables of the new company
// that were imported before.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/components/cairn_table.h"

namespace kestal {

// Finds rows of the tables imported so far: the value of `result_field` in the first row of
// `table` whose `key_field` equals `key` (null when none).
using ImportLookup = std::function<platform::Variant(std::string_view table, std::string_view key_field,
                                                     const platform::Variant& key, std::string_view result_field)>;

// Copies every row of `old_table` (open, at any position) into `target` (open, writable) by
// the first rule of `table` that applies, else the default copy. Rows are read in the old
// table's current order.
void CopyImportedRows(std::string_view table, cairn::TCairnTable& old_table, cairn::TCairnTable& target,
                      const ImportLookup& lookup);

// What follows the copy: Reconciled set in ARPmt rows when the old table lacked it, and the
// company record's ApplicationVersion set to "1.01".
void FinishImportedTable(std::string_view table, cairn::TCairnTable& old_table, cairn::TCairnTable& target);

}  // namespace kestal
