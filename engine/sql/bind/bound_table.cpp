// The bound tables of a query as binding makes them: the table's database and its open cursor, its
// record buffer and its fields by name. Planning adds the joins (plan/join_conditions.cpp); a run
// walks them (run/source_rows.cpp).
#include "engine/core/values/engine_error_codes.h"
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

namespace {

void CheckBareName(const StatementContext& context, std::string_view name, bool bare) {
  if (bare || !context.Session().IsServingRemoteClient()) return;
  // The reply names tables by their file names only; the message keeps the reference whole, as the
  // client wrote it, so that the client sees which of its references was refused.
  const std::string message = "The table reference '" + std::string(name) + "' is not a bare table name";
  context.Session().Engine().Errors().RaiseError(
      CAIRN_REMOTEINVREQUEST, {.database = context.Database->GetName(), .table = name, .message = message});
}

}  // namespace

void CheckClientTableName(const StatementContext& context, std::string_view name) {
  CheckBareName(context, name, IsValidTableName(name));
}

DatabaseHandle OpenDatabaseOf(StatementContext& context, const TSourceTable& reference, TDataDirectory*& directory) {
  // A reference with a path names another database, also where its text, cut to a short text, kept
  // no delimiter.
  CheckBareName(context, reference.TableReference,
                reference.DatabaseName.empty() && IsValidTableName(reference.TableReference));
  const std::string& name = reference.DatabaseName;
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
  OwnDatabase = OpenDatabaseOf(Query->Context(), *Parsed, Directory);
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
