// Test helpers for SQL statements on real tables: an engine with a session, a database and a
// private folder for results; tables made and filled from CREATE TABLE, CREATE INDEX and
// INSERT ... VALUES text
// (read by the parser and written through cursors, so the tests need no data-changing executor);
// and the rows of a result cursor as texts in the sqllogictest style.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/locale_compare.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/operator_eval.h"
#include "engine/sql/parse/sql_parser.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/run/result_table.h"
#include "testing/temp_dir.h"

namespace cairn::sql_testing {

// Sizes are in bytes: 8 << 20 is 8388608. The SqlDatabase constructor gives the first two to the
// engine's settings and the last to the session.
struct CacheSize {
  int32_t data_bytes = 8 << 20;
  int32_t index_bytes = 8 << 20;
  // What a canned result keeps in memory (the session's setting).
  int64_t result_bytes = kDefaultResultMemoryLimit;
};

// A small cache that pages must leave often.
constexpr CacheSize kSmallCache{.data_bytes = 32 << 10, .index_bytes = 32 << 10};
// The same, and every result row written to its result table.
constexpr CacheSize kSmallestCache{.data_bytes = 32 << 10, .index_bytes = 32 << 10, .result_bytes = 0};

// Run sends one statement through the parser and, by its kind, to CreateTable, CreateIndex or
// Insert, which write through cursors on the shared `database` handle. Queries take the other way:
// Statement() gives a TQueryStatement on a handle from the same session. Tables must be made with
// Run before rows or indexes are added to them.
class SqlDatabase {
 public:
  // The order matters: the cache limits are set before the engine starts, and the session gets its
  // private folder and result limit before it opens a database.
  explicit SqlDatabase(CacheSize cache = {}) {
    engine.Settings().SetMaxTableDataBufferSize(cache.data_bytes);
    engine.Settings().SetMaxTableIndexBufferSize(cache.index_bytes);
    RegisterLocalKinds();
    engine.Start("cairn.lck");
    session = NewLocalSession(engine);
    session->SetPrivateDir(private_dir.path() + "/");
    session->ResultMemoryLimit = cache.result_bytes;
    database = session->OpenDatabase("Company", folder.path());
  }
  // Lets go in the reverse order of the constructor: handle, session, engine. Declare statements
  // and handles taken from this object after it in a test, so that they are destroyed before the
  // session goes.
  ~SqlDatabase() {
    database.Reset();
    session.reset();
    engine.Stop();
  }

  // Asks the session again with the name and folder the constructor used, so the caller has a
  // handle of its own and `database` stays with the helpers here.
  DatabaseHandle Use() { return session->OpenDatabase("Company", folder.path()); }
  std::unique_ptr<TQueryStatement> Statement() { return std::make_unique<TQueryStatement>(Use()); }

  // CREATE TABLE and INSERT INTO t [(columns)] VALUES (...), (...): made through cursors.
  void Run(const std::string& sql) {
    // The parser must outlive the parse, because Insert goes on using its verifier to check and
    // convert the constants.
    SqlParser parser;
    parser.Settings.DatabaseName = "Company";
    std::unique_ptr<TDataQuery> query = parser.Parse(sql);
    if (query->Kind == kStatementCreateTable) return CreateTable(*query);
    if (query->Kind == kStatementInsert) return Insert(*query, parser);
    if (query->Kind == kStatementCreateIndex) return CreateIndex(*query);
    throw std::runtime_error("the test database runs CREATE TABLE, CREATE INDEX and INSERT only: " + sql);
  }

  // Members are destroyed in reverse order, so both folders, declared first, outlast the engine
  // and the session that keep files in them.
  testing_support::TempDir folder;
  testing_support::TempDir private_dir;
  TDataEngine engine;
  std::unique_ptr<TDataSession> session;
  DatabaseHandle database;

