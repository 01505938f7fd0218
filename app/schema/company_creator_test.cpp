// Creating a company folder through the real engine: the tables read back as the schema says,
// verify sound and start empty; a failure part-way leaves the folder as it was; only primary keys
// are unique.
#include "app/schema/company_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/schema/company_work.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/components/field_type_map.h"
#include "engine/core/database/local_database.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/os/file.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using testing_support::FolderSnapshot;
using testing_support::ReadFolder;

// The engine's files of a folder (its lock file and journals are not the company's tables).
FolderSnapshot TableFiles(const std::string& folder) {
  return ReadFolder(folder, [](const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    return extension == ".dat" || extension == ".idx" || extension == ".blb";
  });
}

std::set<std::string> Names(const FolderSnapshot& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

// Equal folders; on a difference the names of both sides (their bytes would drown the report).
::testing::AssertionResult SameFiles(const FolderSnapshot& actual, const FolderSnapshot& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  auto list = [](const FolderSnapshot& files) {
    std::string text;
    for (const std::string& name : Names(files)) text += " " + name;
    return text;
  };
  return ::testing::AssertionFailure() << "the folder holds" << list(actual) << "\nexpected" << list(expected);
}

// Passes every call on, and runs a hook before each file it creates: another program at work in
// the same folder.
class InterposingFileSystem : public platform::FileSystem {
 public:
  explicit InterposingFileSystem(platform::FileSystem& inner) : inner_(inner) {}
  std::function<void(const std::string& path)> before_create;
  std::function<void(const std::string& old_path)> before_rename;

  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    return inner_.Open(path, access, share);
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    if (before_create) before_create(path);
    return inner_.Create(path, options);
  }
  bool Delete(const std::string& path) override { return inner_.Delete(path); }
  bool Unlink(const std::string& path) override { return inner_.Unlink(path); }
  bool Rename(const std::string& old_path, const std::string& new_path, platform::RenameMode mode) override {
    if (before_rename) before_rename(old_path);
    return inner_.Rename(old_path, new_path, mode);
  }
  bool SyncDirectory(const std::string& directory) override { return inner_.SyncDirectory(directory); }

 private:
  platform::FileSystem& inner_;
};

// The components of the program on a scratch company folder: the session "mySession" and its
// database "myDatabase". Every file goes through a file system whose calls a test can fail.
class CompanyCreatorTest : public ::testing::Test {
 protected:
  CompanyCreatorTest() {
    cairn::RegisterLocalKinds();
    components_.Engine().DataEngine().Files().SetFileSystem(interposing_);
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    std::filesystem::create_directories(folder_);
    session_.SetSessionName(std::string(kCompanySessionName));
    database_.SetSessionName(kCompanySessionName);
    database_.SetDatabaseName(kCompanyDatabaseName);
    database_.SetDirectory(folder_);
  }

  // A closed table component on a table of the company.
  std::unique_ptr<cairn::TCairnTable> Table(const std::string& name) {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetSessionName(kCompanySessionName);
    table->SetDatabaseName(kCompanyDatabaseName);
    table->SetTableName(name);
    return table;
  }

  // The table's files are a sound table (checked below the components).
  bool Verifies(const std::string& name) {
    cairn::LocalCursor cursor(Local());
    cursor.SetTableName(name);
    cursor.SetOpenOptions({.exclusive = true});
    return cursor.VerifyOrRepairTable({.verify_only = true});
  }

  cairn::LocalDatabase& Local() {
    database_.Open();
    return dynamic_cast<cairn::LocalDatabase&>(*database_.EngineDatabase());
  }

  platform::FaultInjector injector_;
  platform::FaultyFileSystem faulty_{platform::RealFileSystem(), injector_};
  InterposingFileSystem interposing_{faulty_};
  testing_support::TempDir scratch_;
  const std::string folder_ = scratch_.File("company");
  cairn::DatasetComponents components_;
  cairn::TCairnSession session_;
  cairn::TCairnDatabase database_;
};

uint16_t CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return cairn::ErrorCodeOf(error);
  }
  return 0;
}

