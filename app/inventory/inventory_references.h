// The rows that keep a warehouse or an item type from being deleted, and the delete of a
// warehouse with its stock rows.
//
// Every row that names a record by its key refuses the record's delete with a reason of its own:
// a warehouse is named by history, receipts, adjustments, physical counts, shipments, purchase
// orders and invoices not yet posted (a posted invoice's stock moves are in the history); an item
// type by items. A deleted key would leave such a row pointing at nothing, or at the next record
// given the same largest-key-plus-one key. Each reference is read afresh from its table, in the
// order of its list, and the first one found is the refusal.
//
// A warehouse's stock rows (`IBalance`) are no reference: they go with it. The delete is whole or
// not at all, and safe against another copy (DeleteWarehouse):
//   1. one engine transaction over `Warehse` and `IBalance` starts;
//   2. the warehouse's row is locked and read afresh (another copy holding it refuses the delete
//      with the engine's record-locked error, nothing written);
//   3. every reference is checked; a refusal ends it, nothing written;
//   4. its stock rows are deleted, then its own row, and the transaction commits.
// A failure or a kill at any point before the commit leaves the warehouse and all its stock rows;
// after it, neither. The record lock, taken inside the transaction, is held to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"

namespace kestal {

// One kind of row that names a record: its table, the field holding the record's key, and the
// refusal's reason. With `unless_true`, a row whose Boolean field of that name is true does not
// count (an invoice already posted).
struct RecordReference {
  std::string table;
  std::string field;
  std::string reason;
  std::string unless_true = {};
};

// In the order they are checked.
const std::vector<RecordReference>& WarehouseReferences();
const std::vector<RecordReference>& ItemTypeReferences();

// The reason of the first reference naming `key`, or "" when nothing names it.
std::string FirstReferenceReason(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                                 int32_t key);
// "Unable to delete '<name>'...\r<reason>" when something names `key`.
void RefuseDeleteWhileNamed(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                            int32_t key, const std::string& name);

// The tables a warehouse's delete writes.
inline const std::vector<std::string> kWarehouseDeleteTables = {"Warehse", "IBalance"};

// Deletes the warehouse with its stock rows (see the file comment); false when it is gone already.
// Raises the refusal, or the engine's error, with nothing deleted.
bool DeleteWarehouse(cairn::TCairnDatabase& database, int32_t warehouse_id);

}  // namespace kestal
