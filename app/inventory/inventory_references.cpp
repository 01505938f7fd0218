#include "app/inventory/inventory_references.h"

#include <memory>
#include <stdexcept>
#include <string_view>

#include "app/kit/core/scoped_transaction.h"
#include "app/schema/company_schema.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

std::unique_ptr<cairn::TCairnTable> TableOn(cairn::TCairnDatabase& database, std::string_view name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(name);
  return table;
}

// The company table's index whose first field is `field`, or nullptr.
const IndexSchema* IndexLeadingWith(std::string_view table, std::string_view field) {
  const TableSchema* schema = FindCompanyTable(table);
  if (schema == nullptr) return nullptr;
  for (const IndexSchema& index : schema->indexes) {
    if (index.FieldNames().front() == field) return &index;
  }
  return nullptr;
}

bool Names(cairn::TCairnDatabase& database, const RecordReference& reference, int32_t key) {
  std::unique_ptr<cairn::TCairnTable> rows = TableOn(database, reference.table);
  rows->SetReadOnly(true);
  if (const IndexSchema* index = IndexLeadingWith(reference.table, reference.field)) {
    rows->SetIndexName(index->name);
    rows->Open();
    rows->SetRange({platform::Variant(key)}, {platform::Variant(key)});
  } else {
    rows->SetFilterText("(" + reference.field + " = " + std::to_string(key) + ")");
    rows->SetFiltered(true);
    rows->Open();
  }
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (reference.unless_true.empty()) return true;
    const platform::TField& flag = rows->FieldByName(reference.unless_true);
    if (flag.IsNull() || !flag.AsBoolean()) return true;
  }
  return false;
}

}  // namespace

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
  for (const RecordReference& reference : references) {
    if (Names(database, reference, key)) return reference.reason;
  }
  return {};
}

void RefuseDeleteWhileNamed(cairn::TCairnDatabase& database, const std::vector<RecordReference>& references,
                            int32_t key, const std::string& name) {
  const std::string reason = FirstReferenceReason(database, references, key);
  if (!reason.empty()) throw std::runtime_error("Unable to delete '" + name + "'...\r" + reason);
}

bool DeleteWarehouse(cairn::TCairnDatabase& database, int32_t warehouse_id) {
  // The tables outlive the transaction: a table is never closed inside one.
  std::unique_ptr<cairn::TCairnTable> warehouses = TableOn(database, "Warehse");
  std::unique_ptr<cairn::TCairnTable> balances = TableOn(database, "IBalance");
  warehouses->Open();
  balances->SetIndexName("WarehouseID");
  balances->Open();
  ScopedTransaction transaction(database, kWarehouseDeleteTables);
  try {
    if (!warehouses->Locate("WarehouseID", platform::Variant(warehouse_id), {})) return false;
    // Edit takes the row's lock and reads it afresh; inside the transaction the lock stays
    // until the end, after the edit is given up.
    warehouses->Edit();
    const std::string name = warehouses->FieldByName("WarehouseName").AsString();
    RefuseDeleteWhileNamed(database, WarehouseReferences(), warehouse_id, name);
    warehouses->Cancel();
    balances->SetRange({platform::Variant(warehouse_id)}, {platform::Variant(warehouse_id)});
    while (!balances->IsEmpty()) {
      balances->First();
      balances->Delete();
    }
    warehouses->Delete();
    transaction.Commit();
  } catch (...) {
    if (warehouses->State() == platform::dsEdit) warehouses->Cancel();
    throw;
  }
  return true;
}

}  // namespace kestal
