// An index of a table as a tree to walk or write: its key definition and a tree cursor over it,
// made together from the index descriptor under the table's collation; and the one build that
// fills index trees from the records of a table.
//
// Every reader and writer of an index (the cursor's order, its filter bitmaps, the record writer,
// adding and dropping indexes, repair) makes its tree here, so the key a tree walks and the key a
// write builds always come from one rule.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>

#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/tree_cursor.h"

namespace cairn {

class TDataFile;
class TDataTable;

class IndexTree {
 public:
  // Index slot number of the table as its index file describes it now.
  IndexTree(TDataTable& table, int32_t number, const CharOrder& collation);
  // Index slot number as descriptor describes it (an index that is not in the file yet).
  IndexTree(TDataTable& table, int32_t number, const IndexDescriptor& descriptor, const CharOrder& collation);
  IndexTree(const IndexTree&) = delete;
  IndexTree& operator=(const IndexTree&) = delete;

  const IndexKey& Key() const { return key_; }
  TreeCursor& Tree() { return tree_; }
  const TreeCursor& Tree() const { return tree_; }

 private:
  // The tree refers to the key: both live and die together, in this order.
  IndexKey key_;
  TreeCursor tree_;
};

// How BuildIndexTrees treats the records it visits. Every part is optional.
struct IndexBuild {
  // Before a record's keys go in: false leaves the record out of every tree.
  std::function<bool(int32_t n, std::span<const uint8_t> record)> admit = {};
  // After a record's keys went in.
  std::function<void(int32_t n, std::span<const uint8_t> record)> added = {};
  // A key already in its tree raises the key violation (9729): two records of one unique key are
  // damage that the build must not hide.
  bool refuse_present_keys = false;
  // A record that fails (its slot unreadable, a hook that raises) is handed here and the build goes
  // on with the next slot; without it the failure ends the build and passes on.
  std::function<void(int32_t n, std::exception_ptr error)> failed = {};
  // After each slot visited, whatever became of it: (slot, slots of the table when the build began).
  std::function<void(int32_t n, int32_t slots)> visited = {};
};

// Puts the key of every live record of the data file into each tree, in slot order, and returns
// the records whose keys went in. The trees' pages are written through the caches; flushing them
// and the index header is the caller's.
int32_t BuildIndexTrees(TDataFile& data, std::span<TreeCursor* const> trees, const IndexBuild& build = {});

}  // namespace cairn
