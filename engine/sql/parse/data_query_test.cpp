// Query model tests: defaults, kind names and rights, table references, correlation names and
// the ownership of nested queries.
#include "engine/sql/parse/data_query.h"

#include <gtest/gtest.h>

#include "engine/sql/parse/sql_parser.h"

namespace cairn {
namespace {

// Checks the query model from two sides. The first four tests work without the parser, on queries
// built with a null statement, on table items and on the two kind lookups. The last two run
// SqlParser and look at the tree it returns. Every test builds its own objects, so no state passes
// between them and their order does not matter. The lookup and reference tests loop over case
// tables and add the case to most messages, so a failure names the row that broke.
TEST(DataQueryTest, NewQueryHasTheDefaults) {
  const TDataQuery query(nullptr);
  EXPECT_EQ(query.MaxRowCount, -1);
  EXPECT_EQ(query.TopCount, -1);
  EXPECT_EQ(query.RangeStart, -1);
  EXPECT_EQ(query.RangeEnd, -1);
  EXPECT_EQ(query.LocaleID.Value, 0);
  EXPECT_EQ(query.IndexPageSize.Value, 4096);
  EXPECT_EQ(query.BlobBlockSize.Value, 512);
  EXPECT_EQ(query.UserMajorVersion.Value, 1);
  EXPECT_EQ(query.UserMinorVersion.Value, 0);
  EXPECT_EQ(query.LastAutoIncValue.Value, -1);
  EXPECT_EQ(query.Delimiter, ',');
  EXPECT_EQ(query.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(query.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(query.DecimalSeparator, '.');
  // A default value sits beside a cleared Given flag. This is how an untouched index page size of
  // 4096 is told from a written 4096.
  EXPECT_FALSE(query.LocaleID.Given || query.IndexPageSize.Given || query.BlobBlockSize.Given ||
               query.UserMajorVersion.Given || query.UserMinorVersion.Given || query.LastAutoIncValue.Given ||
               query.CommitInterval.Given || query.Encrypted.Given || query.StopWords.Given);
  // A null list means the clause was never written, which is a different state from a list that
  // exists but is empty.
  EXPECT_FALSE(query.ColumnList);
  EXPECT_FALSE(query.TransactionTables);
  EXPECT_FALSE(query.RequestLive);
  EXPECT_EQ(query.SubQueryRole, kRoleTopLevel);
  EXPECT_EQ(query.SetOperation, kSetOperationNone);
  EXPECT_EQ(query.FirstSourceTable(), nullptr);
  // The full-text character sets start as the engine's standard ones.
  EXPECT_TRUE(CharInSet(query.SpaceChars.Value, ' '));
  EXPECT_TRUE(CharInSet(query.SpaceChars.Value, '-'));
  EXPECT_FALSE(CharInSet(query.SpaceChars.Value, 'a'));
  EXPECT_TRUE(CharInSet(query.IncludeChars.Value, 'a'));
  EXPECT_TRUE(CharInSet(query.IncludeChars.Value, '_'));
  EXPECT_FALSE(CharInSet(query.IncludeChars.Value, '\''));
}

// The values 0, 23 and 255 probe both sides of the valid range 1 to 22. Several kinds share a
// right: EMPTY TABLE needs the delete right 3, EXPORT TABLE the read right 0 and IMPORT TABLE the
// insert right 1.
TEST(DataQueryTest, KindNamesAndRights) {
  const struct {
    uint8_t kind;
    std::string_view name;
    int32_t right;
  } cases[] = {
      {0, "UNKNOWN", -1},
      {kStatementSelect, "SELECT", 0},
      {kStatementInsert, "INSERT", 1},
      {kStatementUpdate, "UPDATE", 2},
      {kStatementDelete, "DELETE", 3},
      {kStatementCreateTable, "CREATE TABLE", 4},
      {kStatementAlterTable, "ALTER TABLE", 5},
      {kStatementEmptyTable, "EMPTY TABLE", 3},
      {kStatementOptimizeTable, "OPTIMIZE TABLE", 8},
      {kStatementExportTable, "EXPORT TABLE", 0},
      {kStatementImportTable, "IMPORT TABLE", 1},
      {kStatementVerifyTable, "VERIFY TABLE", 8},
      {kStatementRepairTable, "REPAIR TABLE", 8},
      {kStatementUpgradeTable, "UPGRADE TABLE", 8},
      {kStatementDropTable, "DROP TABLE", 6},
      {kStatementRenameTable, "RENAME TABLE", 7},
      {kStatementCreateIndex, "CREATE INDEX", 4},
      {kStatementDropIndex, "DROP INDEX", 6},
      {kStatementStartTransaction, "START TRANSACTION", -1},
      {kStatementRollback, "ROLLBACK", -1},
      {kStatementCommit, "COMMIT", -1},
      {kStatementBackup, "BACKUP", 9},
      {kStatementRestore, "RESTORE", 10},
      {23, "UNKNOWN", -1},
      {255, "UNKNOWN", -1},
  };
  for (const auto& c : cases) {
    // The cast to int makes the message show a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(StatementKindName(c.kind), c.name) << int(c.kind);
    EXPECT_EQ(StatementRightNumber(c.kind), c.right) << int(c.kind);
  }
}

// The cases fix the splitting rules: backslashes become slashes, a doubled separator counts as
// one, a .dat ending is dropped in either case while .txt stays part of the name, and "memory"
// comes back as "Memory".
TEST(DataQueryTest, TableReferencesSplitIntoDatabaseAndTable) {
  const struct {
    const char* reference;
    const char* database;
    const char* table;
  } cases[] = {
      {"Customer", "", "Customer"},
      {"Customer.dat", "", "Customer"},
      {"Customer.txt", "", "Customer.txt"},
      {"c:\\data\\Customer", "c:/data", "Customer"},
      {"c:/data/Customer", "c:/data", "Customer"},
      {"data\\\\Customer.DAT", "data", "Customer"},
      {"memory\\Temp", "Memory", "Temp"},
  };
  TDataQuery query(nullptr);
  for (const auto& c : cases) {
    // A fresh table is needed for each case, because a correlation name that is already set
    // survives SetTableName and would carry over to the next row.
    TSourceTable table(query);
    table.SetTableName(c.reference);
    EXPECT_EQ(table.TableReference, c.reference);
    EXPECT_EQ(table.DatabaseName, c.database) << c.reference;
    EXPECT_EQ(table.TableName, c.table) << c.reference;
    EXPECT_EQ(table.CorrelationName, c.table) << c.reference;
  }
  // A correlation name given first stays.
  TSourceTable named(query);
  named.SetCorrelationName("c");
  named.SetTableName("Customer");
  EXPECT_EQ(named.CorrelationName, "c");
  EXPECT_EQ(TableNameOfReference("db/CUSTOMER.dat"), "CUSTOMER");
}

TEST(DataQueryTest, CorrelationNamesAreUniqueWithoutRegardToCase) {
  TDataQuery query(nullptr);
  // These references stay valid while more tables are added, since the list holds owning pointers
  // and growing it moves the pointers, not the tables.
  TSourceTable& first = query.AddSourceTable();
  first.SetTableName("Customer");
  TSourceTable& second = query.AddSourceTable();
  second.SetTableName("CUSTOMER");
  TSourceTable& third = query.AddSourceTable();
  third.SetTableName("Customer");
  third.SetCorrelationName("c");
  EXPECT_EQ(second.FromNumber, 2);
  // The order of registration matters: "Customer" goes in first, so "CUSTOMER" is refused, while
  // the third reference to the same table passes under its own name "c".
  EXPECT_TRUE(query.RegisterCorrelationName(first));
  EXPECT_FALSE(query.RegisterCorrelationName(second));
  EXPECT_TRUE(query.RegisterCorrelationName(third));
  EXPECT_EQ(query.FirstSourceTable(), &first);
}

TEST(DataQueryTest, NamesAreShortTexts) {
  const std::string long_name(300, 'n');
  SqlParser parser;
  auto query = parser.Parse("DROP TABLE [" + long_name + "]");
  // The 300 characters are cut to 255 without an error, both by the parser here and by
  // SetColumnName below.
  EXPECT_EQ(query->TargetTableName, std::string(255, 'n'));
  TResultField field(*query);
  field.SetColumnName(long_name);
  EXPECT_EQ(field.ColumnName.size(), 255u);
  EXPECT_EQ(field.ResultName, field.ColumnName);
  TResultField star(*query);
  star.SetColumnName("*");
  // A star stands for no single column, so it leaves the result name empty where an ordinary
  // column name is copied into it.
  EXPECT_TRUE(star.ResultName.empty());
}

// Freeing a statement's query frees every query and item below it; the sanitizer build reports
// anything left over, and the count of live queries shows the tree had the expected shape.
TEST(DataQueryTest, AQueryOwnsItsPartnersAndSubQueries) {
  SqlParser parser;
  auto query = parser.Parse(
      "INSERT INTO t (a) SELECT x FROM u WHERE x IN (SELECT y FROM v WHERE y IN (SELECT z FROM w)) "
      "UNION SELECT x FROM u2 INTERSECT ALL SELECT x FROM u3");
  // ASSERT stops the test here, because the next line indexes the list and would read past its end
  // if it were empty.
  ASSERT_EQ(query->SubQueries.size(), 1u);
  const TDataQuery& select = *query->SubQueries[0];
  EXPECT_EQ(select.SubQueryRole, kRoleInsertSelect);
  EXPECT_TRUE(select.RequestLive);
  // Both partners hang side by side on the first SELECT in written order; INTERSECT ALL is not
  // nested under UNION.
  ASSERT_EQ(select.PartnerQueries.size(), 2u);
  EXPECT_EQ(select.PartnerQueries[0]->SetOperation, kSetOperationUnion);
  EXPECT_EQ(select.PartnerQueries[1]->SetOperation, kSetOperationIntersectAll);
  EXPECT_TRUE(select.PartnerQueries[1]->RequestLive);
  ASSERT_EQ(select.SubQueries.size(), 1u);
  EXPECT_EQ(select.SubQueries[0]->SubQueryRole, kRoleSubQuery);
  // The query on w belongs to the query on v, so the outer SELECT counts one sub-query, not two.
  EXPECT_EQ(select.SubQueries[0]->SubQueries.size(), 1u);
  // After this reset the reference named select dangles, so checks on the tree must come before
  // it.
  query.reset();
}

}  // namespace
}  // namespace cairn
