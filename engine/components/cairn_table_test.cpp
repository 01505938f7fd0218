// The table component over the real engine: creating from definitions, opening, navigating across
// the buffer window, editing, bookmarks across an index switch, names, definitions and the table
// operations.
#include "engine/components/cairn_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "engine/components/table_test_support.h"
#include "engine/core/database/data_table_test_support.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

using components_testing::MessageOf;
using components_testing::TableSessionsTest;
using components_testing::WindowLink;
using table_testing::CodeOf;
using namespace platform;  // the dataset names

// Lists the names in a folder that begin with the stem, so a test can show that no file of a table
// exists. It is a plain prefix match: the stem "Items" would also find a file of a table named
// "Items2".
std::vector<std::string> TableFiles(const std::string& folder, const std::string& stem) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match at the start of the name and nowhere else.
    if (name.rfind(stem, 0) == 0) files.push_back(name);
  }
  // A directory iterator gives its entries in no specified order, so sorting makes the result
  // repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_P(TableSessionsTest, CreateTableMovesThePrimaryFirstAndGivesADefaultRecordIDPrimary) {
  TCairnTable table;
  table.SetDatabaseName("Company");
  table.SetTableName("Moved");
  table.TableFieldDefs().Add("Code", ftString, {.size = 8});
  table.TableFieldDefs().Add("Name", ftString, {.size = 30});
  // The secondary index is added before the primary, so finding the primary at position 0 later
  // shows that CreateTable reordered the component's own list.
  table.IndexDefs().Add("X", "Name", {});
  table.IndexDefs().Add("", "Code", {ixPrimary, ixUnique});
  table.CreateTable();
  // Field numbers start at 1 and follow the order in which the fields were added.
  EXPECT_EQ(table.TableFieldDefs()[0].FieldNo(), 1);
  EXPECT_EQ(table.TableFieldDefs()[1].FieldNo(), 2);
  ASSERT_EQ(table.IndexDefs().Count(), 2);
  EXPECT_TRUE(table.IndexDefs()[0].Options().Contains(ixPrimary)) << "the primary definition comes first";
  EXPECT_EQ(table.IndexDefs()[1].Name(), "X");
  // These descriptors are read from the database and not from the component, so they show what was
  // really stored. The first index must name field 1, Code; an index on Name would show 2.
  const auto stored = components_testing::ReadTableDescriptors(database, "Moved");
  ASSERT_EQ(stored.indexes.size(), 2u) << "one secondary index";
  EXPECT_EQ(stored.indexes[0].FieldNumber(0), 1) << "the primary index on Code";
  EXPECT_EQ(stored.indexes[1].Name(), "X");

  // Without a primary definition the table gets the default one on RecordID.
  TCairnTable plain;
  plain.SetDatabaseName("Company");
  plain.SetTableName("Plain");
  plain.TableFieldDefs().Add("Name", ftString, {.size = 10});
  plain.IndexDefs().Add("ByName", "Name", {});
  plain.CreateTable();
  // The component still holds the one definition added above. With the updated mark cleared,
  // Update reads the table again and finds two, the default primary among them.
  plain.IndexDefs().SetUpdated(false);
  plain.IndexDefs().Update();
  ASSERT_EQ(plain.IndexDefs().Count(), 2);
  EXPECT_TRUE(plain.IndexDefs()[0].Options().Contains(ixPrimary));
  EXPECT_EQ(plain.IndexDefs()[0].Fields(), "RecordID");
  EXPECT_EQ(plain.IndexDefs()[1].Name(), "ByName");

  // Two primaries: refused before any file is made.
  TCairnTable twice;
  twice.SetDatabaseName("Company");
  twice.SetTableName("Twice");
  twice.TableFieldDefs().Add("A", ftInteger);
  // Both definitions carry ixPrimary. The different names do not help, since the rule is about the
  // option.
  twice.IndexDefs().Add("", "A", {ixPrimary});
  twice.IndexDefs().Add("Other", "A", {ixPrimary});
  EXPECT_EQ(MessageOf([&] { twice.CreateTable(); }), "Only one primary index allowed per table");
  EXPECT_TRUE(TableFiles(CompanyFolder(), "Twice").empty());
  EXPECT_FALSE(twice.Exists());

  // An existing table is not replaced.
  EXPECT_EQ(CodeOf([&] { plain.CreateTable(); }), CAIRN_TABLEEXISTS);
}

