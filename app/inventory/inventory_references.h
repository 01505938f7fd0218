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
// A warehouse's stock rows (`IBalance`) are no reference: they go with it, in one transaction,
// under the warehouse's record lock and after every check (the kit's DeleteWithDependents,
// app/kit/core/record_references.h): a refusal, a failure or a kill at any moment leaves the
// warehouse and all its stock rows, and a delete that commits leaves neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/record_references.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// In the order they are checked.
const std::vector<RecordReference>& WarehouseReferences();
const std::vector<RecordReference>& ItemTypeReferences();

// The reason of the first reference naming `key`, or "" when nothing names it.
std::string FirstReferenceReason(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                                 int32_t key);
// "Unable to delete '<name>'...\r<reason>" when something names `key`.
void RefuseDeleteWhileNamed(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                            int32_t key, const std::string& name);

// Deletes the warehouse with its stock rows (see the file comment); false when it is gone already.
// Raises the refusal, or the engine's error, with nothing deleted.
bool DeleteWarehouse(cairn::TCairnDatabase& database, int32_t warehouse_id);

}  // namespace kestal
