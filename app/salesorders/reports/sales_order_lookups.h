// What the sales order reports look up beside their queries, each table read once per report:
// customers' and vendors' names, whether a customer takes back orders, warehouses' names, items,
// whether an order (or a purchase order) has a posted shipment (receipt), and an item's stock on
// hand and available over every warehouse.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "platform/dataset/dataset.h"

namespace kestal {

class SalesOrderLookups {
 public:
  explicit SalesOrderLookups(ApplicationContext& context) : tables_(context) {}

  std::string CustomerName(int32_t customer_id);
  bool AllowsBackorders(int32_t customer_id);
  std::string VendorName(int32_t vendor_id);
  std::string WarehouseName(int32_t warehouse_id);
  // The item's row; nullptr when it is gone.
  const platform::TDataSet* Item(int32_t item_id);
  bool HasPostedShipment(int32_t order_id);
  bool HasPostedReceipt(int32_t purchase_order_id);
  // Σ `QtyOnHand` of the item's balance rows.
  double OnHand(int32_t item_id);
  // Σ (`QtyOnHand` − `QtyShippedNotYetUpd`) of the item's balance rows.
  double Available(int32_t item_id);

 private:
  // The row of `table` whose `key` is `id`; nullptr when none.
  const platform::TDataSet* Row(const char* table, const char* key, int32_t id);
  // The orders of `table` ("Shipment", "IReceipt") with a posted row, read once.
  const std::map<int32_t, bool>& PostedOrders(const char* table, std::optional<std::map<int32_t, bool>>& posted);
  void ReadBalances();

  ReadTables tables_;
  std::optional<std::map<int32_t, bool>> shipped_, received_;
  struct Stock {
    double on_hand = 0, available = 0;
  };
  std::optional<std::map<int32_t, Stock>> stock_;
};

}  // namespace kestal
