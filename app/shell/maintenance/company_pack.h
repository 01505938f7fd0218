// Pack and repair of a company: every table repaired, then rewritten in its primary order with
// its indexes rebuilt, one after the other in kCompanyTableOrder.
//
// A repair that found damage is followed by a verification. When the table still shows damage
// the repair could not mend it: optimising would rewrite what is left as if it were sound, so the
// table is left as the repair left it and reported instead, and the run goes on with the next
// table. Any other engine error stops the run at that table with its message; the tables before
// it are done.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/cairn_database.h"

namespace kestal {

// What pack does to one table; the engine's is CompanyTableMaintenance.
class TableMaintenance {
 public:
  virtual ~TableMaintenance() = default;
  // True when the repair found nothing.
  virtual bool Repair(std::string_view table) = 0;
  // True when a check finds no damage; writes nothing.
  virtual bool Verify(std::string_view table) = 0;
  // Rewrites the table in its primary order, keeping the old files as backups.
  virtual void Optimize(std::string_view table) = 0;
};

// The operations on the tables of a company database through the table component and the
// engine's verification. Every table is opened exclusively by each operation.
class CompanyTableMaintenance final : public TableMaintenance {
 public:
  explicit CompanyTableMaintenance(cairn::TCairnDatabase& database) : database_(database) {}
  bool Repair(std::string_view table) override;
  bool Verify(std::string_view table) override;
  void Optimize(std::string_view table) override;

 private:
  cairn::TCairnDatabase& database_;
};

struct PackResult {
  std::vector<std::string> unmended;  // tables whose damage the repair could not mend
};

// Follows the engine's refusal of a table another copy of the program has open.
inline constexpr const char* kTableOpenElsewhere =
    "Another copy of the program has this table open: close the company there and pack again. This table was not "
    "packed.";

// Packs `tables` in order; `step` runs after each table. A table another copy has open stops the
// run with the engine's refusal and kTableOpenElsewhere.
PackResult PackTables(TableMaintenance& maintenance, std::span<const std::string_view> tables,
                      const std::function<void()>& step = nullptr);

// The message that names the tables the repair could not mend.
std::string UnmendedMessage(const std::vector<std::string>& unmended);

}  // namespace kestal
