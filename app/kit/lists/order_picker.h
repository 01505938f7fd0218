// OrderPicker: the picker (picker.h) a document taken from an order chooses its order in: a
// receipt from a purchase order, a shipment from a sales order.
//
// It lists the orders on order only ("OrderStatus = 2"), by number, captioned "Order", a typed
// number's start located (a key that continues no number is dropped with a beep), narrowed to one
// party by the filter list ("<party> Filter" shows while there are no parties); its grid shows the
// number and the party's name, without titles. The orders are told apart by "OrderID". A module
// says its table, its number field and its parties, and registers the picker under its form name
// (RegisterOrderPicker): it needs no class of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/kit/lists/picker.h"
#include "app/kit/registry/window_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal {

// The orders of a picker and the parties it narrows them to.
struct OrderPickerSetup {
  std::string_view form_name;    // "frmSalesOrderSearch"
  const FieldList& orders;       // the order table's presentation (and name)
  std::string number_field;      // "OrderNo": also the index it searches on
  LookupTable parties;           // the filter list's parties: their key is the order's field of that name
  std::string party_name_field;  // "CustomerName": the order's party, as the grid shows it
  std::string party_list_name;   // "cboCustomer": the filter list's object name
};

class OrderPicker : public Picker {
  Q_OBJECT

 public:
  OrderPicker(ApplicationContext& context, const OrderPickerSetup& setup);

  void SetOrderID(int32_t order_id);
  // The current order's key (0 when none is listed).
  int32_t GetOrderID() const;

  // The filter list of parties.
  platform::DBLookupComboBox& PartyList() const { return *party_list_; }

  platform::Edit* editFindOrderNo = nullptr;

 private:
  platform::DBLookupComboBox* party_list_ = nullptr;
};

// Registers the picker `setup` describes, as a picker, under its form name.
void RegisterOrderPicker(WindowRegistry& windows, const OrderPickerSetup& setup);

}  // namespace kestal
