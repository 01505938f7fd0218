// Import of a company written by a previous version of the program.
#include "app/shell/maintenance/company_import.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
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
#include "engine/components/cairn_engine.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/database_tables.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"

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

platform::FileSystem& Files() { return cairn::RequireEngine().DataEngine().Files().FileSystem(); }

// A folder of one run's own, made inside `parent` and removed, with everything in it, when the
// object goes. The object owns the folder from the moment it is made, so a refusal at any later
// step leaves nothing behind.
class RunFolder {
 public:
  explicit RunFolder(const std::string& parent) : path_((fs::path(parent) / "kestal-import-XXXXXX").string()) {
    if (::mkdtemp(path_.data()) == nullptr) {
      throw std::runtime_error("No work folder could be made for " + path_ + ": " +
                               std::error_code(errno, std::generic_category()).message());
    }
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The old folder, copied into a private folder and read there: the old folder is never opened by
// the engine, so nothing of it is written, not even its lock file, and a change its program left
// half done (a poster killed mid-commit) is ended in the copy, the way that program will end it
// in the old folder when it next opens it. The files are copied while all of them are held
// exclusively, so no other program has them open meanwhile (else the engine's 11013, naming the
// file). A table of an older file format is upgraded in the copy.
class OldCompany {
 public:
  // Copies the files of `only_table` (all the company's tables when empty) into a folder of its
  // own made inside `parent`, and opens the copy as a database of `session`. An old folder that
  // cannot be listed raises: an import must not take it for an empty company.
  OldCompany(cairn::TCairnSession& session, const std::string& old_folder, const std::string& parent,
             std::string_view only_table = {})
      : session_(session), copy_(parent), folder_(copy_.Path()) {
    std::vector<std::pair<std::string, std::unique_ptr<platform::File>>> held;
    for (const fs::directory_entry& entry : fs::directory_iterator(old_folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !Belongs(name, only_table)) continue;
      auto file =
          Files().Open(entry.path().string(), platform::OpenAccess::kReadOnly, platform::ShareAccess::kExclusive);
      if (!file) {
        cairn::EngineErrors& errors = cairn::RequireEngine().DataEngine().Errors();
        errors.MapLastOSError();
        errors.RaiseFileError(
            platform::LastOSError() == platform::kErrorSharingViolation ? cairn::CAIRN_OSEACCES : cairn::CAIRN_READERR,
            entry.path().string());
      }
      held.emplace_back(name, std::move(file));
    }
    for (const auto& [name, file] : held) CopyHeld(*file, folder_ + "/" + name);
    held.clear();
    database_.SetSessionName(session.SessionName());
    database_.SetDatabaseName("KestalOldCompany");
    database_.SetDirectory(folder_);
    database_.Open();
  }
  // The copy goes with its folder once its database is closed.
  ~OldCompany() {
    try {
      database_.Close();
    } catch (...) {
    }
  }
  OldCompany(const OldCompany&) = delete;
  OldCompany& operator=(const OldCompany&) = delete;

  // The old table, open read-only; nullptr when the old folder has no such table.
  std::unique_ptr<cairn::TCairnTable> Open(std::string_view table) {
    if (TableFilesIn(folder_, table).empty()) return nullptr;
    auto old = ReadOnlyTable(table);
    try {
      old->Open();
      return old;
    } catch (const cairn::ECairnEngineError& error) {
      if (error.Code() != cairn::CAIRN_OLDVERSION) throw;
    }
    old.reset();
    cairn::DatabaseTables(*database_.EngineDatabase()).Upgrade(TableFileName(table));
    auto upgraded = ReadOnlyTable(table);
    upgraded->Open();
    return upgraded;
  }

 private:
  // The files of the table (all company tables when none is named), the journals and the masters.
  static bool Belongs(const std::string& name, std::string_view only_table) {
    if (name.ends_with(cairn::journal_names::kMasterSuffix)) return true;
    const size_t journal = name.find(cairn::journal_names::kTableSuffix);
    if (journal == std::string::npos && !IsCompanyTableFile(name)) return false;
    if (only_table.empty()) return true;
    const std::string stem = name.substr(0, journal == std::string::npos ? name.find('.') : journal);
    return SameLetters(stem, only_table);
  }

  static void CopyHeld(platform::File& from, const std::string& to) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 16);
    const int64_t size = from.Size();
    for (int64_t offset = 0; offset < size;) {
      const int64_t read = from.ReadAt(offset, buffer.data(), static_cast<int64_t>(buffer.size()));
      // A failed or short read before the end would leave a copy that imports as less than it is.
      if (read <= 0) throw std::runtime_error("The old company's file could not be read for " + to);
      out.write(buffer.data(), static_cast<std::streamsize>(read));
      offset += read;
    }
    out.close();
    if (!out) throw std::runtime_error("The old company could not be copied into " + to);
  }

  std::unique_ptr<cairn::TCairnTable> ReadOnlyTable(std::string_view table) {
    auto old = TableIn(session_, database_.DatabaseName(), table);
    old->SetReadOnly(true);
    old->SetExclusive(true);
    return old;
  }

  cairn::TCairnSession& session_;
  RunFolder copy_;
  std::string folder_;
  cairn::TCairnDatabase database_;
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

// Fills the emptied tables of `new_company` from a copy of the old folder made inside
// `copy_parent`, which goes when they are filled.
void ImportTables(cairn::TCairnSession& session, const std::string& old_folder, const std::string& copy_parent,
                  const std::string& new_company, const ImportEvents& events) {
  OldCompany old_company(session, old_folder, copy_parent);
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
}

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

  ImportTables(session, old_folder, work.Folder(), new_company, events);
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
    // Read in a copy of its own, in the session's private folder, so the old folder is not written.
    OldCompany old_company(session, folder,
                           session.PrivateDir().empty() ? fs::temp_directory_path().string() : session.PrivateDir(),
                           "Company");
    std::unique_ptr<cairn::TCairnTable> old = old_company.Open("Company");
    if (old == nullptr) {
      cairn::RequireEngine().DataEngine().Errors().RaiseError(cairn::CAIRN_OSENOENT, {.table = "Company"});
    }
    old->Close();
  } catch (const std::exception& read_error) {
    throw std::runtime_error("Database data could not be read from '" + folder + "'" + "...\r\r" + read_error.what());
  }
}

void ImportCompany(OpenCompany& company, const std::string& old_folder, const ImportEvents& events) {
  const ReopenCompanyTable reopen(company.company_table);
  if (SameFolder(old_folder, company.database_path)) {
    throw std::runtime_error("Database to import from cannot be current database");
  }
  if (company.database.Connected()) company.database.CloseDataSets();
  ExclusiveCompanyUse hold(company.company_table, company.title);
  RunImport(company, old_folder, events, hold);
}

}  // namespace kestal
