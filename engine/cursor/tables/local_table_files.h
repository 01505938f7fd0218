// The local kind of the table operations (LocalTableOperations): creating, deleting, renaming and emptying a
// table of a LocalDatabase. The files themselves are made, deleted, renamed and emptied by the
// database layer's own operations.
#pragma once

#include <string_view>

#include "engine/core/database/local_database.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class LocalTableFiles final {
 public:
  // The table the cursor names in the database (the cursor's own).
  LocalTableFiles(LocalDatabase& database, TDataCursor& cursor) : database_(database), cursor_(cursor) {}

  void Create(CreateTableRequest request);
  // The table Create makes, open exclusively for one use: a cursor that opens it after takes this
  // handle, so nobody gets between making and opening.
  LocalTableHandle CreateOpen(CreateTableRequest request);
  void Delete();
  void Rename(std::string_view new_name);
  // The full-text parameters stay: the cursor writes them again when it closes.
  void Empty();

 private:
  // The data header of the closed table: a valid table whose password the session holds.
  void CheckClosedTable();

  LocalDatabase& database_;
  TDataCursor& cursor_;
};

}  // namespace cairn