 private:
  void CreateTable(const TDataQuery& query) {
    TableDefinition definition;
    int16_t number = 0;
    for (const auto& column : query.CreateFields) {
      FieldDescriptor field;
      // Incremented before use, so columns are numbered from 1 in the order written; that leaves 0
      // free to mean no column.
      field.SetNumber(++number);
      field.SetName(column->ColumnName);
      field.SetType(column->DataType);
      field.SetSubtype(column->SubType);
      if (column->DataType == kFieldTypeString || column->DataType == kFieldTypeBytes ||
          column->DataType == kFieldTypeVarBytes) {
        // Only text and byte columns carry a length from the statement.
        field.SetLength(static_cast<uint16_t>(column->Size));
      }
      if (column->DataType == kFieldTypeBcd) field.SetDecimals(column->Scale);
      definition.Fields.push_back(field);
    }
    // Indexes refer to columns by number, so the names are looked up in definition.Fields; this
    // works only once the loop above has added every column. An unknown name throws.
    auto field_number = [&](const std::string& name) -> int16_t {
      for (const auto& field : definition.Fields) {
        if (CompareShortText(field.Name(), name) == 0) return field.Number();
      }
      throw std::runtime_error("no column " + name);
    };
    for (const auto& index : query.CreateIndexes) {
      IndexDescriptor descriptor;
      descriptor.SetName(index->IndexName);
      // An index without a name is the primary key, which is unique even when the statement does
      // not say so.
      descriptor.SetUnique(index->Unique || index->IndexName.empty());
      descriptor.SetCaseInsensitive(index->CaseInsensitive);
      for (size_t i = 0; i < index->Fields.size(); ++i) {
        descriptor.SetFieldNumber(static_cast<int32_t>(i), field_number(index->Fields[i]->FieldName));
        descriptor.SetFieldDescending(static_cast<int32_t>(i), index->Fields[i]->Descending);
      }
      if (index->IndexName.empty()) {
        // Writes 0 after the last key column. With a key on two columns, positions 0 and 1 hold
        // their numbers and position 2 holds 0, which is no column's number.
        descriptor.SetFieldNumber(static_cast<int32_t>(index->Fields.size()), 0);
        definition.Primary = descriptor;
      } else {
        definition.Secondaries.push_back(descriptor);
      }
    }
    definition.Header.index_page_size = 4096;
    definition.Header.blob_block_size = 512;
    // The cursor is left closed because there is no table to open until CreateTable below has made
    // it.
    auto cursor = OpenSqlCursor(
        *database, {.table_name = query.TargetTableName, .open = {.exclusive = true}, .leave_closed = true});
    cursor->CreateTable({.definition = definition});
  }

  // Uses the first index of the statement, which must have one. Column numbers come from the open
  // table here, since no definition is at hand as in CreateTable.
  void CreateIndex(const TDataQuery& query) {
    auto cursor = OpenSqlCursor(*database, {.table_name = query.TargetTableName, .open = {.exclusive = true}});
    const TCreateIndex& index = *query.CreateIndexes.front();
    IndexDescriptor descriptor;
    descriptor.SetName(index.IndexName);
    descriptor.SetUnique(index.Unique);
    descriptor.SetCaseInsensitive(index.CaseInsensitive);
    for (size_t i = 0; i < index.Fields.size(); ++i) {
      descriptor.SetFieldNumber(static_cast<int32_t>(i),
                                static_cast<int16_t>(cursor->TableFields().NumberByName(index.Fields[i]->FieldName)));
      descriptor.SetFieldDescending(static_cast<int32_t>(i), index.Fields[i]->Descending);
    }
    cursor->AddSecondaryIndex(descriptor);
  }

