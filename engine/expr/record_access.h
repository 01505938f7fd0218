// What the evaluator of expression trees needs from the cursor engine, the SQL engine and the
// engine object: reading a column of the current row, text search, the last auto-increment value,
// sub-select execution and custom-function calls.
//
// The cursor and the SQL engine implement these; tests use an in-memory record double. A token's
// `Source` (or a sub-select holder's `Owner`) is a ExpObject; the evaluator asks it for the
// interface it needs with dynamic_cast, so an object offers only what it supports.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_seams.h"

namespace cairn {

// Reads the value of a column token from the current row.
class ExpColumnReader {
 public:
  virtual ~ExpColumnReader() = default;
  // The token's value buffer holds at least kTokenMinBufferSize bytes when this is called.
  // Fills the column's value buffer from `row`, sets IsNull (a NULL arrives with an empty text or
  // a zeroed value), sets DataSize for texts (length + 1) and BLOBs (their length, + 1 for memos)
  // and, when the token's Source is nil, sets it to the object that supplies the column.
  virtual void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) = 0;
};

// Where the column tokens of a bound tree lie in the records it is evaluated on, for a filter
// compiled to read records in place (EvaluateFilter). Record layout: a column's null byte (0: NULL)
// at its offset, its stored value after it; a text is zero-terminated when shorter than its size.
class ExpRecordLayout {
 public:
  virtual ~ExpRecordLayout() = default;
  // The column's null byte and the stored bytes after it; false when its value is not held in the
  // record (a BLOB) or the token is not one the layout reads.
  virtual bool ColumnPlace(const TExpToken& column, uint16_t& offset, uint16_t& size) const = 0;
  // Fills every column token the layout reads from the record, as ExpEvalContext::ColumnsLoaded
  // promises: a NULL number arrives zeroed, a NULL text empty (DataSize 1).
  virtual void LoadColumns(const uint8_t* row) = 0;
};

// A cursor or SQL source table that can name its table (custom-function parameter names).
class ExpNamedSource {
 public:
  virtual ~ExpNamedSource() = default;
  virtual std::string SourceTableName() const = 0;
};

// A cursor (or SQL source table) that answers full-text searches on one of its columns.
class ExpTextSearchSource {
 public:
  virtual ~ExpTextSearchSource() = default;
  // True when `column_text` (the column's current value) holds the words of `search`.
  virtual bool TextSearch(int16_t field_number, std::string_view field_name, std::string_view column_text,
                          std::string_view search) = 0;
  // How many times the words of `search` occur in `column_text`.
  virtual int32_t TextOccurs(int16_t field_number, std::string_view field_name, std::string_view column_text,
                             std::string_view search) = 0;
};

// An SQL source table whose cursor knows its table's last auto-increment value.
class ExpAutoIncSource {
 public:
  virtual ~ExpAutoIncSource() = default;
  virtual int32_t GetLastAutoIncValue() = 0;
};

// The sub-query of an IN ( SELECT ... ) holder.
class ExpSubQuery {
 public:
  virtual ~ExpSubQuery() = default;
  // Runs the sub-query for the IN or NOT IN token (its argument 0 holds the tested value, which the
  // evaluator has just evaluated for the row at hand) and returns the record count of the result
  // cursor afterwards.
  virtual int32_t ExecuteSubQuery(TExpToken& in_token) = 0;
};

// The engine's custom-function hook.
class ExpCustomFunctionCaller {
 public:
  virtual ~ExpCustomFunctionCaller() = default;
  // Runs the function; returns false for "no result" (NULL), else fills `result` with the value
  // bytes. An exception makes the result NULL and is not passed on.
  virtual bool CallCustomFunction(const CustomFunctionCall& call, std::vector<uint8_t>& result) = 0;
};

// Everything an evaluation run needs besides the tree.
struct ExpEvalContext {
  ExpObject* Owner = nullptr;    // the cursor or query, passed back to the column reader
  const uint8_t* Row = nullptr;  // the current record; nil when folding constants
  int32_t Locale = 0;            // Windows locale id, 0 = byte order
  ExpColumnReader* Reader = nullptr;
  // The owner has filled every column token of the tree from Row before the call (several columns
  // in one pass, e.g. the cursor's RecordColumns): the evaluator takes them as they stand, like
  // constants, and asks the Reader for none of them.
  bool ColumnsLoaded = false;
  const CustomFunctionCatalog* CustomFunctions = nullptr;
  ExpCustomFunctionCaller* CustomFunctionCaller = nullptr;
};

}  // namespace cairn
