// Creating, deleting, renaming and emptying tables, called as the cursor's methods: the definition
// checks of CreateTable as one table of cases, creation, deletion, renaming and emptying, and the
// full-text parameter pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/text_index_params.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AppendRows;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::Index;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::Row;
using table_testing::CodeOf;
using table_testing::FileBytes;

// Opening for reading is the test, so a file that exists but cannot be read counts as missing.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

class TableFilesTest : public ::testing::Test {
 protected:
  TableFilesTest() : fixture(dir.path()) {}

  // The cursor comes back closed, with exclusive access unless other options are given. Passing {}
  // asks for a shared cursor, which several tests need to show a refusal or a second user.
  std::unique_ptr<LocalCursor> Cursor(const std::string& name, CursorOpenOptions options = {.exclusive = true}) {
    auto cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName(name);
    cursor->SetOpenOptions(options);
    return cursor;
  }

  // Declared before fixture because members are built in this order and destroyed in reverse: the
  // directory exists before the database uses it and goes after it.
  testing_support::TempDir dir;
  Fixture fixture;
};

// One change to an otherwise valid request or to the cursor's options, with the error code it must
// lead to. Keeping to one fault per case shows which check raised the error.
struct DefinitionCase {
  const char* what;
  std::function<void(CreateTableRequest&, CursorOpenOptions&)> change;
  uint16_t code;  // 0: the table is made and reopens with its headers validated
};

// Makes fields S1, S2 and so on, numbered from 1 in their order, as the definition check demands.
// A text of length 512 takes 514 bytes in a record, with its null flag and ending 0, so 128 of
// them make 65,792 bytes and pass the record limit.
std::vector<FieldDescriptor> Strings(int32_t count, uint16_t length) {
  std::vector<FieldDescriptor> fields;
  for (int32_t i = 1; i <= count; ++i) {
    fields.push_back(Field(static_cast<int16_t>(i), ("S" + std::to_string(i)).c_str(), kFieldTypeString, length));
  }
  return fields;
}

// An index over the first n fields of a definition.
IndexDescriptor Over(const std::string& name, int32_t n, bool unique) {
  IndexSpec spec{.name = name, .fields = {}, .unique = unique};
  // Field numbers start at 1, so n = 2 gives the list 1, 2.
  for (int32_t i = 1; i <= n; ++i) spec.fields.push_back(static_cast<int16_t>(i));
  return Index(spec);
}

