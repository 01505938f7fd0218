#include "app/inventory/stock_posting.h"

#include <algorithm>

namespace kestal {

using platform::Variant;

std::string LineRefusal(int32_t seq, std::string_view reason) {
  return "Line " + std::to_string(seq) + ": " + std::string(reason);
}

std::unique_ptr<cairn::TCairnTable> OpenStockTable(cairn::TCairnDatabase& database, std::string_view table_name,
                                                   std::string_view index_name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(table_name);
  if (!index_name.empty()) table->SetIndexName(index_name);
  table->Open();
  return table;
}

bool SeekKey(cairn::TCairnTable& table, const std::vector<Variant>& key) {
  table.SetRange(key, key);
  return !table.IsEmpty();
}

void ForgetRanges(const std::vector<cairn::TCairnTable*>& tables) {
  for (cairn::TCairnTable* table : tables) table->CancelRange();
}

void CancelPendingEdit(cairn::TCairnTable& table) {
  if (table.Active() && (table.State() == platform::dsEdit || table.State() == platform::dsInsert)) table.Cancel();
}

std::vector<int32_t> UnpostedDocuments(cairn::TCairnTable& documents, std::string_view key_field) {
  std::vector<int32_t> ids;
  const std::string index = documents.IndexName();
  documents.SetIndexName("Posted");
  try {
    documents.SetRange({Variant(false)}, {Variant(false)});
    platform::TField& key = documents.FieldByName(key_field);
    for (documents.First(); !documents.Eof(); documents.Next()) ids.push_back(IntegerIn(key));
    documents.CancelRange();
  } catch (...) {
    documents.SetIndexName(index);
    throw;
  }
  documents.SetIndexName(index);
  std::sort(ids.begin(), ids.end());
  return ids;
}

int32_t IntegerIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

double FloatIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

bool BooleanIn(const platform::TField& field) { return !field.IsNull() && field.AsBoolean(); }

StockMovements::StockMovements(cairn::TCairnDatabase& database)
    : balances_(OpenStockTable(database, "IBalance")), history_(OpenStockTable(database, "IHist")) {}

double StockMovements::OnHandEverywhere(int32_t item_id) {
  cairn::TCairnTable& balances = *balances_;
  double total = 0;
  if (!SeekKey(balances, {Variant(item_id)})) return total;
  platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  for (balances.First(); !balances.Eof(); balances.Next()) total += FloatIn(on_hand);
  return total;
}

void StockMovements::Move(const StockMovement& movement) {
  cairn::TCairnTable& history = *history_;
  history.Append();
  history.FieldByName("ItemID").SetAsInteger(movement.item_id);
  history.FieldByName("WarehouseID").SetAsInteger(movement.warehouse_id);
  history.FieldByName("GLYear").SetAsInteger(movement.gl_year);
  history.FieldByName("GLPeriod").SetAsInteger(movement.gl_period);
  history.FieldByName("TransType").SetAsInteger(static_cast<int32_t>(movement.type));
  history.FieldByName("TransDate").SetValue(movement.date);
  history.FieldByName("Quantity").SetAsFloat(movement.quantity);
  if (movement.unit_cost) history.FieldByName("UnitCost").SetAsCurrency(*movement.unit_cost);
  history.FieldByName("TransDescription").SetAsString(movement.description.substr(0, 50));
  history.FieldByName(movement.source_field).SetAsInteger(movement.source_id);
  history.Post();

  cairn::TCairnTable& balances = *balances_;
  if (SeekKey(balances, {Variant(movement.item_id), Variant(movement.warehouse_id)})) {
    balances.Edit();
    platform::TField& on_hand = balances.FieldByName("QtyOnHand");
    on_hand.SetAsFloat(FloatIn(on_hand) + movement.quantity);
  } else {
    balances.Append();
    balances.FieldByName("ItemID").SetAsInteger(movement.item_id);
    balances.FieldByName("WarehouseID").SetAsInteger(movement.warehouse_id);
    balances.FieldByName("QtyOnHand").SetAsFloat(movement.quantity);
  }
  balances.Post();
}

void StockMovements::ForgetRanges() { kestal::ForgetRanges({balances_.get(), history_.get()}); }

void StockMovements::CancelEditing() {
  CancelPendingEdit(*history_);
  CancelPendingEdit(*balances_);
}

}  // namespace kestal