  // The values of all rows arrive as one flat list, which is cut into records by the number of
  // columns: with three columns, six values make two records. Each value is checked, evaluated and
  // then stored in the first way that suits its column.
  void Insert(const TDataQuery& query, SqlParser& parser) {
    const TSourceTable& target = *query.SourceTables.front();
    auto cursor = OpenSqlCursor(*database, {.table_name = target.TableName});
    std::vector<int16_t> columns;
    for (const auto& field : query.UpdateFields) {
      // A "*" entry names no column. Skipping it leaves the list empty, and the fallback below
      // then takes every column in table order.
      if (field->ColumnName == "*") continue;
      columns.push_back(static_cast<int16_t>(cursor->TableFields().NumberByName(field->ColumnName)));
    }
    if (columns.empty()) {
      for (int16_t n = 1; n <= cursor->Fields().Count(); ++n) columns.push_back(n);
    }
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    size_t next = 0;
    while (next < query.UpdateValues.size()) {
      // The buffer is shared by all rows, so it is reset for each one; otherwise a column missing
      // from the list would keep the value of the row before.
      cursor->InitRecord(record);
      for (size_t c = 0; c < columns.size() && next < query.UpdateValues.size(); ++c, ++next) {
        TExpToken& value = *query.UpdateValues[next]->Value;
        // Verification comes before evaluation, and NULL is allowed as a value. The evaluation
        // context is empty, so a value cannot refer to a row.
        parser.Verifier().VerifyExpression(value, {.allow_null = true});
        EvaluateExpression(value, ExpEvalContext{});
        const FieldDescriptor& field = cursor->Fields().Get(columns[c]);
        if (value.IsNull) {
          // A null data pointer stores NULL. This comes before the type tests, so NULL takes the
          // same way for every column type.
          cursor->SetFieldData(columns[c], record, nullptr);
          continue;
        }
        if (field.Type() == kFieldTypeBlob) {
          const std::string text = value.StringValue();
          WriteBlobValue(*cursor, record, columns[c],
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
          continue;
        }
        if (field.Type() == kFieldTypeString || value.DataType == field.Type()) {
          cursor->SetFieldData(columns[c], record, value.Value());
          continue;
        }
        // Dates and times are written as text constants. `typed` only carries the column's type;
        // the conversion changes `value` itself, which is why its type is tested again below.
        if (value.DataType == kFieldTypeString &&
            (field.Type() == kFieldTypeDate || field.Type() == kFieldTypeTime || field.Type() == kFieldTypeTimestamp)) {
          TExpToken typed;
          typed.DataType = field.Type();
          parser.Verifier().ConvertDateTimeConstant(typed, value);
        }
        if (value.DataType == field.Type()) {
          cursor->SetFieldData(columns[c], record, value.Value());
          continue;
        }
        // What is left needs a change of type, such as a whole number for a floating-point column.
        // A value that cannot be converted stops the insert with an exception; rows appended
        // before it stay.
        uint8_t converted[kConvertedValueSize] = {};
        bool out_of_range = false;
        if (!ConvertConstantValue(value.DataType, value.Value(), static_cast<size_t>(value.BufferSize()), field.Type(),
                                  field.PhysicalDecimals(), converted, out_of_range)) {
          throw std::runtime_error("a value does not suit column " + field.Name());
        }
        cursor->SetFieldData(columns[c], record, converted);
      }
      cursor->AppendRecord(record);
      // Blobs written for this row are freed only after the record is appended, and before the
      // buffer is used for the next row.
      cursor->Blobs().FreeAll(BlobsToFree::kAll);
    }
  }
};

// One value of a result as sqllogictest prints it: integers in decimal, reals with three decimals,
// texts as they are ("(empty)" for an empty text), dates as yyyy-mm-dd, NULL as "NULL".
inline std::string FormatValue(SqlCursor& cursor, std::vector<uint8_t>& record, int16_t number, char type) {
  const FieldDescriptor& field = *cursor.Fields().At(number);
  TExpToken token;
  ReadFieldIntoToken(cursor, record, number, &field, token);
  // The token takes its type, subtype and scale from the column, so that the readers below
  // interpret its bytes as that type.
  token.DataType = field.Type();
  token.SubType = field.Subtype();
  token.Scale = field.PhysicalDecimals();
  if (token.IsNull) return "NULL";
  auto as_double = [&]() -> double {
    if (field.Type() == kFieldTypeFloat || field.Type() == kFieldTypeTimestamp) return token.ReadValue<double>();
    if (field.Type() == kFieldTypeBcd) {
      TBcd bcd{};
      std::memcpy(&bcd, token.Value(), sizeof(bcd));
      // The currency value is a whole number of ten-thousandths: 12.5 comes as 125000 and is
      // divided back to 12.5. Digits past the fourth decimal do not survive.
      return static_cast<double>(BCDToCurrency(bcd)) / 10000.0;
    }
    return static_cast<double>(IntegerValueOf(token));
  };
  const bool text = field.Type() == kFieldTypeString || field.Type() == kFieldTypeBlob;
  if (text) {
    // Blob text ends at its first zero byte or at DataSize, whichever comes first. A negative size
    // is raised to 0, as it would turn into a huge length when cast to size_t.
    std::string value = field.Type() == kFieldTypeBlob
                            ? std::string(reinterpret_cast<const char*>(token.Value()),
                                          strnlen(reinterpret_cast<const char*>(token.Value()),
                                                  static_cast<size_t>(std::max(token.DataSize, 0))))
                            : token.StringValue();
    return value.empty() ? "(empty)" : value;
  }
  // Dates are printed as dates whatever `type` asks for.
  if (field.Type() == kFieldTypeDate) return DateToText(token.ReadValue<int32_t>());
  char buffer[64];
  if (type == 'R') {
    // Applies to whole-number columns too: 7 prints as "7.000".
    std::snprintf(buffer, sizeof(buffer), "%.3f", as_double());
  } else if (type == 'T' && field.Type() == kFieldTypeFloat) {
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as "0.3".
    std::snprintf(buffer, sizeof(buffer), "%.15g", as_double());
  } else if (field.Type() == kFieldTypeSmallInt || field.Type() == kFieldTypeInteger ||
             field.Type() == kFieldTypeWord || field.Type() == kFieldTypeLargeInt) {
    // Exactly: a double holds no LARGEINT beyond 2^53.
    std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(IntegerValueOf(token)));
  } else {
    // Reached by floats under 'I' and by BCD values under 'I' or 'T', among others. Halves round
    // away from zero: 2.5 prints as "3" and -2.5 as "-3".
    std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(std::llround(as_double())));
  }
  return buffer;
}

// The visible rows of a result cursor, in its order, each value formatted by types[column] ('I',
// 'R' or 'T'; the last one repeats for more columns).
inline std::vector<std::vector<std::string>> ResultRows(SqlCursor& cursor, const std::string& types) {
  std::vector<std::vector<std::string>> rows;
  std::vector<int16_t> visible;
  for (int16_t n = 1; n <= cursor.Fields().Count(); ++n) {
    // Hidden columns are left out here, so the letters in `types` count visible columns only.
    if (!cursor.Fields().At(n)->Hidden()) visible.push_back(n);
  }
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  // Starts from the beginning, wherever the cursor stood; any nonzero return from GetNextRecord
  // ends the loop.
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    std::vector<std::string> row;
    for (size_t c = 0; c < visible.size(); ++c) {
      // With types "IR" and three columns the letters are I, R, R. The test for an empty string
      // must come first, since size() - 1 would wrap around.
      const char type = types.empty() ? 'T' : types[std::min(c, types.size() - 1)];
      row.push_back(FormatValue(cursor, record, visible[c], type));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace cairn::sql_testing