TEST_F(TableFilesTest, DefinitionsAreCheckedInOrderWithTheirErrors) {
  using Request = CreateTableRequest;
  using Options = CursorOpenOptions;
  // Cases that stand next to each other often mark both sides of a limit, such as a text of length
  // 512 and one of 513. When a limit changes, both must move together.
  const std::vector<DefinitionCase> cases = {
      {"a plain table", [](Request&, Options&) {}, 0},
      {"an encrypted table with a password",
       [](Request& r, Options&) {
         // 128 characters is the longest password accepted; the case with 129 shows the other
         // side.
         r.definition.Encrypted = true;
         r.definition.Password = std::string(128, 'p');
       },
       0},
      {"an encrypted table with a blank password",
       [](Request& r, Options&) {
         // Blanks alone count as no password, although the string is not empty.
         r.definition.Encrypted = true;
         r.definition.Password = "   ";
       },
       CAIRN_INVALIDPASSWORD},
      {"a password of 129 characters",
       [](Request& r, Options&) {
         r.definition.Encrypted = true;
         r.definition.Password = std::string(129, 'p');
       },
       CAIRN_INVALIDPASSWORD},
      {"a locale that is not installed", [](Request& r, Options&) { r.definition.Header.locale_id = 0x7FFF1234; },
       CAIRN_CANNOTLOADLDDRV},
      {"no field", [](Request& r, Options&) { r.definition.Fields.clear(); }, CAIRN_FLDLIMIT},
      {"1025 fields", [](Request& r, Options&) { r.definition.Fields = Strings(1025, 1); }, CAIRN_FLDLIMIT},
      {"a page size of 1020 rounds up to 1024",
       [](Request& r, Options&) { r.definition.Header.index_page_size = 1020; }, 0},
      {"a page size of 1017 rounds up to 1024",
       [](Request& r, Options&) { r.definition.Header.index_page_size = 1017; }, 0},
      {"a page size of 16385 rounds up past the limit",
       [](Request& r, Options&) { r.definition.Header.index_page_size = 16385; }, CAIRN_INDEXLIMIT},
      {"a page size of 512", [](Request& r, Options&) { r.definition.Header.index_page_size = 512; }, CAIRN_INDEXLIMIT},
      {"31 secondary indexes",
       [](Request& r, Options&) {
         // All the indexes may use the same field, but their names must differ, or the check for
         // duplicate names could answer instead of the limit.
         for (int32_t i = 0; i < 31; ++i) r.definition.Secondaries.push_back(Over("I" + std::to_string(i), 1, false));
       },
       CAIRN_INDEXLIMIT},
      {"a BLOB block size of 32", [](Request& r, Options&) { r.definition.Header.blob_block_size = 32; },
       CAIRN_BLOBLIMIT},
      {"a BLOB block size of 65537", [](Request& r, Options&) { r.definition.Header.blob_block_size = 65537; },
       CAIRN_BLOBLIMIT},
      {"129 BLOB fields",
       [](Request& r, Options&) {
         // The usual fields are cleared so that the BLOB fields can be numbered from 1 without a
         // clash.
         r.definition.Fields.clear();
         for (int16_t i = 1; i <= 129; ++i) {
           r.definition.Fields.push_back(Field(i, ("B" + std::to_string(i)).c_str(), kFieldTypeBlob));
         }
       },
       CAIRN_BLOBLIMIT},
      {"a record of 65535 bytes or more", [](Request& r, Options&) { r.definition.Fields = Strings(128, 512); },
       CAIRN_RECTOOBIG},
      {"a field named recordID", [](Request& r, Options&) { r.definition.Fields[0].SetName("recordID"); },
       CAIRN_INVALIDFIELDNAME},
      {"a field named RECORDHASH", [](Request& r, Options&) { r.definition.Fields[0].SetName("RECORDHASH"); },
       CAIRN_INVALIDFIELDNAME},
      {"a field name starting with a digit", [](Request& r, Options&) { r.definition.Fields[0].SetName("1st"); },
       CAIRN_INVALIDFIELDNAME},
      {"an empty field name", [](Request& r, Options&) { r.definition.Fields[0].SetName("  "); },
       CAIRN_INVALIDFIELDNAME},
      {"two fields of one name in other cases", [](Request& r, Options&) { r.definition.Fields[1].SetName(" NAME "); },
       CAIRN_INVALIDFIELDNAME},
      {"two fields of one number", [](Request& r, Options&) { r.definition.Fields[1].SetNumber(1); },
       CAIRN_INVALIDFLDTYPE},
      {"a field numbered out of its place", [](Request& r, Options&) { r.definition.Fields[1].SetNumber(9); },
       CAIRN_INVALIDFLDTYPE},
      {"a field of type 0", [](Request& r, Options&) { r.definition.Fields[1].SetType(0); }, CAIRN_INVALIDFLDTYPE},
      {"a text of length 0", [](Request& r, Options&) { r.definition.Fields[0].SetLength(0); }, CAIRN_INVALIDFLDTYPE},
      {"a text of length 512", [](Request& r, Options&) { r.definition.Fields[0].SetLength(512); }, 0},
      {"a text of length 513", [](Request& r, Options&) { r.definition.Fields[0].SetLength(513); },
       CAIRN_INVALIDFLDTYPE},
      {"a wide text of length 256",
       [](Request& r, Options&) {
         // A wide text may have half as many characters as a plain one: 256 is accepted here and
         // 257 refused below, against 512 and 513 for plain text.
         r.definition.Fields[0].SetSubtype(kSubtypeWide);
         r.definition.Fields[0].SetLength(256);
       },
       0},
      {"a wide text of length 257",
       [](Request& r, Options&) {
         r.definition.Fields[0].SetSubtype(kSubtypeWide);
         r.definition.Fields[0].SetLength(257);
       },
       CAIRN_INVALIDFLDTYPE},
      {"a default that is no integer", [](Request& r, Options&) { r.definition.Fields[1].SetDefault("abc"); },
       CAIRN_INVALIDVCHKSTRUCT},
      {"a maximum that is no number", [](Request& r, Options&) { r.definition.Fields[2].SetMaximum("1.2.3"); },
       CAIRN_INVALIDVCHKSTRUCT},
      {"compression on a text", [](Request& r, Options&) { r.definition.Fields[0].SetBlobCompression(3); },
       CAIRN_INVALIDFLDTYPE},
      {"compression 5 on a memo",
       [](Request& r, Options&) {
         // A memo takes a compression setting, while the case above refuses one on a plain text.
         // The value 5 is within the range and 10, in the next case, is outside it.
         r.definition.Fields.push_back(Field(kNotes, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
         r.definition.Fields.back().SetBlobCompression(5);
       },
       0},
      {"compression 10 on a memo",
       [](Request& r, Options&) {
         r.definition.Fields.push_back(Field(kNotes, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
         r.definition.Fields.back().SetBlobCompression(10);
       },
       CAIRN_INVALIDFLDTYPE},
      {"a computed field", [](Request& r, Options&) { r.definition.Fields[2].SetComputed(true); },
       CAIRN_INVALIDFLDTYPE},
      {"a secondary index without a name",
       [](Request& r, Options&) { r.definition.Secondaries.push_back(Over(" ", 1, false)); }, CAIRN_INVALIDINDEXNAME},
      {"a secondary index name starting with a digit",
       [](Request& r, Options&) { r.definition.Secondaries.push_back(Over("9Names", 1, false)); },
       CAIRN_INVALIDINDEXNAME},
      {"two secondary indexes of one name",
       [](Request& r, Options&) {
         // The two names differ in case and in a trailing blank, and still count as one. The
         // indexes cover different fields, so only the name can be the reason for the refusal.
         r.definition.Secondaries.push_back(Over("ByName", 1, false));
         r.definition.Secondaries.push_back(Over("BYNAME ", 2, false));
       },
       CAIRN_INDEXEXISTS},
      {"an index on a field that is not defined",
       [](Request& r, Options&) {
         // The first field of the index is valid and the second, number 7, is not in the
         // definition, so the check must look past the first entry.
         r.definition.Secondaries.push_back(Index({"Bad", {kName, 7}}));
       },
       CAIRN_INVALIDIDXDESC},
      {"an index field after the end of its list",
       [](Request& r, Options&) {
         // Index makes a list of one field, and the number set at position 2 then stands after the
         // end of that list. Such a descriptor is refused rather than cut to its valid part.
         IndexDescriptor index = Index({"Gap", {kName}});
         index.SetFieldNumber(2, kAmount);
         r.definition.Secondaries.push_back(index);
       },
       CAIRN_INVALIDIDXDESC},
      {"a primary index on a BLOB",
       [](Request& r, Options&) {
         // The memo is properly defined, so the refusal comes from its type and not from a missing
         // field.
         r.definition.Fields.push_back(Field(kNotes, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
         r.definition.Primary = Index({"", {kNotes}});
       },
       CAIRN_SEARCHCOLREQD},
      {"a full-text index on an integer",
       [](Request& r, Options&) {
         // The integer field exists, so this differs from the next case, where field 8 is not
         // defined and the code is another one.
         r.definition.TextIndexParams = MakeFullTextDescriptor(std::vector<int16_t>{kAmount});
       },
       CAIRN_SEARCHCOLREQD},
      {"a full-text index on a field that is not defined",
       [](Request& r, Options&) { r.definition.TextIndexParams = MakeFullTextDescriptor(std::vector<int16_t>{8}); },
       CAIRN_INVALIDIDXDESC},
      {"a full-text index on a text and a memo",
       [](Request& r, Options&) {
         // A full-text index accepts the memo that a primary index refuses, and it may cover a
         // text and a memo together.
         r.definition.Fields.push_back(Field(kNotes, "Notes", kFieldTypeBlob, 0, kSubtypeMemo));
         r.definition.TextIndexParams = MakeFullTextDescriptor(std::vector<int16_t>{kName, kNotes});
       },
       0},
      {"a key above a third of the page",
       [](Request& r, Options&) {
         // A text of 400 characters makes a key of 402 bytes with its flag and ending 0, and a
         // third of a 1024-byte page is 341. The index is unique, so no RecordID adds to the
         // length.
         r.definition.Fields[0].SetLength(400);
         r.definition.Secondaries.push_back(Over("Long", 1, true));
       },
       CAIRN_INVALIDKEY},
      {"a key of 4106 bytes on 16384-byte pages",
       [](Request& r, Options&) {
         // Each key field takes its length plus 2 bytes: 7 fields of 512 give 3598, and the last
         // one of 506 gives 508, together 4106. The large page keeps the key below a third of the
         // page, which would be 5461 bytes.
         r.definition.Header.index_page_size = 16384;
         r.definition.Fields = Strings(8, 512);
         r.definition.Fields[7].SetLength(506);
         r.definition.Secondaries.push_back(Over("Widest", 8, true));
       },
       0},
      {"the same key not unique: 4110 bytes with its RecordID",
       [](Request& r, Options&) {
         // The fields are those of the case above. An index that is not unique adds the 4 bytes of
         // the RecordID to its key, and 4106 + 4 = 4110 is too long.
         r.definition.Header.index_page_size = 16384;
         r.definition.Fields = Strings(8, 512);
         r.definition.Fields[7].SetLength(506);
         r.definition.Secondaries.push_back(Over("Widest", 8, false));
       },
       CAIRN_INVALIDKEY},
      {"a cursor that is not exclusive", [](Request&, Options& o) { o.exclusive = false; }, CAIRN_NEEDEXCLACCESS},
      {"a read-only cursor", [](Request&, Options& o) { o.read_only = true; }, CAIRN_OSEACCES},
  };
  int32_t number = 0;
  for (const DefinitionCase& c : cases) {
    // Each case has a table name of its own, so a table made by an earlier case cannot cause a
    // CAIRN_TABLEEXISTS here.
    const std::string name = "T" + std::to_string(++number);
    CreateTableRequest request{.definition = Definition()};
    CursorOpenOptions options{.exclusive = true};
    // The change must come before the cursor is made, since Cursor hands the options on at once.
    c.change(request, options);
    auto cursor = Cursor(name, options);
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(request); }), c.code) << c.what;
    // Both directions are checked: an accepted table has its data file, and a refused one has not
    // left a part of it on disk.
    EXPECT_EQ(Exists(dir.File(name + ".dat")), c.code == 0) << c.what << ": a refused table leaves no file";
    if (c.code != 0) continue;
    // An encrypted table opens only when the session holds its password.
    if (request.definition.Encrypted) fixture.session->AddPassword(request.definition.Password);
    // The first cursor did not ask for open_after, so it is closed and a second, shared cursor can
    // open the table.
    auto reopened = Cursor(name, {});
    EXPECT_EQ(CodeOf([&] { reopened->Open(); }), 0) << c.what;
  }
}

TEST_F(TableFilesTest, CreateTableLaysOutTheTableAndGivesItItsIndexes) {
  TableDefinition definition = Definition({{.name = "ByAmount", .fields = {kAmount}}});
  definition.Fields[0].SetDecimals(3);  // kept for BCD only
  auto cursor = Cursor("Items");
  cursor->CreateTable({.definition = definition, .open_after = true});
  ASSERT_TRUE(cursor->Active());
  LocalTable& table = cursor->Table();
  // The definition names no primary index, so the table gets the default one, which IndexCount
  // does not include.
  EXPECT_TRUE(table.IsDefaultPrimaryIndex());
  EXPECT_EQ(table.IndexCount(), 1);
  // The integer takes 5 bytes, 4 for the value and 1 for its null flag, and the RecordID adds 4
  // because the index is not unique.
  EXPECT_EQ(table.IndexDescriptorAt(1).KeyLength(), 5 + 4);
  EXPECT_EQ(table.IndexDescriptorAt(1).FieldCount(), 1);
  // The full-text index has its descriptor and its name even though the definition asks for none.
  EXPECT_EQ(table.IndexDescriptorAt(kFullTextIndex).Name(), kFullTextIndexName);
  const FieldDescriptor* name = table.FieldDescriptorAt(kName);
  const FieldDescriptor* amount = table.FieldDescriptorAt(kAmount);
  EXPECT_EQ(name->Offset(), 25);
  // The size of a text field includes its ending 0, so 20 characters take 21 bytes.
  EXPECT_EQ(name->FieldSize(), 21);
  // The 3 decimals set above are dropped, since the field is a text.
  EXPECT_EQ(name->Decimals(), 0);
  // The next field starts after the null flag and the 21 bytes of the first one, 22 bytes further
  // on.
  EXPECT_EQ(amount->Offset(), 25 + 22);
  // These rows and the ByAmount index exist so that the replacement below has something to lose:
  // afterwards both the record count and the index count must be 0.
  AppendRows(table, {{"a", 1, 0}, {"b", 2, 0}});
  cursor->Close();

  // Another table of the name: refused, or replaced when asked.
  auto again = Cursor("Items");
  EXPECT_EQ(CodeOf([&] { again->CreateTable({.definition = Definition()}); }), CAIRN_TABLEEXISTS);
  again->CreateTable({.definition = Definition(), .overwrite = true});
  // Replacing a table does not open it; only open_after does that.
  EXPECT_FALSE(again->Active());
  again->Open();
  EXPECT_EQ(again->GetRecordCount(), 0);
  EXPECT_EQ(again->Table().IndexCount(), 0);
  // The table exists too, but the state of the cursor is checked first, so the error is about the
  // open table.
  EXPECT_EQ(CodeOf([&] { again->CreateTable({.definition = Definition()}); }), CAIRN_TABLEOPEN);
}

TEST_F(TableFilesTest, DeleteAndRenameNeedAClosedValidTable) {
  MakeTable(*fixture.database, "Items", Definition(), {{"a", 1, 0}});
  auto open = Cursor("Items", {});
  open->Open();
  auto other = Cursor("Items", {});
  // A cursor that has the table open itself is refused by its own state, before the file is
  // touched. The next line gets another error because there the cursor is closed and somebody else
  // holds the table.
  EXPECT_EQ(CodeOf([&] { open->DeleteTable(); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { other->DeleteTable(); }), CAIRN_OSEACCES);  // open by another cursor
  open->Close();
  // The cursor is closed but not exclusive: Rename and Delete ask only for a closed cursor, unlike
  // creating and emptying.
  other->RenameTable("Goods");
  EXPECT_FALSE(Exists(dir.File("Items.dat")));
  EXPECT_TRUE(Exists(dir.File("Goods.dat")));
  // The index file must follow the data file, or the renamed table would lose its indexes.
  EXPECT_TRUE(Exists(dir.File("Goods.idx")));
  auto goods = Cursor("Goods", {});
  goods->Open();
  EXPECT_EQ(goods->GetRecordCount(), 1);
  goods->Close();
  goods->DeleteTable();
  EXPECT_FALSE(Exists(dir.File("Goods.dat")));
  EXPECT_FALSE(Exists(dir.File("Goods.idx")));
  // The header check opens the data file first, so a table already deleted gives the system's
  // error for a missing file.
  EXPECT_EQ(CodeOf([&] { goods->DeleteTable(); }), CAIRN_OSENOENT);

  // Files that are no table, and a table whose password the session lacks, stay.
  std::ofstream(dir.File("Junk.dat")) << std::string(600, 'j');
  EXPECT_EQ(CodeOf([&] { Cursor("Junk")->DeleteTable(); }), CAIRN_BADSIGNATURE);
  EXPECT_TRUE(Exists(dir.File("Junk.dat")));
  TableDefinition secret = Definition();
  secret.Encrypted = true;
  secret.Password = "open sesame";
  Cursor("Secret")->CreateTable({.definition = secret});
  // The password must be gone from the session, or the delete below would succeed.
  fixture.session->RemoveAllPasswords();
  // No password can be supplied here, so the search for one ends in an error and not in an endless
  // loop.
  EXPECT_EQ(CodeOf([&] { Cursor("Secret")->DeleteTable(); }), CAIRN_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(Exists(dir.File("Secret.dat")));
  fixture.session->AddPassword("open sesame");
  Cursor("Secret")->DeleteTable();
  EXPECT_FALSE(Exists(dir.File("Secret.dat")));
}

TEST_F(TableFilesTest, EmptyTableDropsEveryRecordAndKeepsTheDefinitions) {
  TextIndexParams params{.space_chars = TextIndexCharSetOf(" "), .include_chars = TextIndexCharSetOf("abc")};
  params.stop_words.Add("FOO");
  MakeTable(*fixture.database, "Items", Definition({{.name = "ByAmount", .fields = {kAmount}}}),
            {{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}});
  {
    // The cursor lives only in this block: its end closes the table, which writes the parameters
    // and frees the table for the cursors below.
    auto cursor = Cursor("Items");
    cursor->Open();
    cursor->SetTextIndexParams(params);
  }
  auto shared = Cursor("Items", {});
  shared->Open();
  // A shared cursor may read the table but not empty it, since others could have it open.
  EXPECT_EQ(CodeOf([&] { shared->EmptyTable(); }), CAIRN_NEEDEXCLACCESS);
  shared->Close();
  auto cursor = Cursor("Items");
  cursor->Open();
  // Taken before emptying, because the count must go on rising and not start again with the new
  // contents.
  const uint32_t count_before = cursor->Table().DataFile().GetChangeCount();
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  // An empty table leaves the cursor at both ends at once, which shows that its position was
  // brought in line with the table.
  EXPECT_TRUE(cursor->Bof() && cursor->Eof());
  EXPECT_GT(cursor->Table().DataFile().GetChangeCount(), count_before);
  EXPECT_EQ(cursor->Table().IndexCount(), 1);
  // A record added after emptying proves that the indexes were reset to a usable state, and the
  // reopen below reads them from the file again.
  AppendRows(cursor->Table(), {{"d", 4, 0}});
  cursor->Close();
  cursor->Open();
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  // The full-text parameters were written again.
  EXPECT_EQ(cursor->GetTextIndexParams().stop_words.Items(), std::vector<std::string>{"FOO"});
  EXPECT_EQ(cursor->GetTextIndexParams().include_chars, TextIndexCharSetOf("abc"));
}

// The parameters a table was created with come back after a reopen; a change is written at Close;
// long lists run over several pages, a word longer than a page is cut to it; damaged pages raise.
TEST_F(TableFilesTest, FullTextParametersLiveOnTheirPages) {
  TLocaleStringList words;
  // The words are added out of order on purpose: the list read back is sorted, with A before THE.
  words.Add("THE");
  words.Add("A");
  auto cursor = Cursor("Items");
  cursor->CreateTable({.definition = Definition(), .text = {.stop_words = &words}});
  cursor->Open();
  EXPECT_EQ(cursor->GetTextIndexParams().stop_words.Items(), (std::vector<std::string>{"A", "THE"}));
  // No space characters were given at creation, so the defaults were stored.
  EXPECT_EQ(cursor->GetTextIndexParams().space_chars, DefaultTextIndexSpaceSet());
  // The cursor's own parameters given back stay as they are.
  cursor->SetTextIndexParams(cursor->GetTextIndexParams());
  EXPECT_EQ(cursor->GetTextIndexParams().stop_words.Items(), (std::vector<std::string>{"A", "THE"}));
  EXPECT_EQ(cursor->GetTextIndexParams().space_chars, DefaultTextIndexSpaceSet());
  TextIndexParams params{.space_chars = TextIndexCharSetOf(" ,"), .include_chars = TextIndexCharSetOf("xyz")};
  TLocaleStringList& many = params.stop_words;
  // These 300 words come to 7,640 characters in all, so the list cannot fit on one page of 1024
  // bytes. The changing number of x characters varies the lengths from 5 to 46, so words meet the
  // page ends at different places.
  for (int32_t i = 0; i < 300; ++i)
    many.Add("WORD" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x'));
  many.Add(std::string(1500, 'L'));
  cursor->SetTextIndexParams(params);
  cursor->Close();
  cursor->Open();
  const TLocaleStringList& read = cursor->GetTextIndexParams().stop_words;
  // The loop below indexes both lists by the same position, so a different count has to stop the
  // test here.
  ASSERT_EQ(read.Count(), many.Count());
  for (int32_t i = 0; i < many.Count(); ++i) {
    // Only the word of 1500 characters is this long, and 1024 - 13 = 1011 of its characters are
    // kept.
    if (many[i].size() > 1000) {
      EXPECT_EQ(read[i], many[i].substr(0, 1024 - 13));
    } else {
      EXPECT_EQ(read[i], many[i]);
    }
  }
  EXPECT_EQ(cursor->GetTextIndexParams().space_chars, TextIndexCharSetOf(" ,"));
  EXPECT_EQ(cursor->GetTextIndexParams().include_chars, TextIndexCharSetOf("xyz"));
  TIndexFile& index = cursor->Table().IndexFile();
  // The parameters are a chain of pages that starts at the data root page of the full-text index;
  // 0 would mean that no page was written.
  const int32_t first = index.GetDataRootPage(kFullTextIndex);
  ASSERT_NE(first, 0);
  {
    Pinned<TPage> page = index.GetPage(first, kFullTextIndex);
    EXPECT_NE(page->GetNextPage(), 0) << "the list should need several pages";
  }
  // A negative word count, and a chain that holds a page of another kind.
  {
    Pinned<TPage> page = index.GetPage(first, kFullTextIndex);
    // The number of words stands in the first 4 bytes of the first page. A negative one must raise
    // an error before it is used to read words.
    bytes::PutI32(std::span<uint8_t>(page->Data(), 4), 0, -1);
  }
  EXPECT_EQ(CodeOf([&] { ReadTextIndexParams(index, 0); }), CAIRN_INDEXCORRUPT);
  {
    Pinned<TPage> page = index.GetPage(first, kFullTextIndex);
    // The right count goes back first, so the wrong page type set below is the only damage left.
    bytes::PutI32(std::span<uint8_t>(page->Data(), 4), 0, many.Count());
    Pinned<TPage> next = index.GetPage(page->GetNextPage(), kFullTextIndex);
    // The damage is on the second page, so the reader must check the type of each page it follows
    // and not just that of the first.
    next->SetPageType(kLeafPage);
  }
  EXPECT_EQ(CodeOf([&] { ReadTextIndexParams(index, 0); }), CAIRN_INDEXCORRUPT);
  cursor->Close();
  // A read-only cursor could never write them.
  auto reader = Cursor("Items", {.read_only = true});
  reader->Open();
  // The refusal comes when the parameters are set, not later at Close.
  EXPECT_EQ(CodeOf([&] { reader->SetTextIndexParams({}); }), CAIRN_OSEACCES);
}

}  // namespace
}  // namespace cairn
