// Source tables and JOIN clauses as parsed.
#include "engine/sql/parse/source_table.h"

#include "engine/core/values/engine_utils.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/sql/parse/query_items.h"

namespace cairn {

namespace {

// Splits a table reference into database and table name, and gives the bare table name for
// comparing references. Both ways normalize the delimiters and drop the same extension, so they
// agree on the name, apart from the length limit SetTableName applies.
constexpr std::string_view kDataFileExtension = ".dat";

}  // namespace

std::string TableNameOfReference(std::string_view reference) {
  return TableFileName(NormalizePathDelimiters(reference), kDataFileExtension);
}

void TSourceTable::SetTableName(std::string_view reference) {
  const std::string path = NormalizePathDelimiters(reference);
  TableReference = ShortText(reference);
  TableName = ShortText(TableFileName(path, kDataFileExtension));
  if (ContainsPath(path)) {
    const std::string name_part = ExtractFileName(path);
    // Cuts the file name off the end: "data\orders" leaves "data\", trimmed to "data".
    const std::string directory = TrimTrailingPathDelimiters(path.substr(0, path.size() - name_part.size()));
    DatabaseName = IsMemoryDatabase(directory) ? std::string(kMemoryDatabaseName) : ShortText(directory);
  } else {
    DatabaseName.clear();
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(std::string_view name) { CorrelationName = ShortText(name); }

}  // namespace cairn
