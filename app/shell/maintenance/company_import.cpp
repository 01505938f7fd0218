// Import of a company written by a previous version of the program.
#include "app/shell/maintenance/company_import.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/schema/company_work.h"
#include "app/shell/maintenance/company_import_rules.h"
#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/same_folder.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/database_tables.h"

namespace kestal {

namespace fs = std::filesystem;
using platform::Variant;

const char* const kUsersKeptNote = "The current users and their access rights have been kept.";
const char* const kNoOldUsersMessage =
    "The previous version has no users.\rThe current users and their access rights have been kept.";

namespace {

struct Warning {
  std::string_view table;
  const char* first;
  const char* second;
};

constexpr const char* kShippingNote = "Ignore this message if importing from KESTAL ERP Ashby or KESTAL ERP Corvin.";
constexpr const char* kPurchaseNote =
    "Ignore this message if importing from KESTAL ERP Ashby or KESTAL ERP Corvin, or KESTAL ERP Dunmore prior to v1.0b";
constexpr const char* kWarehouseNote =
    "Ignore this message if importing from a KESTAL ERP Ashby or KESTAL ERP Corvin version prior to v2.0";

constexpr Warning kWarnings[] = {
    {"ShipDet", "Shipment Detail data could not be imported...", kShippingNote},
    {"Shipment", "Shipment data could not be imported...", kShippingNote},
    {"SOrdDet", "Sales Order Detail data could not be imported...", kShippingNote},
    {"SOrder", "Sales Order data could not be imported...", kShippingNote},
    {"Carrier", "Carrier data could not be imported...", kShippingNote},
    {"POrdDet", "Purchase Order Detail data could not be imported...", kPurchaseNote},
    {"POrder", "Purchase Order data could not be imported...", kPurchaseNote},
    {"Users", "Security data could not be imported...",
     "Ignore this message if importing from a KESTAL ERP Ashby or KESTAL ERP Corvin version prior to v1.6g"},
    {"ItemType", "Item Type data could not be imported...",
     "Ignore this message if importing from a KESTAL ERP Ashby or KESTAL ERP Corvin version prior to v1.7"},
    {"Warehse", "Warehouse data could not be imported...", kWarehouseNote},
    {"IBalance", "Item Balance data could not be imported...", kWarehouseNote},
    {"ICount", "Physical Count data could not be imported...",
     "Ignore this message if importing from KESTAL ERP Ashby or KESTAL ERP Corvin, or KESTAL ERP Dunmore prior to "
     "v1.0e"},
    {"IHist", "Inventory History data could not be imported...", kWarehouseNote},
    {"IReceipt", "Inventory Receipts data could not be imported...", kWarehouseNote},
    {"IRecDet", "Inventory Receipt Detail data could not be imported...", kWarehouseNote},
    {"IAdjust", "Inventory Adjustments data could not be imported...", kWarehouseNote},
    {"IAdjDet", "Inventory Adjustment Detail data could not be imported...", kWarehouseNote},
    {"Logo", "Logo data could not be imported...", "Ignore this message if importing from a version prior to v1.10"},
    {"VendItem", "Vendor Item data could not be imported...",
     "Ignore this message if importing from KESTAL ERP Ashby or KESTAL ERP Corvin, or KESTAL ERP Dunmore prior to "
     "v2.55"},
};

// A table component on one table of a folder, named by its path.
std::unique_ptr<cairn::TCairnTable> TableIn(cairn::TCairnSession& session, const std::string& folder,
                                            std::string_view table) {
  auto component = std::make_unique<cairn::TCairnTable>();
  component->SetSessionName(session.SessionName());
  component->SetDatabaseName(folder);
  component->SetTableName(TableFileName(table));
  return component;
}

void CopyTableFiles(const std::string& from_folder, const std::string& to_folder, std::string_view table) {
  for (const std::string& name : TableFilesIn(from_folder, table)) {
    fs::copy_file(fs::path(from_folder) / name, fs::path(to_folder) / name, fs::copy_options::overwrite_existing);
  }
}

// The tables of the old folder, opened read-only. A table of an older file format is copied
// into `upgrade_folder` and upgraded there; the old folder's files are never written.
class OldCompany {
 public:
  OldCompany(cairn::TCairnSession& session, std::string folder, std::string upgrade_folder)
      : session_(session), folder_(std::move(folder)), upgrade_folder_(std::move(upgrade_folder)) {}

