// The SQL benchmarks' comparison of one SELECT on both sides: prepared once, executed per iteration,
// and every column of every result row read into a 64-bit integer (NULL as 0), ours through the
// cursor's field reader and SQLite's with sqlite3_column_int64, each returning a checksum of the
// values that the two sides must agree on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "side_by_side.h"

namespace sql_rows {

inline int64_t ReadOurs(cairn::SqlCursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  std::vector<int16_t> columns;
  std::vector<bool> wide;
  for (int16_t f = 1; f <= cursor.Fields().Count(); ++f) {
    const cairn::FieldDescriptor& field = *cursor.Fields().At(f);
    if (field.Hidden()) continue;
    columns.push_back(f);
    wide.push_back(field.Type() == cairn::kFieldTypeLargeInt);
  }
  int64_t sum = 0;
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    for (size_t c = 0; c < columns.size(); ++c) {
      int64_t value = 0;
      if (wide[c]) {
        if (cursor.GetFieldData(columns[c], record, {reinterpret_cast<uint8_t*>(&value), 8})) value = 0;
      } else {
        int32_t narrow = 0;
        if (!cursor.GetFieldData(columns[c], record, {reinterpret_cast<uint8_t*>(&narrow), 4})) value = narrow;
      }
      sum += value;
    }
    ++sum;
  }
  return sum;
}

inline int64_t ReadSqlite(sqlite3_stmt* statement) {
  int64_t sum = 0;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) sum += sqlite3_column_int64(statement, c);
    ++sum;
  }
  sqlite3_reset(statement);
  return sum;
}

// Times the statement on both sides (ours in SQL text of our dialect, SQLite's in its own), each
// iteration counted as source_rows rows.
inline void Compare(benchmark::State& state, cairn::DatabaseHandle database, sqlite3* sqlite,
                    const std::string& ours_sql, const std::string& sqlite_sql, int64_t source_rows) {
  cairn::TQueryStatement statement(std::move(database));
  statement.Prepare(ours_sql);
  sqlite3_stmt* reference = nullptr;
  sqlite3_prepare_v2(sqlite, sqlite_sql.c_str(), -1, &reference, nullptr);
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, source_rows, [&] { return ReadOurs(*statement.Execute().cursor); },
        [&] { return ReadSqlite(reference); });
  }
  sqlite3_finalize(reference);
  side_by_side::Report(state, totals);
}

}  // namespace sql_rows
