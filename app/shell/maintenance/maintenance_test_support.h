// What the maintenance tests share: the kit's scratch company opened as the shell opens one,
// and tables in the layouts of other versions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"
#include "app/schema/kill_test_support.h"
#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/company_use.h"
#include "engine/components/cairn_engine.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace kestal::maintenance_testing {

// A table layout of another version: fields and the fields of its primary index (none: keyed
// by the record identifier).
struct TableSpec {
  std::string name;
  std::vector<FieldSchema> fields;
  std::string primary;
};

// The current layout of `table` with `removed` fields taken out and `added` fields appended; the
// primary index is `primary`, or the current one.
inline TableSpec OldLayout(std::string_view table, const std::vector<std::string>& removed,
                           const std::vector<FieldSchema>& added, std::string primary = {}) {
  const TableSchema& current = CompanyTable(table);
  TableSpec spec{current.name, {}, primary};
  for (const FieldSchema& field : current.fields) {
    if (std::find(removed.begin(), removed.end(), field.name) == removed.end()) spec.fields.push_back(field);
  }
  spec.fields.insert(spec.fields.end(), added.begin(), added.end());
  if (spec.primary.empty() && current.PrimaryIndex() != nullptr) spec.primary = current.PrimaryIndex()->fields;
  return spec;
}

// Creates the tables in `folder` through a table component on the session.
inline void CreateTables(cairn::TCairnSession& session, const std::string& folder,
                         const std::vector<TableSpec>& tables) {
  for (const TableSpec& spec : tables) {
    cairn::TCairnTable maker;
    maker.SetSessionName(session.SessionName());
    maker.SetDatabaseName(folder);
    maker.SetTableName(TableFileName(spec.name));
    for (const FieldSchema& field : spec.fields) {
      maker.TableFieldDefs().Add(field.name, field.type, {.size = field.size, .required = field.required});
    }
    if (!spec.primary.empty()) maker.IndexDefs().Add("", spec.primary, {platform::ixPrimary, platform::ixUnique});
    maker.CreateTable(CompanyTableOptions());
  }
}

// A table component on a table of a folder (closed).
inline std::unique_ptr<cairn::TCairnTable> TableOf(cairn::TCairnSession& session, const std::string& folder,
                                                   std::string_view table) {
  auto component = std::make_unique<cairn::TCairnTable>();
  component->SetSessionName(session.SessionName());
  component->SetDatabaseName(folder);
  component->SetTableName(TableFileName(table));
  return component;
}

// A column of a table, read in primary order as text ("" for null).
inline std::vector<std::string> Column(cairn::TCairnSession& session, const std::string& folder, std::string_view table,
                                       std::string_view field) {
  auto component = TableOf(session, folder, table);
  component->Open();
  std::vector<std::string> values;
  for (component->First(); !component->Eof(); component->Next()) {
    const platform::TField& value = component->FieldByName(field);
    values.push_back(value.IsNull() ? std::string() : value.AsString());
  }
  return values;
}

// Makes `folder` hold exactly `files`, and nothing else.
inline void RestoreFolder(const std::string& folder, const testing_support::FolderSnapshot& files) {
  testing_support::RestoreFolder(folder, files);
}

// Another copy of the program, in a child process, with the company of `folder` open as the
// shell keeps it and its files going through a kill switch.
struct KilledCopy {
  KilledCopy(const std::string& folder, const std::string& kill_at)
      : kill(components, kill_at), company{session, database, company_table, folder, "KESTAL ERP"} {
    cairn::RegisterLocalKinds();
    components.Engine().SetTableReadLockWaitTime(1);
    components.Engine().SetTableWriteLockWaitTime(1);
    session.SetSessionName("mySession");
    database.SetSessionName("mySession");
    database.SetDatabaseName("Company");
    database.SetDirectory(folder);
    company_table.SetSessionName("mySession");
    company_table.SetDatabaseName("Company");
    company_table.SetTableName("Company.DAT");
    company_table.Open();
  }
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill;
  cairn::TCairnSession session;
  cairn::TCairnDatabase database;
  cairn::TCairnTable company_table;
  OpenCompany company;
};

// The kit's scratch company (the session "mySession", the database "myDatabase" on the folder
// "company", the company table open on its row, "Current Ltd" of this version), as the shell
// hands it to a maintenance command. The windows a test leaves open are freed before it goes.
class MaintenanceTest : public kit_testing::CompanyTest {
 protected:
  MaintenanceTest()
      : CompanyTest(
            {{"CompanyName", platform::Variant("Current Ltd")}, {"ApplicationVersion", platform::Variant("1.01")}}) {
    platform::Application::Instance().SetTitle("KESTAL ERP");
  }
  ~MaintenanceTest() override {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }

  using ScratchCompany::AddRow;
  // Appends a row with exactly the given fields to a table of another folder.
  void AddRow(std::string_view table, const std::vector<std::pair<std::string, platform::Variant>>& values,
              const std::string& folder) {
    auto component = TableOf(*session_, folder, table);
    component->Open();
    component->Append();
    for (const auto& [field, value] : values) component->FieldByName(field).SetValue(value);
    component->Post();
  }

  const std::string company_folder_ = CompanyFolder();
  OpenCompany open_company_{*session_, *database_, *company_, company_folder_, "KESTAL ERP"};
};

}  // namespace kestal::maintenance_testing
