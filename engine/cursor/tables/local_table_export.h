// The local kind of the table operations (LocalTableOperations): the records a cursor shows, in its order,
// written into a delimited text file of the local file system (the text form of
// local_table_import.h), in blocks of kExportBlock bytes.
#pragma once

#include <cstdint>

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class LocalTableExport final {
 public:
  explicit LocalTableExport(TDataCursor& cursor) : cursor_(cursor) {}

  int32_t Export(const DelimitedTextOptions& options);

 private:
  TDataCursor& cursor_;
};

}  // namespace cairn