TEST_F(CompanyCreatorTest, ACreatedCompanyReadsBackAsTheSchemaAndEveryTableVerifies) {
  CreateCompanyTables(database_);

  std::set<std::string> expected_files;
  for (const TableSchema& schema : CompanyTables()) {
    SCOPED_TRACE(schema.name);
    auto table = Table(schema.name);
    cairn::TCairnFieldDefs& fields = table->TableFieldDefs();
    fields.Update();
    ASSERT_EQ(fields.Count(), static_cast<int>(schema.fields.size()));
    bool has_blob = false;
    for (int n = 0; n < fields.Count(); ++n) {
      const FieldSchema& expected = schema.fields[n];
      SCOPED_TRACE(expected.name);
      EXPECT_EQ(fields[n].FieldNo(), n + 1);
      EXPECT_EQ(fields[n].Name(), expected.name);
      EXPECT_EQ(fields[n].DataType(), expected.type);
      EXPECT_EQ(fields[n].Size(), expected.size);
      EXPECT_EQ(fields[n].Required(), expected.required);
      EXPECT_EQ(fields[n].DefaultValue(), "");
      EXPECT_EQ(fields[n].Compression(), 0);
      has_blob = has_blob || expected.type == platform::ftMemo || expected.type == platform::ftGraphic;
    }
    cairn::TCairnIndexDefs& indexes = table->IndexDefs();
    indexes.Update();
    // A table without indexes of its own is keyed by the engine's record identifier.
    const int own = schema.indexes.empty() ? 1 : 0;
    ASSERT_EQ(indexes.Count(), static_cast<int>(schema.indexes.size()) + own);
    if (own == 1) {
      EXPECT_EQ(indexes[0].Fields(), "RecordID");
    }
    for (size_t n = 0; n < schema.indexes.size(); ++n) {
      const IndexSchema& expected = schema.indexes[n];
      const cairn::TCairnIndexDef& index = indexes[static_cast<int>(n)];
      SCOPED_TRACE(expected.name);
      EXPECT_EQ(index.Name(), expected.name);
      EXPECT_EQ(index.Fields(), expected.fields);
      EXPECT_EQ(index.Options(), expected.Options());
      EXPECT_EQ(index.DescFields(), expected.descending ? expected.fields : "");
      EXPECT_EQ(index.Compression(), cairn::TIndexCompression::icNone);
      EXPECT_FALSE(index.NoKeyStatistics());
    }

    // The descriptors the engine stored, and the table's soundness, seen below the components.
    EXPECT_TRUE(Verifies(schema.name));
    cairn::LocalCursor cursor(Local());
    cursor.SetTableName(schema.name);
    cursor.Open();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    for (size_t n = 0; n < schema.fields.size(); ++n) {
      const cairn::FieldDescriptor& descriptor = cursor.Fields().Get(static_cast<int32_t>(n) + 1);
      const cairn::EngineFieldTypeCode code = cairn::EngineFieldTypeOf(schema.fields[n].type);
      EXPECT_EQ(descriptor.Type(), code.type) << schema.fields[n].name;
      EXPECT_EQ(descriptor.Subtype(), code.subtype) << schema.fields[n].name;
    }
    cursor.Close();

    expected_files.insert(schema.name + ".dat");
    expected_files.insert(schema.name + ".idx");
    if (has_blob) expected_files.insert(schema.name + ".blb");
  }
  database_.Close();
  EXPECT_EQ(Names(TableFiles(folder_)), expected_files);
}

// The engine codes of the types the schema uses.
TEST(CompanyFieldTypesTest, EngineCodesOfTheSchemaTypes) {
  struct Case {
    platform::TFieldType type;
    cairn::EngineFieldTypeCode code;
  };
  const Case cases[] = {{platform::ftString, {1, 0}},    {platform::ftSmallint, {5, 0}}, {platform::ftInteger, {6, 0}},
                        {platform::ftAutoInc, {6, 29}},  {platform::ftBoolean, {4, 0}},  {platform::ftFloat, {7, 0}},
                        {platform::ftCurrency, {7, 21}}, {platform::ftDate, {2, 0}},     {platform::ftMemo, {3, 22}},
                        {platform::ftGraphic, {3, 26}}};
  for (const Case& c : cases) EXPECT_EQ(cairn::EngineFieldTypeOf(c.type), c.code) << c.type;
}

TEST_F(CompanyCreatorTest, AFolderWithSomeTablesButNoCompanyStopsAtTheFirstAndCreatesNothing) {
  struct Case {
    std::vector<std::string> present;
    std::string stops_at;
  };
  const Case cases[] = {{{"APCheq"}, "APCheq"}, {{"Vendor"}, "Vendor"}, {{"Warehse", "GLHist"}, "GLHist"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stops_at);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const std::string& name : c.present) CreateCompanyTable(database_, CompanyTable(name));
    const FolderSnapshot before = TableFiles(folder_);
    try {
      CreateCompanyTables(database_);
      ADD_FAILURE() << "created over existing tables";
    } catch (const cairn::ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), cairn::CAIRN_TABLEEXISTS);
      EXPECT_NE(std::string(error.what()).find(c.stops_at), std::string::npos) << error.what();
    }
    EXPECT_TRUE(SameFiles(TableFiles(folder_), before));
    database_.Close();
  }
}

