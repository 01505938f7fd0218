// The query model: defaults, ownership and the kind tables.
#include "engine/sql/parse/data_query.h"

#include "engine/core/values/locale_compare.h"
#include "engine/core/values/text_index_words.h"

namespace cairn {

namespace {

// Bit c of the source stands for the character with code c.
CharSet CharSetOf(const TextIndexCharSet& bits) {
  CharSet set{};
  for (size_t c = 0; c < bits.size(); ++c) {
    if (bits[c]) IncludeChar(set, static_cast<char>(c));
  }
  return set;
}

}  // namespace

// Kinds count from 1, so kind 1 reads entry 0 (SELECT) and kind 22 the last (RESTORE); 0 and 23
// give UNKNOWN. The order of the names must follow the kind numbers. The array is static, so the
// returned view stays valid.
std::string_view StatementKindName(uint8_t kind) {
  static constexpr std::string_view kNames[] = {
      "SELECT",        "INSERT",         "UPDATE",       "DELETE",       "CREATE TABLE", "ALTER TABLE",
      "EMPTY TABLE",   "OPTIMIZE TABLE", "EXPORT TABLE", "IMPORT TABLE", "VERIFY TABLE", "REPAIR TABLE",
      "UPGRADE TABLE", "DROP TABLE",     "RENAME TABLE", "CREATE INDEX", "DROP INDEX",   "START TRANSACTION",
      "ROLLBACK",      "COMMIT",         "BACKUP",       "RESTORE",
  };
  if (kind < 1 || kind > std::size(kNames)) return "UNKNOWN";
  return kNames[kind - 1];
}

// Several kinds share a number: exporting counts as selecting, importing as inserting, emptying as
// deleting. A kind without a case gives -1, outside the range 0 to 10, so it can't be mistaken for
// a number.
int32_t StatementRightNumber(uint8_t kind) {
  switch (kind) {
    case kStatementSelect:
    case kStatementExportTable:
      return 0;
    case kStatementInsert:
    case kStatementImportTable:
      return 1;
    case kStatementUpdate:
      return 2;
    case kStatementDelete:
    case kStatementEmptyTable:
      return 3;
    case kStatementCreateTable:
    case kStatementCreateIndex:
      return 4;
    case kStatementAlterTable:
      return 5;
    case kStatementDropTable:
    case kStatementDropIndex:
      return 6;
    case kStatementRenameTable:
      return 7;
    case kStatementOptimizeTable:
    case kStatementVerifyTable:
    case kStatementRepairTable:
    case kStatementUpgradeTable:
      return 8;
    case kStatementBackup:
      return 9;
    case kStatementRestore:
      return 10;
    default:
      return -1;
  }
}

// Names that CompareShortText finds equal are the same key here, even if their bytes differ.
bool TDataQuery::NameLess::operator()(const std::string& a, const std::string& b) const {
  return CompareShortText(a, b) < 0;
}

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {
  SpaceChars.Value = CharSetOf(DefaultTextIndexSpaceSet());
  IncludeChars.Value = CharSetOf(DefaultTextIndexIncludeSet());
}

// The members are emptied by hand because the language would otherwise destroy them in reverse
// order of declaration, which need not suit the pointers between them.
TDataQuery::~TDataQuery() {
  // Items go before the queries they may point into; sub-queries and partners go last.
  ColumnList.reset();
  TransactionTables.reset();
  StopWords.Value.clear();
  // The entries point at source tables, so they go before the tables do.
  correlation_names_.clear();
  FreeItemsInReverse(SourceTables);
  FreeItemsInReverse(JoinClauses);
  FreeItemsInReverse(ResultFields);
  FreeItemsInReverse(HiddenAggregateFields);
  FreeItemsInReverse(UpdateFields);
  FreeItemsInReverse(UpdateValues);
  FreeItemsInReverse(CreateFields);
  FreeItemsInReverse(CreateIndexes);
  TextIndex.reset();
  FreeItemsInReverse(OrderByFields);
  FreeItemsInReverse(GroupByFields);
  WhereCondition.reset();
  HavingCondition.reset();
  FreeItemsInReverse(SubQueries);
  FreeItemsInReverse(PartnerQueries);
}

// Takes ownership; the query must not be null, as it is dereferenced for the return. The reference
// is to the query itself, not to its slot in the list.
TDataQuery& TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) {
  SubQueries.push_back(std::move(query));
  return *SubQueries.back();
}

TDataQuery& TDataQuery::AddPartnerQuery(std::unique_ptr<TDataQuery> query) {
  PartnerQueries.push_back(std::move(query));
  return *PartnerQueries.back();
}

TSourceTable& TDataQuery::AddSourceTable() {
  SourceTables.push_back(std::make_unique<TSourceTable>(*this));
  // Read after the push, so numbering starts at 1: the third table added gets 3.
  SourceTables.back()->FromNumber = static_cast<uint16_t>(SourceTables.size());
  return *SourceTables.back();
}

// A name already present is not replaced: the first table keeps it and the call returns false.
bool TDataQuery::RegisterCorrelationName(TSourceTable& table) {
  return correlation_names_.emplace(table.CorrelationName, &table).second;
}

}  // namespace cairn
