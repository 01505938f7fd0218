#include "app/inventory/stock_posting.h"

namespace kestal {

using platform::Variant;

StockMovements::StockMovements(cairn::TCairnTable& balances, cairn::TCairnTable& history)
    : balances_(balances), history_(history) {}

double StockMovements::OnHandEverywhere(int32_t item_id) {
  cairn::TCairnTable& balances = balances_;
  double total = 0;
  if (!SeekKey(balances, {Variant(item_id)})) return total;
  platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  for (balances.First(); !balances.Eof(); balances.Next()) total += FloatIn(on_hand);
  return total;
}

void StockMovements::Move(const StockMovement& movement) {
  cairn::TCairnTable& history = history_;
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

  const double change = movement.type == HistoryType::kSale ? -movement.quantity : movement.quantity;
  cairn::TCairnTable& balances = balances_;
  platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  platform::TField& shipped = balances.FieldByName("QtyShippedNotYetUpd");
  if (SeekKey(balances, {Variant(movement.item_id), Variant(movement.warehouse_id)})) {
    balances.Edit();
    on_hand.SetAsFloat(FloatIn(on_hand) + change);
    if (movement.shipped_before) shipped.SetAsFloat(FloatIn(shipped) + change);
  } else {
    balances.Append();
    balances.FieldByName("ItemID").SetAsInteger(movement.item_id);
    balances.FieldByName("WarehouseID").SetAsInteger(movement.warehouse_id);
    on_hand.SetAsFloat(change);
    if (movement.shipped_before) shipped.SetAsFloat(change);
  }
  balances.Post();
}

}  // namespace kestal