// A failure at a file change of the creation, early, in the middle or while the tables are put in
// place, either passes on and leaves the folder as it was (no company.dat, no new files) once the
// next creation has cleaned it, or came after the change was decided (ending its journal), or was
// one the engine may shrug off: then the company is whole.
//
// Every failure must be reported but one the engine takes back itself: a rename that a decided
// change makes while its journal is live, which the engine tries once more and finishes (the
// folder then holds the change, never part of it). A chosen call that falls on one is tried as it
// is, and the next call that is no such step must fail instead, so each part of the creation keeps
// a failure that has to be reported.
TEST_F(CompanyCreatorTest, AFailurePartWayLeavesTheFolderAsItWas) {
  testing_support::WriteFolder(folder_, {{"notes.txt", "mine"}});
  // Opening the database makes the engine's lock file; it is no table of the company.
  const std::string lock_file = components_.Engine().LockFileName();
  auto company_files = [&] { return ReadFolder(folder_, [&](const std::string& name) { return name != lock_file; }); };
  const FolderSnapshot before = company_files();

  // The calls that rename a file while a journal of the folder is live: steps of a decided change.
  std::set<int64_t> decided_renames;
  interposing_.before_rename = [&](const std::string& old_path) {
    const std::string folder = std::filesystem::path(old_path).parent_path().string() + "/";
    if (!cairn::TablesWithJournals(folder).empty()) decided_renames.insert(injector_.Calls() + 1);
  };
  injector_.Arm(platform::FaultKind::kNone, 0, platform::FaultCalls::kChanges);
  CreateCompanyTables(database_);
  database_.Close();
  const int64_t changes = injector_.Calls();
  ASSERT_GT(changes, 59 * 2);
  injector_.Disarm();
  interposing_.before_rename = nullptr;
  ASSERT_FALSE(decided_renames.empty());

  struct Case {
    int64_t call;
    bool must_fail;  // a call in the middle of a table's files
  };
  std::vector<Case> cases = {{1, false}, {2, false}, {3, false}};
  for (int64_t call : {changes / 5, changes * 2 / 5, changes / 2, changes * 4 / 5, changes - 2, changes - 1, changes}) {
    if (!decided_renames.contains(call)) {
      cases.push_back({call, true});
      continue;
    }
    cases.push_back({call, false});
    int64_t next = call + 1;
    while (decided_renames.contains(next)) ++next;
    if (next <= changes) cases.push_back({next, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    testing_support::WriteFolder(folder_, {{"notes.txt", "mine"}});
    injector_.Arm(platform::FaultKind::kFail, c.call, platform::FaultCalls::kChanges);
    const uint16_t code = CodeOf([&] { CreateCompanyTables(database_); });
    injector_.Disarm();
    database_.Close();
    CleanUpCompanyWork(database_);
    database_.Close();
    if (code != 0 && !std::filesystem::exists(folder_ + "/Company.dat")) {
      EXPECT_TRUE(SameFiles(company_files(), before));
      continue;
    }
    EXPECT_TRUE(code != 0 || !c.must_fail) << "a failure went unreported";
    for (const TableSchema& table : CompanyTables()) EXPECT_TRUE(Verifies(table.name)) << table.name;
    database_.Close();
  }
}

// A program stopped part-way (the disk gone) takes nothing back; the next creation in the folder
// finishes the company or makes it anew, and a folder with company.dat holds every table.
TEST_F(CompanyCreatorTest, ACreationStoppedPartWayIsFinishedOrMadeAnewByTheNextOne) {
  injector_.Arm(platform::FaultKind::kNone, 0, platform::FaultCalls::kChanges);
  CreateCompanyTables(database_);
  database_.Close();
  const int64_t changes = injector_.Calls();
  for (int64_t call : {changes / 4, changes / 2, changes - 1}) {
    SCOPED_TRACE(call);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    injector_.Arm(platform::FaultKind::kStop, call, platform::FaultCalls::kChanges);
    EXPECT_NE(CodeOf([&] { CreateCompanyTables(database_); }), 0);
    CodeOf([&] { database_.Close(); });
    injector_.Disarm();
    if (std::filesystem::exists(folder_ + "/Company.dat")) {
      for (const TableSchema& table : CompanyTables()) {
        EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + table.name + ".dat")) << table.name;
      }
    }
    if (!std::filesystem::exists(folder_ + "/Company.dat")) CreateCompanyTables(database_);
    for (const TableSchema& table : CompanyTables()) EXPECT_TRUE(Verifies(table.name)) << table.name;
    database_.Close();
  }
}