TEST_P(TableSessionsTest, OpensWithFieldsFromTheTableAndReadsItsDefinitions) {
  auto items = Items();
  EXPECT_FALSE(items->Active());
  // Update works on a closed component: it takes the database for the read and gives it back,
  // which the use count of 0 below confirms.
  items->TableFieldDefs().Update();
  ASSERT_EQ(items->TableFieldDefs().Count(), 4) << "read while closed";
  EXPECT_EQ(items->TableFieldDefs()[1].Name(), "Name");
  EXPECT_EQ(items->TableFieldDefs()[1].Size(), 20);
  EXPECT_TRUE(items->TableFieldDefs()[0].Required());
  // StoreDefs tells whose definitions these are. It stays false after a read from the table and
  // turns true at the end of the test, when the application changes a size.
  EXPECT_FALSE(items->StoreDefs()) << "filled by the component";
  items->IndexDefs().Update();
  ASSERT_EQ(items->IndexDefs().Count(), 3);
  // Of the two fields in this index, just Amount is descending, so DescFields is a part of Fields
  // and not a copy of it.
  EXPECT_EQ(items->IndexDefs()[2].Fields(), "Amount;Name");
  EXPECT_EQ(items->IndexDefs()[2].DescFields(), "Amount");
  EXPECT_TRUE(items->IndexDefs()[1].Options().Contains(ixCaseInsensitive));
  EXPECT_EQ(database.UseCount(), 0) << "the reads gave the database back";

  items->Open();
  // An open table holds one use of the database until Close, unlike the short reads above.
  EXPECT_EQ(database.UseCount(), 1);
  ASSERT_EQ(items->FieldCount(), 4);
  EXPECT_EQ(items->Fields()[3].DataType(), ftMemo);
  // Origin is the table name and the field name joined by a dot.
  EXPECT_EQ(items->FieldByName("Name").Origin(), "Items.Name");
  EXPECT_TRUE(items->IsEmpty());
  EXPECT_EQ(items->RecordCount(), 0);
  items->Close();
  EXPECT_EQ(database.UseCount(), 0);

  items->TableFieldDefs()[1].SetSize(25);
  EXPECT_TRUE(items->StoreDefs()) << "edited by the application";
}