  // The old table, open; nullptr when the old folder has no such table.
  std::unique_ptr<cairn::TCairnTable> Open(std::string_view table) {
    if (TableFilesIn(folder_, table).empty()) return nullptr;
    auto old = ReadOnlyTable(folder_, table);
    try {
      old->Open();
      return old;
    } catch (const cairn::ECairnEngineError& error) {
      if (error.Code() != cairn::CAIRN_OLDVERSION) throw;
    }
    old.reset();
    fs::create_directories(upgrade_folder_);
    CopyTableFiles(folder_, upgrade_folder_, table);
    {
      cairn::TCairnDatabase& database = session_.OpenDatabase(upgrade_folder_);
      struct CloseAfter {
        cairn::TCairnSession& session;
        cairn::TCairnDatabase& database;
        ~CloseAfter() { session.CloseDatabase(database); }
      } close_after{session_, database};
      const std::string name = TableFileName(table);
      cairn::DatabaseTables(*database.EngineDatabase()).Upgrade(name);
    }
    auto upgraded = ReadOnlyTable(upgrade_folder_, table);
    upgraded->Open();
    return upgraded;
  }

 private:
  std::unique_ptr<cairn::TCairnTable> ReadOnlyTable(const std::string& folder, std::string_view table) {
    auto old = TableIn(session_, folder, table);
    old->SetReadOnly(true);
    old->SetExclusive(true);
    return old;
  }

  cairn::TCairnSession& session_;
  std::string folder_;
  std::string upgrade_folder_;
};

// Lookups into the tables of the new company imported so far, each table read once into a map
// when first asked.
class ImportedLookups {
 public:
  ImportedLookups(cairn::TCairnSession& session, std::string folder) : session_(session), folder_(std::move(folder)) {}

  Variant Find(std::string_view table, std::string_view key_field, const Variant& key, std::string_view result_field) {
    if (key.IsNullOrEmpty()) return Variant::Null();
    const std::string map_name = std::string(table) + "." + std::string(key_field) + "." + std::string(result_field);
    auto found = maps_.find(map_name);
    if (found == maps_.end()) found = maps_.emplace(map_name, Read(table, key_field, result_field)).first;
    auto row = found->second.find(key.AsString());
    return row == found->second.end() ? Variant::Null() : row->second;
  }

 private:
  std::map<std::string, Variant> Read(std::string_view table, std::string_view key_field,
                                      std::string_view result_field) {
    std::map<std::string, Variant> rows;
    auto component = TableIn(session_, folder_, table);
    component->SetReadOnly(true);
    component->Open();
    for (component->First(); !component->Eof(); component->Next()) {
      const Variant key = component->FieldByName(key_field).Value();
      if (!key.IsNullOrEmpty()) rows.emplace(key.AsString(), component->FieldByName(result_field).Value());
    }
    return rows;
  }