TEST_F(CompanyCreatorTest, AFileThatCannotBeCreatedEndsTheCreationAndLeavesTheFolderAsItWas) {
  // A folder where the index file of `Item` must go.
  std::filesystem::create_directories(folder_ + "/Item.idx");
  database_.Open();
  try {
    CreateCompanyTables(database_);
    ADD_FAILURE() << "created over a folder in the way";
  } catch (const cairn::ECairnEngineError& error) {
    // The engine names the file of `Item` it could not write.
    std::string file = error.Table();
    std::ranges::transform(file, file.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(file.find("/item."), std::string::npos) << error.what();
  }
  EXPECT_TRUE(database_.Connected());
  database_.Close();
  EXPECT_TRUE(SameFiles(TableFiles(folder_), {}));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/Item.idx"));
}

// Another program makes `Vendor` while this one is at `VendItem`, the table before it: creation
// stops with "already exists" and takes away its own tables, but not the other program's.
TEST_F(CompanyCreatorTest, ATableAnotherProgramMadeMeanwhileStaysWhenTheCreationIsTakenBack) {
  // Their `Vendor`, made in a folder of its own and written into ours at the chosen moment.
  const std::string elsewhere = scratch_.File("elsewhere");
  std::filesystem::create_directories(elsewhere);
  {
    cairn::TCairnDatabase other;
    other.SetSessionName(kCompanySessionName);
    other.SetDatabaseName("Elsewhere");
    other.SetDirectory(elsewhere);
    CreateCompanyTable(other, CompanyTable("Vendor"));
  }
  const FolderSnapshot theirs = TableFiles(elsewhere);
  ASSERT_TRUE(theirs.contains("Vendor.dat"));

  interposing_.before_create = [&](const std::string& path) {
    std::string lower = path;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("/venditem") == std::string::npos || std::filesystem::exists(folder_ + "/Vendor.dat")) return;
    for (const auto& [name, bytes] : theirs) std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  };
  EXPECT_EQ(CodeOf([&] { CreateCompanyTables(database_); }), cairn::CAIRN_TABLEEXISTS);
  interposing_.before_create = nullptr;
  database_.Close();
  EXPECT_TRUE(SameFiles(TableFiles(folder_), theirs));
}

TEST_F(CompanyCreatorTest, OnlyPrimaryKeysAreUnique) {
  CreateCompanyTables(database_);
  struct Record {
    std::vector<std::pair<std::string, int>> values;
  };
  struct Case {
    std::string table;
    Record first, second;
    uint16_t second_gives;
  };
  const Case cases[] = {
      {"Customer", {{{"CustomerID", 1}, {"CustomerNo", 100}}}, {{{"CustomerID", 2}, {"CustomerNo", 100}}}, 0},
      {"JV",
       {{{"JVID", 1}, {"GLYear", 2026}, {"GLPeriod", 3}, {"JVNumber", 7}}},
       {{{"JVID", 2}, {"GLYear", 2026}, {"GLPeriod", 3}, {"JVNumber", 7}}},
       0},
      {"Vendor", {{{"VendorID", 5}}}, {{{"VendorID", 5}}}, cairn::CAIRN_KEYVIOL},
      {"JVDet", {{{"JVID", 1}, {"Seq", 1}}}, {{{"JVID", 1}, {"Seq", 1}}}, cairn::CAIRN_KEYVIOL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto table = Table(c.table);
    table->Open();
    auto append = [&](const Record& record) {
      table->Append();
      for (const auto& [field, value] : record.values) {
        if (table->FieldByName(field).DataType() == platform::ftString) {
          table->FieldByName(field).SetAsString(std::to_string(value));
        } else {
          table->FieldByName(field).SetAsInteger(value);
        }
      }
      // The required fields of the table get a value.
      for (const FieldSchema& field : CompanyTable(c.table).fields) {
        if (field.required && table->FieldByName(field.name).IsNull()) table->FieldByName(field.name).SetAsString("1");
      }
      table->Post();
    };
    append(c.first);
    EXPECT_EQ(CodeOf([&] { append(c.second); }), c.second_gives);
    if (c.second_gives != 0) table->Cancel();
    EXPECT_EQ(table->RecordCount(), c.second_gives == 0 ? 2 : 1);
    table->Close();
  }
}

TEST(SampleDataHookTest, RunsTheRegisteredWriterOnTheDatabase) {
  cairn::DatasetComponents components;
  cairn::TCairnDatabase database;
  RegisterSampleDataWriter(nullptr);
  EXPECT_FALSE(HasSampleDataWriter());
  EXPECT_FALSE(WriteSampleData(database));

  cairn::TCairnDatabase* written = nullptr;
  RegisterSampleDataWriter([&](cairn::TCairnDatabase& company) { written = &company; });
  EXPECT_TRUE(HasSampleDataWriter());
  EXPECT_TRUE(WriteSampleData(database));
  EXPECT_EQ(written, &database);

  RegisterSampleDataWriter([](cairn::TCairnDatabase&) { throw std::runtime_error("disk full"); });
  EXPECT_THROW(WriteSampleData(database), std::runtime_error);
  RegisterSampleDataWriter(nullptr);
}

}  // namespace
}  // namespace kestal