TEST_P(TableSessionsTest, NamesPathsAndTheClosedRule) {
  TCairnTable table;
  // A table name with a path is split at its last separator. The folder part becomes the database
  // name, with forward slashes and one at its end.
  table.SetTableName("some\\folder\\Customer");
  EXPECT_EQ(table.TableName(), "Customer");
  EXPECT_EQ(table.DatabaseName(), "some/folder/");
  table.SetTableName("Items");
  table.SetDatabaseName("Company");
  table.Open();
  table.SetTableName("Items");  // the same name: nothing
  // Assigning the name the table already has is accepted while it is open; a different name is
  // refused. Exclusive is likewise fixed until the table is closed.
  EXPECT_EQ(MessageOf([&] { table.SetTableName("Other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table.SetExclusive(true); }), "Cannot perform this operation on an open dataset");
  EXPECT_TRUE(table.Exists());
  table.Close();

  TCairnTable nameless;
  nameless.SetDatabaseName("Company");
  // Without a name, Exists simply answers false, while Open raises an error.
  EXPECT_FALSE(nameless.Exists());
  EXPECT_EQ(MessageOf([&] { nameless.Open(); }), "Missing table name");
  EXPECT_FALSE(nameless.Active());
  EXPECT_EQ(database.UseCount(), 0);
  // Now there is a name but no such table, so the error carries an engine code instead of the
  // component's own message about a missing name.
  nameless.SetTableName("Nothing");
  EXPECT_FALSE(nameless.Exists());
  EXPECT_EQ(CodeOf([&] { nameless.Open(); }), CAIRN_OSENOENT);
  EXPECT_EQ(database.UseCount(), 0) << "a failed open gives the database back";
}

// The component keeps where each field lies in a record from its open on: reopened on a table of
// another layout, and through an edit that is cancelled, every value and null comes from the record
// of the moment in the layout of the table now open.
TEST_P(TableSessionsTest, ValuesFollowTheLayoutOfTheTableOpenNow) {
  TCairnTable other;
  other.SetDatabaseName("Company");
  other.SetTableName("Shifted");
  // Here a text of 40 characters and a float come before ID, whereas Items begins with ID. Field
  // positions kept from Items would read the wrong bytes of these records.
  other.TableFieldDefs().Add("Label", ftString, {.size = 40});
  other.TableFieldDefs().Add("Price", ftFloat);
  other.TableFieldDefs().Add("ID", ftInteger);
  other.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
  other.CreateTable();
  other.Open();
  const std::string full(40, 'x');  // a text that fills its field
  for (const auto& [id, label, price] : {std::tuple{1, full, 2.5}, std::tuple{2, std::string(), -7.25}}) {
    other.Append();
    other.FieldByName("ID").SetAsInteger(id);
    // For the second record the label is never assigned, which leaves it null, as the expected
    // rows below require.
    if (!label.empty()) other.FieldByName("Label").SetAsString(label);
    other.FieldByName("Price").SetAsFloat(price);
    other.Post();
  }
  other.Close();

  TCairnTable table;
  table.SetDatabaseName("Company");
  table.SetTableName("Items");
  table.Open();
  // Reading a value from Items first makes the component work with that layout before the same
  // object is pointed at the other table.
  Fill(table, 2);
  table.First();
  EXPECT_EQ(table.FieldByName("Name").AsString(), "Item 1");
  table.Close();
  // The name can change here because the table has just been closed.
  table.SetTableName("Shifted");
  table.Open();
  struct Row {
    int id;
    std::string label;
    // A null label also reads as an empty text, so the flag is needed to tell a null from a wrong
    // read.
    bool label_null;
    double price;
  };
  const std::vector<Row> expected = {{1, full, false, 2.5}, {2, "", true, -7.25}};
  std::vector<Row> read;
  for (table.First(); !table.Eof(); table.Next()) {
    read.push_back({table.FieldByName("ID").AsInteger(), table.FieldByName("Label").AsString(),
                    table.FieldByName("Label").IsNull(), table.FieldByName("Price").AsFloat()});
  }
  // This must stop the test on a mismatch, because the loop below indexes both vectors up to the
  // expected size.
  ASSERT_EQ(read.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(read[k].id, expected[k].id) << k;
    EXPECT_EQ(read[k].label, expected[k].label) << k;
    EXPECT_EQ(read[k].label_null, expected[k].label_null) << k;
    // Exact comparison works here, as 2.5 and -7.25 have exact binary forms.
    EXPECT_EQ(read[k].price, expected[k].price) << k;
  }
  // An edit reads its own buffer; the cancel brings the stored values back.
  table.First();
  table.Edit();
  // While the edit is open, the field reads the new 9.0 and OldValue still gives the stored 2.5.
  table.FieldByName("Price").SetAsFloat(9.0);
  table.FieldByName("Label").Clear();
  EXPECT_EQ(table.FieldByName("Price").AsFloat(), 9.0);
  EXPECT_TRUE(table.FieldByName("Label").IsNull());
  EXPECT_EQ(table.FieldByName("Price").OldValue().AsDouble(), 2.5);
  table.Cancel();
  EXPECT_EQ(table.FieldByName("Price").AsFloat(), 2.5);
  EXPECT_EQ(table.FieldByName("Label").AsString(), full);
}

TEST_P(TableSessionsTest, NavigatesBothWaysAcrossTheBufferWindow) {
  auto items = Items();
  items->Open();
  Fill(*items, 25);
  // The link holds the component to 7 buffers. With 25 records, both walks have to shift the
  // window many times and cannot stay inside it.
  WindowLink grid(*items, 7);
  ASSERT_EQ(items->BufferCount(), 7);
  std::vector<int> expected(25);
  for (int k = 0; k < 25; ++k) expected[static_cast<size_t>(k)] = k + 1;
  EXPECT_EQ(AllIds(*items), expected);
  EXPECT_TRUE(items->Eof());
  std::vector<int> backwards;
  // Bof turns true when Prior is tried on the first record, not on reaching it, so ID 1 is still
  // collected before the loop ends.
  for (items->Last(); !items->Bof(); items->Prior()) backwards.push_back(items->FieldByName("ID").AsInteger());
  EXPECT_EQ(backwards, std::vector<int>(expected.rbegin(), expected.rend()));
  EXPECT_EQ(items->RecordCount(), 25);
  items->First();
  // MoveBy returns the distance really moved. RecNo counts from 1, so 12 steps from the first
  // record give 13.
  EXPECT_EQ(items->MoveBy(12), 12);
  EXPECT_EQ(items->RecNo(), 13);
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 13);
  items->SetRecNo(20);
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 20);
  // From record 20 there are 19 records to go back, so the move stops at the first one, returns
  // -19 and sets Bof.
  EXPECT_EQ(items->MoveBy(-30), -19);
  EXPECT_TRUE(items->Bof());
  EXPECT_TRUE(items->IsSequenced());
}

TEST_P(TableSessionsTest, EditPostCancelInsertInTheMiddleAndDelete) {
  auto items = Items();
  items->Open();
  Fill(*items, 5);
  items->SetIndexName("ByName");

  // Edit and post: the record moves to its place in the index.
  ASSERT_TRUE(items->Locate("ID", 2, {}));
  items->Edit();
  EXPECT_EQ(items->FieldByName("Name").OldValue().AsString(), "Item 2");
  // "Zeta" sorts after every "Item" name, so the post moves the record to the end of ByName. The
  // component follows it there, and Last then finds the same ID 2.
  items->FieldByName("Name").SetAsString("Zeta");
  items->Post();
  EXPECT_EQ(items->FieldByName("Name").AsString(), "Zeta");
  items->Last();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 2);

  // Cancel leaves the record as it was, and lets the lock go.
  items->First();
  items->Edit();
  // First stands on ID 1, whose stored Amount of 10 is what must return after the cancel.
  items->FieldByName("Amount").SetAsInteger(-1);
  items->Cancel();
  EXPECT_EQ(items->FieldByName("Amount").AsInteger(), 10);
  items->Edit();
  items->Cancel();

  // Insert before the third record: the record goes where the index puts it.
  items->SetIndexName("");
  items->First();
  items->Next();
  items->Next();
  items->Insert();
  EXPECT_EQ(items->State(), dsInsert);
  // The insert began in front of ID 3, but the key 100 is the highest, so the record ends up last.
  items->FieldByName("ID").SetAsInteger(100);
  items->FieldByName("Name").SetAsString("Inserted");
  items->Post();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 100);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 2, 3, 4, 5, 100}));

  // A key violation refuses the post and keeps the insert.
  items->Append();
  items->FieldByName("ID").SetAsInteger(3);
  // ID 3 is taken. A refused Post leaves the dataset in dsInsert with the new record unsaved, so
  // the Cancel below is needed to get back to browsing. The count stays at the first five records
  // and ID 100.
  EXPECT_EQ(CodeOf([&] { items->Post(); }), CAIRN_KEYVIOL);
  EXPECT_EQ(items->State(), dsInsert);
  items->Cancel();
  EXPECT_EQ(items->RecordCount(), 6);

  // A required field left empty.
  items->Append();
  // Nothing was assigned, so the required ID is still null. This refusal too leaves the insert
  // open, hence another Cancel.
  EXPECT_EQ(MessageOf([&] { items->Post(); }), "Field 'ID' must have a value");
  items->Cancel();

  // Delete: the next record becomes current.
  ASSERT_TRUE(items->Locate("ID", 3, {}));
  items->Delete();
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(items->FieldByName("ID").OldValue().AsInteger(), 3) << "the old values are the deleted record";
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 2, 4, 5, 100}));

  // Field writes outside an edit.
  EXPECT_EQ(MessageOf([&] { items->FieldByName("Name").SetAsString("x"); }), "Table is not in edit or insert mode");
  items->Edit();
  // MessageOf gives an empty text when nothing is raised, so this checks that SetNewValue is
  // accepted during an edit.
  EXPECT_EQ(MessageOf([&] { items->FieldByName("ID").SetNewValue(Variant(7)); }), "");
  items->Cancel();
}

