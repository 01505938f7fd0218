/*
 * Holds the delete rules for warehouses and item types as lists of table, field and reason, which
 * the shared reference checks walk. FirstReferenceReason hands the reason back as text for a
 * caller that only asks, while RefuseDeleteWhileNamed throws it. DeleteWarehouse finds the row and
 * leaves the check and the deletes to DeleteWithDependents.
 */
#include "app/inventory/inventory_references.h"

#include <memory>
#include <string_view>

#include "app/kit/core/company_table.h"
#include "app/kit/core/record_references.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The fourth value of the ARInv entry names the field that exempts a row: an invoice
// whose Posted is true does not block the delete.
const std::vector<RecordReference>& WarehouseReferences() {
  static const std::vector<RecordReference> references = {
      {"IHist", "WarehouseID", "History exists for this warehouse"},
      {"IReceipt", "WarehouseID", "Receipts exist for this warehouse"},
      {"IAdjust", "WarehouseID", "Adjustments exist for this warehouse"},
      {"ICount", "WarehouseID", "Physical counts exist for this warehouse"},
      {"Shipment", "WarehouseID", "Shipments exist for this warehouse"},
      {"POrder", "WarehouseID", "Purchase orders exist for this warehouse"},
      {"ARInv", "WarehouseID", "Unposted invoices exist for this warehouse", "Posted"},
  };
  return references;
}

const std::vector<RecordReference>& ItemTypeReferences() {
  static const std::vector<RecordReference> references = {
      {"Item", "ItemTypeID", "Item(s) exist for this item type"},
  };
  return references;
}

std::string FirstReferenceReason(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                                 int32_t key) {
  return FirstReference(database, references, platform::Variant(key));
}

void RefuseDeleteWhileNamed(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                            int32_t key, const std::string& name) {
  CheckReferences(database, references, platform::Variant(key), name);
}

// A missing warehouse returns false before DeleteWithDependents is reached, so deleting the same
// key twice gives true, then false.
bool DeleteWarehouse(cairn::TCairnDatabase& database, int32_t warehouse_id) {
  std::unique_ptr<cairn::TCairnTable> warehouses = CompanyTableOn(database, "Warehse");
  warehouses->Open();
  if (!warehouses->Locate("WarehouseID", platform::Variant(warehouse_id), {})) return false;
  // The check is passed in to run as part of the delete, not ahead of it. It reads WarehouseName
  // from the located row, so `warehouses` must still stand on that row when it runs.
  DeleteWithDependents(database, *warehouses, {{"IBalance", "WarehouseID"}}, [&] {
    RefuseDeleteWhileNamed(database, WarehouseReferences(), warehouse_id,
                           warehouses->FieldByName("WarehouseName").AsString());
  });
  return true;
}

}  // namespace kestal
