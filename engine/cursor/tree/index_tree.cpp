/*
 * Joins an index's key definition to a tree cursor over the table's index and data files, and
 * fills several such trees in a single scan of the records, so that building more than one index
 * costs one pass.
 */
#include "engine/cursor/tree/index_tree.h"

#include "engine/core/database/data_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/table_scan.h"

namespace cairn {

IndexTree::IndexTree(TDataTable& table, int32_t number, const CharOrder& collation)
    : IndexTree(table, number, table.IndexDescriptorAt(number), collation) {}

IndexTree::IndexTree(TDataTable& table, int32_t number, const IndexDescriptor& descriptor, const CharOrder& collation)
    : key_(IndexKeyForTable(number, descriptor, table.DataFile(), collation)),
      tree_(table.IndexFile(), table.DataFile()) {
  tree_.SetIndex(key_);
}

int32_t BuildIndexTrees(TDataFile& data, std::span<TreeCursor* const> trees, const IndexBuild& build) {
  const int32_t slots = data.GetBufferCount();
  KeyBuffer key{};
  int32_t added = 0;
  for (TableScan scan(data);;) {
    try {
      if (!scan.Next()) break;
      const int32_t n = scan.Number();
      const std::span<const uint8_t> record = scan.Record();
      if (!build.admit || build.admit(n, record)) {
        for (TreeCursor* tree : trees) {
          tree->Key().BuildKey(record, key.data());
          // The look must come before the insert, after which the record would meet its own key.
          if (build.refuse_present_keys && tree->KeyExists(key.data())) tree->RaiseKeyViolation();
          tree->InsertKey(key.data(), n);
        }
        if (build.added) build.added(n, record);
        // Counted last, so a record whose added hook throws is left out of the total.
        ++added;
      }
    } catch (...) {
      if (!build.failed) throw;
      build.failed(scan.Number(), std::current_exception());
    }
    // Outside the try: an exception from this hook ends the build even when failed is set.
    if (build.visited) build.visited(scan.Number(), slots);
  }
  return added;
}

}  // namespace cairn
