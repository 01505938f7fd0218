// The local kind of the table operations (LocalTableOperations): the records a local cursor shows, in its
// order, copied into a new table (table_copy_target.h) in the cursor's database, the in-memory one
// or a database on another folder.
//
// It lives beside the local cursor rather than with the other table operations because it holds
// the table's read lock for the whole copy, inside the cursor's own read bracket, and returns to
// the cursor's position after: parts of the local cursor that its interface does not offer.
#pragma once

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class LocalCursor;

class LocalTableCopy final {
 public:
  explicit LocalTableCopy(LocalCursor& cursor) : cursor_(cursor) {}

  // The records the cursor shows (range and filters apply), in its order, to a new table of the
  // cursor's fields (and its indexes with copy_indexes) named new_name, replacing a table of that
  // name; the cursor stands where it stood.
  void Copy(const CopyTableRequest& request);

 private:
  LocalCursor& cursor_;
};

}  // namespace cairn
