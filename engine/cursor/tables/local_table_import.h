// The local kind of the table operations (LocalTableOperations): a delimited text file of the local file
// system imported into the table, record by record through the cursor's ordinary append, so
// records appended before an error stay in the table.
//
// Text form (LocalTableExport writes the same): lines end in CR LF, values are separated by the
// delimiter, a value may stand in single or double quotes (a doubled quote inside stands for
// one), and the first line may name the fields. Dates, times and numbers follow the formats and
// the decimal separator the caller gives; BLOB values are neither imported nor exported.
//
// The file is read in passes of kImportChunk bytes, each parsed in place; between passes only the
// unfinished line is kept, moved to the start of the buffer. Line numbers of errors count from the
// start of the file, across passes.
#pragma once

#include <cstdint>

#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

class LocalTableImport final {
 public:
  // Into the table the cursor has open, through the cursor.
  explicit LocalTableImport(TDataCursor& cursor) : cursor_(cursor) {}

  int32_t Import(DelimitedTextOptions& options);

 private:
  TDataCursor& cursor_;
};

}  // namespace cairn
