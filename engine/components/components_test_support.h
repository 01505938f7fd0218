// Test helpers of the components: a started set of dataset components on a scratch folder, a
// database-bound dataset without records, and tables made and read through the cursor.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_db_dataset.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/interface/database_tables.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/dataset/db_errors.h"
#include "testing/message_of.h"

namespace testing_support {
class TempDir;
}

namespace cairn::components_testing {

using testing_support::MessageOf;

// The dataset components of a program, with a scratch folder (components_fixture_test.cpp); small
// lock waits so that a test that meets a lock fails fast.
class ComponentsTest : public ::testing::Test {
 protected:
  ComponentsTest();
  ~ComponentsTest() override;

  TCairnEngine& engine() { return components_.Engine(); }
  TCairnSession& default_session() { return *components_.Engine().DefaultSession(); }
  const std::string& folder() const;
  // A new folder in the scratch folder.
  std::string Subfolder(const std::string& name) const;
  // Names the database "Company", on the folder "company" of the scratch folder.
  void PlaceCompany(TCairnDatabase& database) const {
    database.SetDatabaseName("Company");
    database.SetDirectory(Subfolder("company"));
  }

  std::unique_ptr<testing_support::TempDir> folder_;  // outlives the components
  DatasetComponents components_;
};

// A database-bound dataset without records or table: enough to hold its database through the use
// flags.
class EmptyDataSet : public TCairnDBDataSet {
 public:
  using TCairnDBDataSet::TCairnDBDataSet;
  ~EmptyDataSet() override { Close(); }

  void ImportTable(const TextFileTransfer&) override {}
  void ExportTable(const TextFileTransfer&) override {}
  void LoadFromStream(platform::TStream&) override {}
  void SaveToStream(platform::TStream&) override {}

 protected:
  // Opens no cursor: only the database's use is taken.
  void OpenCursor(bool info_query) override {
    SetDBFlag(kDatabaseUseCursor, true);
    platform::TDataSet::OpenCursor(info_query);
  }
  void CloseCursor() override {
    platform::TDataSet::CloseCursor();
    SetDBFlag(kDatabaseUseCursor, false);
  }
  void InternalOpen() override {}
  void InternalClose() override {}
  void InternalInitFieldDefs() override {}
  bool IsCursorOpen() const override { return Database() != nullptr; }
  platform::TRecordBuffer AllocRecordBuffer() override { return new uint8_t[1]{}; }
  void FreeRecordBuffer(platform::TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  void InternalInitRecord(platform::TRecordBuffer) override {}
  void InternalGotoBookmark(const platform::TBookmark&) override {}
  void InternalSetToRecord(platform::TRecordBuffer) override {}
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalDelete() override {}
  void InternalAddRecord(platform::TRecordBuffer, bool) override {}
};

// A table made from field and index descriptors in a connected database, and its descriptors read
// back, through the database's own cursor kind.
struct TableDescriptors {
  std::vector<FieldDescriptor> fields;
  std::vector<IndexDescriptor> indexes;  // the primary first, then the secondary ones
};

inline void CreateTable(TCairnDatabase& database, const std::string& name, const TableDefinition& definition) {
  DatabaseTables(*database.EngineDatabase()).Create(name, {.definition = definition});
}

inline TableDescriptors ReadTableDescriptors(TCairnDatabase& database, const std::string& name) {
  CursorHandle cursor = database.EngineDatabase()->OpenCursor({.table_name = name});
  TableDescriptors table;
  for (int32_t n = 1; n <= cursor->Fields().Count(); ++n) table.fields.push_back(cursor->Fields().Get(n));
  for (int32_t n = 0; n <= cursor->GetIndexCount(); ++n) table.indexes.push_back(cursor->GetIndexDescriptor(n));
  return table;
}

}  // namespace cairn::components_testing