  cairn::TCairnSession& session_;
  std::string folder_;
  std::map<std::string, std::map<std::string, Variant>> maps_;
};

void RunImport(OpenCompany& company, const std::string& old_folder, const ImportEvents& events,
               ExclusiveCompanyUse& hold) {
  CompanyWork work(company.database);
  cairn::TCairnSession& session = company.session;
  const std::string new_company = work.Draft().DatabaseName();

  // The new company starts as an emptied copy of each current table, so it has the current
  // definitions whatever the old folder holds; Users is emptied only when the old folder has
  // users to replace them.
  for (std::string_view table : kCompanyTableOrder) {
    if (events.table) events.table(ImportEvents::Phase::kEmptying, TableFileName(table));
    CopyTableFiles(company.database_path, work.Folder(), table);
    if (table != "Users") TableIn(session, new_company, table)->EmptyTable();
  }

  OldCompany old_company(session, old_folder, work.Folder() + "upgraded");
  ImportedLookups lookups(session, new_company);
  const ImportLookup lookup = [&](std::string_view table, std::string_view key_field, const Variant& key,
                                  std::string_view result_field) {
    return lookups.Find(table, key_field, key, result_field);
  };
  for (std::string_view table : kCompanyImportOrder) {
    if (events.table) events.table(ImportEvents::Phase::kImporting, TableFileName(table));
    std::unique_ptr<cairn::TCairnTable> old = old_company.Open(table);
    if (old == nullptr) {
      std::string text = MissingTableWarning(table);
      if (table == "Users") text += std::string("\r") + kUsersKeptNote;
      if (events.warning) events.warning(text);
      continue;
    }
    if (table == "Users" && old->IsEmpty()) {
      // An old company without users would leave this one without security.
      if (events.warning) events.warning(kNoOldUsersMessage);
      continue;
    }
    auto target = TableIn(session, new_company, table);
    target->SetExclusive(true);
    if (table == "Users") target->EmptyTable();
    target->Open();
    CopyImportedRows(table, *old, *target, lookup);
    FinishImportedTable(table, *old, *target);
    target->FlushBuffers();
    target->Close();
    old->Close();
  }
  // The exclusive hold on the company goes only once the tables' write locks keep everyone out.
  try {
    work.Publish({.once_locked = [&] { hold.Release(); }});
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("The imported tables could not be put in place: ") + error.what());
  }
}

}  // namespace

std::string MissingTableWarning(std::string_view table) {
  for (const Warning& warning : kWarnings) {
    if (warning.table == table) return std::string(warning.first) + "\r" + warning.second;
  }
  return TableFileName(table) + " data could not be imported.";
}

void CheckImportFolder(cairn::TCairnSession& session, const std::string& folder, const std::string& database_path) {
  if (folder.empty()) throw std::runtime_error("Database folder name must be entered");
  if (folder == database_path || SameFolder(folder, database_path)) {
    throw std::runtime_error("Database to import from cannot be current database");
  }
  if (folder.size() < 4) throw std::runtime_error("Database folder name invalid");
  std::error_code error;
  if (!fs::is_directory(folder, error)) throw std::runtime_error("The specified folder does not exist");
  try {
    auto old = TableIn(session, folder, "Company");
    old->SetReadOnly(true);
    try {
      old->Open();
    } catch (const cairn::ECairnEngineError& engine_error) {
      // A company of an older file format is read after its upgrade in a copy.
      if (engine_error.Code() != cairn::CAIRN_OLDVERSION) throw;
    }
    old->Close();
  } catch (const std::exception& read_error) {
    throw std::runtime_error("Database data could not be read from '" + folder + "'" + "...\r\r" + read_error.what());
  }
}

void ImportCompany(OpenCompany& company, const std::string& old_folder, const ImportEvents& events) {
  struct ReopenAfter {
    cairn::TCairnTable& table;
    ~ReopenAfter() {
      try {
        table.SetExclusive(false);
        table.Open();
      } catch (const std::exception&) {
        // The shell finds the company closed and says so when it is next used.
      }
    }
  } reopen{company.company_table};
  if (SameFolder(old_folder, company.database_path)) {
    throw std::runtime_error("Database to import from cannot be current database");
  }
  if (company.database.Connected()) company.database.CloseDataSets();
  ExclusiveCompanyUse hold(company.company_table, company.title);
  RunImport(company, old_folder, events, hold);
}

}  // namespace kestal