TEST_P(TableSessionsTest, CopyOnAppendStartsWithTheRecordTheCursorWasOn) {
  auto items = Items();
  items->Open();
  Fill(*items, 3);
  // With this option, Insert fills the new record from the current one, here ID 2, instead of
  // leaving the fields empty.
  items->SetCopyOnAppend(true);
  ASSERT_TRUE(items->Locate("ID", 2, {}));
  items->Insert();
  EXPECT_EQ(items->FieldByName("Name").AsString(), "Item 2");
  EXPECT_EQ(items->FieldByName("Amount").AsInteger(), 20);
  // The copy needs a key of its own, because posting with an ID that exists is a key violation.
  items->FieldByName("ID").SetAsInteger(9);
  items->Post();
  // Finding the record again by its key checks the copied Amount as stored, and not just as held
  // in the insert buffer.
  ASSERT_TRUE(items->Locate("ID", 9, {}));
  EXPECT_EQ(items->FieldByName("Amount").AsInteger(), 20);
}

TEST_P(TableSessionsTest, BookmarksFollowTheIndexAndSurviveASwitchByKey) {
  auto items = Items();
  items->Open();
  Fill(*items, 10);
  ASSERT_TRUE(items->Locate("ID", 4, {}));
  // A bookmark holds the key of the index in use, so its size depends on that index: 5 bytes here
  // and 26 under ByName.
  const TBookmark four = items->GetBookmark();
  EXPECT_EQ(four.size(), 5u) << "the primary key: a null flag and an integer";
  items->Last();
  items->GotoBookmark(four);
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 4);
  EXPECT_TRUE(items->BookmarkValid(four));
  items->First();
  const TBookmark first = items->GetBookmark();
  // The result is -1 when the first bookmark lies earlier in the index order and 1 when it lies
  // later. An empty bookmark counts as later than a real one, and two empty ones are equal.
  EXPECT_EQ(items->CompareBookmarks(first, four), -1);
  EXPECT_EQ(items->CompareBookmarks(four, first), 1);
  EXPECT_EQ(items->CompareBookmarks(four, {}), -1);
  EXPECT_EQ(items->CompareBookmarks({}, four), 1);
  EXPECT_EQ(items->CompareBookmarks({}, {}), 0);

  items->SetIndexName("ByName");
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 1) << "the record stays current across the switch";
  EXPECT_EQ(items->GetBookmark().size(), 26u) << "the name's key and the RecordID";
  EXPECT_FALSE(items->BookmarkValid(four)) << "a bookmark of the other index";
  // The old bookmark no longer fits, so the record is found by its ID and a new bookmark is taken
  // under ByName.
  ASSERT_TRUE(items->Locate("ID", 4, {}));
  const TBookmark by_name = items->GetBookmark();
  items->First();
  items->GotoBookmark(by_name);
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 4);

  items->SetIndexName("ByAmountName");
  // ID 4 is the seventh of ten records in the new order, so being on it means that the switch
  // looked for the record and did not just go to the first one.
  EXPECT_EQ(items->FieldByName("ID").AsInteger(), 4);
  EXPECT_EQ(AllIds(*items), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1})) << "Amount descending";

  // Choosing an index by its fields clears the index name. The component finds an index that fits
  // the fields, here ByName.
  items->SetIndexFieldNames("Name");
  EXPECT_EQ(items->IndexName(), "");
  EXPECT_EQ(items->IndexFieldNames(), "Name");
  EXPECT_EQ(items->GetBookmark().size(), 26u) << "ByName again";
  // Names compare as text, so "Item 10" comes right after "Item 1" and before "Item 2".
  EXPECT_EQ(AllIds(*items), (std::vector<int>{1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(MessageOf([&] { items->SetIndexFieldNames("Notes"); }), "No index for fields 'Notes'");
  EXPECT_EQ(items->IndexFieldNames(), "Name") << "a failed selection changes nothing";
  EXPECT_EQ(CodeOf([&] { items->SetIndexName("Missing"); }), CAIRN_INVALIDINDEXNAME);
}

TEST_P(TableSessionsTest, EmptyDeleteOptimiseRepairAndLocks) {
  auto items = Items();
  items->Open();
  Fill(*items, 4);
  // Emptying needs exclusive access, so it is refused here and succeeds further down, once the
  // table is reopened as exclusive.
  EXPECT_EQ(CodeOf([&] { items->EmptyTable(); }), CAIRN_NEEDEXCLACCESS) << "the open table is shared";
  items->LockTable();
  items->UnlockTable();
  items->Close();
  EXPECT_EQ(MessageOf([&] { items->LockTable(); }), "Cannot perform this operation on a closed dataset");

  std::vector<uint16_t> progress;
  items->OnOptimizeProgress = [&](TDataSet&, uint16_t percent) { progress.push_back(percent); };
  // Optimising and repairing are both run on the closed table. The progress handler must be called
  // at least once, and its last report must be 100.
  items->OptimizeTable("ByName", true);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  std::vector<std::string> steps;
  std::vector<std::string> log;
  items->OnRepairProgress = [&](TDataSet&, const std::string& step, uint16_t) { steps.push_back(step); };
  items->OnRepairLog = [&](TDataSet&, const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(items->RepairTable());
  EXPECT_FALSE(steps.empty());

  // Exclusive can be changed only while the table is closed, which sets the order of close, change
  // and open both here and below.
  items->SetExclusive(true);
  items->Open();
  items->LockTable();  // nothing to lock on an exclusive table
  EXPECT_EQ(items->RecordCount(), 4);
  items->EmptyTable();
  EXPECT_TRUE(items->IsEmpty());
  items->Close();
  items->SetExclusive(false);
  // Opening the table again as shared shows that the removal was stored and was not just the view
  // of the exclusive component.
  items->Open();
  EXPECT_EQ(items->RecordCount(), 0);
  items->Close();

  items->Open();
  // Deleting needs a closed table. After the refusal the table is still there, so the same call
  // works once Close has run.
  EXPECT_EQ(MessageOf([&] { items->DeleteTable(); }), "Cannot perform this operation on an open dataset");
  items->Close();
  items->DeleteTable();
  EXPECT_FALSE(items->Exists());
  // Both the component's answer and the folder are checked, so a leftover file with this prefix
  // would be noticed.
  EXPECT_TRUE(TableFiles(CompanyFolder(), "Items").empty());
  EXPECT_EQ(database.UseCount(), 0);
}

TEST_P(TableSessionsTest, FlushBuffersNeedsAnOpenTable) {
  auto items = Items();
  // The component starts closed, so this call is refused before there is anything to write. The
  // same call goes through after Open and Fill.
  EXPECT_EQ(MessageOf([&] { items->FlushBuffers(); }), "Cannot perform this operation on a closed dataset");
  items->SetExclusive(true);
  items->Open();
  Fill(*items, 2);
  items->FlushBuffers();
  items->Close();
}

// The tests above use the shared fixture directly, so it is registered under its own name. A
// registration does not extend to fixtures derived from it.
KESTAL_TABLE_SUITE_BOTH_WAYS(TableSessionsTest);

}  // namespace
}  // namespace cairn
