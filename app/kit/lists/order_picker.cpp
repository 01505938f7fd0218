/*
 * Turns a Picker into one for orders: a fixed base filter, one number search, a party look-up and
 * two columns. The registered factory builds the form from its own copy of the setup; SetOrderID
 * then positions it and GetOrderID reads the current row.
 */
#include "app/kit/lists/order_picker.h"

#include "app/kit/lists/data_list_window.h"
#include "platform/ui/application.h"

namespace kestal {

// number_field also serves as the opening index, so the list starts in the order its search edit
// uses.
OrderPicker::OrderPicker(ApplicationContext& context, const OrderPickerSetup& setup)
    : Picker(context, setup.form_name, "Order", setup.orders.table, &setup.orders, "OrderID", setup.number_field) {
  // Documents are taken from orders on order only.
  SetBaseFilter("OrderStatus = 2");
  editFindOrderNo = &AddSearch(setup.number_field, setup.number_field, false, 64);
  editFindOrderNo->setObjectName("editFindOrderNo");
  party_list_ = &SetFilterLookup(setup.parties.key_field, setup.parties, 238, setup.parties.what + " Filter");
  party_list_->setObjectName(setup.party_list_name);
  SetColumns({Column(setup.number_field, 64), Column(setup.party_name_field, 220)});
  platform::GridOptions options = Grid().Options();
  options.titles = false;
  Grid().SetOptions(options);
}

void OrderPicker::SetOrderID(int32_t order_id) { LocateOn("OrderID", platform::Variant(order_id)); }

int32_t OrderPicker::GetOrderID() const {
  if (Table().IsEmpty()) return 0;
  return Table().FieldByName("OrderID").AsInteger();
}

void RegisterOrderPicker(WindowRegistry& windows, const OrderPickerSetup& setup) {
  // The copied setup still holds form_name as a view and orders as a reference, so the text and
  // field list behind them must live as long as this factory can be called.
  windows.Add(std::string(setup.form_name), WindowKind::kPicker, [setup](ApplicationContext& context) -> OrderPicker& {
    return platform::Application::Instance().CreateForm<OrderPicker>(context, setup);
  });
}

}  // namespace kestal
