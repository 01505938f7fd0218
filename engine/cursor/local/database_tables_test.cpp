// The whole-table operations by table name (DatabaseTables): each one reaches the table through a
// cursor of the database's kind, so a table held open by another cursor, or missing, gives the same
// numbered error as the cursor's own operation; and the operations do their work by name.
#include "engine/cursor/interface/database_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Amounts;
using cursor_testing::Definition;
using cursor_testing::Exists;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::Index;
using cursor_testing::kAmount;
using cursor_testing::MakeTable;
using table_testing::CodeOf;

class DatabaseTablesTest : public ::testing::Test {
 protected:
  DatabaseTablesTest() : fixture(dir.path()) {
    MakeTable(*fixture.database, "Items", Definition(), {{"a", 3, 0}, {"b", 1, 0}, {"c", 2, 0}});
  }

  DatabaseTables Tables(TableCall call = {}) { return DatabaseTables(*fixture.database, call); }

  // A cursor of the table, made as a caller of the cursor's own operations makes it.
  CursorHandle Cursor(const std::string& name, bool open, bool exclusive) {
    return fixture.database->OpenCursor({.table_name = name, .open = {.exclusive = exclusive}, .leave_closed = !open});
  }

  testing_support::TempDir dir;
  Fixture fixture;
};

// One operation both ways: by name, and on a cursor held as the operation wants it.
struct OperationCase {
  const char* what;
  std::function<void(DatabaseTables&, const std::string&)> by_name;
  bool open;  // the cursor's form runs on an open cursor
  std::function<void(TDataCursor&)> on_cursor;
  uint16_t held_open;  // the error while another cursor holds the table open
  uint16_t missing;    // the error for a table that does not exist
};

