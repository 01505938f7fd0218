/*
 * Gathers what a document's movements share from its row, then writes a movement as an appended
 * history row followed by an edited or appended stock row. The StockDocument travels inside each
 * StockMovement given to Move. Both tables are held by reference, so they must outlive the object,
 * and its methods move their cursors.
 */
#include "app/inventory/stock_posting.h"

#include <utility>

namespace kestal {

using platform::Variant;

StockDocument StockDocumentIn(cairn::TCairnTable& row, HistoryType type, std::string_view date_field,
                              std::string source_field) {
  StockDocument document;
  document.warehouse_id = IntegerIn(row.FieldByName("WarehouseID"));
  document.gl_year = IntegerIn(row.FieldByName("GLYear"));
  document.gl_period = IntegerIn(row.FieldByName("GLPeriod"));
  document.type = type;
  document.date = row.FieldByName(date_field).Value();
  document.source_id = IntegerIn(row.FieldByName(source_field));
  // Moved from only after the line above has used the name to read the key.
  document.source_field = std::move(source_field);
  return document;
}

StockMovements::StockMovements(cairn::TCairnTable& balances, cairn::TCairnTable& history)
    : balances_(balances), history_(history) {}

double StockMovements::OnHandEverywhere(int32_t item_id) {
  cairn::TCairnTable& balances = balances_;
  double total = 0;
  if (!SeekKey(balances, {Variant(item_id)})) return total;
  platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  // Walking from First to Eof relies on SeekKey having limited the table to the item's rows.
  for (balances.First(); !balances.Eof(); balances.Next()) total += FloatIn(on_hand);
  return total;
}

void StockMovements::Move(const StockMovement& movement) {
  const StockDocument& document = movement.document;
  cairn::TCairnTable& history = history_;
  history.Append();
  history.FieldByName("ItemID").SetAsInteger(movement.item_id);
  history.FieldByName("WarehouseID").SetAsInteger(document.warehouse_id);
  history.FieldByName("GLYear").SetAsInteger(document.gl_year);
  history.FieldByName("GLPeriod").SetAsInteger(document.gl_period);
  history.FieldByName("TransType").SetAsInteger(static_cast<int32_t>(document.type));
  history.FieldByName("TransDate").SetValue(document.date);
  history.FieldByName("Quantity").SetAsFloat(movement.quantity);
  if (movement.unit_cost) history.FieldByName("UnitCost").SetAsCurrency(*movement.unit_cost);
  history.FieldByName("TransDescription").SetAsString(movement.description.substr(0, 50));
  history.FieldByName(document.source_field).SetAsInteger(document.source_id);
  history.Post();

  // The history keeps a sale's quantity as given and the sign turns here: a sale of 2 takes 10 on
  // hand to 8.
  const double change = document.type == HistoryType::kSale ? -movement.quantity : movement.quantity;
  cairn::TCairnTable& balances = balances_;
  platform::TField& on_hand = balances.FieldByName("QtyOnHand");
  platform::TField& shipped = balances.FieldByName("QtyShippedNotYetUpd");
  if (SeekKey(balances, {Variant(movement.item_id), Variant(document.warehouse_id)})) {
    balances.Edit();
    on_hand.SetAsFloat(FloatIn(on_hand) + change);
    // Selling 4 shipped goods from 10 on hand and 4 shipped leaves 6 and 0.
    if (movement.shipped_before) shipped.SetAsFloat(FloatIn(shipped) + change);
  } else {
    balances.Append();
    balances.FieldByName("ItemID").SetAsInteger(movement.item_id);
    balances.FieldByName("WarehouseID").SetAsInteger(document.warehouse_id);
    // The pair's first movement sets the stock outright, so a first sale of 2 starts it at -2.
    on_hand.SetAsFloat(change);
    if (movement.shipped_before) shipped.SetAsFloat(change);
  }
  balances.Post();
}

}  // namespace kestal
