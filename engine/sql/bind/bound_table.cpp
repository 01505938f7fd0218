// The bound tables of a query as binding makes them: the table's database and its open cursor, its
// record buffer and its fields by name. Planning adds the joins (plan/join_conditions.cpp); a run
// walks them (run/source_rows.cpp).
#include "engine/core/values/engine_utils_path.h"
#include "engine/sql/bind/prepared_query.h"

namespace cairn {

BoundTable::BoundTable(PreparedQuery& query, const TSourceTable& parsed)
    : Query(&query),
      Parsed(&parsed),
      TableName(parsed.TableName),
      CorrelationName(parsed.CorrelationName),
      FromNumber(parsed.FromNumber) {}

BoundTable::~BoundTable() {
  // The joins and conditions go before the cursor, the cursor before its database.
  Joins.clear();
  ScanCondition.reset();
  if (Cursor) {
    try {
      Cursor->Close();
    } catch (...) {
    }
    Cursor.Reset();
  }
  OwnDatabase.Reset();
}

DatabaseHandle OpenDatabaseOf(StatementContext& context, const std::string& name, TDataDirectory*& directory) {
  if (name.empty()) {
    directory = context.Database;
    return {};
  }
  const bool memory = IsMemoryDatabase(name);
  DatabaseHandle database = context.Session().OpenDatabase(memory ? std::string(kMemoryDatabaseName) : std::string(),
                                                           memory ? std::string() : name);
  directory = database.get();
  return database;
}

void BoundTable::Open(bool live) {
  OwnDatabase = OpenDatabaseOf(Query->Context(), Parsed->DatabaseName, Directory);
  Cursor = OpenSqlCursor(*Directory, {.table_name = TableName,
                                      .open = {.exclusive = Parsed->Exclusive, .read_only = !live},
                                      .flags = {.SourceCursor = true}});
  Record.clear();
}

void BoundTable::AllocateRecordBuffer() { Record.assign(static_cast<size_t>(Cursor->GetRecordSize()), 0); }

int32_t BoundTable::FieldNumberByName(std::string_view name) const { return Cursor->TableFields().NumberByName(name); }

// ---------------------------------------------------------------------------------------------
// TJoin

}  // namespace cairn