std::vector<OperationCase> Operations(const std::string& export_file) {
  DelimitedTextOptions text;
  text.file_name = export_file;
  text.fields = {Field(kAmount, "Amount", kFieldTypeInteger)};
  return {
      {"delete", [](DatabaseTables& t, const std::string& n) { t.Delete(n); }, false,
       [](TDataCursor& c) { c.DeleteTable(); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"rename", [](DatabaseTables& t, const std::string& n) { t.Rename(n, "Other"); }, false,
       [](TDataCursor& c) { c.RenameTable("Other"); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"empty", [](DatabaseTables& t, const std::string& n) { t.Empty(n); }, true,
       [](TDataCursor& c) { c.EmptyTable(); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"optimise", [](DatabaseTables& t, const std::string& n) { t.Optimize(n, {}); }, false,
       [](TDataCursor& c) { c.OptimizeTable({}); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"alter", [](DatabaseTables& t, const std::string& n) { (void)t.Alter(n, {.definition = Definition()}); }, false,
       [](TDataCursor& c) { (void)c.AlterTable({.definition = Definition()}); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"copy", [](DatabaseTables& t, const std::string& n) { t.Copy(n, {.new_name = "Copied"}); }, true,
       [](TDataCursor& c) { c.CopyTable({.new_name = "Copied"}); }, 0, CAIRN_OSENOENT},
      {"add an index",
       [](DatabaseTables& t, const std::string& n) {
         t.AddSecondaryIndex(n, Index({.name = "A", .fields = {kAmount}}));
       },
       true, [](TDataCursor& c) { c.AddSecondaryIndex(Index({.name = "A", .fields = {kAmount}})); }, CAIRN_OSEACCES,
       CAIRN_OSENOENT},
      {"delete every index", [](DatabaseTables& t, const std::string& n) { t.DeleteAllIndexes(n); }, true,
       [](TDataCursor& c) { c.DeleteAllIndexes(); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"verify", [](DatabaseTables& t, const std::string& n) { t.VerifyOrRepair(n, {}); }, false,
       [](TDataCursor& c) { c.VerifyOrRepairTable({}); }, CAIRN_OSEACCES, CAIRN_OSENOENT},
      {"upgrade", [](DatabaseTables& t, const std::string& n) { t.Upgrade(n); }, false,
       [](TDataCursor& c) { c.UpgradeTable(); }, 0, CAIRN_OSENOENT},  // a current table is only logged
      {"export", [text](DatabaseTables& t, const std::string& n) { t.Export(n, text); }, true,
       [text](TDataCursor& c) { c.ExportTable(text); }, 0, CAIRN_OSENOENT},
      {"save a stream", [](DatabaseTables& t, const std::string& n) { t.SaveToStream(n, {}); }, true,
       [](TDataCursor& c) { c.SaveToStream({}); }, 0, CAIRN_OSENOENT},
  };
}

TEST_F(DatabaseTablesTest, AnOpenOrMissingTableGivesTheCursorOperationsError) {
  DatabaseTables tables = Tables();
  for (const OperationCase& operation : Operations(dir.File("Items.txt"))) {
    SCOPED_TRACE(operation.what);
    {
      CursorHandle holder = Cursor("Items", true, false);
      const uint16_t by_name = CodeOf([&] { operation.by_name(tables, "Items"); });
      EXPECT_EQ(by_name, operation.held_open);
      EXPECT_EQ(by_name, CodeOf([&] {
                  CursorHandle cursor = Cursor("Items", operation.open, !operation.open || operation.held_open != 0);
                  operation.on_cursor(*cursor);
                }));
      EXPECT_EQ(holder->GetRecordCount(), 3);
    }
    const uint16_t missing = CodeOf([&] { operation.by_name(tables, "Missing"); });
    EXPECT_EQ(missing, operation.missing);
    EXPECT_EQ(missing, CodeOf([&] {
                CursorHandle cursor = Cursor("Missing", operation.open, true);
                operation.on_cursor(*cursor);
              }));
  }
  EXPECT_TRUE(Exists(dir.File("Items.dat")));
}

TEST_F(DatabaseTablesTest, OperationsWorkOnTheNamedTable) {
  std::vector<std::string> log;
  DatabaseTables tables = Tables({.hooks = {.log = {&log, [](void* data, std::string_view text) {
                                                      static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                                                    }}}});
  tables.Create("Made", {.definition = Definition(), .open_after = true});
  EXPECT_TRUE(Exists(dir.File("Made.dat")));
  EXPECT_EQ(Cursor("Made", true, false)->GetRecordCount(), 0);  // left closed: another cursor opens it

  tables.AddSecondaryIndex("Items", Index({.name = "ByAmount", .fields = {kAmount}}));
  tables.Copy("Items", {.new_name = "Copied", .copy_indexes = true});
  {
    CursorHandle copied = Cursor("Copied", false, false);
    copied->Open();
    copied->SetIndexName("ByAmount");
    EXPECT_EQ(Amounts(static_cast<LocalCursor&>(*copied)), (std::vector<int32_t>{1, 2, 3}));
  }
  const std::vector<uint8_t> stream = tables.SaveToStream("Items", {});
  tables.Empty("Copied");
  EXPECT_EQ(Cursor("Copied", true, false)->GetRecordCount(), 0);
  tables.LoadFromStream("Copied", stream, {});
  EXPECT_EQ(Cursor("Copied", true, false)->GetRecordCount(), 3);

  EXPECT_TRUE(tables.VerifyOrRepair("Copied", {.log = true}));
  EXPECT_FALSE(log.empty());  // the call's log hook heard the verification
  tables.DeleteIndex("Copied", "ByAmount");
  EXPECT_FALSE(Cursor("Copied", true, false)->IndexExists("ByAmount"));
  EXPECT_EQ(tables.Optimize("Copied", {.no_backup = true}), 3);

  tables.Rename("Copied", "Renamed");
  EXPECT_FALSE(Exists(dir.File("Copied.dat")));
  tables.Delete("Renamed");
  EXPECT_FALSE(Exists(dir.File("Renamed.dat")));
}

// A cursor that asks for a table exclusively inside a transaction that kept the table open, shared,
// after its first cursor closed, gets the table as it was kept: an operation that needs the table
// to itself is refused there, and another copy that has the table open keeps its rows.
TEST_F(DatabaseTablesTest, AnOperationNeedsTheTableItselfOpenExclusivelyNotOnlyTheCursor) {
  Fixture other(dir.path());
  CursorHandle theirs = other.database->OpenCursor({.table_name = "Items"});
  fixture.database->StartTransaction();
  Cursor("Items", true, false).Reset();
  CursorHandle mine = Cursor("Items", true, true);
  EXPECT_EQ(CodeOf([&] { mine->EmptyTable(); }), CAIRN_NEEDEXCLACCESS);
  EXPECT_EQ(CodeOf([&] { mine->AddSecondaryIndex(Index({.name = "A", .fields = {kAmount}})); }), CAIRN_NEEDEXCLACCESS);
  EXPECT_EQ(CodeOf([&] { mine->DeleteAllIndexes(); }), CAIRN_NEEDEXCLACCESS);
  EXPECT_EQ(theirs->GetRecordCount(), 3);
}

TEST_F(DatabaseTablesTest, AReadOnlyCallReadsButDoesNotWrite) {
  DatabaseTables tables = Tables({.read_only = true});
  EXPECT_TRUE(tables.VerifyOrRepair("Items", {}));
  EXPECT_EQ(tables.SaveToStream("Items", {}).empty(), false);
  EXPECT_EQ(CodeOf([&] { tables.Empty("Items"); }), CAIRN_OSEACCES);
  EXPECT_EQ(Cursor("Items", true, false)->GetRecordCount(), 3);
}

}  // namespace
}  // namespace cairn
