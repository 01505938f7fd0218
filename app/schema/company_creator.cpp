// Creation of a company's tables, whole or not at all, and the sample data hook.
#include "app/schema/company_creator.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/schema/company_work.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace kestal {
namespace {

// A closed table component on `table_name` of `database`, on the database's own session.
void PointAt(cairn::TCairnTable& component, cairn::TCairnDatabase& database, const std::string& table_name) {
  component.SetSessionName(database.Session() != nullptr ? database.Session()->SessionName() : database.SessionName());
  component.SetDatabaseName(database.DatabaseName());
  component.SetTableName(table_name);
}

bool TableExists(cairn::TCairnDatabase& database, const std::string& table_name) {
  cairn::TCairnTable component;
  PointAt(component, database, table_name);
  return component.Exists();
}

// Best effort: the error that ended the creation is what the caller must see, so a table that
// cannot be deleted as well is left as it is.
void DeleteQuietly(cairn::TCairnDatabase& database, const std::string& table_name) {
  try {
    cairn::TCairnTable component;
    PointAt(component, database, table_name);
    if (component.Exists()) component.DeleteTable();
  } catch (const std::exception&) {
  }
}

// Deletes the first `count` tables of `order`. A table whose creation failed can stay held by the
// engine database until it disconnects, so the database lets go of everything first, and
// connects again after when it was connected.
void RemoveCreated(cairn::TCairnDatabase& database, const std::vector<const TableSchema*>& order, size_t count) {
  const bool was_connected = database.Connected();
  database.Close();
  for (size_t n = count; n-- > 0;) DeleteQuietly(database, order[n]->name);
  database.Close();
  if (!was_connected) return;
  try {
    database.Open();
  } catch (const std::exception&) {
  }
}

// Whether the folder holds the data file of `Company`, its name in any letter case.
bool FolderHoldsCompanyFile(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string data =
      "company" + cairn::RequireEngine().DataEngine().Settings().Extension(cairn::EngineExtension::kTableData);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == data) return true;
  }
  return false;
}

SampleDataWriter& RegisteredWriter() {
  static SampleDataWriter writer;
  return writer;
}

}  // namespace

void CreateCompanyTable(cairn::TCairnDatabase& database, const TableSchema& table) {
  cairn::TCairnTable component;
  PointAt(component, database, table.name);
  cairn::TCairnFieldDefs& fields = component.TableFieldDefs();
  fields.Clear();
  for (const FieldSchema& field : table.fields) {
    fields.Add(field.name, field.type, {.size = field.size, .required = field.required});
  }
  cairn::TCairnIndexDefs& indexes = component.IndexDefs();
  indexes.Clear();
  for (const IndexSchema& index : table.indexes) {
    indexes.Add(index.name, index.fields, index.Options(), {.desc_fields = index.descending ? index.fields : ""});
  }
  component.CreateTable(CompanyTableOptions());
}

namespace {

// Raises the engine's "already exists" error for the first company table, in creation order,
// that `database` holds.
void RefuseExistingTables(cairn::TCairnDatabase& database) {
  for (const TableSchema& table : CompanyTables()) {
    if (TableExists(database, table.name)) CreateCompanyTable(database, table);
  }
}

// On a server: made in place, `Company` last, and deleted again on failure.
void CreateInPlace(cairn::TCairnDatabase& database, const CompanyFiller& fill) {
  RefuseExistingTables(database);
  std::vector<const TableSchema*> order;
  for (const TableSchema& table : CompanyTables()) {
    if (table.name != "Company") order.push_back(&table);
  }
  order.push_back(&CompanyTable("Company"));

  size_t created = 0;
  try {
    for (; created < order.size(); ++created) CreateCompanyTable(database, *order[created]);
    if (fill) fill(database);
  } catch (const std::exception& error) {
    // What this run made goes again. The table that failed is ours too, unless another copy of
    // the program made it in the meantime ("already exists"): that one is left alone.
    const bool failed_is_ours = created == order.size() || cairn::ErrorCodeOf(error) != cairn::CAIRN_TABLEEXISTS;
    RemoveCreated(database, order, std::min(order.size(), failed_is_ours ? created + 1 : created));
    throw;
  }
}

// In a local folder: made and filled in a work folder, then put in place in one step.
// had_company: the folder held `Company` before the database was connected (which finishes a
// creation that was decided before it was interrupted).
void CreateInWorkFolder(cairn::TCairnDatabase& database, const CompanyFiller& fill, bool had_company) {
  CompanyWork work(database);
  if (!had_company && TableExists(database, "Company")) return;
  RefuseExistingTables(database);
  cairn::TCairnDatabase& draft = work.Draft();
  for (const TableSchema& table : CompanyTables()) CreateCompanyTable(draft, table);
  if (fill) fill(draft);
  work.Publish({.new_company = true});
}

}  // namespace

void CreateCompanyTables(cairn::TCairnDatabase& database, const CompanyFiller& fill) {
  const bool was_connected = database.Connected();
  const bool had_company = FolderHoldsCompanyFile(database.Directory());
  try {
    if (!was_connected) database.Open();
    if (database.Session()->SessionType() == cairn::stRemote || database.EngineDatabase()->IsMemory()) {
      CreateInPlace(database, fill);
    } else {
      CreateInWorkFolder(database, fill, had_company);
    }
  } catch (...) {
    if (!was_connected) database.Close();
    throw;
  }
  if (!was_connected) database.Close();
}

void RegisterSampleDataWriter(SampleDataWriter writer) { RegisteredWriter() = std::move(writer); }

bool HasSampleDataWriter() { return static_cast<bool>(RegisteredWriter()); }

bool WriteSampleData(cairn::TCairnDatabase& database) {
  if (!RegisteredWriter()) return false;
  RegisteredWriter()(database);
  return true;
}

cairn::TableCreateOptions CompanyTableOptions() {
  return {.header = {.locale_id = 0,
                     .user_major = 1,
                     .user_minor = 0,
                     .last_auto_inc = -1,
                     .blob_block_size = 512,
                     .index_page_size = 4096,
                     .description = {},
                     .encrypted = false,
                     .password_check = {}},
          .password = {}};
}

}  // namespace kestal
