// Pack and repair of a company.
#include "app/shell/maintenance/company_pack.h"

#include <stdexcept>

#include "app/shell/maintenance/company_tables.h"
#include "engine/components/cairn_table.h"
#include "engine/core/database/data_directory.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/database_tables.h"

namespace kestal {

namespace {

// Repairs, verifies and rewrites company tables one at a time, and runs those operations over a
// list of tables. Repair and Optimize each bind a fresh table component to the company's session,
// database and file name through PointAt; Verify works on the engine database instead, which has
// to be connected. PackTables sees only the TableMaintenance interface, so tests can put their own
// steps in. Tables it could not optimise are collected in the result, whose names UnmendedMessage
// turns into text.
void PointAt(cairn::TCairnTable& table, cairn::TCairnDatabase& database, std::string_view name) {
  table.SetSessionName(database.SessionName());
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(TableFileName(name));
}

}  // namespace

bool CompanyTableMaintenance::Repair(std::string_view table) {
  cairn::TCairnTable component;
  PointAt(component, database_, table);
  return component.RepairTable(false);
}

bool CompanyTableMaintenance::Verify(std::string_view table) {
  const bool was_connected = database_.Connected();
  // EngineDatabase() is dereferenced below, so the database must be connected first. CloseAfter
  // undoes only an open made here, also when the check throws; a database the caller had open
  // stays open.
  if (!was_connected) database_.Open();
  struct CloseAfter {
    cairn::TCairnDatabase& database;
    bool close;
    ~CloseAfter() {
      if (close) database.Close();
    }
  } close_after{database_, !was_connected};
  const std::string name = TableFileName(table);
  return cairn::DatabaseTables(*database_.EngineDatabase()).VerifyOrRepair(name, {.verify_only = true});
}

void CompanyTableMaintenance::Optimize(std::string_view table) {
  cairn::TCairnTable component;
  PointAt(component, database_, table);
  component.OptimizeTable({}, false);
}

PackResult PackTables(TableMaintenance& maintenance, std::span<const std::string_view> tables,
                      const std::function<void()>& step) {
  PackResult result;
  for (std::string_view table : tables) {
    try {
      // Verify runs only after Repair returned false: mended damage gives false, then true, and is
      // optimised; false twice puts the table in `unmended`.
      const bool sound = maintenance.Repair(table) || maintenance.Verify(table);
      if (sound) {
        maintenance.Optimize(table);
      } else {
        result.unmended.emplace_back(table);
      }
    } catch (const cairn::ECairnEngineError& refused) {
      // The engine's words for a table it cannot have to itself name no holder; it is nearly
      // always another copy of the program with the company open.
      if (refused.Code() != cairn::CAIRN_OSEACCES) throw;
      throw std::runtime_error(std::string(refused.what()) + "\r" + kTableOpenElsewhere);
    }
    // Unmended tables count as a step too; a table that throws does not. The test is needed
    // because calling an empty std::function throws.
    if (step) step();
  }
  return result;
}

std::string UnmendedMessage(const std::vector<std::string>& unmended) {
  std::string text = "The repair could not mend these tables; they were not packed:";
  for (const std::string& table : unmended) text += "\r" + TableFileName(table);
  return text;
}

}  // namespace kestal
